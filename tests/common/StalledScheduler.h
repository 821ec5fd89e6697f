#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <vector>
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
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len))
            qFatal("no stalled listener");
        port_ = ntohs(a.sin_port);
    }
    ~StalledScheduler() {
        for (int fd : accepted_) ::close(fd);
        ::close(fd_);
    }
    QByteArray server() const { return "127.0.0.1:" + QByteArray::number(port_); }
    // A client has connected and is not taken yet.
    bool connected() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

    // Takes the connections made so far (without answering): true when one of them still waits
    // for its answer, that is, its client has not given up and closed it.
    bool clientWaiting() {
        for (;;) {
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd < 0) break;
            accepted_.push_back(fd);
        }
        bool waiting = false;
        for (int fd : accepted_) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) waiting = true;
        }
        return waiting;
    }

  private:
    std::vector<int> accepted_;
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

