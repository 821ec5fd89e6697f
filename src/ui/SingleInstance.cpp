#include "ui/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/HandOverMessage.h"
#include "core/ProgramDir.h"
#include "ui/Application.h"

namespace ui {

namespace {

// A hand-over is a few paths; a peer that sends more than 1 MiB is no start of ours.
constexpr qint64 kMaxHandOverBytes = 1 << 20;
// A peer that has not sent a whole message this long after its connection was taken is dropped.
constexpr int kHandOverMs = 10000;
// A connect waits this long for room in a busy instance's backlog before the start looks again
// whether the instance still lives.
constexpr int kConnectSeconds = 2;
// An instance that lives but does not listen (it is starting or ending) is asked again this often,
// for this long; one that takes the connection and closes it without its word, this many times.
constexpr int kRetryMs = 50;
constexpr int kNotListeningMs = 30000;
constexpr int kRefusals = 100;

int lockFd = -1;  // held for the process's life once it is the instance
QPointer<QLocalServer> server;
instance::Receiver receiver;

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens path for this user only: no symlink followed, a plain file owned by this user (without
// blocking on anything else).
int openOwnFile(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The other end of a local socket runs as this user.
bool samePeerUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

void acceptHandOver(QLocalSocket* socket) {
    auto received = std::make_shared<QByteArray>();
    auto* limit = new QTimer(socket);
    limit->setSingleShot(true);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto take = [socket, received, limit] {
        *received += socket->readAll();
        QStringList files;
        switch (core::parseHandOver(*received, &files)) {
            case core::HandOverParse::Incomplete:
                if (received->size() > kMaxHandOverBytes || !limit->isActive()) socket->abort();
                return;
            case core::HandOverParse::Invalid:
                socket->abort();
                return;
            case core::HandOverParse::Complete:
                break;
        }
        limit->stop();
        // The word goes out only once the job is queued and on disk; without it (the program is
        // ending, or the queue cannot be kept) the start asks again.
        if (!receiver || !receiver(files)) {
            socket->abort();
            return;
        }
        socket->write("k");
        socket->flush();
        socket->disconnectFromServer();
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, take);
    // What arrived meanwhile counts: an instance busy past the limit still takes a whole message.
    QObject::connect(limit, &QTimer::timeout, socket, take);
    limit->start(kHandOverMs);
}

// Called with the lock held: no live instance listens, so a socket file there is a dead one's.
bool listenForLaterStarts(const QString& name) {
    QLocalServer::removeServer(name);
    auto* listener = new QLocalServer(qApp);
    listener->setSocketOptions(QLocalServer::UserAccessOption);
    if (!listener->listen(name)) {
        qWarning("Single instance: cannot listen on %s: %s", qPrintable(name),
                 qPrintable(listener->errorString()));
        delete listener;
        return false;
    }
    server = listener;
    QObject::connect(listener, &QLocalServer::newConnection, listener, [listener] {
        while (QLocalSocket* socket = listener->nextPendingConnection()) {
            if (!samePeerUser(int(socket->socketDescriptor()))) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            acceptHandOver(socket);
        }
    });
    return true;
}

enum class Attempt { HandedOver, Busy, NotListening, Refused };

// One hand-over on a plain socket: a blocking connect waits (up to kConnectSeconds) for room in
// the backlog of an instance that is slow to accept, where a non-blocking one would spin.
Attempt tryHandOver(const QString& name, const QByteArray& message) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    if (path.size() >= qsizetype(sizeof address.sun_path)) return Attempt::NotListening;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const Fd socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) return Attempt::NotListening;
    const timeval wait{kConnectSeconds, 0};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno == EAGAIN || errno == EINTR || errno == EINPROGRESS ? Attempt::Busy
                                                                         : Attempt::NotListening;
    if (!samePeerUser(socket.fd)) return Attempt::Refused;
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t n = ::send(socket.fd, message.constData() + sent,
                                 size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;  // a busy instance: its buffer empties once it reads
        else
            return Attempt::Refused;
    }
    // A busy instance (a blocking request takes up to minutes) answers once it gets to it.
    for (;;) {
        char word = 0;
        const ssize_t n = ::recv(socket.fd, &word, 1, 0);
        if (n == 1) return word == 'k' ? Attempt::HandedOver : Attempt::Refused;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return Attempt::Refused;  // closed without the word: it was ending, or could not keep it
    }
}

}  // namespace

namespace instance {

LockState tryLock(const QString& path) {
    const int fd = openOwnFile(path, O_RDWR | O_CREAT);
    if (fd < 0) return LockState::Unusable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (lockFd >= 0) ::close(lockFd);
        lockFd = fd;
        return LockState::Taken;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? LockState::HeldByOther : LockState::Unusable;
}

void stopListening() {
    if (server) server->close();
}

}  // namespace instance

QString instanceServerName() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::tempPath();
    const QByteArray hash =
        QCryptographicHash::hash(core::programDir().toUtf8(), QCryptographicHash::Sha256);
    return QDir(dir).filePath(QString("printcenter-%1-%2")
                                  .arg(::geteuid())
                                  .arg(QString::fromLatin1(hash.toHex().left(16))));
}

namespace instance {

Start handOverOrListen(const QStringList& files, Receiver receive) {
    const QString name = instanceServerName();
    const QByteArray message = core::encodeHandOver(files);
    int notListeningMs = 0;
    int refusals = 0;
    for (;;) {
        switch (tryLock(name + ".lock")) {
            case LockState::Taken:
                receiver = std::move(receive);
                if (listenForLaterStarts(name)) return Start::Instance;
                // Nobody could reach this instance: let later starts run by themselves at once
                // instead of waiting for it.
                ::close(lockFd);
                lockFd = -1;
                return Start::Alone;
            case LockState::Unusable:
                qWarning("Single instance: the lock %s is not this user's; running alone",
                         qPrintable(name + ".lock"));
                return Start::Alone;
            case LockState::HeldByOther:
                break;
        }
        switch (tryHandOver(name, message)) {
            case Attempt::HandedOver:
                return Start::HandedOver;
            case Attempt::Busy:
                notListeningMs = 0;
                continue;
            case Attempt::Refused:
                if (++refusals < kRefusals) break;
                qWarning("Single instance: the running instance takes no job; running alone");
                return Start::Alone;
            case Attempt::NotListening:
                notListeningMs += kRetryMs;
                if (notListeningMs < kNotListeningMs) break;
                qWarning("Single instance: the running instance does not listen; running alone");
                return Start::Alone;
        }
        QThread::msleep(kRetryMs);
    }
}

}  // namespace instance

}  // namespace ui
