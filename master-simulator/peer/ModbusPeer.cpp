/*
 * Answers Modbus requests from an in-memory map on a background thread, so that a master can be
 * run against it in the same process. The two factories prepare the context, the map and the
 * descriptors, and start the thread last; it then loops in Serve, which records a request before
 * it replies. One mutex guards the map, the request list and the ignored units between that thread
 * and the callers. Waits last at most 50 ms before the stop flag is looked at again, and the
 * destructor joins the thread before it frees anything.
 */
#include "ModbusPeer.h"

#include <modbus.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {
// Addresses from 10000 on answer with an exception.
constexpr int MapSize = 10000;
}

std::unique_ptr<TModbusPeer> TModbusPeer::Tcp() {
    std::unique_ptr<TModbusPeer> p(new TModbusPeer);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    p->ctx_ = modbus_new_tcp("127.0.0.1", 0);
    p->map_ = modbus_mapping_new(MapSize, MapSize, MapSize, MapSize);
    // On a throw the unique_ptr runs the destructor, which releases whatever has been created so
    // far.
    if (!p->ctx_ || !p->map_) throw std::runtime_error("libmodbus context");
    p->listenFd_ = modbus_tcp_listen(p->ctx_, 1);
    if (p->listenFd_ < 0) throw std::runtime_error("libmodbus listen");
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(p->listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    p->port_ = ntohs(a.sin_port);
    // The thread uses a raw pointer, which stays valid because the destructor joins it. All fields
    // it reads are set by now.
    p->thread_ = std::thread([q = p.get()] { q->ServeTcp(); });
    return p;
}

std::unique_ptr<TModbusPeer> TModbusPeer::Rtu(int slave) {
    std::unique_ptr<TModbusPeer> p(new TModbusPeer);
    char name[128] = {};
    if (openpty(&p->ptyMaster_, &p->ptySlave_, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
    termios t{};
    tcgetattr(p->ptySlave_, &t);
    // Without raw mode the terminal layer would echo bytes and translate some of them, such as
    // carriage returns, and so damage binary frames.
    cfmakeraw(&t);
    tcsetattr(p->ptySlave_, TCSANOW, &t);
    p->terminal_ = QString::fromLocal8Bit(name);
    p->slave_ = slave;
    p->NewRtuContext();
    p->map_ = modbus_mapping_new(MapSize, MapSize, MapSize, MapSize);
    if (!p->ctx_ || !p->map_) throw std::runtime_error("libmodbus context");
    p->thread_ = std::thread([q = p.get()] { q->ServeRtu(); });
    return p;
}

TModbusPeer::~TModbusPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (ctx_) {
        // In RTU the context's descriptor is ptyMaster_, which is closed by hand below;
        // modbus_close would close it a first time.
        if (ptyMaster_ < 0) modbus_close(ctx_);
        modbus_free(ctx_);
    }
    if (map_) modbus_mapping_free(map_);
    if (listenFd_ >= 0) close(listenFd_);
    if (ptyMaster_ >= 0) close(ptyMaster_);
    if (ptySlave_ >= 0) close(ptySlave_);
}

// The context never opens a device: it is handed the pseudo-terminal's
// controlling side.
void TModbusPeer::NewRtuContext() {
    // A new context starts with default settings, so the slave, the descriptor and the timeout are
    // set again each time.
    if (ctx_) modbus_free(ctx_);
    ctx_ = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
    if (!ctx_) throw std::runtime_error("libmodbus context");
    modbus_set_slave(ctx_, slave_);
    modbus_set_socket(ctx_, ptyMaster_);
    modbus_set_indication_timeout(ctx_, 0, 500000);
}

void TModbusPeer::ServeTcp() {
    while (!stop_) {
        pollfd pfd{listenFd_, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0) continue;
        const int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        modbus_set_socket(ctx_, fd);
        Serve(fd);
        close(fd);
    }
}

void TModbusPeer::ServeRtu() { Serve(ptyMaster_); }

// Serves one connection (or the terminal) until it closes or the peer stops.
void TModbusPeer::Serve(int fd) {
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    // The header is 7 bytes in TCP and 1 in RTU, and its last byte is the unit in both. In TCP the
    // unit is therefore query[6], the function query[7] and the address query[8] and query[9],
    // high byte first.
    const int header = modbus_get_header_length(ctx_);
    modbus_set_indication_timeout(ctx_, 0, 500000);
    while (!stop_) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0) continue;
        const int rc = modbus_receive(ctx_, query);
        if (rc == 0) {
            // Another slave's request. libmodbus would then take the next
            // frame for that slave's reply, which never comes on this line.
            if (ptyMaster_ >= 0) NewRtuContext();
            continue;
        }
        if (rc < 0) {
            // A timeout, or any error on the terminal, keeps the loop going. On the terminal the
            // unread bytes are dropped first, so the next frame is not read from the middle. Other
            // TCP errors end the connection.
            if (errno == ETIMEDOUT || ptyMaster_ >= 0) {
                if (ptyMaster_ >= 0) tcflush(fd, TCIFLUSH);
                continue;
            }
            return;
        }
        // Held until the reply is sent, so a setter cannot change the map halfway through an
        // answer.
        std::lock_guard<std::mutex> lock(mutex_);
        const uint8_t unit = query[header - 1];
        requests_.push_back({unit, query[header], static_cast<uint16_t>((query[header + 1] << 8) | query[header + 2])});
        // The request is already recorded, so a test can count requests that got no answer.
        if (ignored_.count(unit)) continue;
        modbus_reply(ctx_, query, rc, map_);
    }
}

// The address indexes the table directly and must be from 0 to 9999.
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

void TModbusPeer::IgnoreUnit(uint8_t unit) {
    std::lock_guard<std::mutex> lock(mutex_);
    ignored_.insert(unit);
}

std::vector<TPeerRequest> TModbusPeer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, which the caller can read while the thread adds more.
    return requests_;
}

size_t TModbusPeer::RequestCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}
