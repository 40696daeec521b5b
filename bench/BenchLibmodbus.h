// The libmodbus client that the benchmarks measure the windows against.
#pragma once

#include "BenchSupport.h"

#include <modbus.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <thread>

// A request that failed ends the run, and is told.
inline bool Answered(int rc, int expected) {
    if (rc == expected) return true;
    std::fprintf(stderr, "request failed: %s\n", modbus_strerror(errno));
    return false;
}

// `requests` runs on a thread of the client's own CPU once it is connected to
// port; meanwhile this thread runs `serve`, which keeps a server on this
// thread going until `done`, or, without it, simply waits.
inline void RunLibmodbusClient(uint16_t port, const std::function<void(modbus_t*)>& requests,
                               const std::function<void(std::atomic<bool>& done)>& serve = {}) {
    std::atomic<bool> done{false};
    std::thread client([&] {
        PinToCpu(kClientCpu);
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
        modbus_set_response_timeout(ctx, 2, 0);
        if (modbus_connect(ctx) != 0) {
            std::fprintf(stderr, "connect: %s\n", modbus_strerror(errno));
        } else {
            requests(ctx);
            modbus_close(ctx);
        }
        modbus_free(ctx);
        done = true;
    });
    if (serve) serve(done);
    client.join();
}
