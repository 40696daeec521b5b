#include "ModbusServer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int TableSize = 65536;

// Request fields by byte position; a position past the buffer reads as zero.
struct Request {
    const TFrameBuffer& b;
    uint8_t operator[](int i) const { return i >= 0 && i < FrameBufferSize ? b[i] : 0; }
    uint16_t Word(int i) const { return static_cast<uint16_t>((*this)[i] << 8 | (*this)[i + 1]); }
};

struct Reply {
    TFrameBuffer& b;
    void Set(int i, uint8_t v) {
        if (i >= 0 && i < FrameBufferSize) b[i] = v;
    }
    void SetWord(int i, uint16_t v) {
        Set(i, static_cast<uint8_t>(v >> 8));
        Set(i + 1, static_cast<uint8_t>(v));
    }
};

void Fail(TRequestCheck& c, int code) {
    QString text;
    PacketStatusText(code, text);
    if (code == psBadProtocolId || (code == psLengthUpperByte && c.Ok)) c.Status.clear();
    c.Status += text + QStringLiteral(". ");
    c.Ok = false;
}

int Address(const Request& r, int at, const TServerOptions& o) {
    return r.Word(at) + (o.AddressOffset ? 1 : 0);
}

bool ServedDiagnostic(uint8_t sub) {
    return sub == 0 || sub == 2 || sub == 10 || sub == 13 || sub == 14 || sub == 15;
}

void WrongTransactionId(const Request& req, Reply& rep) {
    if (req[1] == 0xAD) {
        rep.Set(0, 0xBA);
        rep.Set(1, 0xBE);
    } else {
        rep.Set(0, 0xDE);
        rep.Set(1, 0xAD);
    }
}

// Registers from the table, as far as the reply buffer reaches.
void PutRegisters(Reply& rep, int at, const std::array<uint16_t, TableSize>& table, int first,
                  int count) {
    for (int i = 0; i < count && at + 2 * i + 1 < FrameBufferSize; ++i)
        rep.SetWord(at + 2 * i, table[first + i]);
}

void PutCount64(Reply& rep, int at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        rep.Set(at + i, static_cast<uint8_t>(v >> (56 - 8 * i)));
}

} // namespace

void PacketStatusText(int Code, QString& Text) {
    // Literal texts: setting one per request copies no characters.
    static const QString texts[] = {
        QStringLiteral("--"),
        QStringLiteral("Bad protocol identifier"),
        QStringLiteral("Length field, illegal upper byte"),
        QStringLiteral("Bad message length"),
        QStringLiteral("Illegal function"),
        QStringLiteral("Illegal UID"),
        QStringLiteral("Illegal data address"),
        QStringLiteral("Illegal data address for write"),
        QStringLiteral("Illegal data address for read"),
        QStringLiteral("Passed"),
        QStringLiteral("Failed"),
    };
    if (Code >= 0 && Code <= psFailed) Text = texts[Code];
}

bool TServerOptions::Serves(uint8_t functionCode) const {
    switch (functionCode) {
    case 3:
        return FC3;
    case 4:
        return FC4;
    case 6:
        return FC6;
    case 7:
        return FC7;
    case 8:
        return FC8;
    case 16:
        return FC16;
    case 22:
        return FC22;
    case 23:
        return FC23;
    default:
        return false;
    }
}

void CopyRequest(const uint8_t* frame, int length, TFrameBuffer& RequestBuffer) {
    int n = std::clamp(length, 0, FrameBufferSize);
    if (n > 0) std::memcpy(RequestBuffer.data(), frame, static_cast<size_t>(n));
    std::fill(RequestBuffer.begin() + n, RequestBuffer.end(), 0);
}

TRequestCheck CheckRequest(const TFrameBuffer& RequestBuffer, int length,
                           const TServerOptions& options, TServerCounters& counters) {
    Request req{RequestBuffer};
    TRequestCheck c;
    ++counters.MessageCount;
    PacketStatusText(psNone, c.Status);

    if (req[2] != 0 || req[3] != 0) Fail(c, psBadProtocolId);
    if (req[4] != 0) Fail(c, psLengthUpperByte);
    if (req[5] != length - 6) Fail(c, psBadLength);
    const uint8_t fc = req[7];
    if (!options.Serves(fc)) {
        Fail(c, psIllegalFunction);
        c.IllegalFunction = true;
    }
    if (options.UnitId != 0 && options.UnitId != req[6]) {
        Fail(c, psIllegalUid);
        ++counters.NoResponseCount;
        c.WrongUnit = true;
    }
    if (!c.Ok) return c;

    const int address = Address(req, 8, options);
    const int q = req[11];
    switch (fc) {
    case 3:
    case 4:
    case 16:
        if (address + q > TableSize) {
            Fail(c, psIllegalAddress);
            c.IllegalAddress = true;
        }
        break;
    case 6:
    case 22:
        if (address > TableSize - 1) {
            Fail(c, psIllegalAddress);
            c.IllegalAddress = true;
        }
        break;
    case 23: {
        const int writeStart = Address(req, 12, options);
        if (writeStart + req[15] > TableSize) {
            Fail(c, psIllegalWriteAddress);
            c.IllegalAddress = true;
        } else if (address + q > TableSize) {
            Fail(c, psIllegalReadAddress);
            c.IllegalAddress = true;
        }
        break;
    }
    case 8:
        if (req[8] != 0 || !ServedDiagnostic(req[9])) {
            Fail(c, psIllegalFunction);
            c.IllegalFunction = true;
        }
        break;
    default:
        break;
    }
    if (c.Ok) PacketStatusText(psPassed, c.Status);
    return c;
}

TReplyOutcome BuildReply(const TFrameBuffer& RequestBuffer, const TRequestCheck& check,
                         const TServerOptions& options, TRegisterTables tables,
                         TServerCounters& counters, TFrameBuffer& ReplyBuffer) {
    Request req{RequestBuffer};
    Reply rep{ReplyBuffer};
    TReplyOutcome out;

    if (check.Ok) {
        for (int i = 0; i < 8; ++i)
            rep.Set(i, req[i]);
        if (options.IncorrectTI) WrongTransactionId(req, rep);
        if (options.IncorrectLengthHB) rep.Set(4, 0xEF);
        if (options.IncorrectPID) rep.SetWord(2, 0xABCD);

        const int address = Address(req, 8, options);
        const int q = req[11];
        switch (req[7]) {
        case 3:
        case 4: {
            const uint8_t byteCount = static_cast<uint8_t>(2 * q);
            rep.Set(8, byteCount);
            PutRegisters(rep, 9, req[7] == 3 ? tables.HoldReg : tables.InputReg, address, q);
            rep.Set(5, static_cast<uint8_t>(byteCount + 3));
            out.Length = ReplyBuffer[5] + 6;
            break;
        }
        case 6:
            tables.HoldReg[address] = req.Word(10);
            rep.SetWord(8, static_cast<uint16_t>(address - (options.AddressOffset ? 1 : 0)));
            rep.SetWord(10, tables.HoldReg[address]);
            rep.Set(5, 6);
            out.Length = 12;
            break;
        case 7:
            rep.Set(8, static_cast<uint8_t>(tables.HoldReg[65535]));
            rep.Set(5, 3);
            out.Length = 9;
            break;
        case 8: {
            const uint8_t sub = req[9];
            rep.Set(8, 0);
            rep.Set(9, sub);
            rep.Set(5, 6);
            out.Length = 12;
            switch (sub) {
            case 0:
                rep.SetWord(10, req.Word(10));
                break;
            case 2:
                rep.SetWord(10, tables.HoldReg[65534]);
                break;
            case 10:
                rep.SetWord(10, req.Word(10));
                counters = TServerCounters{};
                tables.HoldReg[65534] = 0;
                out.CountersCleared = true;
                break;
            default:
                PutCount64(rep, 10,
                           sub == 13   ? counters.ExceptionCount
                           : sub == 14 ? counters.MessageCount
                                       : counters.NoResponseCount);
                rep.Set(5, 12);
                out.Length = 18;
                break;
            }
            break;
        }
        case 16:
            for (int i = 0; i < q; ++i)
                tables.HoldReg[address + i] = req.Word(13 + 2 * i);
            for (int i = 8; i < 12; ++i)
                rep.Set(i, req[i]);
            rep.Set(5, 6);
            out.Length = 12;
            break;
        case 22: {
            const uint16_t andMask = req.Word(10), orMask = req.Word(12);
            uint16_t& r = tables.HoldReg[address];
            r = static_cast<uint16_t>((r & andMask) | (orMask & ~andMask));
            for (int i = 8; i < 14; ++i)
                rep.Set(i, req[i]);
            rep.Set(5, 8);
            out.Length = 14;
            break;
        }
        case 23: {
            const int writeStart = Address(req, 12, options);
            const int w = req[15];
            for (int i = 0; i < w; ++i)
                tables.HoldReg[writeStart + i] = req.Word(17 + 2 * i);
            const uint8_t byteCount = static_cast<uint8_t>(2 * q);
            rep.Set(8, byteCount);
            PutRegisters(rep, 9, tables.HoldReg, address, q);
            rep.Set(5, static_cast<uint8_t>(byteCount + 3));
            out.Length = byteCount + 9;
            break;
        }
        default:
            break;
        }
    }

    if (check.IllegalFunction || check.IllegalAddress || options.ForceException) {
        for (int i = 2; i <= 6; ++i)
            rep.Set(i, req[i]);
        rep.Set(0, req[0]);
        rep.Set(1, req[1]);
        if (options.IncorrectTI) WrongTransactionId(req, rep);
        rep.Set(5, 3);
        rep.Set(7, static_cast<uint8_t>(req[7] + 128));
        rep.Set(8, static_cast<uint8_t>(check.IllegalFunction  ? 1
                                        : check.IllegalAddress ? 2
                                                               : options.ForcedExceptionCode));
        out.Length = 9;
        out.IsException = true;
        ++counters.ExceptionCount;
    }
    return out;
}

void NoteRequestTime(uint32_t now, uint32_t& LastRequestTick, uint32_t& Elapsed,
                     uint32_t& PrevInterval, uint32_t& PollInterval) {
    Elapsed = now - LastRequestTick;
    PollInterval = Elapsed > PrevInterval ? Elapsed : PrevInterval;
    PrevInterval = Elapsed;
    LastRequestTick = now;
}
