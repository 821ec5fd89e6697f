#pragma once

// Shared set-up of the AR window tests: a temporary program and current directory, scripted
// desktop services, the fake web server as the AR requests' host, and helpers to read what the
// server was sent.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QListWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "common/FakeWebServer.h"
#include "common/ScriptedDesktop.h"
#include "core/ArRequests.h"
#include "core/ProgramDir.h"
#include "ui/FfrmImpressaoAR.h"
#include "ui/TcpBlockServer.h"
#include "ui_FfrmImpressaoAR.h"  // each including test names it too, for AUTOUIC

inline const QString kScript = "/lumo/remoto/ImpressaoRemota.php";

// A print routine call as the window made it, with the job file as it was at that moment.
struct PrintCall {
    QString fileName;
    int tipoRel = 0;
    QByteArray job;
};

class ArWindowFixture {
  public:
    std::unique_ptr<FakeWebServer> web;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ScriptedDesktop> desktop;
    QString previousCurrent;

    void startServer() { web = std::make_unique<FakeWebServer>(); }

    void setUp() {
        dir = std::make_unique<QTemporaryDir>();
        core::setProgramDirOverride(dir->path());
        previousCurrent = QDir::currentPath();
        QDir::setCurrent(dir->path());
        desktop = std::make_unique<ScriptedDesktop>();
        core::setLumoServerHostOverride(web->baseUrl());
        web->clearRequests();
        acceptEverything("<qrx/>");
        UrlConfig.clear();
    }

    void tearDown() {
        core::setLumoServerHostOverride({});
        QDir::setCurrent(previousCurrent);
        desktop.reset();
        core::setProgramDirOverride({});
        dir.reset();
    }

    // Every request answered with status 200 and this body.
    void acceptEverything(const QByteArray& body) {
        web->setScript(QJsonObject{{"default", FakeWebServer::answer(body)}});
    }
    // The script's answers in order, the last one repeating.
    void answers(const QJsonArray& list) { web->setRoute(kScript, list); }
    static QJsonObject refuse(int status, const QString& reason) {
        return QJsonObject{{"status", status}, {"reason", reason}, {"body", "nada"}};
    }

    // The Lista field of every request so far, decoded, as its codes.
    QList<QStringList> listas() const {
        QList<QStringList> out;
        for (const QJsonObject& request : web->requests()) {
            for (const QByteArray& field : FakeWebServer::body(request).split('&')) {
                if (!field.startsWith("Lista=")) continue;
                QStringList codes;
                for (QByteArray code : field.mid(6).split(',')) {
                    code.replace('+', ' ');
                    codes << QString::fromUtf8(QByteArray::fromPercentEncoding(code));
                }
                out << codes;
            }
        }
        return out;
    }
    // One field of the last request, decoded.
    QString lastField(const QByteArray& name) const {
        const QList<QJsonObject> requests = web->requests();
        if (requests.isEmpty()) return {};
        for (const QByteArray& field : FakeWebServer::body(requests.last()).split('&')) {
            if (!field.startsWith(name + "=")) continue;
            QByteArray value = field.mid(name.size() + 1);
            value.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        }
        return {};
    }

    QString iniPath() const { return dir->filePath("ini/QRX.ini"); }
    QByteArray iniBytes() const {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeIni(const QByteArray& bytes) const {
        QDir(dir->path()).mkpath("ini");
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QStringList queue(const TFrmImpressaoAR& w) {
        QStringList items;
        for (int i = 0; i < w.ui->Lista->count(); ++i) items << w.ui->Lista->item(i)->text();
        return items;
    }
    static QColor statusColour(const TFrmImpressaoAR& w) {
        return w.ui->lblInfo->palette().color(QPalette::Window);
    }

    // Shows the window and puts the focus into the code field, so keys go where an operator's do.
    static bool showAndFocus(TFrmImpressaoAR& w) {
        w.show();
        // The offscreen platform may drop an activation request of a window shown again.
        return QTest::qWaitFor([&] {
            if (QApplication::focusWidget() == w.ui->txtRegistro) return true;
            w.activateWindow();
            w.ui->txtRegistro->setFocus();
            return false;
        });
    }
    // Switches the window's listener on at a free port, unless it listens already, and connects
    // a client on 127.0.0.1 (only the fixed port's own test needs port 2219).
    static std::unique_ptr<QTcpSocket> connectClient(TFrmImpressaoAR& w) {
        if (!w.Server->Ativo()) {
            w.Server->setPort(0);
            w.Server->Ativar();
        }
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, w.Server->serverPort());
        if (!socket->waitForConnected(60000)) return nullptr;
        return socket;
    }
    static bool send(QTcpSocket& socket, const QByteArray& bytes) {
        socket.write(bytes);
        return socket.waitForBytesWritten(60000);
    }

    // Types a code and Return into the focused code field.
    static void typeCode(TFrmImpressaoAR& w, const QString& code) {
        QTest::keyClicks(w.ui->txtRegistro, code);
        QTest::keyClick(w.ui->txtRegistro, Qt::Key_Return);
    }
};
