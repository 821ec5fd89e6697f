#pragma once

// Runs tests/peers/hostile_server.py, a web server that misbehaves in one way per port, as a
// real process on 127.0.0.1. Header-only.
//
//   HostileServer hostile;                    // starts it, waits until every port listens
//   hostile.url("endless") + "/any/path";     // "http://127.0.0.1:PORT/any/path"
//
// Behaviours: stall, head_stall, slow_body, endless, line_endless, reset, cut_short, not_http
// (see the server's own description).

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <stdexcept>

#include "PeerProcess.h"

class HostileServer {
  public:
    explicit HostileServer(double holdSeconds = 60) {
        if (!dir_.isValid()) throw std::runtime_error("HostileServer: no temporary directory");
        process_.setProgram("python3");
        process_.setArguments({QStringLiteral(PEERS_DIR "/hostile_server.py"), "--port-file",
                               dir_.filePath("ports"), "--hold", QString::number(holdSeconds)});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peers::endWithParent(process_);
        process_.setStandardOutputFile(QProcess::nullDevice());
        QFile portFile(dir_.filePath("ports"));
        peers::startAndWaitUntilReady(process_, "hostile web server (python3)",
                                      [&] { return portFile.exists(); });
        if (!portFile.open(QIODevice::ReadOnly))
            peers::fail("hostile web server (python3)", "port file unreadable");
        ports_ = QJsonDocument::fromJson(portFile.readAll()).object();
    }

    ~HostileServer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    // "http://127.0.0.1:PORT" of the port with that behaviour.
    QString url(const QString& behaviour) const {
        const int port = ports_.value(behaviour).toInt();
        if (port == 0) throw std::runtime_error("HostileServer: unknown behaviour");
        return QString("http://127.0.0.1:%1").arg(port);
    }

    // How many connections each behaviour has served so far.
    int served(const QString& behaviour) const {
        QFile log(dir_.filePath("ports.log"));
        if (!log.open(QIODevice::ReadOnly)) return 0;
        int n = 0;
        for (const QByteArray& line : log.readAll().split('\n'))
            if (line == behaviour.toUtf8()) ++n;
        return n;
    }

  private:
    QTemporaryDir dir_;
    QProcess process_;
    QJsonObject ports_;
};
