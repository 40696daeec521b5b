// One end of a raw TCP connection that a test drives byte by byte, the
// client's or the server's. Non-blocking; every wait serves the event loop,
// since the program under test runs on this very thread.
#pragma once

#include "ModbusFrames.h"
#include "testsupport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

class RawStream {
public:
    RawStream(const RawStream&) = delete;
    RawStream& operator=(const RawStream&) = delete;

    int Fd() const { return fd_; }
    // All of b, waiting while the socket is full.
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
    // Exactly n bytes, or fewer when they do not come within timeoutMs.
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
    // One Modbus/TCP frame: the header, then the bytes its length announces.
    Bytes Frame(int timeoutMs = 3000) {
        Bytes head = Receive(6, timeoutMs);
        if (head.size() < 6) return head;
        Bytes rest = Receive(static_cast<size_t>(head[4] << 8 | head[5]), timeoutMs);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    // Whatever arrives within ms, or until the other end has closed.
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
    // The other end closed the connection; CloseError then says how: 0 in
    // order (FIN), else the error.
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
        eof_ = false;
        closeError_ = 0;
    }
    // Closes with a reset instead of a FIN.
    void Reset() {
        linger lg{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        Close();
    }

protected:
    RawStream() = default;
    ~RawStream() { Close(); }

    int fd_ = -1;

private:
    void Pull(Bytes& got, size_t n) {
        uint8_t buf[4096];
        while (fd_ >= 0 && got.size() < n && !eof_) {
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
    bool eof_ = false;
    int closeError_ = 0;
};
