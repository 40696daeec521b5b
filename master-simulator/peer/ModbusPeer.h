// A libmodbus server for the master's tests and benchmarks: over TCP on a
// port chosen by the system, or in RTU over a pseudo-terminal pair whose
// terminal side the master opens. It records every request it receives.
#pragma once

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

class TModbusPeer {
public:
    static std::unique_ptr<TModbusPeer> Tcp();
    // RTU answering only `slave`; TerminalPath() is the side to open.
    static std::unique_ptr<TModbusPeer> Rtu(int slave);
    ~TModbusPeer();

    int Port() const { return port_; }
    QString TerminalPath() const { return terminal_; }

    void SetRegister(int address, uint16_t v);
    uint16_t Register(int address);
    void SetInputRegister(int address, uint16_t v);
    void SetCoil(int address, bool on);
    bool Coil(int address);
    // Requests to this unit get no reply at all.
    void IgnoreUnit(uint8_t unit);

    std::vector<TPeerRequest> Requests();
    size_t RequestCount();

private:
    TModbusPeer() = default;
    void ServeTcp();
    void ServeRtu();
    void Serve(int fd);
    void NewRtuContext();

    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    int listenFd_ = -1;
    int ptyMaster_ = -1;
    int ptySlave_ = -1;
    int port_ = 0;
    int slave_ = 1;
    QString terminal_;
    std::mutex mutex_;
    std::vector<TPeerRequest> requests_;
    std::set<uint8_t> ignored_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
