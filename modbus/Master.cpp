#include "Master.h"

#include "Crc.h"
#include "Tcp.h"

namespace modbus::master {

namespace {

// Bytes from the device byte to the end of the body.
int RequestLength(FunctionCode function, uint16_t count) {
    switch (function) {
    case FunctionCode::ReadCoils:
    case FunctionCode::ReadDiscreteInputs:
    case FunctionCode::ReadHoldingRegisters:
    case FunctionCode::ReadInputRegisters:
    case FunctionCode::WriteSingleCoil:
    case FunctionCode::WriteSingleRegister:
        return 6;
    case FunctionCode::WriteMultipleCoils:
        return 7 + (count + 7) / 8;
    case FunctionCode::WriteMultipleRegisters:
        return 7 + 2 * count;
    default:
        return 0;
    }
}

// Request and reply offsets from the device byte on.
constexpr int DeviceAt = 0;
constexpr int FunctionAt = 1;
constexpr int AddressAt = 2;
constexpr int CountAt = 4;     // also the single write's value
constexpr int ByteCountAt = 6; // of a multiple write
constexpr int WrittenAt = 7;
constexpr int ReplyByteCountAt = 2;
constexpr int ReplyDataAt = 3;

} // namespace

int ResultOf(ReplyFault fault) {
    switch (fault) {
    case ReplyFault::None:
        return ResultSuccess;
    case ReplyFault::NoReply:
    case ReplyFault::LengthNotExpected:
        return ResultTimeout;
    default:
        return ResultInvalidResponse;
    }
}

int ValueCount(const Request& request) {
    switch (request.Function) {
    case FunctionCode::WriteSingleCoil:
    case FunctionCode::WriteSingleRegister:
        return 1;
    case FunctionCode::ReadCoils:
    case FunctionCode::ReadDiscreteInputs:
    case FunctionCode::ReadHoldingRegisters:
    case FunctionCode::ReadInputRegisters:
    case FunctionCode::WriteMultipleCoils:
    case FunctionCode::WriteMultipleRegisters:
        return request.Count;
    default:
        return 0;
    }
}

int BuildRequest(const Request& request, const uint16_t* values, FrameWriter out) {
    const uint16_t count = request.Count;
    const int length = RequestLength(request.Function, count);
    if (!out.Fits(static_cast<size_t>(length)) || !out.Fits(CountAt)) return -1;
    out.Set(DeviceAt, request.Device);
    out.Set(FunctionAt, Byte(request.Function));
    out.SetWord(AddressAt, request.Address);
    switch (request.Function) {
    case FunctionCode::WriteSingleCoil:
        out.SetWord(CountAt, values[0] != 0 ? 0xFF00 : 0x0000);
        break;
    case FunctionCode::WriteSingleRegister:
        out.SetWord(CountAt, values[0]);
        break;
    case FunctionCode::WriteMultipleCoils: {
        out.SetWord(CountAt, count);
        const int bytes = (count + 7) / 8;
        out.Set(ByteCountAt, static_cast<uint8_t>(bytes));
        // Coil i is bit i mod 8 of data byte i div 8; only a value of exactly
        // 1 switches it on.
        for (int b = 0; b < bytes; ++b) {
            uint8_t bits = 0;
            for (int i = 8 * b; i < count && i < 8 * b + 8; ++i)
                if (values[i] == 1) bits |= static_cast<uint8_t>(1u << (i % 8));
            out.Set(static_cast<size_t>(WrittenAt + b), bits);
        }
        break;
    }
    case FunctionCode::WriteMultipleRegisters:
        out.SetWord(CountAt, count);
        out.Set(ByteCountAt, static_cast<uint8_t>(2 * count));
        for (int i = 0; i < count; ++i)
            out.SetWord(static_cast<size_t>(WrittenAt + 2 * i), values[i]);
        break;
    default:
        if (length > 0) out.SetWord(CountAt, count); // the reads
        break;
    }
    return length;
}

int BuildRtuRequest(const Request& request, const uint16_t* values, FrameWriter out) {
    if (!out.Fits(rtu::CrcSize)) return -1;
    const int length =
        BuildRequest(request, values, FrameWriter(out.Data(), out.Capacity() - rtu::CrcSize));
    if (length < 0) return -1;
    return static_cast<int>(AppendCrc(out, static_cast<size_t>(length)));
}

int BuildTcpRequest(const Request& request, const uint16_t* values, FrameWriter out) {
    if (!out.Fits(tcp::PrefixSize)) return -1;
    const int length =
        BuildRequest(request, values,
                     FrameWriter(out.Data() + tcp::PrefixSize, out.Capacity() - tcp::PrefixSize));
    if (length < 0) return -1;
    // The length field counts the unit identifier too: every byte built.
    tcp::WriteHeader(out, tcp::HeaderFor(0, request.Device, length - 1));
    return length + tcp::PrefixSize;
}

int ExpectedResponseLength(FunctionCode function, uint16_t count) {
    switch (function) {
    case FunctionCode::ReadCoils:
    case FunctionCode::ReadDiscreteInputs:
        return (count + 7) / 8 + 5;
    case FunctionCode::ReadHoldingRegisters:
    case FunctionCode::ReadInputRegisters:
        return 2 * count + 5;
    case FunctionCode::WriteSingleCoil:
    case FunctionCode::WriteSingleRegister:
    case FunctionCode::WriteMultipleCoils:
    case FunctionCode::WriteMultipleRegisters:
        return 8;
    default:
        return 0;
    }
}

int ExpectedTcpResponseLength(FunctionCode function, uint16_t count) {
    return ExpectedResponseLength(function, count) + tcp::PrefixSize - rtu::CrcSize;
}

ReplyFault CheckResponse(const Request& request, FrameReader reply, uint16_t* values) {
    const int length = static_cast<int>(reply.size);
    const uint8_t function = Byte(request.Function);
    if (!reply.Has(FunctionAt + 1)) return ReplyFault::TooShort;
    if (reply[DeviceAt] != request.Device) return ReplyFault::WrongDevice;
    if (reply[FunctionAt] == (function | ExceptionFlag)) return ReplyFault::ExceptionReply;
    if (reply[FunctionAt] != function) return ReplyFault::WrongFunction;
    const uint16_t count = request.Count;
    switch (request.Function) {
    case FunctionCode::ReadCoils:
    case FunctionCode::ReadDiscreteInputs: {
        // The byte count is not compared: the bits are taken as they come.
        const int available = length > ReplyDataAt ? (length - ReplyDataAt) * 8 : 0;
        if (count > available) return ReplyFault::TooShort;
        for (int i = 0; i < count; ++i)
            values[i] = (reply[static_cast<size_t>(ReplyDataAt + i / 8)] >> (i % 8)) & 1;
        return ReplyFault::None;
    }
    case FunctionCode::ReadHoldingRegisters:
    case FunctionCode::ReadInputRegisters: {
        if (!reply.Has(ReplyDataAt)) return ReplyFault::TooShort;
        // As many as the byte count gives, but never more than asked for.
        int n = reply[ReplyByteCountAt] / 2;
        if (n > count) n = count;
        if (ReplyDataAt + 2 * n > length) return ReplyFault::ByteCount;
        for (int i = 0; i < n; ++i)
            values[i] = reply.Word(static_cast<size_t>(ReplyDataAt + 2 * i));
        return ReplyFault::None;
    }
    case FunctionCode::WriteSingleCoil:
        if (!reply.Has(CountAt + 2)) return ReplyFault::TooShort;
        // The value's high byte is not compared.
        return reply.Word(AddressAt) == request.Address && reply[CountAt + 1] == 0
                   ? ReplyFault::None
                   : ReplyFault::EchoMismatch;
    case FunctionCode::WriteSingleRegister:
        if (!reply.Has(CountAt + 2)) return ReplyFault::TooShort;
        return reply.Word(AddressAt) == request.Address && reply.Word(CountAt) == values[0]
                   ? ReplyFault::None
                   : ReplyFault::EchoMismatch;
    case FunctionCode::WriteMultipleCoils:
    case FunctionCode::WriteMultipleRegisters:
        return ReplyFault::None;
    default:
        return ReplyFault::UnknownFunction;
    }
}

ReplyFault CheckRtuReply(const Request& request, FrameReader received, uint16_t* values) {
    const size_t expected =
        static_cast<size_t>(ExpectedResponseLength(request.Function, request.Count));
    if (received.size == 0) return ReplyFault::NoReply;
    if (received.size < expected) return ReplyFault::TooShort;
    const FrameReader reply = received.First(expected);
    if (ModbusCrc16(reply) != 0) return ReplyFault::Crc;
    return CheckResponse(request, reply, values);
}

ReplyFault CheckTcpReply(const Request& request, FrameReader received, uint16_t* values) {
    if (received.size == 0) return ReplyFault::NoReply;
    if (received.size !=
        static_cast<size_t>(ExpectedTcpResponseLength(request.Function, request.Count)))
        return ReplyFault::LengthNotExpected;
    return CheckResponse(request, received.From(tcp::PrefixSize), values);
}

} // namespace modbus::master
