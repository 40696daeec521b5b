// Modbus RTU and Modbus/TCP framing for the master: requests, CRC, expected
// reply lengths, reply checks and one complete transaction.
#pragma once

#include <cstdint>
#include <functional>

constexpr int ResultSuccess = 0;
constexpr int ResultInvalidResponse = 128;
constexpr int ResultTimeout = 129;

// Request and reply buffers of one transaction.
constexpr int ModbusBufferSize = 256;

uint16_t ModbusCrc16(const uint8_t* bytes, int length);
// Appends the CRC of frame[0..length) low byte first and adds 2 to length.
void AppendCrc(uint8_t* frame, int& length);
inline uint8_t HighByte(uint16_t v) {
    return static_cast<uint8_t>(v >> 8);
}
inline uint8_t LowByte(uint16_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}

// Frames the request without CRC or header into buffer (bufferSize bytes) and
// returns its length, 0 for a function code without a body; -1 when the
// request would not fit the buffer. values holds the values to write.
int BuildRequest(uint8_t device, uint8_t function, uint16_t address, uint16_t count,
                 const uint16_t* values, uint8_t* buffer, int bufferSize);
// The RTU reply length, CRC included; 0 for a function code the master does
// not frame replies for.
int ExpectedResponseLength(uint8_t function, uint16_t count);
// Checks the reply (reply[0] is the device or unit identifier; replyLength
// bytes are valid) against the request and, for reads, unpacks at most count
// values into values. Returns 0 or 128.
int CheckResponse(uint8_t device, uint8_t function, uint16_t address, uint16_t count,
                  uint16_t* values, const uint8_t* reply, int replyLength);

// What a transaction needs of the transports.
struct ModbusTransports {
    std::function<void(const uint8_t*, int)> SerialSend;
    // Returns 0 or ResultTimeout; *received is the number of bytes read.
    std::function<int(uint8_t*, int, int*)> SerialReceive;
    std::function<void(const uint8_t*, int)> TcpSend;
    // Returns the bytes received (at most n) or -1.
    std::function<int(uint8_t*, int)> TcpReceive;
    std::function<void()> WaitAfterTcpSend;
};

// One transaction over the given transports; protocol 0 = RTU, 1 = TCP.
// values holds valuesCapacity entries; a count it cannot hold, or one whose
// request or reply would not fit a frame buffer, is refused as 128 before
// anything is sent.
int RunModbusTransaction(uint8_t protocol, const ModbusTransports& transports, uint8_t function,
                         uint8_t device, uint16_t address, uint16_t count, uint16_t* values,
                         int valuesCapacity);
// The same over the program's transports and MainForm->ProtocolKind. Only the
// polling thread calls it. whileWaiting, when given, runs inside the wait
// after a TCP request, which still lasts 1 ms from the send however long
// whileWaiting takes; it is not run for RTU.
int ModbusTransaction(uint8_t function, uint8_t device, uint16_t address, uint16_t count,
                      uint16_t* values, int valuesCapacity,
                      const std::function<void()>& whileWaiting = {});
