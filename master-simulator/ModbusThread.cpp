#include "ModbusThread.h"

#include "CHILDWIN.h"
#include "Modbusrtufunctions.h"
#include "main.h"

#include <algorithm>

uint16_t PollValues[PollValueCount];

Pool::Pool() = default;

Pool::~Pool() { Stop(); }

namespace {
uint32_t Pause(int32_t ms) { return static_cast<uint32_t>(std::max<int32_t>(ms, 0)); }
}  // namespace

void Pool::Execute() {
    BeginExecute();
    while (!Terminated()) {
        TMainForm* frame = MainForm;
        const int32_t count = frame ? std::min(frame->WindowCount.load(), int32_t(TMainForm::MaxWindowSlots)) : 0;
        if (frame) ScanRateMs = frame->ScanRateMs.load();
        for (int32_t i = 0; i < count && !Terminated(); ++i) {
            ScanRateMs = frame->ScanRateMs.load();
            Ti* w = frame->WindowSlots[i].load();
            if (!w) continue;
            ModbusTransaction(w->FunctionCode, w->DeviceID, w->StartAddress, w->PointCount,
                              PollValues, PollValueCount);
            SleepInterruptible(Pause(PollDelayMs));
        }
        SleepInterruptible(Pause(ScanRateMs));
        if (EndOfCycle()) return;
    }
}
