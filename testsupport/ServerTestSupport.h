// Running the real main window's server on a port the test chooses, and
// talking to it over loopback from outside.
#pragma once

#include "MainForm.h"
#include "ModbusFrames.h"
#include "testsupport.h"

#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

// Before a main window is created: its start-up then listens on a free port
// instead of choosing one of its own.
inline uint16_t UseFreeServerPort() {
    StartupDone = true;
    ServerPort = FreeListenPort();
    return static_cast<uint16_t>(ServerPort);
}

// A shown window's status labels follow the server on a timer of their own;
// once it has run they show what waited for it.
inline void WaitForStatusLabels(TChatForm* form) {
    if (auto* timer = form->findChild<QTimer*>(QStringLiteral("LabelTimer")))
        WaitUntil([timer] { return !timer->isActive(); }, 3000);
}

// A raw TCP client. Every wait serves the event loop, since the server runs
// on this very thread.
class RawClient {
public:
    // `from` is the loopback address to connect from; the server's traffic
    // log names its file after it, so tests that log at once each use their own.
    explicit RawClient(uint16_t port, const char* from = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        connectError_ = connected_ ? 0 : errno;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    int ConnectError() const { return connectError_; }
    bool Send(const Bytes& b) {
        size_t done = 0;
        WaitUntil(
            [&] {
                ssize_t n = ::send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
                if (n > 0) done += static_cast<size_t>(n);
                return done == b.size() || (n < 0 && errno != EAGAIN);
            },
            3000);
        return done == b.size();
    }
    // Up to n bytes, waiting at most timeoutMs for all of them.
    Bytes Receive(size_t n, int timeoutMs = 3000) {
        Bytes got;
        WaitUntil(
            [&] {
                Pull(got, n);
                return got.size() >= n || eof_;
            },
            timeoutMs);
        return got;
    }
    // Whatever arrives within ms.
    Bytes Drain(int ms) {
        Bytes got;
        WaitUntil(
            [&] {
                Pull(got, 1 << 20);
                return eof_;
            },
            ms);
        return got;
    }
    // The server closed the connection: 0 = in order (FIN), else the error.
    bool WaitClosed(int timeoutMs = 3000) {
        Bytes ignored;
        return WaitUntil(
            [&] {
                Pull(ignored, 1 << 20);
                return eof_;
            },
            timeoutMs);
    }
    int CloseError() const { return closeError_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes with a reset instead of a FIN.
    void Reset() {
        linger lg{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        Close();
    }
    int Fd() const { return fd_; }

private:
    void Pull(Bytes& got, size_t n) {
        uint8_t buf[4096];
        while (got.size() < n && !eof_) {
            ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - got.size()), 0);
            if (r > 0) {
                got.insert(got.end(), buf, buf + r);
            } else if (r == 0) {
                eof_ = true;
            } else {
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    eof_ = true;
                    closeError_ = errno;
                }
                return;
            }
        }
    }
    int fd_ = -1;
    bool connected_ = false;
    int connectError_ = 0;
    bool eof_ = false;
    int closeError_ = 0;
};
