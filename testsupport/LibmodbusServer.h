// A libmodbus server on a thread of its own, answering one connection after
// the other from its register map, for the client side's tests and
// benchmarks.
#pragma once

#include "testsupport.h"

#include <modbus.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class LibmodbusServer {
public:
    // `onStart` runs first on the server's thread (a benchmark pins it).
    explicit LibmodbusServer(std::function<void()> onStart = {}) : port_(FreeListenPort()) {
        ctx_ = modbus_new_tcp("127.0.0.1", port_);
        map_ = modbus_mapping_new(0, 0, 65536, 65536);
        listener_ = modbus_tcp_listen(ctx_, 1);
        // A receive that waits no longer than this lets the thread see the stop.
        modbus_set_indication_timeout(ctx_, 0, 100000);
        thread_ = std::thread([this, onStart] {
            if (onStart) onStart();
            Serve();
        });
    }
    ~LibmodbusServer() {
        stop_ = true;
        thread_.join();
        if (listener_ >= 0) ::close(listener_);
        modbus_mapping_free(map_);
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    LibmodbusServer(const LibmodbusServer&) = delete;
    LibmodbusServer& operator=(const LibmodbusServer&) = delete;

    uint16_t Port() const { return port_; }
    bool Listening() const { return listener_ >= 0; }
    void SetHolding(int address, uint16_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        map_->tab_registers[address] = value;
    }
    void SetInput(int address, uint16_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        map_->tab_input_registers[address] = value;
    }
    uint16_t Holding(int address) {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_->tab_registers[address];
    }
    // The requests answered so far.
    long Served() const { return served_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const int s = modbus_tcp_accept(ctx_, &listener_);
            if (s < 0) continue;
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            while (!stop_) {
                const int n = modbus_receive(ctx_, query);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    modbus_reply(ctx_, query, n, map_);
                    ++served_;
                } else if (n == -1 && errno != ETIMEDOUT) {
                    break;
                }
            }
            ::close(s);
            modbus_set_socket(ctx_, -1);
        }
    }
    uint16_t port_;
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<long> served_{0};
    std::mutex mutex_;
    std::thread thread_;
};
