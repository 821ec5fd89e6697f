#pragma once

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "app/E2eHarness.h"

// A private CUPS scheduler on 127.0.0.1 whose raw queues deliver to sockets of this process:
// what each queue's printer receives, as bytes. The program reaches it through CUPS_SERVER,
// which must be set before the first printer query of the process.
class PrinterQueues {
  public:
    ~PrinterQueues() { cupsd_.stop(); }

    bool start(const QStringList& names, QString* why) {
        const int port = e2e::freePort();
        qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(port));
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup |
                                               QFile::ReadOther | QFile::ExeOther);
        cupsd_.p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        cupsd_.p.setProgram("bash");
        cupsd_.p.setArguments({QStringLiteral(TESTS_DIR "/../scripts/cups-test-env.sh"),
                               dir_.path() + "/cups", QString::number(port)});
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!e2e::Environment::startScheduler(cupsd_, env, why)) return false;
        for (const QString& name : names) {
            auto* server = new QTcpServer(&owner_);
            if (!server->listen(QHostAddress::LocalHost, 0)) return fail(why, "no port");
            QObject::connect(server, &QTcpServer::newConnection, server, [this, server, name] {
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, name] {
                        received_[name] += socket->readAll();
                    });
                    QObject::connect(socket, &QTcpSocket::disconnected, socket,
                                     [this, name] { ++documents_[name]; });
                }
            });
            if (e2e::run("lpadmin",
                         {"-p", name, "-E", "-v",
                          QString("socket://127.0.0.1:%1").arg(server->serverPort()), "-m", "raw"},
                         env) != 0)
                return fail(why, "lpadmin cannot add " + name);
        }
        return true;
    }

    // Jobs the scheduler has taken for a queue since the start, done or not.
    int jobs(const QString& queue) const {
        QByteArray out;
        e2e::run("lpstat", {"-W", "all", "-o", queue}, QProcessEnvironment::systemEnvironment(),
                 &out);
        return static_cast<int>(out.count('\n'));
    }
    // Documents that a queue's printer has received whole, and their bytes.
    int documents(const QString& queue) const { return documents_.value(queue); }
    QByteArray received(const QString& queue) const { return received_.value(queue); }

  private:
    static bool fail(QString* why, const QString& text) {
        *why = text;
        return false;
    }

    QTemporaryDir dir_;
    e2e::Owned cupsd_;
    QObject owner_;
    QHash<QString, QByteArray> received_;
    QHash<QString, int> documents_;
};
