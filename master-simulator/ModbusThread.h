// The polling thread: cycles over the data-window slots while connected.
// Connect starts it and Disconnect stops it through TCycleThread; Execute
// calls BeginExecute first and EndOfCycle after each cycle's pause, and
// pauses with SleepInterruptible so that the end of the program wakes it.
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
