// A libmodbus server that a test's master talks to through a relay which
// records every frame that passes, whole, in the order it passed: exactly
// what the server received and what it sent.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct PassedFrame {
    bool toServer;  // a request from the master; otherwise a reply to it
    QByteArray bytes;
};

class RecordingPeer {
public:
    // Modbus/TCP on a loopback port chosen at run time.
    static std::unique_ptr<RecordingPeer> Tcp();
    // Modbus RTU on a pseudo-terminal: the master opens DevicePath.
    static std::unique_ptr<RecordingPeer> Rtu(int unit);
    ~RecordingPeer();

    uint16_t Port = 0;
    QString DevicePath;
    // Holding and input register a holds (a * 7 + 3) & 0xFFFF.
    static uint16_t RegisterValue(int a) { return static_cast<uint16_t>(a * 7 + 3); }

    std::vector<PassedFrame> Frames() const;
    // The frames as transmission log lines.
    QByteArray AsLog() const;

private:
    RecordingPeer() = default;
    void ServeTcp();
    void ServeRtu();
    // Forwards whole frames between the master's end and the server's end
    // until the master's end closes or the peer stops.
    void Relay(int masterFd, int serverFd, bool tcp);
    void Record(bool toServer, const QByteArray& frame);

    std::atomic<bool> stop_{false};
    int listenFd_ = -1;
    int ptyMaster_[2] = {-1, -1};  // the master's pair, the server's pair
    int ptySlave_[2] = {-1, -1};
    void* mapping_ = nullptr;
    void* rtuCtx_ = nullptr;
    std::thread relay_;
    std::thread server_;
    mutable std::mutex mutex_;
    std::vector<PassedFrame> frames_;
};
