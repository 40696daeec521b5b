// The transmission log: the transports hand every frame over, and this thread
// writes it as one line to MainForm->LogFileHandle.
#pragma once

#include "threads.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class CLogThread : public TThread {
public:
    CLogThread();  // created parked
    ~CLogThread() override;

    static constexpr int FrameSlots = 300;      // bytes of one frame at most
    static constexpr size_t QueueLimit = 4096;  // frames waiting at most

    // Called by the transports; never waits for the disk. mode 1 = sent,
    // 2 = received. Frames wait in order, so none is lost while the disk is
    // slow, unless QueueLimit frames already wait.
    void Hand(int32_t mode, const uint8_t* bytes, int length);
    // Disconnect: writes what waits, then parks; returns once parked, so the
    // log file can be closed under no line.
    void SuspendAndWait();

protected:
    void Execute() override;

private:
    struct Frame {
        int32_t mode;
        std::vector<uint8_t> bytes;
    };
    void WriteLine(const Frame& frame);
    std::mutex frameMutex_;
    std::deque<Frame> frames_;
};

void LogTxFrame(const uint8_t* bytes, int length);
void LogRxFrame(const uint8_t* bytes, int length);
