#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>

// A listening socket on 127.0.0.1 that never accepts: the kernel completes each connection and
// keeps what the client sends, and no answer ever comes.
class StalledScheduler {
  public:
    StalledScheduler() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len))
            qFatal("no stalled listener");
        port_ = ntohs(a.sin_port);
    }
    ~StalledScheduler() { ::close(fd_); }
    QByteArray server() const { return "127.0.0.1:" + QByteArray::number(port_); }
    // A client has connected (and waits).
    bool connected() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// CUPS_SERVER pointing elsewhere while the object lives.
class ServerSwitch {
  public:
    explicit ServerSwitch(const QByteArray& server) : old_(qgetenv("CUPS_SERVER")) {
        qputenv("CUPS_SERVER", server);
    }
    ~ServerSwitch() { qputenv("CUPS_SERVER", old_); }

  private:
    QByteArray old_;
};

