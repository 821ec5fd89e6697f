#pragma once

// More real parts for end-to-end tests, beside E2eHarness.h: a printer that takes any number of
// documents (each connection of the queue's backend is one document, kept in a file of its
// own), and the window closer of the test tree (an X11 client that asks a window to close as
// its close box would).

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "app/E2eHarness.h"
#include "app/JobFiles.h"

namespace e2e {

// A raw queue's printer on 127.0.0.1: every connection is one document, written to
// dir/doc-<n>.pdf once the backend has closed it. Runs on the test's event loop: wait with
// QTest::qWaitFor.
class Printer : public QObject {
  public:
    Printer(int port, const QString& dir) : dir_(dir) {
        QDir().mkpath(dir);
        server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket] { received_[socket] += socket->readAll(); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    const QByteArray data = received_.take(socket) + socket->readAll();
                    const QString file = dir_ + QString("/doc-%1.pdf").arg(documents_.size() + 1);
                    if (!data.isEmpty() && jobfiles::write(file, data)) documents_ << file;
                    socket->deleteLater();
                });
            }
        });
    }
    bool listening() const { return server_.isListening(); }
    // The documents received so far, in order of arrival.
    const QStringList& documents() const { return documents_; }
    // Waits (running the event loop) until at least n documents arrived.
    bool waitFor(int n, int ms = 60000) {
        return QTest::qWaitFor([&] { return documents_.size() >= n; }, ms);
    }

  private:
    QString dir_;
    QHash<QTcpSocket*, QByteArray> received_;
    QStringList documents_;
    QTcpServer server_;  // last: its sockets go first, while what they write to still exists
};

// Asks a window of the display to close, as its close box would.
inline bool closeWindow(const QProcessEnvironment& env, const QString& id) {
    return run(QStringLiteral(CLOSE_WINDOW_PATH), {id}, env) == 0;
}

// How a program ended: "exit N", or "signal" when it died of one; "running" when it did not end
// in time.
inline QString waitForEnd(QProcess& p, int ms = 60000) {
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(ms)) return "running";
    return p.exitStatus() == QProcess::NormalExit ? QString("exit %1").arg(p.exitCode())
                                                  : QString("signal");
}

}  // namespace e2e
