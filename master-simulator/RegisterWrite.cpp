/*
 * Converts typed text into the function code and register words of a write. Integer formats give
 * one register, and floating-point formats are parsed at their own width and cut into 16-bit
 * words, whose order depends on the format. Text that cannot be converted raises an exception, so
 * no partly filled result is returned.
 */
#include "RegisterWrite.h"

#include "sysutils.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

[[noreturn]] void NotAFloat(const QString& text) {
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

// The runtime's conversion decides what is a number; the value itself is
// parsed again straight into the target width, so a single-precision value is
// rounded once from the text rather than twice through a double.
template <typename T> T ParseFloat(const QString& text) {
    const double wide = StrToFloat(text);
    std::string s = text.trimmed().toStdString();
    // std::from_chars accepts neither leading spaces nor a plus sign, so both are removed first.
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // The same error code stands for too large and too small; the double tells them apart. As
        // a float, 1e39 is refused and 1e-50 becomes 0.
        if (std::fabs(wide) > static_cast<double>(std::numeric_limits<T>::max())) NotAFloat(text);
        return static_cast<T>(wide); // underflow: the nearest value is zero or subnormal
    }
    // The end check refuses trailing characters, and isfinite refuses "inf" and "nan", which
    // from_chars parses without error.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) NotAFloat(text);
    return value;
}

} // namespace

RegisterWords ConvertRegisterWrite(TDisplayFormat format, const QString& text) {
    RegisterWords w;
    switch (format) {
    case TDisplayFormat::Decimal:
    case TDisplayFormat::Integer:
    case TDisplayFormat::Hexadecimal:
    case TDisplayFormat::Binary:
        w.function = 6;
        w.count = 1;
        // The cast keeps the low 16 bits, so -1 is written as 0xFFFF.
        w.values[0] = static_cast<uint16_t>(StrToInt(text));
        return w;
    case TDisplayFormat::Float:
    case TDisplayFormat::SwFloat: {
        const float f = ParseFloat<float>(text);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        w.function = 16;
        w.count = 2;
        const uint16_t low = static_cast<uint16_t>(bits), high = static_cast<uint16_t>(bits >> 16);
        // 1.0 is 0x3F800000: Float gives 0x0000, 0x3F80 and SwFloat gives 0x3F80, 0x0000.
        w.values[0] = format == TDisplayFormat::Float ? low : high;
        w.values[1] = format == TDisplayFormat::Float ? high : low;
        return w;
    }
    case TDisplayFormat::Double:
    case TDisplayFormat::SwDouble: {
        const double d = ParseFloat<double>(text);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        w.function = 16;
        w.count = 4;
        for (int j = 0; j < 4; ++j) {
            // Double starts with the lowest word and SwDouble with the highest: 1.0 gives 0, 0, 0,
            // 0x3FF0 or the reverse.
            const int word = format == TDisplayFormat::Double ? j : 3 - j;
            w.values[j] = static_cast<uint16_t>(bits >> (16 * word));
        }
        return w;
    }
    }
    // Reached only by a format value that has no case above.
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

RegisterWords CoilWrite(bool on) {
    RegisterWords w;
    w.function = 5;
    w.count = 1;
    // BuildRequest turns this 1 into the FF 00 of the frame.
    w.values[0] = on ? 1 : 0;
    return w;
}
