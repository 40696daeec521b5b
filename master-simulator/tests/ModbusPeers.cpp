/*
 * Answers Modbus requests from a background thread, with libmodbus doing the parsing and replying
 * over one shared table mapping. Each derived constructor prepares its descriptor and context
 * before calling Start, because the thread enters the virtual Serve at once and uses both. Each
 * derived destructor calls Stop before releasing them, since Serve may still be inside libmodbus.
 * Waits last 20 ms, so a stop request is noticed soon.
 */
#include "ModbusPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {
bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}
}  // namespace

ModbusPeer::ModbusPeer() { Map = modbus_mapping_new(200, 200, 200, 200); }

ModbusPeer::~ModbusPeer() { modbus_mapping_free(Map); }

void ModbusPeer::Start() {
    thread_ = std::thread([this] { Serve(); });
}

void ModbusPeer::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool ModbusPeer::ServeOne(modbus_t* ctx, int fd) {
    if (!Readable(fd, 20)) return true;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    const int rc = modbus_receive(ctx, query);
    if (rc > 0) {
        // Counted before the reply goes out, so a master that holds its answer finds the request
        // already in the total.
        ++Requests;
        if (!Mute) modbus_reply(ctx, query, rc, Map);
        return true;
    }
    // A frame for another unit gives 0; a closed connection -1.
    return rc == 0 || errno != ECONNRESET;
}

TcpModbusPeer::TcpModbusPeer() {
    ctx_ = modbus_new_tcp("127.0.0.1", 0);
    listenFd_ = modbus_tcp_listen(ctx_, 1);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    Port = ntohs(a.sin_port);
    Start();
}

TcpModbusPeer::~TcpModbusPeer() {
    Stop();
    close(listenFd_);
    modbus_close(ctx_);
    modbus_free(ctx_);
}

void TcpModbusPeer::Serve() {
    while (!stop_) {
        if (!Readable(listenFd_, 20)) continue;
        // The accept call takes the socket by address; a copy keeps listenFd_ unchanged for the
        // next connection.
        int s = listenFd_;
        const int client = modbus_tcp_accept(ctx_, &s);
        if (client < 0) continue;
        while (!stop_) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            const int rc = modbus_receive(ctx_, query);
            if (rc <= 0) break;  // the master closed the connection
            ++Requests;
            if (!Mute) modbus_reply(ctx_, query, rc, Map);
        }
        modbus_close(ctx_);
    }
}

RtuModbusPeer::RtuModbusPeer(int unit) {
    char name[128];
    // Holding the slave side open here keeps the pair from hanging up when the master closes its
    // port.
    openpty(&masterFd_, &slaveFd_, name, nullptr, nullptr);
    termios tio{};
    tcgetattr(masterFd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(masterFd_, TCSANOW, &tio);
    SlavePath = QString::fromLocal8Bit(name);
    // The device name is a placeholder that is not opened, as the context is given the
    // pseudo-terminal's descriptor below.
    ctx_ = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
    modbus_set_slave(ctx_, unit);
    modbus_set_socket(ctx_, masterFd_);
    Start();
}

RtuModbusPeer::~RtuModbusPeer() {
    Stop();
    modbus_set_socket(ctx_, -1);
    modbus_free(ctx_);
    close(masterFd_);
    close(slaveFd_);
}

void RtuModbusPeer::Serve() {
    while (!stop_) ServeOne(ctx_, masterFd_);
}
