// What a Modbus master sends and what it accepts back: requests framed for
// RTU (with their CRC) and for Modbus/TCP (transaction identifier always 0),
// the reply length each request expects, and the checks of a reply, which
// say why a reply failed. The master simulator's transaction result codes
// follow from those reasons.
#pragma once

#include "Frame.h"
#include "Modbus.h"

#include <cstdint>

namespace modbus::master {

// Transaction results.
constexpr int ResultSuccess = 0;
constexpr int ResultInvalidResponse = 128;
constexpr int ResultTimeout = 129;

// The request and the reply buffer of one transaction.
constexpr int BufferSize = 256;

struct Request {
    FunctionCode Function = FunctionCode::ReadCoils;
    uint8_t Device = 0; // the RTU slave address, or the TCP unit identifier
    uint16_t Address = 0;
    uint16_t Count = 0; // coils or registers
};

// Why a transaction did not succeed.
enum class ReplyFault : uint8_t {
    None,
    // Not sent: the request, or its reply, would not fit a frame buffer, or
    // the caller's values cannot hold what it reads or writes.
    Refused,
    NoReply,           // nothing within the time-out, or the read failed
    TooShort,          // fewer bytes than the request's reply has
    Crc,               // RTU: the CRC over the reply is not 0
    LengthNotExpected, // Modbus/TCP: the reply is not of the expected length
    WrongDevice,
    WrongFunction,
    ExceptionReply, // the function code with its high bit set
    ByteCount,      // a byte count pointing past the reply
    EchoMismatch,   // a single write's reply does not repeat the request
    UnknownFunction,
};

// 0, 128 or 129: a reply of the wrong length over Modbus/TCP counts, with no
// reply at all, as a time-out.
int ResultOf(ReplyFault fault);

// The values a request reads or writes, which the caller's buffer must hold.
int ValueCount(const Request& request);

// Frames the request from the device byte on, without CRC or header, and
// returns its length: 0 for a function without a body (only device, function
// and address are written), -1 when it does not fit. `values` are the values
// to write.
int BuildRequest(const Request& request, const uint16_t* values, FrameWriter out);
// The whole RTU frame, CRC included; its length or -1.
int BuildRtuRequest(const Request& request, const uint16_t* values, FrameWriter out);
// The whole Modbus/TCP frame, header included; its length or -1.
int BuildTcpRequest(const Request& request, const uint16_t* values, FrameWriter out);

// The RTU reply length, CRC included; 0 for a function the master frames no
// reply for. A Modbus/TCP reply is 4 bytes longer (a 6-byte header in place
// of the CRC).
int ExpectedResponseLength(FunctionCode function, uint16_t count);
int ExpectedTcpResponseLength(FunctionCode function, uint16_t count);

// Checks a reply (from its device or unit identifier byte on) against the
// request and, for reads, unpacks at most Count values into `values`; only a
// reply that passes changes them. For a single write `values` holds the
// value written.
ReplyFault CheckResponse(const Request& request, FrameReader reply, uint16_t* values);
// The bytes one RTU read brought, at most the expected length.
ReplyFault CheckRtuReply(const Request& request, FrameReader received, uint16_t* values);
// The bytes of one Modbus/TCP reply; its header is not examined.
ReplyFault CheckTcpReply(const Request& request, FrameReader received, uint16_t* values);

} // namespace modbus::master
