// A Modbus slave that misbehaves on cue, over a raw loopback socket (TCP) or
// a pseudo-terminal pair (RTU). It answers reads of holding registers only:
// every register of the reply to its n-th request holds n, so a reply read
// out of step shows in the values. Each request takes the next answer of the
// script; once the script is used up, requests are answered on time.
#pragma once

#include "Crc.h"

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ScriptedSlave {
public:
    enum class Answer {
        OnTime,
        Late,     // LateByMs after the request
        Trailing, // the reply, then the first bytes of it once more
        Reset,    // no reply: the connection is reset (TCP only)
    };
    struct Reply {
        QByteArray Bytes; // the reply proper, without trailing bytes
        bool Late;
    };

    static std::unique_ptr<ScriptedSlave> Tcp() {
        std::unique_ptr<ScriptedSlave> s(new ScriptedSlave(true));
        s->listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(s->listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(s->listenFd_, 4) != 0)
            return nullptr;
        socklen_t len = sizeof a;
        ::getsockname(s->listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        s->port_ = ntohs(a.sin_port);
        s->thread_ = std::thread([p = s.get()] { p->ServeTcp(); });
        return s;
    }
    static std::unique_ptr<ScriptedSlave> Rtu() {
        std::unique_ptr<ScriptedSlave> s(new ScriptedSlave(false));
        char name[128];
        if (::openpty(&s->ptyMaster_, &s->ptySlave_, name, nullptr, nullptr) != 0) return nullptr;
        termios tio{};
        ::tcgetattr(s->ptyMaster_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(s->ptyMaster_, TCSANOW, &tio);
        s->terminal_ = QString::fromLocal8Bit(name);
        s->thread_ = std::thread([p = s.get()] { p->Serve(p->ptyMaster_); });
        return s;
    }
    ~ScriptedSlave() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : {listenFd_, ptyMaster_, ptySlave_})
            if (fd >= 0) ::close(fd);
    }

    uint16_t Port() const { return port_; }
    QString TerminalPath() const { return terminal_; }
    int LateByMs = 300;

    void Script(std::initializer_list<Answer> answers) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.insert(script_.end(), answers.begin(), answers.end());
    }
    int Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<Reply> Replies() {
        std::lock_guard<std::mutex> lock(mutex_);
        return replies_;
    }
    // Waits until n replies have gone out.
    bool WaitForReplies(size_t n, int ms = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return sent_ >= n; });
    }

private:
    explicit ScriptedSlave(bool tcp) : tcp_(tcp) {}

    // Waits for fd to be readable, giving up when the slave stops.
    bool Readable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 20);
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
        return false;
    }

    void ServeTcp() {
        while (Readable(listenFd_)) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Serve(fd);
            ::close(fd);
        }
    }

    // Serves one connection (or the terminal) until it ends or is reset.
    void Serve(int fd) {
        const size_t requestSize = tcp_ ? 12 : 8;
        const size_t unitAt = tcp_ ? 6 : 0;
        uint8_t request[12];
        size_t got = 0;
        while (Readable(fd)) {
            const ssize_t n = ::read(fd, request + got, requestSize - got);
            if (n <= 0) return;
            got += static_cast<size_t>(n);
            if (got < requestSize) continue;
            got = 0;
            Answer answer = Answer::OnTime;
            QByteArray reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++requests_;
                if (!script_.empty()) {
                    answer = script_.front();
                    script_.pop_front();
                }
                reply = ReplyTo(request + unitAt, static_cast<uint16_t>(requests_), request);
            }
            if (answer == Answer::Reset) {
                const linger abort{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                return; // the caller's close sends the reset
            }
            if (answer == Answer::Late)
                std::this_thread::sleep_for(std::chrono::milliseconds(LateByMs));
            QByteArray wire = reply;
            if (answer == Answer::Trailing) wire += reply.left(7);
            {
                // Kept before it goes out: a test that has the reply finds it here.
                std::lock_guard<std::mutex> lock(mutex_);
                replies_.push_back({reply, answer == Answer::Late});
            }
            if (::write(fd, wire.constData(), static_cast<size_t>(wire.size())) != wire.size())
                return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++sent_;
            }
            cv_.notify_all();
        }
    }

    // The reply to a read of holding registers, every register holding value.
    QByteArray ReplyTo(const uint8_t* pdu, uint16_t value, const uint8_t* request) const {
        const int count = pdu[4] << 8 | pdu[5];
        QByteArray out;
        if (tcp_) {
            const int length = 3 + 2 * count;
            out.append(reinterpret_cast<const char*>(request), 4); // identifiers as asked
            out.append(char(length >> 8)).append(char(length & 0xFF));
        }
        out.append(char(pdu[0])).append(char(pdu[1])).append(char(2 * count));
        for (int i = 0; i < count; ++i)
            out.append(char(value >> 8)).append(char(value & 0xFF));
        if (!tcp_) {
            const size_t n = static_cast<size_t>(out.size());
            out.resize(out.size() + 2);
            modbus::AppendCrc(modbus::FrameWriter(reinterpret_cast<uint8_t*>(out.data()), n + 2),
                              n);
        }
        return out;
    }

    const bool tcp_;
    int listenFd_ = -1;
    int ptyMaster_ = -1;
    int ptySlave_ = -1;
    uint16_t port_ = 0;
    QString terminal_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Answer> script_;
    int requests_ = 0;
    std::vector<Reply> replies_;
    size_t sent_ = 0;
    std::thread thread_;
};
