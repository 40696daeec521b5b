#include "NumericText.h"

#include "sysutils.h"

namespace {

// Only a to z are folded; the runtime's upper-casing leaves other letters alone.
int HexDigitValue(QChar c) {
    ushort u = c.unicode();
    if (u >= 'a' && u <= 'z') u = static_cast<ushort>(u - 'a' + 'A');
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

} // namespace

bool IsNumericOrHex(const QString& strtocheck, bool HexAllowed) {
    if (!HexAllowed) return IsIntegerText(strtocheck);
    if (strtocheck.isEmpty()) return false;
    for (const QChar c : strtocheck)
        if (HexDigitValue(c) < 0) return false;
    return true;
}

int32_t HexOrDecToInt(const QString& text, bool hex) {
    if (!hex) return StrToInt(text);
    uint32_t value = 0;
    for (const QChar c : text) {
        const int d = HexDigitValue(c);
        if (d < 0) throw EConvertError(QStringLiteral("No Hex-Number"));
        value = value * 16u + static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(value);
}

int32_t ClampInt(int32_t Value, int32_t Low, int32_t High) {
    if (Value > High) return High;
    if (Value < Low) return Low;
    return Value;
}

QString Trim(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= ' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}
