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
#include <QLockFile>
#include <QPointer>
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

// Jobs from outside, each the file list of one drop, open request or hand-over.
struct JobQueue {
    QList<QStringList> waiting;
    bool running = false;       // a queued job is on the road
    bool endRequested = false;  // held until the queue is empty
    bool ending = false;        // decided: nothing more is taken
    bool pumpScheduled = false;
};

JobQueue& jobs() {
    static JobQueue queue;
    return queue;
}

// The running instance's listener; closed when the program decides to end.
QPointer<QLocalServer> instanceServer;

void pumpJobs();

void schedulePump(int ms = 0) {
    if (jobs().pumpScheduled) return;
    jobs().pumpScheduled = true;
    QTimer::singleShot(ms, qApp, pumpJobs);
}

// Later starts find no instance from here on and run by themselves; a hand-over being read is
// refused, so its start asks again.
void endProgram() {
    jobs().ending = true;
    if (instanceServer) instanceServer->close();
    QApplication::quit();
}

void bringMainWindowForward() {
    frmPrincipal->show();
    frmPrincipal->raise();
    frmPrincipal->activateWindow();
}

void pumpJobs() {
    JobQueue& queue = jobs();
    queue.pumpScheduled = false;
    if (queue.running || queue.ending) return;
    if (queue.waiting.isEmpty()) {
        if (queue.endRequested) endProgram();
        return;
    }
    if (!frmPrincipal) return;  // no main window to take them
    // A modal window (a report preview, a question) that is not a queued job's: a print must not
    // start inside another one's preview.
    if (QApplication::activeModalWidget()) {
        schedulePump(200);
        return;
    }
    const QStringList files = queue.waiting.takeFirst();
    queue.running = true;
    if (files.isEmpty())
        bringMainWindowForward();
    else
        runHandler([&] { frmPrincipal->DropFiles(files); });
    queue.running = false;
    schedulePump();
}

void queueJob(const QStringList& files) {
    jobs().waiting << files;
    schedulePump();
}

// The open-documents request of macOS arrives as file-open events.
class FileOpenFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FileOpen && frmPrincipal) {
            queueDrop({static_cast<QFileOpenEvent*>(event)->file()});
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A hand-over is one QStringList of paths; a peer that sends more than 1 MiB is no start of ours.
constexpr qint64 kMaxHandOverBytes = 1 << 20;
constexpr int kConnectMs = 2000;
constexpr int kWaitStepMs = 10000;
// Starts that meet an ending instance, or cannot get through to a busy one, ask again this often.
constexpr int kHandOverAttempts = 50;
// Deciding which start listens takes milliseconds; a lock held longer is a stuck start's.
constexpr int kLockMs = 30000;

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
        if (jobs().ending) {
            socket->abort();  // no word: the start asks again and finds no instance
            return;
        }
        // The word that the job is taken goes out only once it is queued.
        deliverOpenDocuments(files);
        socket->write("k");
        socket->flush();
        socket->disconnectFromServer();
    });
}

// Takes the name for this instance; a socket file left by an instance that was killed is
// removed first (the caller found nobody answering on it).
void listenForLaterStarts(const QString& name) {
    auto* server = new QLocalServer(qApp);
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
    instanceServer = server;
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

// Sends the paths and waits for the running instance's word that it queued them. A busy
// instance (a blocking request takes up to minutes) is waited for as long as it keeps the
// connection; one that closes without the word was ending and took nothing.
bool handOver(QLocalSocket& socket, const QStringList& files) {
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << files;
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kWaitStepMs) &&
            socket.state() != QLocalSocket::ConnectedState)
            return false;
    while (socket.bytesAvailable() == 0) {
        if (socket.state() != QLocalSocket::ConnectedState) return false;
        socket.waitForReadyRead(kWaitStepMs);
    }
    return socket.read(1) == "k";
}

}  // namespace

void queueDrop(const QStringList& files) {
    if (!files.isEmpty()) queueJob(files);
}

void deliverOpenDocuments(const QStringList& files) { queueJob(files); }

void requestEnd() {
    JobQueue& queue = jobs();
    if (queue.running || !queue.waiting.isEmpty()) {
        queue.endRequested = true;
        schedulePump();
        return;
    }
    endProgram();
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
    // The running instance has another working directory.
    QStringList files;
    for (const QString& f : openDocuments) files << QFileInfo(f).absoluteFilePath();
    // Without the lock (a runtime directory that cannot take it) each start decides alone.
    QLockFile lock(name + ".lock");
    for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
        lock.tryLock(kLockMs);
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(kConnectMs) && samePeerUser(socket)) {
            lock.unlock();
            if (handOver(socket, files)) return true;
            continue;  // it was ending and has let go of the name by now
        }
        // A live instance that is only slow to take the connection keeps its name: ask again.
        // Otherwise nobody listens (no socket file, or one that a killed instance left), or
        // another user does: this start becomes the instance.
        const QLocalSocket::LocalSocketError error = socket.error();
        socket.abort();
        if (error == QLocalSocket::SocketTimeoutError ||
            error == QLocalSocket::SocketResourceError) {
            lock.unlock();
            continue;
        }
        listenForLaterStarts(name);
        return false;
    }
    return false;  // runs by itself without taking the name of the instance that holds it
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
    jobs() = JobQueue{};  // the queue serves this main window
    queueDrop(openDocuments);
}

}  // namespace ui
