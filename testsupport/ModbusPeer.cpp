#include "ModbusPeer.h"

#include "TrafficStats.h"

#include <modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// What is left of a broken frame, so that the next one starts clean.
void Drain(int fd) {
    char chunk[512];
    while (Readable(fd, 0) && ::read(fd, chunk, sizeof chunk) > 0) {
    }
}

bool WriteAll(int fd, const char* p, ssize_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= w;
    }
    return true;
}

// Length of the whole frame at the front of buf, or 0 while it is not known.
int TcpFrameLength(const QByteArray& buf) {
    if (buf.size() < 6) return 0;
    return 6 + (static_cast<uint8_t>(buf[4]) << 8 | static_cast<uint8_t>(buf[5]));
}

int RtuRequestLength(const QByteArray& buf) {
    if (buf.size() < 2) return 0;
    const uint8_t fc = static_cast<uint8_t>(buf[1]);
    if (fc == 15 || fc == 16) return buf.size() < 7 ? 0 : 9 + static_cast<uint8_t>(buf[6]);
    return 8;
}

int RtuReplyLength(const QByteArray& buf) {
    if (buf.size() < 3) return 0;
    const uint8_t fc = static_cast<uint8_t>(buf[1]);
    if (fc & 0x80) return 5;
    if (fc >= 1 && fc <= 4) return 5 + static_cast<uint8_t>(buf[2]);
    return 8;
}

} // namespace

std::unique_ptr<TModbusPeer> TModbusPeer::Tcp(const TPeerOptions& options) {
    std::unique_ptr<TModbusPeer> p(new TModbusPeer);
    p->ctx_ = modbus_new_tcp("127.0.0.1", 0);
    if (!p->ctx_) throw std::runtime_error("libmodbus context");
    p->listenFd_ = modbus_tcp_listen(p->ctx_, 1);
    if (p->listenFd_ < 0) throw std::runtime_error("libmodbus listen");
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(p->listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    p->port_ = ntohs(a.sin_port);
    p->Start(options);
    return p;
}

std::unique_ptr<TModbusPeer> TModbusPeer::Rtu(int unit, const TPeerOptions& options) {
    std::unique_ptr<TModbusPeer> p(new TModbusPeer);
    char name[128] = {};
    if (openpty(&p->ptyMaster_, &p->ptySlave_, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
    termios t{};
    tcgetattr(p->ptySlave_, &t);
    cfmakeraw(&t);
    tcsetattr(p->ptySlave_, TCSANOW, &t);
    p->terminal_ = QString::fromLocal8Bit(name);
    p->unit_ = unit;
    p->Start(options);
    return p;
}

void TModbusPeer::Start(const TPeerOptions& options) {
    const int n = options.TableSize;
    map_ = modbus_mapping_new(n, n, n, n);
    if (!map_) throw std::runtime_error("libmodbus mapping");
    record_ = options.RecordFrames;
    if (ptyMaster_ < 0) {
        thread_ = std::thread([this] { ServeTcp(); });
        return;
    }
    if (record_) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relayPair_) != 0)
            throw std::runtime_error("socketpair");
        relay_ = std::thread([this] {
            while (!stop_) {
                Relay(ptyMaster_, relayPair_[0]);
                if (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    thread_ = std::thread([this] { ServeRtu(); });
}

TModbusPeer::~TModbusPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (relay_.joinable()) relay_.join();
    // The context never owns its socket: every descriptor is closed here or
    // where it was accepted.
    if (ctx_) modbus_free(ctx_);
    if (map_) modbus_mapping_free(map_);
    for (int fd : {listenFd_, ptyMaster_, ptySlave_, relayPair_[0], relayPair_[1]})
        if (fd >= 0) ::close(fd);
}

// The context never opens a device: it is handed the pseudo-terminal's
// controlling side, or the relay's other end.
void TModbusPeer::NewRtuContext(int fd) {
    if (ctx_) modbus_free(ctx_);
    ctx_ = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
    if (!ctx_) throw std::runtime_error("libmodbus context");
    modbus_set_slave(ctx_, unit_);
    modbus_set_socket(ctx_, fd);
}

void TModbusPeer::ServeTcp() {
    while (!stop_) {
        if (!Readable(listenFd_, 50)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (record_) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
                std::thread server([this, s = pair[1]] { Serve(s); });
                Relay(fd, pair[0]);
                ::shutdown(pair[0], SHUT_RDWR);
                server.join();
                ::close(pair[0]);
                ::close(pair[1]);
            }
        } else {
            Serve(fd);
        }
        ::close(fd);
    }
}

void TModbusPeer::ServeRtu() {
    Serve(record_ ? relayPair_[1] : ptyMaster_);
}

// Serves one connection (or the terminal) until it closes or the peer stops.
void TModbusPeer::Serve(int fd) {
    const bool rtu = ptyMaster_ >= 0;
    if (rtu)
        NewRtuContext(fd);
    else
        modbus_set_socket(ctx_, fd);
    modbus_set_indication_timeout(ctx_, 0, 500000);
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    const int header = modbus_get_header_length(ctx_);
    while (!stop_) {
        if (!Readable(fd, 50)) continue;
        const int rc = modbus_receive(ctx_, query);
        if (rc == 0) {
            // Another unit's request. libmodbus would then take the next
            // frame for that unit's reply, which never comes on this line.
            if (rtu) {
                NewRtuContext(fd);
                modbus_set_indication_timeout(ctx_, 0, 500000);
            }
            continue;
        }
        if (rc < 0) {
            if (rtu) {
                Drain(fd);
                continue;
            }
            if (errno == ETIMEDOUT) continue;
            return; // the master closed the connection
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const uint8_t unit = query[header - 1];
        requests_.push_back({unit, query[header],
                             static_cast<uint16_t>((query[header + 1] << 8) | query[header + 2])});
        if (muted_ || ignored_.count(unit)) continue;
        modbus_reply(ctx_, query, rc, map_);
    }
}

void TModbusPeer::Relay(int masterFd, int serverFd) {
    const bool tcp = ptyMaster_ < 0;
    QByteArray fromMaster, fromServer;
    while (!stop_) {
        pollfd p[2] = {{masterFd, POLLIN, 0}, {serverFd, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[4096];
            const ssize_t n = ::read(p[i].fd, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return;
            const bool toPeer = i == 0;
            QByteArray& buf = toPeer ? fromMaster : fromServer;
            buf.append(chunk, n);
            // Recorded before it is passed on: a test that has seen the
            // frame arrive finds it recorded.
            for (;;) {
                const int len = tcp ? TcpFrameLength(buf)
                                    : (toPeer ? RtuRequestLength(buf) : RtuReplyLength(buf));
                if (len == 0 || buf.size() < len) break;
                Record(toPeer, buf.left(len));
                buf.remove(0, len);
            }
            if (!WriteAll(toPeer ? serverFd : masterFd, chunk, n)) return;
        }
    }
}

void TModbusPeer::Record(bool toPeer, const QByteArray& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back({toPeer, frame});
}

void TModbusPeer::SetRegister(int address, uint16_t v) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_->tab_registers[address] = v;
}

uint16_t TModbusPeer::Register(int address) {
    std::lock_guard<std::mutex> lock(mutex_);
    return map_->tab_registers[address];
}

void TModbusPeer::SetInputRegister(int address, uint16_t v) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_->tab_input_registers[address] = v;
}

void TModbusPeer::SetCoil(int address, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_->tab_bits[address] = on ? 1 : 0;
}

bool TModbusPeer::Coil(int address) {
    std::lock_guard<std::mutex> lock(mutex_);
    return map_->tab_bits[address] != 0;
}

void TModbusPeer::FillWithPattern() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int a = 0; a < map_->nb_registers; ++a)
        map_->tab_registers[a] = PatternValue(a);
    for (int a = 0; a < map_->nb_input_registers; ++a)
        map_->tab_input_registers[a] = PatternValue(a);
}

void TModbusPeer::IgnoreUnit(uint8_t unit) {
    std::lock_guard<std::mutex> lock(mutex_);
    ignored_.insert(unit);
}

void TModbusPeer::Mute(bool on) {
    muted_ = on;
}

std::vector<TPeerRequest> TModbusPeer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t TModbusPeer::RequestCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

std::vector<TPeerFrame> TModbusPeer::Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

bool TModbusPeer::Received(const QByteArray& frame) {
    for (const TPeerFrame& f : Frames())
        if (f.ToPeer && f.Bytes == frame) return true;
    return false;
}

QByteArray TModbusPeer::AsLog() {
    QByteArray out;
    for (const TPeerFrame& f : Frames())
        AppendLogLine(out, f.ToPeer, reinterpret_cast<const uint8_t*>(f.Bytes.constData()),
                      static_cast<int>(f.Bytes.size()));
    return out;
}
