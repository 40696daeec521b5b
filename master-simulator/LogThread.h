// The transmission log: the transports hand every frame over, and this thread
// writes it as one line to MainForm->LogFileHandle.
#pragma once

#include "threads.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CLogThread : public TThread {
public:
    CLogThread();  // created parked
    ~CLogThread() override;

    static constexpr int FrameSlots = 300;
    std::atomic<int32_t> Mode{0};  // 0 nothing waiting, 1 sent, 2 received
    int32_t FrameLength = 0;
    uint32_t FrameBuffer[FrameSlots] = {};

    // Called by the transports; never waits for the disk.
    void Hand(int32_t mode, const uint8_t* bytes, int length);
    // Disconnect: writes what waits, then parks; returns once parked, so the
    // log file can be closed under no line.
    void SuspendAndWait();

protected:
    void Execute() override;

private:
    void WriteLine(int32_t mode, const uint32_t* bytes, int32_t length);
    std::mutex frameMutex_;
};

void LogTxFrame(const uint8_t* bytes, int length);
void LogRxFrame(const uint8_t* bytes, int length);
