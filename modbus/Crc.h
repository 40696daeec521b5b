// The CRC-16 that ends every Modbus RTU frame: reflected polynomial 0xA001,
// initial value 0xFFFF, no final exclusive-or, sent low byte first. A frame
// with its CRC appended gives 0 over its whole length.
#pragma once

#include "Frame.h"

#include <cstddef>
#include <cstdint>

namespace modbus {

uint16_t ModbusCrc16(FrameReader bytes);
// Appends the CRC of the first `length` bytes after them, low byte first, and
// returns the new length.
size_t AppendCrc(FrameWriter frame, size_t length);

} // namespace modbus
