#pragma once

// Runs tests/peers/fake_web_server.py as a real server process on 127.0.0.1 for one test
// (or one test class) and gives access to its script and its request log. Header-only.
//
//   FakeWebServer web;                       // starts the server, waits until it listens
//   web.setScript({{"routes", QJsonObject{{"/x", QJsonArray{FakeWebServer::answer("1")}}}}});
//   core::httpRequest({..., web.baseUrl() + "/x"});
//   web.requests();                          // one object per request, oldest first
//
// An answer is {"status", "reason", "body" | "body_b64", "headers", "stall", "close",
// "raw_b64"}; see the server's own description.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSaveFile>
#include <QString>
#include <QTemporaryDir>
#include <stdexcept>

#include "PeerProcess.h"  // beside this file: the benchmarks include it by path

class FakeWebServer {
  public:
    explicit FakeWebServer(const QJsonObject& script = {}) {
        if (!dir_.isValid()) throw std::runtime_error("FakeWebServer: no temporary directory");
        setScript(script);
        process_.setProgram("python3");
        process_.setArguments({serverScript(), "--script", scriptPath(), "--log", logPath(),
                               "--port-file", dir_.filePath("port")});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peers::endWithParent(process_);
        process_.setStandardOutputFile(QProcess::nullDevice());
        QFile portFile(dir_.filePath("port"));
        peers::startAndWaitUntilReady(process_, "fake web server (python3)",
                                      [&] { return portFile.exists(); });
        if (!portFile.open(QIODevice::ReadOnly))
            peers::fail("fake web server (python3)", "port file unreadable");
        port_ = portFile.readAll().trimmed().toInt();
    }

    ~FakeWebServer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();  // SIGKILL to the server's pid
            process_.waitForFinished(5000);
        }
    }

    FakeWebServer(const FakeWebServer&) = delete;
    FakeWebServer& operator=(const FakeWebServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT", no trailing slash.
    QString baseUrl() const { return QString("http://127.0.0.1:%1").arg(port_); }

    // Replaces the script; the server reads it at the next request and starts every route's
    // answer list from its first answer again.
    void setScript(const QJsonObject& script) {
        QSaveFile file(scriptPath());
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("FakeWebServer: script not writable");
        file.write(QJsonDocument(script).toJson(QJsonDocument::Compact));
        if (!file.commit()) throw std::runtime_error("FakeWebServer: script not written");
    }

    // Shorthand: one route with its answers in order (the last one repeats), nothing else.
    void setRoute(const QString& path, const QJsonArray& answers) {
        setScript(QJsonObject{{"routes", QJsonObject{{path, answers}}}});
    }

    // Every request received so far, oldest first: {"method", "path", "query", "version",
    // "headers": {...}, "body_b64", "body_latin1"}. A request is logged before it is answered.
    QList<QJsonObject> requests() const {
        QList<QJsonObject> list;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) return list;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) list << QJsonDocument::fromJson(line).object();
        return list;
    }

    // Forgets the requests logged so far.
    void clearRequests() {
        QFile file(logPath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.close();
    }

    // The exact bytes of a logged request's body.
    static QByteArray body(const QJsonObject& request) {
        return QByteArray::fromBase64(request.value("body_b64").toString().toLatin1());
    }

    // An answer with the exact bytes as its body.
    static QJsonObject answer(const QByteArray& body, int status = 200) {
        return QJsonObject{{"status", status}, {"body_b64", QString::fromLatin1(body.toBase64())}};
    }
    // An answer that never comes: the server holds the connection for the given seconds.
    static QJsonObject stall(double seconds) {
        return QJsonObject{{"stall", seconds}, {"close", true}};
    }
    // The connection is closed without any answer.
    static QJsonObject hangUp() { return QJsonObject{{"close", true}}; }

  private:
    static QString serverScript() {
#ifdef PEERS_DIR
        return QStringLiteral(PEERS_DIR "/fake_web_server.py");
#else
        return QStringLiteral("tests/peers/fake_web_server.py");
#endif
    }
    QString scriptPath() const { return dir_.filePath("script.json"); }
    QString logPath() const { return dir_.filePath("log.jsonl"); }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};
