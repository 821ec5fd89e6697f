#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QTcpServer;
class QTcpSocket;

// A TCP listener that hands every block read from any of its connections to the owner, on the
// thread that owns it (the UI thread), and never writes back. Several clients may be connected
// at once; a connection stays open until the client closes it or the listener is switched off.
class TcpBlockServer : public QObject {
    Q_OBJECT

  public:
    explicit TcpBlockServer(QObject* parent = nullptr, quint16 port = 2219,
                            const QHostAddress& address = QHostAddress::AnyIPv4);
    ~TcpBlockServer() override;

    quint16 port() const { return port_; }
    // Is it listening?
    bool Ativo() const;
    // Starts listening; throws core::Error with the system's reason (e.g. the port is taken),
    // and then stays off.
    void Ativar();
    // Stops listening and drops the open connections.
    void Desativar();

  signals:
    // Everything that had arrived on one connection when it was read.
    void dadosRecebidos(const QByteArray& block);

  private:
    void acceptPending();

    QTcpServer* server_ = nullptr;
    quint16 port_;
    QHostAddress address_;
};
