/*
 * Holds the number rules behind a register value editor: joining two registers into 32 bits,
 * reading those as a float, and checking and formatting typed text. CheckRegisterBox is the one
 * gate for typed numbers; ConvertRegisterText and ValueBoxValue both go through it and return
 * nothing unless it answers Valid. The functions keep no state between calls.
 */
#include "ValueEditorRules.h"

#include "NumericText.h"
#include "RegisterView.h"
#include "floattext.h"
#include "sysutils.h"

#include <cmath>

uint32_t Combine32(uint16_t registerN, uint16_t registerNext, int32_t order) {
    const uint32_t b0 = registerN >> 8, b1 = registerN & 0xFF;
    const uint32_t b2 = registerNext >> 8, b3 = registerNext & 0xFF;
    // With registers 0x1234 and 0x5678, order 0 gives 0x78563412, order 1 gives 0x56781234, order
    // 2 gives 0x34127856 and any other order 0x12345678.
    switch (order) {
    case 0:
        return b3 << 24 | b2 << 16 | b1 << 8 | b0;
    case 1:
        return b2 << 24 | b3 << 16 | b0 << 8 | b1;
    case 2:
        return b1 << 24 | b0 << 16 | b3 << 8 | b2;
    default:
        return b0 << 24 | b1 << 16 | b2 << 8 | b3;
    }
}

double SingleFromBits(uint32_t bits) {
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    // The leading 1 is added for every pattern, so 0 reads as 2^-127 and not as zero. For
    // 0xC0200000 the exponent is 128 and the mantissa 1.25, which gives -2.5.
    const double mantissa = 1.0 + static_cast<double>(bits & 0x7FFFFF) / 8388608.0;
    const double magnitude = std::ldexp(mantissa, exponent - 127);
    return (bits & 0x80000000u) ? -magnitude : magnitude;
}

QString SingleText(uint32_t bits) {
    return FloatToStrF(SingleFromBits(bits), ffFixed, 9, 3);
}

QString NoValueText() {
    return QStringLiteral("0000000000");
}

RegisterBoxCheck CheckRegisterBox(const QString& text, bool hex) {
    if (text.isEmpty()) return {RegisterBoxState::Empty, 0};
    if (!IsNumericOrHex(text, hex)) return {RegisterBoxState::NotANumber, 0};
    // Stays -1 when the conversion throws, so a number too long for 32 bits falls into the range
    // test below and is reported as OutOfRange, not as NotANumber.
    int32_t address = -1;
    try {
        address = HexOrDecToInt(text, hex);
    } catch (const EConvertError&) {
        // a whole number beyond 32 bits: out of range as well
    }
    if (address < 0 || address > 65535) return {RegisterBoxState::OutOfRange, 0};
    return {RegisterBoxState::Valid, address};
}

BoxMessage RegisterBoxMessage(RegisterBoxState state, bool hex) {
    if (state == RegisterBoxState::NotANumber)
        return hex ? BoxMessage{QStringLiteral("Please, use digits and/or characters A - F"),
                                QStringLiteral("Input Error")}
                   : BoxMessage{QStringLiteral("Please, use digits"),
                                QStringLiteral("Register Error")};
    // Reached for every state but NotANumber, so call this only for the two failures that have a
    // message.
    return hex ? BoxMessage{QStringLiteral("Illegal value. Valid values are 0 - FFFF"),
                            QStringLiteral("Range Error")}
               : BoxMessage{QStringLiteral("Illegal value. Valid values are 0 - 65535"),
                            QStringLiteral("Range error")};
}

QString Representation32Caption(int32_t address) {
    if (address == 65535) return QStringLiteral("32-bit representation [Not valid]");
    return QStringLiteral("32-bit representation [%1 - %2]").arg(address).arg(address + 1);
}

std::optional<QString> ConvertRegisterText(const QString& text, bool fromHex) {
    const RegisterBoxCheck check = CheckRegisterBox(text, fromHex);
    if (check.state != RegisterBoxState::Valid) return std::nullopt;
    return RegisterText(check.address, !fromHex);
}

std::optional<uint16_t> ValueBoxValue(const QString& text, bool hex) {
    // The same number forms and range as an address.
    const RegisterBoxCheck check = CheckRegisterBox(text, hex);
    if (check.state != RegisterBoxState::Valid) return std::nullopt;
    // Valid means 0 to 65535, so the cast loses nothing.
    return static_cast<uint16_t>(check.address);
}

QString BitsText(uint16_t bits, bool hex, int width) {
    return hex ? IntToHex(bits, width) : IntToStr(bits);
}

QString CurrentValueText(uint16_t value, bool hex) {
    return hex ? QStringLiteral("0x") + IntToHex(value, 4) : IntToStr(value);
}

QString Uint32Text(uint32_t value, bool hex) {
    return hex ? QStringLiteral("0x") + IntToHex(value, 8) : IntToStr(value);
}
