#include "ui/Application.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include "core/ProgramDir.h"
#include "ui/FfrmImpressaoAR.h"
#include "ui/Guard.h"
#include "ui/QtDesktopServices.h"
#include "ui/TelaPrincipal.h"
#include "ui/ffrmfuncoes.h"
#include "ui/sobre.h"

namespace ui {

const char* const applicationTitle = "Central de Impressão Tamberly";

namespace {

// The open-documents request of macOS arrives as file-open events.
class FileOpenFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FileOpen && frmPrincipal) {
            const QString file = static_cast<QFileOpenEvent*>(event)->file();
            runHandler([&] { frmPrincipal->DropFiles({file}); });
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A hand-over is one QStringList of paths; a peer that sends more than 1 MiB is no start of ours.
constexpr qint64 kMaxHandOverBytes = 1 << 20;
constexpr int kConnectMs = 2000;
constexpr int kAckMs = 10000;

// The other end of a local socket runs as this user (the socket file's permissions say so too;
// this also refuses a socket that another user placed under our name).
bool samePeerUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    const int fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

void acceptHandOver(QLocalSocket* socket) {
    auto received = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, received] {
        *received += socket->readAll();
        if (received->size() > kMaxHandOverBytes) {
            socket->abort();
            return;
        }
        QDataStream in(*received);
        in.setVersion(QDataStream::Qt_6_0);
        QStringList files;
        in >> files;
        if (in.status() != QDataStream::Ok) return;  // not complete yet
        socket->write("k");
        socket->flush();
        socket->disconnectFromServer();
        // Out of the socket's signal: the print routine may run a modal preview.
        QTimer::singleShot(0, qApp, [files] { deliverOpenDocuments(files); });
    });
}

void listenForLaterStarts(const QString& name) {
    auto* server = new QLocalServer(qApp);
    // A socket file left by an instance that was killed blocks the name: it is removed and the
    // name taken again (a running instance would have answered the hand-over before this).
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        QLocalServer::removeServer(name);
        if (!server->listen(name)) {
            qWarning("Single instance: cannot listen on %s: %s", qPrintable(name),
                     qPrintable(server->errorString()));
            delete server;
            return;
        }
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            if (!samePeerUser(*socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            acceptHandOver(socket);
        }
    });
}

}  // namespace

void deliverOpenDocuments(const QStringList& files) {
    if (!frmPrincipal) return;
    // A job that arrives while a modal window is open (a report preview, a question) waits for
    // it to close: a print must not start inside another one's preview.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(200, qApp, [files] { deliverOpenDocuments(files); });
        return;
    }
    if (files.isEmpty()) {
        // A plain second start: bring the running main window forward.
        frmPrincipal->show();
        frmPrincipal->raise();
        frmPrincipal->activateWindow();
        return;
    }
    runHandler([&] { frmPrincipal->DropFiles(files); });
}

bool installQtTranslation() {
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QString instanceServerName() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::tempPath();
    const QByteArray hash =
        QCryptographicHash::hash(core::programDir().toUtf8(), QCryptographicHash::Sha256);
    return QDir(dir).filePath(QString("printcenter-%1-%2")
                                  .arg(::geteuid())
                                  .arg(QString::fromLatin1(hash.toHex().left(16))));
}

bool handOverToRunningInstance(const QStringList& openDocuments) {
    const QString name = instanceServerName();
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(kConnectMs) && samePeerUser(socket)) {
        // The running instance has another working directory.
        QStringList files;
        for (const QString& f : openDocuments) files << QFileInfo(f).absoluteFilePath();
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << files;
        socket.write(message);
        bool sent = true;
        while (sent && socket.bytesToWrite() > 0) sent = socket.waitForBytesWritten(kAckMs);
        if (sent) {
            // The acknowledgement only waits for an orderly close: a running instance that is
            // busy (a blocking request) takes the paths when it gets to them.
            socket.waitForReadyRead(kAckMs);
            socket.disconnectFromServer();
            return true;
        }
    }
    socket.abort();
    listenForLaterStarts(name);
    return false;
}

void createWindows(const QStringList& openDocuments) {
    static QtDesktopServices services;
    if (!core::hasDesktop()) core::setDesktop(&services);
    auto* main = new TfrmPrincipal();
    new TForm2(main);
    new TfrmFuncoes(main);
    new TFrmImpressaoAR();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        main->move(screen->availableGeometry().center() - main->rect().center());
    main->show();
    qApp->installEventFilter(new FileOpenFilter(qApp));
    if (!openDocuments.isEmpty())
        QTimer::singleShot(0, main, [main, openDocuments] {
            runHandler([&] { main->DropFiles(openDocuments); });
        });
}

}  // namespace ui
