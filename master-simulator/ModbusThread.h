// The polling thread: while connected it serves the data-window slots in
// turn, sending a window's queued write or reading its definition, and brings
// the outcome to the window through synchronized calls.
#pragma once

#include "CycleThread.h"
#include "Transport.h"

#include <atomic>
#include <cstdint>

struct TQueuedWrite;

// The values buffer of every read.
constexpr int PollValueCount = 1100;

class Pool : public TCycleThread {
public:
    Pool();
    ~Pool() override;

    // Pause after each served slot; set by a serial Connect.
    std::atomic<int32_t> PollDelayMs{0};
    // Pause after each cycle, taken from MainForm->ScanRateMs.
    std::atomic<int32_t> ScanRateMs{0};

    // The callbacks, run on the user-interface thread for the window of slot
    // `index`; each does nothing when that slot has been emptied.
    void CountPoll(int32_t index);
    // `values` holds what the read brought, `readCount` of them.
    void ShowPollResult(int32_t index, const uint16_t* values, int readCount);
    void CountError(int32_t index);
    void ShowTimeoutError(int32_t index);
    void ShowInvalidResponseError(int32_t index);

protected:
    void Execute() override;

private:
    // What one slot asks for in this cycle: nothing (an empty slot), its
    // queued write, or a read of its definition.
    struct TSlotWork {
        enum Kind { Skip, Write, Read } kind = Skip;
        int32_t index = 0;
        TPollRequest request;
        uint16_t writeValues[4] = {};
    };
    // A read's outcome not yet shown, with the values it brought; it may be
    // shown while the next read is under way.
    struct TOutcome {
        bool pending = false;
        int32_t index = 0;
        int result = 0;
        uint16_t count = 0;
        uint16_t values[PollValueCount] = {};
    };
    // On the user-interface thread: the work of slot index, with the write or
    // the definition copied out of the window, so that the thread itself
    // never touches a window. A read is counted as a poll.
    TSlotWork TakeSlotWork(int32_t index);
    // On the user-interface thread: the callbacks for a read's outcome.
    void ShowOutcome(TOutcome& outcome);
    // On the user-interface thread: the read of slot index, unless the slot
    // is empty or a write waits there (the write is left for its turn).
    // Counts nothing: the read may never be sent.
    TSlotWork PeekRead(int32_t index);

    // The values buffer of the read under way.
    uint16_t PollValues[PollValueCount] = {};
};
