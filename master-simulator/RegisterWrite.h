// Turning a typed value into the registers of a queued write, for each display
// format of a data window. The word orders are those in which the display shows
// the same formats, so a value written in a format reads back in that format.
#pragma once

#include "ValueFormat.h"

#include <QString>

#include <array>
#include <cstdint>

// Function code and registers of a write, in the order in which they go into
// consecutive registers.
struct RegisterWords {
    uint8_t function = 0;
    uint16_t count = 0;
    std::array<uint16_t, 4> values{};
};

// Raises EConvertError with the runtime's message when the text is not a
// number of the format (a floating-point value outside the format's range,
// "nan" and "inf" included). The one-register formats give function code 6,
// the floating-point ones 16.
RegisterWords ConvertRegisterWrite(TDisplayFormat format, const QString& text);

// Function code 5 with 1 for "On" and 0 for "Off".
RegisterWords CoilWrite(bool on);
