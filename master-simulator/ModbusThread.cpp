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

uint32_t Pause(int32_t ms) {
    return static_cast<uint32_t>(std::max<int32_t>(ms, 0));
}

// A window opened while nothing is polled waits at most this long for its first read.
constexpr uint32_t IdleCyclePauseMs = 10;

// The data window of slot PollIndex, on the user-interface thread.
Ti* PolledWindow() {
    if (!MainForm || PollIndex < 0 || PollIndex >= TMainForm::MaxWindowSlots) return nullptr;
    return MainForm->WindowSlots[PollIndex].load();
}

} // namespace

Pool::Pool() = default;

Pool::~Pool() {
    Stop();
}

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
        if (Ti* w = PolledWindow()) ShowPollResultIn(*w, outcome.values, outcome.count);
        return;
    }
    CountError();
    if (outcome.result == ResultTimeout)
        ShowTimeoutError();
    else if (outcome.result == ResultInvalidResponse)
        ShowInvalidResponseError();
}

Pool::TNextRead Pool::PeekRead(int32_t index) {
    TNextRead next;
    if (MainForm) ScanRateMs = MainForm->ScanRateMs.load();
    if (!MainForm || index < 0 ||
        index >= std::min<int32_t>(MainForm->WindowCount.load(), TMainForm::MaxWindowSlots))
        return next;
    Ti* w = MainForm->WindowSlots[index].load();
    if (!w || w->WritePending) return next;
    const TDataDefinition d = w->Definition();
    next.valid = true;
    next.index = index;
    next.function = d.FunctionCode;
    next.device = d.DeviceID;
    next.address = d.StartAddress;
    next.count = d.PointCount;
    return next;
}

void Pool::Execute() {
    BeginExecute();
    // The pauses and the wait after each TCP request are a millisecond or a
    // few: the default timer slack would stretch them by a twentieth.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A read's outcome is shown in the synchronized call that takes the next
    // slot's work when no pause lies between them, so that polling without
    // pauses costs one call per read. Over TCP that call is made inside the
    // wait after the next request, and also takes the definition of the slot
    // after it, so that no call lies between a reply and the next request.
    TOutcome outcome;
    TNextRead next;
    const auto flush = [&] { return Synchronize([&] { ShowOutcome(outcome); }); };
    while (!Terminated()) {
        // The frame keeps WindowCount and ScanRateMs atomic for this thread;
        // a slot is filled before the count is raised past it.
        TMainForm* frame = MainForm;
        PollWindowCount =
            frame ? std::min<int32_t>(frame->WindowCount.load(), TMainForm::MaxWindowSlots) : 0;
        if (PollWindowCount == 0 && frame) ScanRateMs = frame->ScanRateMs.load();
        bool sentAny = false;
        for (int32_t index = 0; index < PollWindowCount && !Terminated(); ++index) {
            TQueuedWrite write;
            SlotWork work = SlotWork::Skip;
            // Taken ahead, so not yet counted: counted in the wait after its request.
            const bool countInWait = next.valid && next.index == index;
            if (countInWait) {
                PollFunction = next.function;
                PollDevice = next.device;
                PollAddress = next.address;
                PollCount = next.count;
                work = SlotWork::Read;
            } else {
                const bool served = Synchronize([&] {
                    ShowOutcome(outcome);
                    PollIndex = index;
                    work = TakeSlotWork(write);
                });
                if (!served) break;
            }
            next.valid = false;
            if (work == SlotWork::Skip) continue;
            sentAny = true;
            const uint32_t delay = Pause(PollDelayMs);
            if (work == SlotWork::Write) {
                // A failed write is not repeated and not shown.
                ModbusTransaction(PollFunction, PollDevice, PollAddress, PollCount, write.Values,
                                  4);
            } else {
                const bool cycleEnds = index + 1 >= PollWindowCount;
                // Where no pause follows this read, the slot after it is served at once.
                const bool takeAhead =
                    delay == 0 && (!cycleEnds || (ScanRateMs == 0 && !StopRequested));
                const int32_t following = cycleEnds ? 0 : index + 1;
                bool counted = !countInWait;
                const auto showAndCount = [&] {
                    ShowOutcome(outcome);
                    if (!counted) {
                        PollIndex = index;
                        CountPoll();
                        counted = true;
                    }
                };
                bool waitServed = true;
                const auto whileWaiting = [&] {
                    waitServed = Synchronize([&] {
                        showAndCount();
                        if (takeAhead) next = PeekRead(following);
                    });
                };
                // Words the reply does not carry must not show another
                // window's values.
                std::fill(std::begin(PollValues), std::end(PollValues), 0);
                const uint16_t count = PollCount;
                const int result = ModbusTransaction(PollFunction, PollDevice, PollAddress, count,
                                                     PollValues, PollValueCount, whileWaiting);
                if (!waitServed) break;
                // The wait is not run over RTU, nor when no request went out.
                if ((outcome.pending || !counted) && !Synchronize(showAndCount)) break;
                outcome.result = result;
                outcome.index = index;
                outcome.count = count;
                std::copy_n(std::begin(PollValues), std::min<int>(count, PollValueCount),
                            std::begin(outcome.values));
                outcome.pending = true;
                if ((delay > 0 || (cycleEnds && (ScanRateMs > 0 || StopRequested))) && !flush())
                    break;
            }
            if (delay > 0) SleepInterruptible(delay);
        }
        // Not shown before a pause, a stop or an empty cycle: shown now.
        if (outcome.pending && (PollWindowCount == 0 || ScanRateMs > 0 || StopRequested)) flush();
        // With a scan rate of 0, a cycle with nothing to send would spin a
        // whole core until a window is opened.
        if (const uint32_t pause = std::max(Pause(ScanRateMs), sentAny ? 0u : IdleCyclePauseMs);
            pause > 0) {
            // A definition taken before a pause could be stale after it.
            next.valid = false;
            SleepInterruptible(pause);
        }
        // However late the stop came, the thread parks with its last outcome shown.
        if (EndOfCycle([&] {
                next.valid = false;
                if (outcome.pending) flush();
            }))
            return;
    }
}
