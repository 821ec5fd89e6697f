#pragma once

#include <QByteArray>
#include <QString>

namespace core {

struct HttpRequest {
    QByteArray method = "GET";
    QString url;
    QByteArray body;         // sent as is (POST)
    QByteArray contentType;  // Content-Type header when not empty
    // Gives up when no byte moves for this long (connect, send or receive), in milliseconds.
    int idleTimeoutMs = 90000;
};

struct HttpResponse {
    bool answered = false;  // false: no connection, time-out, or a broken answer
    int status = 0;
    QString statusText;  // reason phrase of the status line, e.g. "Not Found"
    QByteArray body;
    QString error;  // why no answer arrived
};

// One blocking HTTP/1.0 request on a client of its own, without proxy. Runs on the calling
// thread and returns when the answer is complete or the request failed.
HttpResponse httpRequest(const HttpRequest& request);

}  // namespace core
