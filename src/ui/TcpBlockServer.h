#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QQueue>

class QTcpServer;
class QTimer;

// A TCP listener that cuts what each connection sends into codes and keeps them, in arrival
// order, for the owner to take one at a time on the thread that owns it (the UI thread). It
// never writes back. Several clients may be connected at once; a connection stays open until
// the client closes it or the listener is switched off.
//
// Framing, per connection: every CR or LF ends a code (blank lines are skipped); bytes left
// without a line break become a code when the connection closes or when no byte has arrived
// on it for kIdleMs. A line longer than kMaxLine bytes is no code: it is dropped and that
// connection closed.
//
// Bounds: at most kMaxConnections connections; at most kBacklog codes waiting to be taken (beyond
// that the listener stops reading, so senders are held back by TCP); per connection at most
// kReadBuffer + kMaxLine bytes held.
//
// A connection that finds every place taken displaces, among those holding nothing (no unframed
// byte, nothing unread in Qt's buffer or the system's) and accepted more than kNewConnectionMs
// ago, the one idle longest that has delivered no code. So idle connections cannot lock a
// scanner out, a scanner that keeps its connection keeps its place, one that connects for each
// code has time to send it, and nothing that a connection sent is dropped. Failing that, it
// displaces the connection whose unframed text (no line break in it, its last byte within
// kIdleMs) began longest ago, once that is more than kMaxUnframedMs ago: a scanner sends a code
// and its line break in one burst, so text that keeps trickling in for seconds without a break
// is no code, and it is dropped with its connection, as a line past kMaxLine is. So clients that
// send a byte now and then cannot lock a scanner out either. Only when every connection has
// delivered a code does it displace the one of them idle longest (under the same conditions), so
// clients that send a code and hold on cannot lock a scanner out. Otherwise the new one waits,
// unaccepted (TCP keeps it, and Qt reads at most kReadBuffer of it), until a place frees:
// unframed text becomes a code within kIdleMs of its last byte, or when its connection closes.
// A displaced connection is closed at once: its client sees that before it writes again.
class TcpBlockServer : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxLine = 1024;
    static constexpr int kMaxConnections = 64;
    static constexpr int kBacklog = 256;
    static constexpr int kIdleMs = 500;
    static constexpr qint64 kReadBuffer = 16 * 1024;
    static constexpr int kMaxUnframedMs = 3000;
    static constexpr int kStaleCheckMs = 100;
    static constexpr int kNewConnectionMs = 1000;

    explicit TcpBlockServer(QObject* parent = nullptr, quint16 port = 2219,
                            const QHostAddress& address = QHostAddress::AnyIPv4);
    ~TcpBlockServer() override;

    // The port asked for (0: any free one, for tests) and, while listening, the bound address.
    quint16 port() const { return port_; }
    void setPort(quint16 port) { port_ = port; }
    quint16 serverPort() const;
    QHostAddress serverAddress() const;

    // Is it listening?
    bool Ativo() const;
    // Starts listening; throws core::Error with the system's reason (e.g. the port is taken),
    // and then stays off.
    void Ativar();
    // Stops listening and drops the open connections with what they had not yet framed; codes
    // already framed stay to be taken.
    void Desativar();

    bool hasCode() const { return !codes_.isEmpty(); }
    // The oldest waiting code, without its line break. Taking codes lets held-back reads go on.
    QByteArray takeCode();

    int connectionCount() const { return connections_.size(); }
    int backlogSize() const { return codes_.size(); }
    // Bytes read from all connections so far (framed or not).
    quint64 bytesReceived() const { return bytesReceived_; }

  signals:
    // One or more codes are waiting to be taken.
    void codesWaiting();

  private:
    struct Connection;

    void acceptPending();
    // Unframed text, bytes unread, or a close not yet handled.
    bool holdsSomething(const Connection* connection) const;
    // The connection a newcomer may displace, in the order above; or null.
    Connection* displaceable() const;
    // When no connection may be displaced yet: accepts again once a newcomer's grace ends or the
    // oldest trickling text passes kMaxUnframedMs.
    void scheduleRecheck();
    bool trickling(const Connection* connection) const;
    // Frames what the connection has buffered while the backlog has room; false when the
    // connection is gone afterwards. Tells whether new bytes were read.
    bool pump(Connection* connection, bool* bytesArrived = nullptr);
    void pumpAll();
    void onIdle(Connection* connection);
    void onClosed(Connection* connection);
    void drop(Connection* connection);
    void push(Connection* connection, const QByteArray& line);
    bool full() const { return codes_.size() >= kBacklog; }

    QTcpServer* server_ = nullptr;
    QTimer* resume_ = nullptr;       // reads again once the backlog has room
    QTimer* retryAccept_ = nullptr;  // accepts waiting connections once a place may be free
    QTimer* staleCheck_ = nullptr;   // the same, when a grace ends or unframed text grows stale
    QElapsedTimer clock_;            // ms for the age of unframed text and of connections
    quint64 bytesReceived_ = 0;
    quint64 activityClock_ = 0;  // orders connections by their last byte or acceptance
    quint16 port_;
    QHostAddress address_;
    QList<Connection*> connections_;
    QQueue<QByteArray> codes_;
    qsizetype nextToPump_ = 0;  // round robin start, so one busy sender cannot starve others
};
