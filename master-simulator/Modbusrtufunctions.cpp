/*
 * Builds Modbus requests, checks replies and joins the two into one blocking exchange with a
 * device. RunModbusTransaction drives the rest: it refuses what would not fit, lets BuildRequest
 * write the part that RTU and TCP share, adds a CRC trailer or a TCP header, sends, receives and
 * hands the reply to CheckResponse. Both protocols reach CheckResponse with the device byte at
 * index 0, so one set of offsets serves both. Nothing is kept between calls; the CRC table is
 * constant and the buffers are local.
 */
#include "Modbusrtufunctions.h"

#include <array>
#include <cstring>

namespace {

// Entry i is the CRC register after the eight bits of byte i have been shifted out, lowest bit
// first. Entry 1 has its low bit set before each of the eight shifts and ends as 0xC0C1, the value
// asserted below.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> CrcTable = MakeCrcTable();
static_assert(CrcTable[1] == 0xC0C1, "reflected 0xA001 table");

// Bytes ahead of the unit identifier in a TCP frame: transaction and protocol identifiers and the
// length, two bytes each.
constexpr int TcpHeaderSize = 6;

} // namespace

uint16_t ModbusCrc16(const uint8_t* bytes, int length) {
    // The register starts at 0xFFFF, so that is also the result for an empty range.
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; ++i)
        crc = (crc >> 8) ^ CrcTable[(crc ^ bytes[i]) & 0xFF];
    return crc;
}

void AppendCrc(uint8_t* frame, int& length) {
    // The CRC is taken before length grows, so it covers only the request. The buffer needs two
    // free bytes past length.
    const uint16_t crc = ModbusCrc16(frame, length);
    frame[length] = LowByte(crc);
    frame[length + 1] = HighByte(crc);
    length += 2;
}

namespace {
int RequestLength(uint8_t function, uint16_t count) {
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return 6;
    case 15:
        // Seven fixed bytes, then one bit per coil rounded up to whole bytes: 10 coils give 7 + 2
        // = 9.
        return 7 + (count + 7) / 8;
    case 16:
        return 7 + 2 * count;
    default:
        return 0;
    }
}
} // namespace

int BuildRequest(uint8_t device, uint8_t function, uint16_t address, uint16_t count,
                 const uint16_t* values, uint8_t* buffer, int bufferSize) {
    // The length is known before the first byte is written, so a request that is too long leaves
    // the buffer untouched.
    const int length = RequestLength(function, count);
    if (length > bufferSize || bufferSize < 4) return -1;
    if (length == 0) {
        buffer[0] = device;
        buffer[1] = function;
        buffer[2] = HighByte(address);
        buffer[3] = LowByte(address);
        return 0;
    }
    buffer[0] = device;
    buffer[1] = function;
    buffer[2] = HighByte(address);
    buffer[3] = LowByte(address);
    switch (function) {
    case 5:
        // A coil is switched on with FF 00 and off with 00 00; any nonzero value counts as on.
        buffer[4] = values[0] != 0 ? 0xFF : 0x00;
        buffer[5] = 0x00;
        break;
    case 6:
        buffer[4] = HighByte(values[0]);
        buffer[5] = LowByte(values[0]);
        break;
    case 15: {
        buffer[4] = HighByte(count);
        buffer[5] = LowByte(count);
        const int bytes = (count + 7) / 8;
        buffer[6] = static_cast<uint8_t>(bytes);
        // The coil bits are only ORed in below, so the bytes must start at zero. This also leaves
        // the unused high bits of the last byte clear.
        std::memset(buffer + 7, 0, static_cast<size_t>(bytes));
        for (int i = 0; i < count; ++i)
            if (values[i] == 1) buffer[7 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        break;
    }
    case 16:
        buffer[4] = HighByte(count);
        buffer[5] = LowByte(count);
        buffer[6] = static_cast<uint8_t>(2 * count);
        for (int i = 0; i < count; ++i) {
            buffer[7 + 2 * i] = HighByte(values[i]);
            buffer[8 + 2 * i] = LowByte(values[i]);
        }
        break;
    default: // reads
        buffer[4] = HighByte(count);
        buffer[5] = LowByte(count);
        break;
    }
    return length;
}

int ExpectedResponseLength(uint8_t function, uint16_t count) {
    switch (function) {
    case 1:
    case 2:
        // Device, function, byte count and two CRC bytes make the 5; 10 coils add 2 bytes, giving
        // 7.
        return (count + 7) / 8 + 5;
    case 3:
    case 4:
        return 2 * count + 5;
    case 5:
    case 6:
    case 15:
    case 16:
        // A write is answered with device, function, address, two more bytes and the CRC, whatever
        // the number of values written.
        return 8;
    default:
        return 0;
    }
}

int CheckResponse(uint8_t device, uint8_t function, uint16_t address, uint16_t count,
                  uint16_t* values, const uint8_t* reply, int replyLength) {
    // An exception reply carries the function code with its top bit set, so it fails this
    // comparison and is reported as invalid.
    if (replyLength < 2 || reply[0] != device || reply[1] != function) return ResultInvalidResponse;
    switch (function) {
    case 1:
    case 2: {
        const int available = replyLength > 3 ? (replyLength - 3) * 8 : 0;
        // Tested before unpacking, so a refused reply leaves values unchanged. Value i is bit i %
        // 8 of byte 3 + i / 8; value 9, for example, is bit 1 of reply[4].
        if (count > available) return ResultInvalidResponse;
        for (int i = 0; i < count; ++i)
            values[i] = (reply[3 + i / 8] >> (i % 8)) & 1;
        return ResultSuccess;
    }
    case 3:
    case 4: {
        if (replyLength < 3) return ResultInvalidResponse;
        // The register count comes from the reply's own byte count, so it is capped at count to
        // keep within the caller's array and then checked against the bytes received.
        int n = reply[2] / 2;
        if (n > count) n = count;
        if (3 + 2 * n > replyLength) return ResultInvalidResponse;
        for (int i = 0; i < n; ++i)
            values[i] = static_cast<uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]);
        return ResultSuccess;
    }
    case 5:
        if (replyLength < 6) return ResultInvalidResponse;
        return reply[2] == HighByte(address) && reply[3] == LowByte(address) && reply[5] == 0
                   ? ResultSuccess
                   : ResultInvalidResponse;
    case 6:
        if (replyLength < 6) return ResultInvalidResponse;
        // The device echoes a single register write, so both the address and the value must come
        // back as sent.
        return reply[2] == HighByte(address) && reply[3] == LowByte(address) &&
                       reply[4] == HighByte(values[0]) && reply[5] == LowByte(values[0])
                   ? ResultSuccess
                   : ResultInvalidResponse;
    case 15:
    case 16:
        return ResultSuccess;
    default:
        return ResultInvalidResponse;
    }
}

namespace {
// Values a request reads or writes, which the caller's buffer must hold.
int ValuesUsed(uint8_t function, uint16_t count) {
    switch (function) {
    case 5:
    case 6:
        // Single writes take their value from values[0] and do not look at count.
        return 1;
    case 1:
    case 2:
    case 3:
    case 4:
    case 15:
    case 16:
        return count;
    default:
        return 0;
    }
}
} // namespace

int RunModbusTransaction(uint8_t protocol, const ModbusTransports& transports, uint8_t function,
                         uint8_t device, uint16_t address, uint16_t count, uint16_t* values,
                         int valuesCapacity) {
    const int expected = ExpectedResponseLength(function, count);
    // A TCP reply has the 6 header bytes but no 2 CRC bytes, hence 4 more than RTU. Reading 10
    // registers takes 25 bytes over RTU and 29 over TCP.
    const int longestReply = protocol == 0 ? expected : expected + 4;
    if (ValuesUsed(function, count) > valuesCapacity || longestReply > ModbusBufferSize)
        return ResultInvalidResponse;
    uint8_t request[ModbusBufferSize] = {};
    uint8_t reply[ModbusBufferSize] = {};
    if (protocol == 0) {
        // Two bytes are held back from BuildRequest for AppendCrc.
        int length =
            BuildRequest(device, function, address, count, values, request, ModbusBufferSize - 2);
        if (length < 0) return ResultInvalidResponse;
        AppendCrc(request, length);
        transports.SerialSend(request, length);
        int received = 0;
        if (transports.SerialReceive(reply, expected, &received) != ResultSuccess || received <= 0)
            return ResultTimeout;
        // Running the CRC over a frame together with its own CRC, low byte first, gives 0 when the
        // frame is intact, so the two bytes need not be compared separately.
        if (received < expected || ModbusCrc16(reply, expected) != 0) return ResultInvalidResponse;
        return CheckResponse(device, function, address, count, values, reply, expected);
    }
    // The request is built behind the space for the header. The first four header bytes stay zero
    // from the initialisation, so each request carries transaction identifier 0.
    const int length = BuildRequest(device, function, address, count, values,
                                    request + TcpHeaderSize, ModbusBufferSize - TcpHeaderSize);
    if (length < 0) return ResultInvalidResponse;
    // The length field counts the bytes after the header: a register read has 6, sent as 00 06.
    request[4] = HighByte(static_cast<uint16_t>(length));
    request[5] = LowByte(static_cast<uint16_t>(length));
    transports.TcpSend(request, length + TcpHeaderSize);
    // The hook is optional, and calling an empty std::function would throw.
    if (transports.WaitAfterTcpSend) transports.WaitAfterTcpSend();
    const int tcpExpected = expected + 4;
    // A short reply counts as a timeout here, while over RTU a partial frame that was received
    // successfully is an invalid response.
    if (transports.TcpReceive(reply, tcpExpected) != tcpExpected) return ResultTimeout;
    return CheckResponse(device, function, address, count, values, reply + TcpHeaderSize,
                         tcpExpected - TcpHeaderSize);
}
