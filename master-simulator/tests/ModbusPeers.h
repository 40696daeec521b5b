// libmodbus servers the master talks to in tests: over loopback TCP on a port
// the system picks, and over RTU on the master side of a pseudo-terminal pair
// whose slave the master opens as its serial port.
#pragma once

#include <modbus.h>

#include <QString>

#include <atomic>
#include <thread>

class ModbusPeer {
public:
    virtual ~ModbusPeer();
    modbus_mapping_t* Map = nullptr;  // 200 of each table
    std::atomic<int> Requests{0};
    // Stops answering (requests are still read and dropped) while true.
    std::atomic<bool> Mute{false};

protected:
    ModbusPeer();
    void Start();
    void Stop();
    virtual void Serve() = 0;
    // One request from fd, answered unless muted; false when the peer is gone.
    bool ServeOne(modbus_t* ctx, int fd);
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class TcpModbusPeer : public ModbusPeer {
public:
    TcpModbusPeer();
    ~TcpModbusPeer() override;
    uint16_t Port = 0;

private:
    void Serve() override;
    modbus_t* ctx_ = nullptr;
    int listenFd_ = -1;
};

class RtuModbusPeer : public ModbusPeer {
public:
    explicit RtuModbusPeer(int unit = 1);
    ~RtuModbusPeer() override;
    QString SlavePath;  // the port name the master opens

private:
    void Serve() override;
    modbus_t* ctx_ = nullptr;
    int masterFd_ = -1, slaveFd_ = -1;
};
