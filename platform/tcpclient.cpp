/*
 * Runs a non-blocking TCP socket behind calls that wait in poll for a bounded time. Waits go
 * through WaitFd, which watches the socket together with an eventfd, so that Cancel on another
 * thread can end them. The eventfd stays signalled after a Cancel, and later waits fail at once
 * until Connect drains it. Failing socket calls leave their errno in lastError_.
 */
#include "tcpclient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool WaitFd(int fd, short events, int wakeFd, int ms) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int r = poll(fds, 2, ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        // The wake-up is tested first, so a cancelled wait reports false even when the socket is
        // ready too.
        if (fds[1].revents) return false;
        return fds[0].revents != 0;
    }
}

} // namespace

TTcpClient::TTcpClient() {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TTcpClient::~TTcpClient() {
    Disconnect();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool TTcpClient::Connect() {
    Disconnect();
    cancelled_ = false;
    uint64_t drain;
    // One read sets the eventfd's counter back to zero; the next fails with EAGAIN and ends the
    // loop, which relies on EFD_NONBLOCK.
    while (::read(wakeFd_, &drain, sizeof drain) > 0) {
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray host = RemoteHost.trimmed().toUtf8();
    const QByteArray port = RemotePort.trimmed().toUtf8();
    if (const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &list); rc != 0) {
        lastError_ = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
        return false;
    }
    int fd = -1;
    // Addresses are tried in the resolver's order until one connects; a failed attempt puts fd
    // back to -1, which keeps the loop going.
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      ai->ai_protocol);
        if (fd < 0) continue;
        int ok = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (ok < 0 && errno == EINPROGRESS && WaitFd(fd, POLLOUT, wakeFd_, ConnectTimeoutMs)) {
            int err = 0;
            socklen_t len = sizeof err;
            // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            ok = err == 0 ? 0 : -1;
            errno = err ? err : ETIMEDOUT;
        } else if (ok < 0 && errno == EINPROGRESS) {
            errno = ETIMEDOUT;
        }
        if (ok < 0) {
            // Saved before close, which may overwrite errno.
            lastError_ = errno;
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    if (fd < 0) return false;
    const int one = 1;
    // Requests are small and a reply is awaited after each: no batching.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    return true;
}

void TTcpClient::Disconnect() {
    // The exchange hands the descriptor to one caller only, so repeated calls cannot close it
    // twice.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

int TTcpClient::SendBuf(const void* data, int length) {
    const int fd = fd_.load();
    if (fd < 0 || length < 0) return -1;
    const char* p = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        // The kernel may take only part of the buffer: of 1000 bytes with 600 taken, the next
        // round sends 400 from offset 600.
        const ssize_t n = ::send(fd, p + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full send buffer is waited on for up to 5 seconds at a time; a Cancel during the
            // wait is also reported as ETIMEDOUT.
            if (!WaitFd(fd, POLLOUT, wakeFd_, 5000)) {
                lastError_ = ETIMEDOUT;
                return -1;
            }
        } else {
            lastError_ = errno;
            return -1;
        }
    }
    return sent;
}

bool TTcpClient::WaitForData(int ms) {
    const int fd = fd_.load();
    if (fd < 0 || cancelled_) return false;
    // A negative time would make poll wait for ever, so it becomes a plain check without waiting.
    return WaitFd(fd, POLLIN, wakeFd_, ms < 0 ? 0 : ms);
}

int TTcpClient::ReceiveBuf(void* data, int length) {
    const int fd = fd_.load();
    if (fd < 0 || length < 0) return -1;
    for (;;) {
        // The socket does not block: without waiting data this returns -1 with EAGAIN in
        // lastError_, so call WaitForData first.
        const ssize_t n = ::recv(fd, data, static_cast<size_t>(length), 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        lastError_ = errno;
        return -1;
    }
}

int TTcpClient::DiscardInput() {
    const int fd = fd_.load();
    int waiting = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &waiting) != 0) return 0;
    // Only what was there at the call: a peer that keeps sending cannot hold
    // the caller here.
    char sink[512];
    int dropped = 0;
    while (dropped < waiting) {
        // With 1300 bytes waiting, the full reads ask for 512, 512 and 276.
        const size_t want = static_cast<size_t>(std::min<int>(waiting - dropped, sizeof sink));
        const ssize_t n = ::recv(fd, sink, want, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        dropped += static_cast<int>(n);
    }
    return dropped;
}

void TTcpClient::PauseUnlessCancelled(int ms) {
    if (cancelled_ || ms <= 0) return;
    // poll skips the negative descriptor: only the wake-up ends the wait early.
    WaitFd(-1, 0, wakeFd_, ms);
}

void TTcpClient::Cancel() {
    // Set before the write, so a thread woken by the eventfd already finds the flag.
    cancelled_ = true;
    const uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
        // The counter is already signalled.
    }
}
