// The polling thread: while connected it serves the data-window slots in
// turn, sending a window's queued write or reading its definition, and brings
// the outcome to the window through synchronized calls.
#pragma once

#include "CycleThread.h"
#include "PollResults.h"

#include <atomic>
#include <cstdint>

struct TQueuedWrite;

class Pool : public TCycleThread {
public:
    Pool();
    ~Pool() override;

    // Pause after each served slot; set by a serial Connect.
    std::atomic<int32_t> PollDelayMs{0};
    // Pause after each cycle, taken from MainForm->ScanRateMs.
    std::atomic<int32_t> ScanRateMs{0};

    // The callbacks, run on the user-interface thread for the window of slot
    // PollIndex; each does nothing when that slot has been emptied.
    void CountPoll();
    void ShowPollResult();
    void CountError();
    void ShowTimeoutError();
    void ShowInvalidResponseError();

protected:
    void Execute() override;

private:
    enum class SlotWork { Skip, Write, Read };
    // A read's outcome not yet shown, with the values it brought; it may be
    // shown while the next read is under way.
    struct TOutcome {
        bool pending = false;
        int32_t index = 0;
        int result = 0;
        uint16_t count = 0;
        uint16_t values[PollValuesSize] = {};
    };
    // A read whose definition was taken during the previous request's wait.
    struct TNextRead {
        bool valid = false;
        int32_t index = 0;
        uint8_t function = 0, device = 0;
        uint16_t address = 0, count = 0;
    };
    // On the user-interface thread: what slot PollIndex asks for, with the
    // write or the definition copied out of the window, so that the thread
    // itself never touches a window.
    SlotWork TakeSlotWork(TQueuedWrite& write);
    // On the user-interface thread: the callbacks for a read's outcome.
    void ShowOutcome(TOutcome& outcome);
    // On the user-interface thread: the definition of slot index, unless the
    // slot is empty or a write waits there (the write is left for its turn).
    // Counts nothing: the read may never be sent.
    TNextRead PeekRead(int32_t index);
};

constexpr int PollValueCount = PollValuesSize;
extern uint16_t PollValues[PollValueCount];
extern uint8_t PollFunction;
extern uint8_t PollDevice;
extern uint16_t PollAddress;
extern uint16_t PollCount;
extern int32_t PollWindowCount;
extern int32_t PollIndex;
