#include "ui/TcpBlockServer.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/Error.h"

TcpBlockServer::TcpBlockServer(QObject* parent, quint16 port, const QHostAddress& address)
    : QObject(parent), server_(new QTcpServer(this)), port_(port), address_(address) {
    connect(server_, &QTcpServer::newConnection, this, &TcpBlockServer::acceptPending);
}

TcpBlockServer::~TcpBlockServer() = default;

bool TcpBlockServer::Ativo() const { return server_->isListening(); }

void TcpBlockServer::Ativar() {
    if (server_->isListening()) return;
    if (!server_->listen(address_, port_)) {
        const QString reason = server_->errorString();
        server_->close();
        throw core::Error(QString("Cannot listen on port %1: %2").arg(port_).arg(reason));
    }
}

void TcpBlockServer::Desativar() {
    server_->close();
    // Connections are children of the server object; dropping them ends their reads.
    for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>()) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void TcpBlockServer::acceptPending() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const QByteArray block = socket->readAll();
            if (block.isEmpty()) return;
            // Handed over from an event of its own, not from inside the socket's signal: the
            // handler may spin an event loop (a print preview) in which this very connection
            // closes and its socket is deleted.
            QMetaObject::invokeMethod(
                this, [this, block] { emit dadosRecebidos(block); }, Qt::QueuedConnection);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}
