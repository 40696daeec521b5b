#include "Modbus.h"

namespace modbus {

const char* Name(FunctionCode f) {
    switch (f) {
    case FunctionCode::ReadCoils:
        return "Read Coils";
    case FunctionCode::ReadDiscreteInputs:
        return "Read Discrete Inputs";
    case FunctionCode::ReadHoldingRegisters:
        return "Read Holding Registers";
    case FunctionCode::ReadInputRegisters:
        return "Read Input Registers";
    case FunctionCode::WriteSingleCoil:
        return "Write Single Coil";
    case FunctionCode::WriteSingleRegister:
        return "Write Single Register";
    case FunctionCode::ReadExceptionStatus:
        return "Read Exception Status";
    case FunctionCode::Diagnostics:
        return "Diagnostics";
    case FunctionCode::WriteMultipleCoils:
        return "Write Multiple Coils";
    case FunctionCode::WriteMultipleRegisters:
        return "Write Multiple Registers";
    case FunctionCode::MaskWriteRegister:
        return "Mask Write Register";
    case FunctionCode::ReadWriteMultipleRegisters:
        return "Read/Write Multiple Registers";
    }
    return nullptr;
}

const char* Name(ExceptionCode e) {
    switch (e) {
    case ExceptionCode::IllegalFunction:
        return "Illegal Function";
    case ExceptionCode::IllegalDataAddress:
        return "Illegal Data Address";
    case ExceptionCode::IllegalDataValue:
        return "Illegal Data Value";
    case ExceptionCode::SlaveDeviceFailure:
        return "Slave Device Failure";
    case ExceptionCode::Acknowledge:
        return "Acknowledge";
    case ExceptionCode::SlaveDeviceBusy:
        return "Slave Device Busy";
    case ExceptionCode::NegativeAcknowledge:
        return "Negative Acknowledge";
    case ExceptionCode::MemoryParityError:
        return "Memory Parity Error";
    case ExceptionCode::GatewayPathUnavailable:
        return "Gateway Path Unavailable";
    case ExceptionCode::GatewayTargetFailedToRespond:
        return "Gateway Target Device Failed to Respond";
    }
    return nullptr;
}

bool IsKnownFunction(uint8_t byte) {
    return Name(static_cast<FunctionCode>(byte)) != nullptr;
}
bool IsKnownException(uint8_t byte) {
    return Name(static_cast<ExceptionCode>(byte)) != nullptr;
}

} // namespace modbus
