// A libmodbus server for the master's tests and benchmarks: over TCP on a
// loopback port chosen by the system, or in RTU over a pseudo-terminal pair
// whose terminal side the master opens. It keeps every request it answers
// and, when asked to, every frame that passed on the wire, whole and in order.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

struct TPeerRequest {
    uint8_t Unit;
    uint8_t Function;
    uint16_t Address;
};

struct TPeerFrame {
    bool ToPeer; // a request from the master; otherwise a reply to it
    QByteArray Bytes;
};

struct TPeerOptions {
    // Coils, inputs, holding and input registers each; an address past the
    // end is answered with an exception.
    int TableSize = 10000;
    // The frames go through a relay that records them (see Frames()).
    bool RecordFrames = false;

    static TPeerOptions Recorded() {
        TPeerOptions o;
        o.RecordFrames = true;
        return o;
    }
};

class TModbusPeer {
public:
    static std::unique_ptr<TModbusPeer> Tcp(const TPeerOptions& options = {});
    // RTU answering only `unit`; TerminalPath() is the side to open.
    static std::unique_ptr<TModbusPeer> Rtu(int unit = 1, const TPeerOptions& options = {});
    ~TModbusPeer();

    int Port() const { return port_; }
    QString TerminalPath() const { return terminal_; }

    void SetRegister(int address, uint16_t v);
    uint16_t Register(int address);
    void SetInputRegister(int address, uint16_t v);
    void SetCoil(int address, bool on);
    bool Coil(int address);
    // Holding and input register a hold PatternValue(a).
    void FillWithPattern();
    static uint16_t PatternValue(int a) { return static_cast<uint16_t>(a * 7 + 3); }

    // Requests to this unit, or while muted to any unit, are read and kept
    // but get no reply at all.
    void IgnoreUnit(uint8_t unit);
    void Mute(bool on);

    std::vector<TPeerRequest> Requests();
    size_t RequestCount();

    // Only with RecordFrames.
    std::vector<TPeerFrame> Frames();
    bool Received(const QByteArray& frame);
    // The frames as transmission log lines.
    QByteArray AsLog();

private:
    TModbusPeer() = default;
    void Start(const TPeerOptions& options);
    void ServeTcp();
    void ServeRtu();
    void Serve(int fd);
    void NewRtuContext(int fd);
    // Passes bytes both ways between the master's end and the server's end,
    // recording the whole frames, until the master's end closes or the peer
    // stops.
    void Relay(int masterFd, int serverFd);
    void Record(bool toPeer, const QByteArray& frame);

    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    int listenFd_ = -1;
    int ptyMaster_ = -1;
    int ptySlave_ = -1;
    int relayPair_[2] = {-1, -1}; // the relay's end, the server's end
    int port_ = 0;
    int unit_ = 1;
    bool record_ = false;
    QString terminal_;
    std::mutex mutex_;
    std::vector<TPeerRequest> requests_;
    std::vector<TPeerFrame> frames_;
    std::set<uint8_t> ignored_;
    std::atomic<bool> muted_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::thread relay_;
};
