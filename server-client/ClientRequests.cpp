#include "ClientRequests.h"

#include "Modbus.h"
#include "Tcp.h"

#include <algorithm>

using modbus::FrameWriter;
using modbus::FunctionCode;
namespace tcp = modbus::tcp;

namespace {

FrameWriter Writer(TPollState& s) {
    return FrameWriter(s.ClientRequestBuffer.data(), s.ClientRequestBuffer.size());
}

// The header for `pduLength` bytes after the unit identifier, with the
// transaction identifier and unit already framed by the step.
void FrameHeader(TPollState& s, uint8_t function, int pduLength) {
    FrameWriter w = Writer(s);
    const uint8_t* b = s.ClientRequestBuffer.data();
    tcp::WriteHeader(
        w, tcp::HeaderFor(static_cast<uint16_t>(b[0] << 8 | b[1]), b[tcp::UnitAt], pduLength));
    w.Set(tcp::FunctionAt, function);
}

uint16_t OnWire(int32_t address, int32_t offset) {
    return static_cast<uint16_t>(address - offset);
}

QString RunText(const TRun& run, const char* one, const char* many) {
    if (run.Count == 1) return QLatin1String(one) + QString::number(run.First);
    return QLatin1String(many) + QString::number(run.First) + QStringLiteral(" -> ") +
           QString::number(run.Last());
}

} // namespace

TRun TakeRun(const int32_t* entries, int32_t count, int32_t& pos, int32_t limit) {
    count = std::clamp(count, 0, ClientListSize);
    if (pos < 0 || pos >= count) pos = 0;
    TRun run;
    if (count == 0) return run;
    run.First = entries[pos];
    run.Count = 1;
    while (run.Count < limit && pos + run.Count < count &&
           entries[pos + run.Count] == entries[pos + run.Count - 1] + 1)
        ++run.Count;
    pos += run.Count;
    if (pos >= count) pos = 0;
    return run;
}

int BuildReadRequest(TPollState& s, TClientLists& lists, bool Holding, QString& status) {
    const int32_t* entries = Holding ? lists.ReadHoldRegAddr.data() : lists.ReadInputRegAddr.data();
    const int32_t count = Holding ? lists.HoldReadCount : lists.InputReadCount;
    int32_t& pos = Holding ? lists.HoldReadPos : lists.InputReadPos;
    const TRun run = TakeRun(entries, count, pos, s.ReadLimit);
    FrameHeader(s,
                modbus::Byte(Holding ? FunctionCode::ReadHoldingRegisters
                                     : FunctionCode::ReadInputRegisters),
                5);
    FrameWriter w = Writer(s);
    w.SetWord(tcp::DataAt, OnWire(run.First, s.AddressOffset));
    w.SetWord(tcp::DataAt + 2, static_cast<uint16_t>(run.Count));
    status = QStringLiteral("TI ") + QString::number(s.TransactionCounter) +
             (Holding ? RunText(run, ". Read holding register ", ". Read holding registers ")
                      : RunText(run, ". Read input register ", ". Read input registers ")) +
             QStringLiteral(". Waiting..");
    return 12;
}

int BuildWriteRequest(TPollState& s, TClientLists& lists, const uint16_t* HoldReg,
                      QString& status) {
    const TRun run = TakeRun(lists.WriteHoldRegAddr.data(), lists.HoldWriteCount,
                             lists.HoldWritePos, s.WriteLimit);
    FrameHeader(s, modbus::Byte(FunctionCode::WriteMultipleRegisters), 6 + 2 * run.Count);
    FrameWriter w = Writer(s);
    w.SetWord(tcp::DataAt, OnWire(run.First, s.AddressOffset));
    w.SetWord(tcp::DataAt + 2, static_cast<uint16_t>(run.Count));
    w.Set(tcp::DataAt + 4, static_cast<uint8_t>(2 * run.Count));
    for (int32_t k = 0; k < run.Count; ++k)
        w.SetWord(tcp::DataAt + 5 + 2 * k, HoldReg[static_cast<uint16_t>(run.First + k)]);
    status = RunText(run, "Write query. Address: ", "Write query. Addresses: ");
    return 2 * run.Count + 13;
}

int BuildSingleRequest(TPollState& s, TSingleRequest& single) {
    FrameWriter w = Writer(s);
    w.SetWord(tcp::DataAt, OnWire(single.WriteSingleHoldAddr, s.AddressOffset));
    int length;
    if (single.ReadExp) {
        FrameHeader(s, modbus::Byte(FunctionCode::ReadExceptionStatus), 1);
        length = 8;
    } else if (single.MaskIt) {
        FrameHeader(s, modbus::Byte(FunctionCode::MaskWriteRegister), 7);
        w.SetWord(tcp::DataAt + 2, static_cast<uint16_t>(single.WriteSingleHoldValue));
        w.SetWord(tcp::DataAt + 4, static_cast<uint16_t>(single.ORmask));
        length = 14;
    } else if (single.UseFC16_for_single_write) {
        FrameHeader(s, modbus::Byte(FunctionCode::WriteMultipleRegisters), 8);
        w.SetWord(tcp::DataAt + 2, 1);
        w.Set(tcp::DataAt + 4, 2);
        w.SetWord(tcp::DataAt + 5, static_cast<uint16_t>(single.WriteSingleHoldValue));
        length = 15;
    } else {
        FrameHeader(s, modbus::Byte(FunctionCode::WriteSingleRegister), 5);
        w.SetWord(tcp::DataAt + 2, static_cast<uint16_t>(single.WriteSingleHoldValue));
        length = 12;
    }
    single.WriteSingleHoldAddr = NoSingleWrite;
    single.ReadExp = false;
    return length;
}

TPollStepResult PollStep(TPollState& s, TClientLists& lists, TSingleRequest& single,
                         const uint16_t* HoldReg, const TPollOptions& options) {
    TPollStepResult result;
    if (lists.HoldReadCount == 0 && lists.InputReadCount == 0 && lists.HoldWriteCount == 0 &&
        single.WriteSingleHoldAddr == NoSingleWrite)
        return result;

    s.AddressOffset = options.UseAddressOffset ? 1 : 0;
    if (s.TransactionCounter >= 65535 || options.ForceTI)
        s.TransactionCounter = 0;
    else
        ++s.TransactionCounter;
    FrameWriter w = Writer(s);
    w.SetWord(tcp::TransactionAt, static_cast<uint16_t>(s.TransactionCounter));
    w.Set(tcp::UnitAt, options.ClientUID);

    if (s.PollPhase == PhaseHoldRead && lists.HoldReadCount == 0) s.PollPhase = PhaseInputRead;
    if (s.PollPhase == PhaseInputRead && lists.InputReadCount == 0) s.PollPhase = PhaseHoldWrite;
    if (s.PollPhase == PhaseHoldWrite && lists.HoldWriteCount == 0)
        s.PollPhase = lists.HoldReadCount > 0 ? PhaseHoldRead : PhaseInputRead;
    const int32_t saved = s.PollPhase;
    if (single.WriteSingleHoldAddr != NoSingleWrite) s.PollPhase = PhaseSingle;

    result.What = TPollStepResult::Send;
    switch (s.PollPhase) {
    case PhaseHoldRead:
    case PhaseInputRead:
        result.Length = BuildReadRequest(s, lists, s.PollPhase == PhaseHoldRead, result.Status);
        result.HasStatus = true;
        break;
    case PhaseHoldWrite:
        result.Length = BuildWriteRequest(s, lists, HoldReg, result.Status);
        result.HasStatus = true;
        break;
    default:
        if (!options.Connected) {
            single.WriteSingleHoldAddr = NoSingleWrite;
            single.ReadExp = false;
            s.PollPhase = saved;
            result.What = TPollStepResult::Dropped;
            return result;
        }
        result.Length = BuildSingleRequest(s, single);
        break;
    }
    if (s.PollPhase == PhaseSingle)
        s.PollPhase = saved;
    else
        s.PollPhase = s.PollPhase >= PhaseHoldWrite ? PhaseHoldRead : s.PollPhase + 1;
    return result;
}
