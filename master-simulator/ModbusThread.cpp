#include "ModbusThread.h"

#include "CHILDWIN.h"
#include "Modbusrtufunctions.h"
#include "main.h"
#include "threads.h"

#include <sys/prctl.h>

#include <algorithm>

// Written by the polling thread, and by its synchronized calls while it waits
// for them; read by those calls.
uint16_t PollValues[PollValueCount];
uint8_t PollFunction = 0;
uint8_t PollDevice = 0;
uint16_t PollAddress = 0;
uint16_t PollCount = 0;
int32_t PollWindowCount = 0;
int32_t PollIndex = 0;

namespace {

uint32_t Pause(int32_t ms) { return static_cast<uint32_t>(std::max<int32_t>(ms, 0)); }

// A window opened while nothing is polled waits at most this long for its first read.
constexpr uint32_t IdleCyclePauseMs = 10;

// The data window of slot PollIndex, on the user-interface thread.
Ti* PolledWindow() {
    if (!MainForm || PollIndex < 0 || PollIndex >= TMainForm::MaxWindowSlots) return nullptr;
    return MainForm->WindowSlots[PollIndex].load();
}

}  // namespace

Pool::Pool() = default;

Pool::~Pool() { Stop(); }

void Pool::CountPoll() {
    if (Ti* w = PolledWindow()) CountPollIn(*w);
}

void Pool::ShowPollResult() {
    if (Ti* w = PolledWindow()) ShowPollResultIn(*w, PollValues, PollCount);
}

void Pool::CountError() {
    if (Ti* w = PolledWindow()) CountErrorIn(*w);
}

void Pool::ShowTimeoutError() {
    if (Ti* w = PolledWindow()) ShowTimeoutErrorIn(*w);
}

void Pool::ShowInvalidResponseError() {
    if (Ti* w = PolledWindow()) ShowInvalidResponseErrorIn(*w);
}

Pool::SlotWork Pool::TakeSlotWork(TQueuedWrite& write) {
    if (MainForm) ScanRateMs = MainForm->ScanRateMs.load();
    Ti* w = PolledWindow();
    if (!w) return SlotWork::Skip;
    if (std::optional<TQueuedWrite> queued = w->TakeQueuedWrite()) {
        write = *queued;
        PollFunction = write.Function;
        PollDevice = write.Device;
        PollAddress = write.Address;
        PollCount = write.Count;
        return SlotWork::Write;
    }
    const TDataDefinition d = w->Definition();
    PollFunction = d.FunctionCode;
    PollDevice = d.DeviceID;
    PollAddress = d.StartAddress;
    PollCount = d.PointCount;
    CountPoll();
    return SlotWork::Read;
}

void Pool::ShowOutcome(TOutcome& outcome) {
    if (!outcome.pending) return;
    outcome.pending = false;
    PollIndex = outcome.index;
    if (outcome.result == ResultSuccess) {
        ShowPollResult();
        return;
    }
    CountError();
    if (outcome.result == ResultTimeout)
        ShowTimeoutError();
    else if (outcome.result == ResultInvalidResponse)
        ShowInvalidResponseError();
}

void Pool::Execute() {
    BeginExecute();
    // The pauses and the wait after each TCP request are a millisecond or a
    // few: the default timer slack would stretch them by a twentieth.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A read's outcome is shown in the synchronized call that takes the next
    // slot's work when no pause lies between them, so that polling without
    // pauses costs one call per read.
    TOutcome outcome;
    const auto flush = [&] { return Synchronize([&] { ShowOutcome(outcome); }); };
    while (!Terminated()) {
        // The frame keeps WindowCount and ScanRateMs atomic for this thread;
        // a slot is filled before the count is raised past it.
        TMainForm* frame = MainForm;
        PollWindowCount = frame ? std::min<int32_t>(frame->WindowCount.load(), TMainForm::MaxWindowSlots) : 0;
        if (PollWindowCount == 0 && frame) ScanRateMs = frame->ScanRateMs.load();
        bool sentAny = false;
        for (int32_t index = 0; index < PollWindowCount && !Terminated(); ++index) {
            TQueuedWrite write;
            SlotWork work = SlotWork::Skip;
            const bool served = Synchronize([&] {
                ShowOutcome(outcome);
                PollIndex = index;
                work = TakeSlotWork(write);
            });
            if (!served) break;
            if (work == SlotWork::Skip) continue;
            sentAny = true;
            const uint32_t delay = Pause(PollDelayMs);
            if (work == SlotWork::Write) {
                // A failed write is not repeated and not shown.
                ModbusTransaction(PollFunction, PollDevice, PollAddress, PollCount, write.Values, 4);
            } else {
                // Words the reply does not carry must not show another
                // window's values.
                std::fill(std::begin(PollValues), std::end(PollValues), 0);
                outcome.result =
                    ModbusTransaction(PollFunction, PollDevice, PollAddress, PollCount, PollValues, PollValueCount);
                outcome.index = index;
                outcome.pending = true;
                const bool cycleEnds = index + 1 >= PollWindowCount;
                if ((delay > 0 || (cycleEnds && (ScanRateMs > 0 || StopRequested))) && !flush()) break;
            }
            SleepInterruptible(delay);
        }
        // Not shown before a pause, a stop or an empty cycle: shown now.
        if (outcome.pending && (PollWindowCount == 0 || ScanRateMs > 0 || StopRequested)) flush();
        // With a scan rate of 0, a cycle with nothing to send would spin a
        // whole core until a window is opened.
        SleepInterruptible(std::max(Pause(ScanRateMs), sentAny ? 0u : IdleCyclePauseMs));
        // However late the stop came, the thread parks with its last outcome shown.
        if (EndOfCycle([&] {
                if (outcome.pending) flush();
            }))
            return;
    }
}
