#include "ModbusServer.h"

#include "Tcp.h"

using modbus::ExceptionCode;
using modbus::FrameReader;
using modbus::FrameWriter;
using modbus::FunctionCode;
namespace server = modbus::server;
namespace tcp = modbus::tcp;

namespace {

// Joins the texts of several failures in one status. A bad protocol id followed by a bad upper
// length byte gives both sentences, because the second clears the status only if it is the first
// failure. Ok must therefore change last.
void Fail(TRequestCheck& c, int code) {
    QString text;
    PacketStatusText(code, text);
    if (code == psBadProtocolId || (code == psLengthUpperByte && c.Ok)) c.Status.clear();
    c.Status += text + QStringLiteral(". ");
    c.Ok = false;
}

// An identifier that always differs from the request's.
uint16_t WrongTransaction(uint16_t transaction) {
    return (transaction & 0xFF) == 0xAD ? 0xBABE : 0xDEAD;
}

TRequestCheck CheckRequest(FrameReader frame, const TServerOptions& options,
                           TServerCounters& counters) {
    const tcp::Header header = tcp::ReadHeader(frame);
    const server::Request request{frame};
    TRequestCheck c;
    ++counters.MessageCount;
    PacketStatusText(psNone, c.Status);

    if (header.Protocol != 0) Fail(c, psBadProtocolId);
    if (header.Length >> 8 != 0) Fail(c, psLengthUpperByte);
    if ((header.Length & 0xFF) != static_cast<int>(frame.size) - tcp::PrefixSize)
        Fail(c, psBadLength);
    if (!options.Serves(request.Function())) {
        Fail(c, psIllegalFunction);
        c.IllegalFunction = true;
    }
    if (options.UnitId != 0 && options.UnitId != header.Unit) {
        Fail(c, psIllegalUid);
        ++counters.NoResponseCount;
        c.WrongUnit = true;
    }
    if (!c.Ok) return c;

    switch (server::CheckRequest(request, options.Offset())) {
    case server::RequestFault::None:
        break;
    case server::RequestFault::SubFunctionNotServed:
        Fail(c, psIllegalFunction);
        c.IllegalFunction = true;
        break;
    case server::RequestFault::IllegalAddress:
        Fail(c, psIllegalAddress);
        c.IllegalAddress = true;
        break;
    case server::RequestFault::IllegalWriteAddress:
        Fail(c, psIllegalWriteAddress);
        c.IllegalAddress = true;
        break;
    case server::RequestFault::IllegalReadAddress:
        Fail(c, psIllegalReadAddress);
        c.IllegalAddress = true;
        break;
    }
    if (c.Ok) PacketStatusText(psPassed, c.Status);
    return c;
}

TReplyOutcome BuildReply(FrameReader frame, const TRequestCheck& check,
                         const TServerOptions& options, TRegisterTables tables,
                         TServerCounters& counters, FrameWriter reply) {
    const server::Request request{frame};
    TReplyOutcome out;
    server::Built built;
    if (check.Ok) {
        tcp::Header header = tcp::ReadHeader(frame);
        if (options.IncorrectTI) header.Transaction = WrongTransaction(header.Transaction);
        if (options.IncorrectLengthHB)
            header.Length = static_cast<uint16_t>(0xEF00 | (header.Length & 0xFF));
        if (options.IncorrectPID) header.Protocol = 0xABCD;
        tcp::WriteHeader(reply, header);
        reply.Set(tcp::FunctionAt, request.Function());
        built = server::Serve(request, tables, options.Offset(), counters, reply);
        out.Length = built.Length;
        out.CountersCleared = built.CountersCleared;
    }

    if (check.IllegalFunction || check.IllegalAddress || built.IsException ||
        options.ForceException) {
        const ExceptionCode code = check.IllegalFunction  ? ExceptionCode::IllegalFunction
                                   : check.IllegalAddress ? ExceptionCode::IllegalDataAddress
                                   : built.IsException
                                       ? built.Exception
                                       : static_cast<ExceptionCode>(options.ForcedExceptionCode);
        out.Length = server::ExceptionReply(request, code, reply).Length;
        if (options.IncorrectTI)
            reply.SetWord(tcp::TransactionAt, WrongTransaction(frame.Word(tcp::TransactionAt)));
        out.IsException = true;
        ++counters.ExceptionCount;
    }
    return out;
}

} // namespace

// The texts stand in the order of the status codes, which serve as the index, so the two must
// change together. A code outside the range leaves Text as it was.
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
    switch (static_cast<FunctionCode>(functionCode)) {
    case FunctionCode::ReadHoldingRegisters:
        return FC3;
    case FunctionCode::ReadInputRegisters:
        return FC4;
    case FunctionCode::WriteSingleRegister:
        return FC6;
    case FunctionCode::ReadExceptionStatus:
        return FC7;
    case FunctionCode::Diagnostics:
        return FC8;
    case FunctionCode::WriteMultipleRegisters:
        return FC16;
    case FunctionCode::MaskWriteRegister:
        return FC22;
    case FunctionCode::ReadWriteMultipleRegisters:
        return FC23;
    default:
        return false;
    }
}

TServedRequest ServeRequest(FrameReader request, const TServerOptions& options,
                            TRegisterTables tables, TServerCounters& counters, FrameWriter reply) {
    TServedRequest served;
    served.Check = CheckRequest(request, options, counters);
    served.Reply = BuildReply(request, served.Check, options, tables, counters, reply);
    return served;
}
