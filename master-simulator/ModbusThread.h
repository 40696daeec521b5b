// The polling thread: cycles over the data-window slots while connected.
#pragma once

#include "CycleThread.h"

#include <atomic>
#include <cstdint>

class Pool : public TCycleThread {
public:
    Pool();
    ~Pool() override;

    std::atomic<int32_t> PollDelayMs{0};
    std::atomic<int32_t> ScanRateMs{0};

protected:
    void Execute() override;
};

// Value buffer of every read transaction.
constexpr int PollValueCount = 1100;
extern uint16_t PollValues[PollValueCount];
