// The Modbus/TCP header: transaction identifier, protocol identifier (0),
// length (the bytes that follow it, unit identifier included) and unit
// identifier, all most significant byte first.
#pragma once

#include "Frame.h"
#include "Modbus.h"

#include <cstdint>

namespace modbus::tcp {

struct Header {
    uint16_t Transaction = 0;
    uint16_t Protocol = 0;
    uint16_t Length = 0;
    uint8_t Unit = 0;

    // The whole frame this header announces: its length field + 6.
    int FrameLength() const { return Length + PrefixSize; }
};

Header ReadHeader(FrameReader frame);
// Writes the seven header bytes.
void WriteHeader(FrameWriter frame, const Header& header);
// A header for `pduLength` bytes of function code and data after the unit.
Header HeaderFor(uint16_t transaction, uint8_t unit, int pduLength);

// Where a received header stands. Both programs read a frame off a stream by
// its length field alone, which only a one-byte length (high byte zero) keeps
// inside a frame buffer.
enum class HeaderFault {
    None,
    ProtocolNotZero,
    LengthHighByteNotZero,
};
HeaderFault CheckHeader(FrameReader frame);

} // namespace modbus::tcp
