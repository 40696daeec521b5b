// What a Modbus/TCP server does with the request of each function code it
// carries out: the fields it reads, the address checks, and one reply builder
// per function code over a holding and an input table. A server's own rules
// (which functions it serves, the faults it injects, the texts it shows) stay
// with it.
#pragma once

#include "Frame.h"
#include "Modbus.h"

#include <array>
#include <cstdint>

namespace modbus::server {

constexpr int TableSize = 65536;
using RegisterTable = std::array<uint16_t, TableSize>;

struct Tables {
    RegisterTable& HoldReg;
    RegisterTable& InputReg;
};

// The low byte of this holding register is what function code 7 returns.
constexpr int ExceptionStatusRegister = 65535;
// The holding register that diagnostics sub-functions 2 and 10 read and clear.
constexpr int DiagnosticRegister = 65534;

// The counts that diagnostics sub-functions 13, 14 and 15 return and 10 clears.
struct Counters {
    uint64_t MessageCount = 0;
    uint64_t ExceptionCount = 0;
    uint64_t NoResponseCount = 0;
};

// A request's fields as the server reads them. Quantities are their low byte
// alone. A field the frame lacks reads as zero.
struct Request {
    FrameReader Frame;

    uint8_t Unit() const { return Frame[tcp::UnitAt]; }
    uint8_t Function() const { return Frame[tcp::FunctionAt]; }
    bool Is(FunctionCode f) const { return modbus::Is(Function(), f); }
    // The start address; for FC 23 the read start. Without the offset a
    // server may add.
    uint16_t Address() const { return Frame.Word(tcp::DataAt); }
    uint8_t SubFunctionHigh() const { return Frame[tcp::DataAt]; }
    uint8_t SubFunction() const { return Frame[tcp::DataAt + 1]; }
    // FC 3, 4, 16, 23 (read): the quantity's low byte.
    uint8_t Quantity() const { return Frame[tcp::DataAt + 3]; }
    // FC 6: the value; FC 8: the data word; FC 22: the AND mask.
    uint16_t Value() const { return Frame.Word(tcp::DataAt + 2); }
    // FC 22: the OR mask.
    uint16_t OrMask() const { return Frame.Word(tcp::DataAt + 4); }
    // FC 23: the write start and the write quantity's low byte.
    uint16_t WriteAddress() const { return Frame.Word(tcp::DataAt + 4); }
    uint8_t WriteQuantity() const { return Frame[tcp::DataAt + 7]; }
    // Where the values to write begin: FC 16 after its byte count, FC 23
    // after its write quantity and byte count.
    static constexpr int MultipleValuesAt = tcp::DataAt + 5;
    static constexpr int ReadWriteValuesAt = tcp::DataAt + 9;
};

// What the address checks find wrong with a request.
enum class RequestFault {
    None,
    SubFunctionNotServed, // FC 8: answered as an illegal function
    IllegalAddress,
    IllegalWriteAddress, // FC 23, checked before its read range
    IllegalReadAddress,
};

bool ServesDiagnostic(uint8_t subFunction);
// `addressOffset` is added to every address the request names.
RequestFault CheckRequest(Request request, int addressOffset);

// A reply built: its whole length, or the exception to answer instead.
struct Built {
    int Length = 0;
    bool IsException = false;
    ExceptionCode Exception = ExceptionCode::IllegalFunction;
    // Diagnostics sub-function 10 cleared the counters.
    bool CountersCleared = false;
};

// Each builder carries out its function on the tables and writes the reply's
// data and its length field (byte 5); bytes 0 to 4, 6 and 7 are the caller's.
// A read's byte count is 2 x quantity kept to 8 bits, and the registers sent
// are the ones it counts; a byte count of 254, which a one-byte length field
// cannot announce, asks for exception 3 instead, before anything is written.
Built ReadRegisters(Request request, const RegisterTable& table, int addressOffset,
                    FrameWriter reply);
Built WriteSingleRegister(Request request, RegisterTable& hold, int addressOffset,
                          FrameWriter reply);
Built ReadExceptionStatus(const RegisterTable& hold, FrameWriter reply);
Built Diagnostics(Request request, RegisterTable& hold, Counters& counters, FrameWriter reply);
Built WriteMultipleRegisters(Request request, RegisterTable& hold, int addressOffset,
                             FrameWriter reply);
Built MaskWriteRegister(Request request, RegisterTable& hold, int addressOffset, FrameWriter reply);
Built ReadWriteMultipleRegisters(Request request, RegisterTable& hold, int addressOffset,
                                 FrameWriter reply);

// The builder of the request's function code, for a request that passed its
// checks; a function code without one asks for exception 1.
Built Serve(Request request, Tables tables, int addressOffset, Counters& counters,
            FrameWriter reply);

// The nine bytes of an exception reply: the request's header (protocol
// identifier and length high byte as received), the function code with the
// exception flag, and the code.
Built ExceptionReply(Request request, ExceptionCode code, FrameWriter reply);

} // namespace modbus::server
