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
    // Gives up when the whole request has taken this long, in milliseconds (a server that
    // trickles bytes never trips the idle limit).
    int totalTimeoutMs = 180000;
    // Most body bytes kept; past it the request fails as a transport failure. -1: no cap.
    // With firstLineOnly the cap counts the line's content only, not its line end.
    qint64 maxBodyBytes = -1;
    // Stops reading once the body holds a line break (the caller needs the first line only);
    // the body then ends after that line break.
    bool firstLineOnly = false;
};

struct HttpResponse {
    bool answered = false;  // false: no connection, time-out, or a broken answer
    // Status code and reason phrase (e.g. "Not Found", decoded as the system's 8-bit text) of
    // the status line; kept when a status line arrived and the request failed after it (0 and
    // empty when none arrived).
    int status = 0;
    QString statusText;
    QByteArray body;  // empty when the request failed
    QString error;    // why no whole answer arrived, for the operator (Portuguese)
};

// One blocking HTTP/1.0 request on a client of its own, without proxy. Headers sent: Host,
// User-Agent "printcenter/<version>", libcurl's "Accept: */*", and for a body its
// Content-Type and Content-Length. Runs on the calling thread and returns when the answer is
// complete or the request failed.
HttpResponse httpRequest(const HttpRequest& request);

}  // namespace core
