// A libmodbus master talking to the real main window's server.
#pragma once

#include "testsupport.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

// A libmodbus master on its own thread, while this thread serves the window.
template <typename Fn> void WithModbusClient(uint16_t port, Fn fn) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
        modbus_set_response_timeout(ctx, 2, 0);
        if (modbus_connect(ctx) == 0) {
            fn(ctx);
        } else {
            ADD_FAILURE() << "connect: " << modbus_strerror(errno);
        }
        modbus_close(ctx);
        modbus_free(ctx);
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 30000));
    t.join();
}
