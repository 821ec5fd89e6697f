#include "ui/TcpBlockServer.h"

#include <sys/ioctl.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "core/Error.h"

struct TcpBlockServer::Connection {
    QTcpSocket* socket = nullptr;
    QTimer* idle = nullptr;
    QByteArray pending;         // bytes read but not yet cut into codes; at most kMaxLine + 1
    bool closed = false;        // the client closed; what is still buffered is framed first
    quint64 lastActive = 0;     // activityClock_ at its acceptance or its last byte read
    qint64 acceptedMs = 0;      // clock_ ms when it was accepted
    bool delivered = false;     // a code came from it: a scanner's connection
    qint64 unframedSince = -1;  // clock_ ms when the text now in pending began; -1: none
    qint64 lastByteMs = 0;      // clock_ ms of its last byte read
};

namespace {

// Sockets that Qt reads at most kReadBuffer of, from their acceptance on: a connection that
// waits to be taken holds no more.
class BoundedServer : public QTcpServer {
  public:
    using QTcpServer::QTcpServer;

  protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        socket->setReadBufferSize(TcpBlockServer::kReadBuffer);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        addPendingConnection(socket);
    }
};

// Bytes that have reached the system for this socket and that Qt has not read yet.
int unreadBySystem(const QTcpSocket* socket) {
    int n = 0;
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0 || ::ioctl(static_cast<int>(fd), FIONREAD, &n) != 0) return 0;
    return n;
}

qsizetype lineBreak(const QByteArray& bytes, qsizetype from) {
    for (qsizetype i = from; i < bytes.size(); ++i)
        if (bytes[i] == '\r' || bytes[i] == '\n') return i;
    return -1;
}

bool blank(const QByteArray& line) {
    for (const char ch : line)
        if (static_cast<unsigned char>(ch) > 32) return false;
    return true;
}

}  // namespace

TcpBlockServer::TcpBlockServer(QObject* parent, quint16 port, const QHostAddress& address)
    : QObject(parent),
      server_(new BoundedServer(this)),
      resume_(new QTimer(this)),
      retryAccept_(new QTimer(this)),
      staleCheck_(new QTimer(this)),
      port_(port),
      address_(address) {
    connect(server_, &QTcpServer::newConnection, this, &TcpBlockServer::acceptPending);
    resume_->setSingleShot(true);
    resume_->setInterval(0);
    connect(resume_, &QTimer::timeout, this, &TcpBlockServer::pumpAll);
    retryAccept_->setSingleShot(true);
    retryAccept_->setInterval(0);
    connect(retryAccept_, &QTimer::timeout, this, &TcpBlockServer::acceptPending);
    staleCheck_->setSingleShot(true);
    connect(staleCheck_, &QTimer::timeout, this, &TcpBlockServer::acceptPending);
    clock_.start();
}

TcpBlockServer::~TcpBlockServer() {
    while (!connections_.isEmpty()) drop(connections_.first());
}

bool TcpBlockServer::Ativo() const { return server_->isListening(); }

quint16 TcpBlockServer::serverPort() const { return server_->serverPort(); }

QHostAddress TcpBlockServer::serverAddress() const { return server_->serverAddress(); }

void TcpBlockServer::Ativar() {
    if (server_->isListening()) return;
    if (!server_->listen(address_, port_)) {
        const QString reason = server_->errorString();
        server_->close();
        throw core::Error(
            QString("Não foi possível escutar na porta %1: %2").arg(port_).arg(reason));
    }
}

void TcpBlockServer::Desativar() {
    server_->close();
    while (!connections_.isEmpty()) drop(connections_.first());
}

QByteArray TcpBlockServer::takeCode() {
    if (codes_.isEmpty()) return {};
    const bool wasFull = full();
    const QByteArray code = codes_.dequeue();
    if (wasFull) resume_->start();
    return code;
}

void TcpBlockServer::acceptPending() {
    while (server_->hasPendingConnections()) {
        if (connections_.size() >= kMaxConnections) {
            Connection* idlest = displaceable();
            if (!idlest) {  // the newcomer waits for a free place
                scheduleRecheck();
                return;
            }
            drop(idlest);
        }
        QTcpSocket* socket = server_->nextPendingConnection();
        if (!socket) return;
        auto* c = new Connection;
        c->socket = socket;
        c->lastActive = ++activityClock_;
        c->acceptedMs = clock_.elapsed();
        c->idle = new QTimer(this);
        c->idle->setSingleShot(true);
        c->idle->setInterval(kIdleMs);
        connect(c->idle, &QTimer::timeout, this, [this, c] { onIdle(c); });
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { pump(c); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { onClosed(c); });
        connections_.append(c);
        if (socket->state() != QAbstractSocket::ConnectedState)
            onClosed(c);  // closed while it waited: what it sent is still framed
        else
            pump(c);
    }
}

bool TcpBlockServer::holdsSomething(const Connection* c) const {
    return !c->pending.isEmpty() || c->closed || c->socket->bytesAvailable() > 0 ||
           unreadBySystem(c->socket) > 0;
}

TcpBlockServer::Connection* TcpBlockServer::displaceable() const {
    const qint64 now = clock_.elapsed();
    bool allDelivered = true;
    Connection* silent = nullptr;   // idle longest of those that delivered no code
    Connection* scanner = nullptr;  // idle longest of those that did
    Connection* stalest = nullptr;  // trickling text that began longest ago, past the limit
    for (Connection* c : connections_) {
        allDelivered &= c->delivered;
        if (trickling(c) && now - c->unframedSince >= kMaxUnframedMs &&
            (!stalest || c->unframedSince < stalest->unframedSince))
            stalest = c;
        // Bytes on their way count as held; a client just accepted may not have sent yet.
        if (holdsSomething(c) || now - c->acceptedMs < kNewConnectionMs) continue;
        Connection*& idlest = c->delivered ? scanner : silent;
        if (!idlest || c->lastActive < idlest->lastActive) idlest = c;
    }
    if (silent) return silent;
    if (stalest) return stalest;
    return allDelivered ? scanner : nullptr;
}

// Text without a line break that is still growing: its last byte came within kIdleMs. Quiet
// text is a code about to be framed (once the backlog has room), never displaced.
bool TcpBlockServer::trickling(const Connection* c) const {
    return !c->closed && c->unframedSince >= 0 && clock_.elapsed() - c->lastByteMs < kIdleMs &&
           lineBreak(c->pending, 0) < 0;
}

void TcpBlockServer::scheduleRecheck() {
    // The moments a place may free by the clock alone: a newcomer's grace ends, or trickling
    // text grows past its limit. Everything else that frees one (a code framed, a close) accepts
    // again by itself.
    const qint64 now = clock_.elapsed();
    qint64 soonest = -1;
    auto consider = [&](qint64 at) {
        if (at > now && (soonest < 0 || at < soonest)) soonest = at;
    };
    for (const Connection* c : connections_) {
        consider(c->acceptedMs + kNewConnectionMs);
        if (trickling(c)) consider(c->unframedSince + kMaxUnframedMs);
    }
    if (soonest < 0) return;
    // At least kStaleCheckMs on: a trickle that paused is looked at again, not in a busy loop.
    const qint64 due = soonest - now + 1;
    staleCheck_->start(int(std::clamp<qint64>(due, kStaleCheckMs, kMaxUnframedMs + 1)));
}

bool TcpBlockServer::pump(Connection* c, bool* bytesArrived) {
    const int before = codes_.size();
    bool arrived = false, cut = false;
    for (;;) {
        qsizetype start = 0;
        while (!full()) {
            const qsizetype br = lineBreak(c->pending, start);
            if (br < 0) break;
            push(c, c->pending.mid(start, br - start));
            start = br + 1;
        }
        c->pending.remove(0, start);
        cut |= start > 0;
        if (full()) break;
        if (c->pending.size() > kMaxLine) {  // no line break within the longest code
            drop(c);
            if (codes_.size() > before) emit codesWaiting();
            return false;
        }
        const QByteArray chunk = c->socket->read(kMaxLine + 1 - c->pending.size());
        if (chunk.isEmpty()) break;
        arrived = true;
        bytesReceived_ += quint64(chunk.size());
        c->lastActive = ++activityClock_;
        c->lastByteMs = clock_.elapsed();
        c->pending += chunk;
    }
    if (c->pending.isEmpty())
        c->unframedSince = -1;
    else if (c->unframedSince < 0 || cut)
        c->unframedSince = clock_.elapsed();
    const bool drained = !full() && c->socket->bytesAvailable() == 0;
    if (c->closed && drained) {
        push(c, c->pending);  // a code without a line break ends with its connection
        drop(c);
        if (codes_.size() > before) emit codesWaiting();
        return false;
    }
    if (bytesArrived) *bytesArrived = arrived;
    if (c->pending.isEmpty()) {
        c->idle->stop();
        if (server_->hasPendingConnections()) retryAccept_->start();
    } else if (arrived || !c->idle->isActive())
        c->idle->start();
    if (codes_.size() > before) emit codesWaiting();
    return true;
}

void TcpBlockServer::pumpAll() {
    const QList<Connection*> all = connections_;
    if (all.isEmpty()) return;
    const qsizetype first = nextToPump_ % all.size();
    nextToPump_ = first + 1;
    for (qsizetype i = 0; i < all.size() && !full(); ++i) {
        Connection* c = all[(first + i) % all.size()];
        if (connections_.contains(c)) pump(c);
    }
}

void TcpBlockServer::onIdle(Connection* c) {
    // Lines still held while the backlog was full are framed first; on a full backlog the pump
    // after the drain arms the timer again.
    if (full()) return;
    bool arrived = false;
    if (!pump(c, &arrived) || full() || c->pending.isEmpty()) return;
    if (arrived) {
        c->idle->start();
        return;
    }
    // Nothing has arrived for kIdleMs: what is left (no line break in it) is a code.
    const QByteArray rest = c->pending;
    c->pending.clear();
    c->unframedSince = -1;
    const int before = codes_.size();
    push(c, rest);
    if (server_->hasPendingConnections()) retryAccept_->start();
    if (codes_.size() > before) emit codesWaiting();
}

void TcpBlockServer::onClosed(Connection* c) {
    c->closed = true;
    c->idle->stop();
    pump(c);
}

void TcpBlockServer::drop(Connection* c) {
    connections_.removeOne(c);
    if (server_->hasPendingConnections() && server_->isListening()) retryAccept_->start();
    c->socket->disconnect(this);
    c->idle->disconnect(this);
    c->idle->stop();
    c->idle->deleteLater();  // may be the timer whose time-out is running
    c->socket->abort();
    c->socket->deleteLater();
    delete c;
}

void TcpBlockServer::push(Connection* c, const QByteArray& line) {
    if (blank(line)) return;
    codes_.enqueue(line);
    c->delivered = true;
}
