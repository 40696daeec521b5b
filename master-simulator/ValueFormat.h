// The texts a data window shows for the values it read, in its display format
// and with the optional characters of each register.
#pragma once

#include <QString>

#include <cstdint>

enum class TDisplayFormat {
    Decimal,
    Integer,
    Hexadecimal,
    Binary,
    Float,
    SwFloat,
    Double,
    SwDouble
};
enum class TAsciiMode { Off, OneChar, TwoChars, TwoCharsSwapped };

// 16 characters "1" or "0", bit 15 first.
QString WordToBinaryText(uint16_t v);
// Two blanks and the register's characters between apostrophes; the
// characters end before the first zero byte. Empty when Off.
QString AsciiSuffix(uint16_t v, TAsciiMode mode);
// Rounded to `precision` significant digits and written with exactly 4
// decimals and the locale's decimal separator; exponent form when the integer
// part needs more digits than the precision.
QString FixedPointText(double v, int precision);

float FloatFromWords(uint16_t low, uint16_t high);
double DoubleFromWords(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3); // w0 least significant

// Text of the cell of value `index` (0 to 109) when `values` holds what the
// window read. A value at or past pointCount has not been read and its cell
// stays empty; so do the cells of a floating-point value's other words, and a
// floating-point value whose words reach past pointCount.
QString ValueCellText(const uint16_t* values, int index, int pointCount, TDisplayFormat format,
                      TAsciiMode ascii);
