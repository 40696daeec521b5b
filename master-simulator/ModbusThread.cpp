#include "ModbusThread.h"

#include "CHILDWIN.h"
#include "main.h"
#include "threads.h"

#include <algorithm>

namespace {

uint32_t Pause(int32_t ms) {
    return static_cast<uint32_t>(std::max<int32_t>(ms, 0));
}

// The data window of slot index, on the user-interface thread.
Ti* WindowOfSlot(int32_t index) {
    if (!MainForm || index < 0 || index >= TMainForm::MaxWindowSlots) return nullptr;
    return MainForm->WindowSlots[index].load();
}

TPollRequest ReadOf(const TDataDefinition& d) {
    return {static_cast<modbus::FunctionCode>(d.FunctionCode), d.DeviceID, d.StartAddress,
            d.PointCount};
}

} // namespace

Pool::Pool() = default;

Pool::~Pool() {
    Stop();
}

void Pool::CountPoll(int32_t index) {
    if (Ti* w = WindowOfSlot(index)) w->CountPoll();
}

void Pool::ShowPollResult(int32_t index, const uint16_t* values, int readCount) {
    if (Ti* w = WindowOfSlot(index)) w->ShowPollResult(values, readCount);
}

void Pool::CountError(int32_t index) {
    if (Ti* w = WindowOfSlot(index)) w->CountError();
}

void Pool::ShowTimeoutError(int32_t index) {
    if (Ti* w = WindowOfSlot(index)) w->ShowTimeoutError();
}

void Pool::ShowInvalidResponseError(int32_t index) {
    if (Ti* w = WindowOfSlot(index)) w->ShowInvalidResponseError();
}

Pool::TSlotWork Pool::TakeSlotWork(int32_t index) {
    TSlotWork work;
    work.index = index;
    if (MainForm) ScanRateMs = MainForm->ScanRateMs.load();
    Ti* w = WindowOfSlot(index);
    if (!w) return work;
    if (std::optional<TQueuedWrite> queued = w->TakeQueuedWrite()) {
        work.kind = TSlotWork::Write;
        work.request = {static_cast<modbus::FunctionCode>(queued->Function), queued->Device,
                        queued->Address, queued->Count};
        std::copy(std::begin(queued->Values), std::end(queued->Values), work.writeValues);
        return work;
    }
    work.kind = TSlotWork::Read;
    work.request = ReadOf(w->Definition());
    w->CountPoll();
    return work;
}

void Pool::ShowOutcome(TOutcome& outcome) {
    if (!outcome.pending) return;
    outcome.pending = false;
    if (outcome.result == ResultSuccess) {
        ShowPollResult(outcome.index, outcome.values, outcome.count);
        return;
    }
    CountError(outcome.index);
    if (outcome.result == ResultTimeout)
        ShowTimeoutError(outcome.index);
    else if (outcome.result == ResultInvalidResponse)
        ShowInvalidResponseError(outcome.index);
}

Pool::TSlotWork Pool::PeekRead(int32_t index) {
    TSlotWork next;
    next.index = index;
    if (MainForm) ScanRateMs = MainForm->ScanRateMs.load();
    if (!MainForm || index < 0 ||
        index >= std::min<int32_t>(MainForm->WindowCount.load(), TMainForm::MaxWindowSlots))
        return next;
    Ti* w = MainForm->WindowSlots[index].load();
    if (!w || w->WritePending) return next;
    next.kind = TSlotWork::Read;
    next.request = ReadOf(w->Definition());
    return next;
}

void Pool::Execute() {
    BeginExecute();
    // The pauses and the wait after each TCP request are a millisecond or a
    // few: the default timer slack would stretch them by a twentieth.
    SetCurrentThreadTimerSlack(1);
    // A read's outcome is shown in the synchronized call that takes the next
    // slot's work when no pause lies between them, so that polling without
    // pauses costs one call per read. Over TCP that call is made inside the
    // wait after the next request, and also takes the definition of the slot
    // after it, so that no call lies between a reply and the next request.
    TOutcome outcome;
    TSlotWork next; // a read taken ahead, not yet counted
    const auto flush = [&] { return Synchronize([&] { ShowOutcome(outcome); }); };
    while (!Terminated()) {
        // The frame keeps WindowCount and ScanRateMs atomic for this thread;
        // a slot is filled before the count is raised past it.
        TMainForm* frame = MainForm;
        const int32_t windowCount =
            frame ? std::min<int32_t>(frame->WindowCount.load(), TMainForm::MaxWindowSlots) : 0;
        if (windowCount == 0 && frame) ScanRateMs = frame->ScanRateMs.load();
        bool sentAny = false;
        for (int32_t index = 0; index < windowCount && !Terminated(); ++index) {
            TSlotWork work;
            // Taken ahead, so not yet counted: counted in the wait after its request.
            const bool countInWait = next.kind == TSlotWork::Read && next.index == index;
            if (countInWait) {
                work = next;
            } else {
                const bool served = Synchronize([&] {
                    ShowOutcome(outcome);
                    work = TakeSlotWork(index);
                });
                if (!served) break;
            }
            next.kind = TSlotWork::Skip;
            if (work.kind == TSlotWork::Skip) continue;
            sentAny = true;
            const uint32_t delay = Pause(PollDelayMs);
            if (work.kind == TSlotWork::Write) {
                // A failed write is not repeated and not shown.
                ModbusTransaction(work.request, work.writeValues, 4);
            } else {
                const bool cycleEnds = index + 1 >= windowCount;
                // Where no pause follows this read, the slot after it is served at once.
                const bool takeAhead =
                    delay == 0 && (!cycleEnds || (ScanRateMs == 0 && !StopRequested));
                const int32_t following = cycleEnds ? 0 : index + 1;
                bool counted = !countInWait;
                const auto showAndCount = [&] {
                    ShowOutcome(outcome);
                    if (!counted) {
                        CountPoll(index);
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
                const int result =
                    ModbusTransaction(work.request, PollValues, PollValueCount, whileWaiting);
                if (!waitServed) break;
                // The wait is not run over RTU, nor when no request went out.
                if ((outcome.pending || !counted) && !Synchronize(showAndCount)) break;
                const uint16_t count = work.request.Count;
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
        if (outcome.pending && (windowCount == 0 || ScanRateMs > 0 || StopRequested)) flush();
        // With a scan rate of 0, a cycle with nothing to send would spin a
        // whole core until a window is opened.
        if (const uint32_t pause = std::max(Pause(ScanRateMs), sentAny ? 0u : IdleCyclePauseMs);
            pause > 0) {
            // A definition taken before a pause could be stale after it.
            next.kind = TSlotWork::Skip;
            SleepInterruptible(pause);
        }
        // However late the stop came, the thread parks with its last outcome shown.
        if (EndOfCycle([&] {
                next.kind = TSlotWork::Skip;
                if (outcome.pending) flush();
            }))
            return;
    }
}
