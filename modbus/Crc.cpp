#include "Crc.h"

#include <array>

namespace modbus {

namespace {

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

} // namespace

uint16_t ModbusCrc16(FrameReader bytes) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < bytes.size; ++i)
        crc = (crc >> 8) ^ CrcTable[(crc ^ bytes.data[i]) & 0xFF];
    return crc;
}

size_t AppendCrc(FrameWriter frame, size_t length) {
    const uint16_t crc = ModbusCrc16(FrameReader(frame.Data(), length));
    frame.Set(length, LowByte(crc));
    frame.Set(length + 1, HighByte(crc));
    return length + 2;
}

} // namespace modbus
