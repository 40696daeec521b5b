/*
 * Stands between the master and a libmodbus server and keeps a copy of each whole frame that
 * passes. Relay cuts the two byte streams into frames, records each one and then passes it on.
 * Over TCP the relay thread accepts a connection and starts a server thread for it on a socket
 * pair; in RTU two pseudo-terminal pairs are joined and one server thread lasts as long as the
 * peer. The frame list is shared with the test's thread under mutex_, while stop_ ends the loops
 * before anything is released.
 */
#include "RecordingPeer.h"

#include "TrafficStats.h"

#include <modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

modbus_mapping_t* NewMapping() {
    modbus_mapping_t* m = modbus_mapping_new(2000, 2000, 10000, 10000);
    for (int a = 0; a < 10000; ++a) {
        m->tab_registers[a] = RecordingPeer::RegisterValue(a);
        m->tab_input_registers[a] = RecordingPeer::RegisterValue(a);
    }
    return m;
}

// Length of the whole frame at the front of buf, or 0 while it is not known.
int TcpFrameLength(const QByteArray& buf) {
    // The length field in bytes 4 and 5 counts what follows it, so 00 06 gives a frame of 6 + 6 =
    // 12 bytes.
    if (buf.size() < 6) return 0;
    return 6 + (static_cast<uint8_t>(buf[4]) << 8 | static_cast<uint8_t>(buf[5]));
}

// RTU carries no overall length, so it is worked out from the function code. Functions 15 and 16
// have a byte count at index 6, after which come the data and a two-byte CRC: two registers give a
// count of 4 and 9 + 4 = 13 bytes. Other requests are taken as 8 bytes.
int RtuRequestLength(const QByteArray& buf) {
    if (buf.size() < 2) return 0;
    const uint8_t fc = static_cast<uint8_t>(buf[1]);
    if (fc == 15 || fc == 16) return buf.size() < 7 ? 0 : 9 + static_cast<uint8_t>(buf[6]);
    return 8;
}

// A reply differs in length from its request, hence a separate rule. An exception has the high bit
// set in the function code and takes 5 bytes; a read of 10 registers has a byte count of 20 and
// takes 25; a write is confirmed in 8.
int RtuReplyLength(const QByteArray& buf) {
    if (buf.size() < 3) return 0;
    const uint8_t fc = static_cast<uint8_t>(buf[1]);
    if (fc & 0x80) return 5;
    if (fc >= 1 && fc <= 4) return 5 + static_cast<uint8_t>(buf[2]);
    return 8;
}

// A write may take just part of the data, so the rest is sent in further rounds, and a signal does
// not count as failure.
bool WriteAll(int fd, const char* p, qsizetype n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= w;
    }
    return true;
}

// Without raw mode the terminal layer could echo bytes or translate carriage returns and line
// feeds inside binary frames.
void MakeRaw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

std::unique_ptr<RecordingPeer> RecordingPeer::Tcp() {
    std::unique_ptr<RecordingPeer> p(new RecordingPeer);
    p->mapping_ = NewMapping();
    p->listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(p->listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(p->listenFd_, 4) != 0)
        return nullptr;
    socklen_t len = sizeof a;
    ::getsockname(p->listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    p->Port = ntohs(a.sin_port);
    // Started last, when the port and mapping are set. The raw pointer stays valid when the
    // unique_ptr is moved, and the destructor joins the thread.
    p->relay_ = std::thread([raw = p.get()] { raw->ServeTcp(); });
    return p;
}

std::unique_ptr<RecordingPeer> RecordingPeer::Rtu(int unit) {
    std::unique_ptr<RecordingPeer> p(new RecordingPeer);
    p->mapping_ = NewMapping();
    // Pair 0 faces the master and pair 1 the server; each opens a slave side by name, and the
    // relay works on the two master sides.
    char names[2][128];
    for (int i = 0; i < 2; ++i) {
        if (openpty(&p->ptyMaster_[i], &p->ptySlave_[i], names[i], nullptr, nullptr) != 0)
            return nullptr;
        MakeRaw(p->ptySlave_[i]);
        MakeRaw(p->ptyMaster_[i]);
    }
    p->DevicePath = QString::fromLocal8Bit(names[0]);
    modbus_t* ctx = modbus_new_rtu(names[1], 115200, 'N', 8, 1);
    modbus_set_slave(ctx, unit);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        return nullptr;
    }
    // The server looks at the stop flag between waits.
    modbus_set_indication_timeout(ctx, 0, 100000);
    // Stored after the connection succeeds, so the destructor does not free a context already
    // freed on the failure path.
    p->rtuCtx_ = ctx;
    p->server_ = std::thread([raw = p.get()] { raw->ServeRtu(); });
    p->relay_ = std::thread([raw = p.get()] {
        while (!raw->stop_) raw->Relay(raw->ptyMaster_[0], raw->ptyMaster_[1], false);
    });
    return p;
}

RecordingPeer::~RecordingPeer() {
    stop_ = true;
    // Joining comes before any release, since both threads use the mapping and the descriptors.
    // Over TCP this also waits for the connection's server thread, which ServeTcp joins itself.
    if (relay_.joinable()) relay_.join();
    if (server_.joinable()) server_.join();
    if (rtuCtx_) {
        modbus_close(static_cast<modbus_t*>(rtuCtx_));
        modbus_free(static_cast<modbus_t*>(rtuCtx_));
    }
    if (mapping_) modbus_mapping_free(static_cast<modbus_mapping_t*>(mapping_));
    if (listenFd_ >= 0) ::close(listenFd_);
    for (int fd : {ptyMaster_[0], ptyMaster_[1], ptySlave_[0], ptySlave_[1]})
        if (fd >= 0) ::close(fd);
}

void RecordingPeer::ServeTcp() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int master = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (master < 0) continue;
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
        modbus_set_socket(ctx, pair[1]);
        auto* mapping = static_cast<modbus_mapping_t*>(mapping_);
        std::thread server([ctx, mapping] {
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            for (;;) {
                const int rc = modbus_receive(ctx, query);
                if (rc > 0)
                    modbus_reply(ctx, query, rc, mapping);
                else if (rc < 0)
                    break;  // the relay closed its end
            }
        });
        // Blocks for the whole connection, so masters are served one after another. The shutdown
        // that follows wakes the server thread out of its receive, and it must be joined before
        // its context is freed.
        Relay(master, pair[0], true);
        ::close(master);
        ::shutdown(pair[0], SHUT_RDWR);
        server.join();
        ::close(pair[0]);
        modbus_close(ctx);
        modbus_free(ctx);
    }
}

void RecordingPeer::ServeRtu() {
    auto* ctx = static_cast<modbus_t*>(rtuCtx_);
    auto* mapping = static_cast<modbus_mapping_t*>(mapping_);
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stop_) {
        // A wait that runs out returns -1 and a frame for another unit 0; both go round again to
        // the stop check.
        const int rc = modbus_receive(ctx, query);
        if (rc > 0) modbus_reply(ctx, query, rc, mapping);
    }
}

void RecordingPeer::Relay(int masterFd, int serverFd, bool tcp) {
    QByteArray fromMaster, fromServer;
    // One read may bring part of a frame or several. With 18 bytes buffered and a first TCP frame
    // of 12, that frame is passed on and 6 bytes wait for more.
    auto forward = [&](QByteArray& buf, bool toServer, int to) {
        for (;;) {
            const int n = tcp ? TcpFrameLength(buf)
                              : (toServer ? RtuRequestLength(buf) : RtuReplyLength(buf));
            if (n == 0 || buf.size() < n) return true;
            const QByteArray frame = buf.left(n);
            buf.remove(0, n);
            // Recorded before it is sent, so a request stands ahead of its reply in the list, and
            // a master that has its reply can already find it there.
            Record(toServer, frame);
            if (!WriteAll(to, frame.constData(), frame.size())) return false;
        }
    };
    while (!stop_) {
        pollfd p[2] = {{masterFd, POLLIN, 0}, {serverFd, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        char chunk[4096];
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors are read too, so the read itself reports the end after any bytes
            // still waiting.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(p[i].fd, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // The master hung up (a pseudo-terminal reads EIO while no one
            // holds its other side open, which the test's own handle prevents).
            if (n <= 0) return;
            QByteArray& buf = i == 0 ? fromMaster : fromServer;
            buf.append(chunk, n);
            if (!forward(buf, i == 0, i == 0 ? serverFd : masterFd)) return;
        }
    }
}

void RecordingPeer::Record(bool toServer, const QByteArray& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back({toServer, frame});
}

std::vector<PassedFrame> RecordingPeer::Frames() const {
    // The copy is made under the lock, so the caller can go through it while the relay adds more.
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

QByteArray RecordingPeer::AsLog() const {
    QByteArray out;
    for (const PassedFrame& f : Frames())
        AppendLogLine(out, f.toServer, reinterpret_cast<const uint8_t*>(f.bytes.constData()),
                      static_cast<int>(f.bytes.size()));
    return out;
}
