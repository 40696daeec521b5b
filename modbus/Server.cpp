#include "Server.h"

#include "Tcp.h"

namespace modbus::server {

namespace {

constexpr int ByteCountAt = tcp::DataAt;
constexpr int RegistersAt = tcp::DataAt + 1;

// The length field for `pduLength` bytes of function code and data; the
// reply is then that field + 6 bytes long.
Built Reply(FrameWriter reply, int pduLength) {
    reply.Set(tcp::LengthAt + 1, static_cast<uint8_t>(pduLength + 1));
    Built b;
    b.Length = tcp::HeaderSize + pduLength;
    return b;
}

Built Refused(ExceptionCode code) {
    Built b;
    b.IsException = true;
    b.Exception = code;
    return b;
}

int At(uint16_t address, int addressOffset) {
    return address + addressOffset;
}

// The byte count of a read of `quantity` registers, kept to 8 bits as the
// reply carries it; the registers sent are the ones it counts.
uint8_t ReadByteCount(uint8_t quantity) {
    return static_cast<uint8_t>(2 * quantity);
}

// Function code, byte count and registers after the unit identifier: the
// length field is one byte, so a byte count of 254 cannot be sent.
bool LengthFieldCarries(uint8_t byteCount) {
    return 1 + 2 + byteCount <= 0xFF;
}

Built PutRegisters(FrameWriter reply, const RegisterTable& table, int first, uint8_t byteCount) {
    reply.Set(ByteCountAt, byteCount);
    for (int i = 0; i < byteCount / 2; ++i)
        reply.SetWord(RegistersAt + 2 * i, table[first + i]);
    return Reply(reply, 2 + byteCount);
}

void PutCount64(FrameWriter reply, int at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        reply.Set(at + i, static_cast<uint8_t>(v >> (56 - 8 * i)));
}

// Echoes the request's bytes 8 up to `end` (exclusive).
void EchoData(Request request, FrameWriter reply, int end) {
    for (int i = tcp::DataAt; i < end; ++i)
        reply.Set(i, request.Frame[i]);
}

} // namespace

bool ServesDiagnostic(uint8_t sub) {
    return sub == 0 || sub == 2 || sub == 10 || sub == 13 || sub == 14 || sub == 15;
}

RequestFault CheckRequest(Request request, int addressOffset) {
    const int address = At(request.Address(), addressOffset);
    switch (static_cast<FunctionCode>(request.Function())) {
    case FunctionCode::ReadHoldingRegisters:
    case FunctionCode::ReadInputRegisters:
    case FunctionCode::WriteMultipleRegisters:
        return address + request.Quantity() > TableSize ? RequestFault::IllegalAddress
                                                        : RequestFault::None;
    case FunctionCode::WriteSingleRegister:
    case FunctionCode::MaskWriteRegister:
        return address > TableSize - 1 ? RequestFault::IllegalAddress : RequestFault::None;
    case FunctionCode::ReadWriteMultipleRegisters:
        if (At(request.WriteAddress(), addressOffset) + request.WriteQuantity() > TableSize)
            return RequestFault::IllegalWriteAddress;
        return address + request.Quantity() > TableSize ? RequestFault::IllegalReadAddress
                                                        : RequestFault::None;
    case FunctionCode::Diagnostics:
        return request.SubFunctionHigh() != 0 || !ServesDiagnostic(request.SubFunction())
                   ? RequestFault::SubFunctionNotServed
                   : RequestFault::None;
    default:
        return RequestFault::None;
    }
}

Built ReadRegisters(Request request, const RegisterTable& table, int addressOffset,
                    FrameWriter reply) {
    const uint8_t byteCount = ReadByteCount(request.Quantity());
    if (!LengthFieldCarries(byteCount)) return Refused(ExceptionCode::IllegalDataValue);
    return PutRegisters(reply, table, At(request.Address(), addressOffset), byteCount);
}

Built WriteSingleRegister(Request request, RegisterTable& hold, int addressOffset,
                          FrameWriter reply) {
    const int address = At(request.Address(), addressOffset);
    hold[address] = request.Value();
    reply.SetWord(tcp::DataAt, request.Address());
    reply.SetWord(tcp::DataAt + 2, hold[address]);
    return Reply(reply, 5);
}

Built ReadExceptionStatus(const RegisterTable& hold, FrameWriter reply) {
    reply.Set(tcp::DataAt, static_cast<uint8_t>(hold[ExceptionStatusRegister]));
    return Reply(reply, 2);
}

Built Diagnostics(Request request, RegisterTable& hold, Counters& counters, FrameWriter reply) {
    const uint8_t sub = request.SubFunction();
    reply.Set(tcp::DataAt, 0);
    reply.Set(tcp::DataAt + 1, sub);
    constexpr int DataWordAt = tcp::DataAt + 2;
    switch (sub) {
    case 0:
        // One data word is echoed, whatever the request's length.
        reply.SetWord(DataWordAt, request.Value());
        return Reply(reply, 5);
    case 2:
        reply.SetWord(DataWordAt, hold[DiagnosticRegister]);
        return Reply(reply, 5);
    case 10: {
        reply.SetWord(DataWordAt, request.Value());
        counters = Counters{};
        hold[DiagnosticRegister] = 0;
        Built b = Reply(reply, 5);
        b.CountersCleared = true;
        return b;
    }
    default:
        // The counts go out in eight bytes, most significant first.
        PutCount64(reply, DataWordAt,
                   sub == 13   ? counters.ExceptionCount
                   : sub == 14 ? counters.MessageCount
                               : counters.NoResponseCount);
        return Reply(reply, 11);
    }
}

Built WriteMultipleRegisters(Request request, RegisterTable& hold, int addressOffset,
                             FrameWriter reply) {
    const int address = At(request.Address(), addressOffset);
    for (int i = 0; i < request.Quantity(); ++i)
        hold[address + i] = request.Frame.Word(Request::MultipleValuesAt + 2 * i);
    EchoData(request, reply, tcp::DataAt + 4);
    return Reply(reply, 5);
}

Built MaskWriteRegister(Request request, RegisterTable& hold, int addressOffset,
                        FrameWriter reply) {
    const uint16_t andMask = request.Value(), orMask = request.OrMask();
    uint16_t& r = hold[At(request.Address(), addressOffset)];
    r = static_cast<uint16_t>((r & andMask) | (orMask & ~andMask));
    EchoData(request, reply, tcp::DataAt + 6);
    return Reply(reply, 7);
}

Built ReadWriteMultipleRegisters(Request request, RegisterTable& hold, int addressOffset,
                                 FrameWriter reply) {
    const uint8_t byteCount = ReadByteCount(request.Quantity());
    if (!LengthFieldCarries(byteCount)) return Refused(ExceptionCode::IllegalDataValue);
    const int writeStart = At(request.WriteAddress(), addressOffset);
    for (int i = 0; i < request.WriteQuantity(); ++i)
        hold[writeStart + i] = request.Frame.Word(Request::ReadWriteValuesAt + 2 * i);
    return PutRegisters(reply, hold, At(request.Address(), addressOffset), byteCount);
}

Built Serve(Request request, Tables tables, int addressOffset, Counters& counters,
            FrameWriter reply) {
    switch (static_cast<FunctionCode>(request.Function())) {
    case FunctionCode::ReadHoldingRegisters:
        return ReadRegisters(request, tables.HoldReg, addressOffset, reply);
    case FunctionCode::ReadInputRegisters:
        return ReadRegisters(request, tables.InputReg, addressOffset, reply);
    case FunctionCode::WriteSingleRegister:
        return WriteSingleRegister(request, tables.HoldReg, addressOffset, reply);
    case FunctionCode::ReadExceptionStatus:
        return ReadExceptionStatus(tables.HoldReg, reply);
    case FunctionCode::Diagnostics:
        return Diagnostics(request, tables.HoldReg, counters, reply);
    case FunctionCode::WriteMultipleRegisters:
        return WriteMultipleRegisters(request, tables.HoldReg, addressOffset, reply);
    case FunctionCode::MaskWriteRegister:
        return MaskWriteRegister(request, tables.HoldReg, addressOffset, reply);
    case FunctionCode::ReadWriteMultipleRegisters:
        return ReadWriteMultipleRegisters(request, tables.HoldReg, addressOffset, reply);
    default:
        return Refused(ExceptionCode::IllegalFunction);
    }
}

Built ExceptionReply(Request request, ExceptionCode code, FrameWriter reply) {
    for (int i = tcp::TransactionAt; i <= tcp::UnitAt; ++i)
        reply.Set(i, request.Frame[i]);
    // The flag added, kept to 8 bits: a function code that carries it already
    // loses it.
    reply.Set(tcp::FunctionAt, static_cast<uint8_t>(request.Function() + ExceptionFlag));
    reply.Set(tcp::DataAt, Byte(code));
    Built b = Reply(reply, 2);
    b.IsException = true;
    b.Exception = code;
    return b;
}

} // namespace modbus::server
