// What both programs say on the wire: the function codes and exception codes
// they use, and the layout constants of Modbus/TCP and RTU frames.
#pragma once

#include <cstdint>

namespace modbus {

enum class FunctionCode : uint8_t {
    ReadCoils = 1,
    ReadDiscreteInputs = 2,
    ReadHoldingRegisters = 3,
    ReadInputRegisters = 4,
    WriteSingleCoil = 5,
    WriteSingleRegister = 6,
    ReadExceptionStatus = 7,
    Diagnostics = 8,
    WriteMultipleCoils = 15,
    WriteMultipleRegisters = 16,
    MaskWriteRegister = 22,
    ReadWriteMultipleRegisters = 23,
};

// The function-code byte of an exception reply carries this bit.
constexpr uint8_t ExceptionFlag = 0x80;

enum class ExceptionCode : uint8_t {
    IllegalFunction = 1,
    IllegalDataAddress = 2,
    IllegalDataValue = 3,
    SlaveDeviceFailure = 4,
    Acknowledge = 5,
    SlaveDeviceBusy = 6,
    NegativeAcknowledge = 7,
    MemoryParityError = 8,
    GatewayPathUnavailable = 10,
    GatewayTargetFailedToRespond = 11,
};

constexpr uint8_t Byte(FunctionCode f) {
    return static_cast<uint8_t>(f);
}
constexpr uint8_t Byte(ExceptionCode e) {
    return static_cast<uint8_t>(e);
}
constexpr bool Is(uint8_t byte, FunctionCode f) {
    return byte == Byte(f);
}

// The function's own name, as Modbus names it; nullptr for a code that is
// none of the above. Windows that show a name of their own keep their own.
const char* Name(FunctionCode f);
const char* Name(ExceptionCode e);
// The codes above that `byte` is, if any.
bool IsKnownFunction(uint8_t byte);
bool IsKnownException(uint8_t byte);

// Modbus/TCP: the header is transaction identifier, protocol identifier,
// length and unit identifier; the function code follows it.
namespace tcp {
constexpr int TransactionAt = 0;
constexpr int ProtocolAt = 2;
constexpr int LengthAt = 4;
constexpr int UnitAt = 6;
constexpr int FunctionAt = 7;
constexpr int DataAt = 8;
// The bytes before those the length field counts.
constexpr int PrefixSize = 6;
constexpr int HeaderSize = 7;
} // namespace tcp

// Modbus RTU: device address, function code, data, CRC low byte first.
namespace rtu {
constexpr int DeviceAt = 0;
constexpr int FunctionAt = 1;
constexpr int DataAt = 2;
constexpr int CrcSize = 2;
} // namespace rtu

} // namespace modbus
