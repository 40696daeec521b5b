// What the register value editor decides without a widget: the two registers
// read as one 32-bit value in the four byte orders, that value's reading as a
// single-precision number, and the rules of its register and value boxes.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Registers N and N+1 as the wire bytes 0 = high byte of N, 1 = low byte of
// N, 2 = high byte of N+1, 3 = low byte of N+1. An order lists the wire bytes
// from the least to the most significant byte of the result: 0 is 0-1-2-3,
// 1 is 1-0-3-2, 2 is 2-3-0-1, and 3 (or any other number) is 3-2-1-0.
uint32_t Combine32(uint16_t registerN, uint16_t registerNext, int32_t order);

// (-1)^sign x (1 + mantissa / 2^23) x 2^(exponent - 127) for every pattern:
// exponents 0 and 255 have no special meaning, so the result is always
// finite. A double holds every such value exactly.
double SingleFromBits(uint32_t bits);
// SingleFromBits rounded to 9 significant digits and written with 3
// decimals and the locale's separator, in exponent form beyond 9 integer digits.
QString SingleText(uint32_t bits);

// The labels' text before the first refresh; the float view shows it for the
// last register, which has no next one.
QString NoValueText();

enum class RegisterBoxState { Empty, NotANumber, OutOfRange, Valid };
struct RegisterBoxCheck {
    RegisterBoxState state = RegisterBoxState::Empty;
    int32_t address = 0; // for Valid
};
// The register box's text in the address notation (hex true: hexadecimal).
RegisterBoxCheck CheckRegisterBox(const QString& text, bool hex);

struct BoxMessage {
    QString text;
    QString caption;
};
// The warning for a NotANumber or OutOfRange register box.
BoxMessage RegisterBoxMessage(RegisterBoxState state, bool hex);

// The 32-bit group's caption for register `address`.
QString Representation32Caption(int32_t address);

// The register box's text in the other notation; nothing when the text is no
// address in the notation it was typed in (fromHex).
std::optional<QString> ConvertRegisterText(const QString& text, bool fromHex);

// The value box's number; nothing for an empty box, a text that is no
// number in the value notation or a number outside 0 to 65535.
std::optional<uint16_t> ValueBoxValue(const QString& text, bool hex);
// The value box's text for the checked bits: hexadecimal with at least
// `width` digits (the length the box had), or decimal.
QString BitsText(uint16_t bits, bool hex, int width);

// The labels of the current value and of the 32-bit value.
QString CurrentValueText(uint16_t value, bool hex);
QString Uint32Text(uint32_t value, bool hex);
