/*
 * Turns raw 16-bit registers into the text of one grid cell. ValueCellText is the way in: it
 * returns an empty text where no complete value starts, formats single-word values directly, and
 * joins two or four words into a floating-point number that FixedPointText writes. The functions
 * keep no state; beyond their arguments only the default QLocale affects the result, through its
 * decimal separator.
 */
#include "ValueFormat.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

QString WordToBinaryText(uint16_t v) {
    // Starts as all zeros, so only set bits are written. Bit 0 goes to the last place: 5 sets
    // places 15 and 13 and gives 0000000000000101.
    QString s(16, QLatin1Char('0'));
    for (int bit = 0; bit < 16; ++bit)
        if (v & (1u << bit)) s[15 - bit] = QLatin1Char('1');
    return s;
}

// For 0x4142 OneChar gives 'B', TwoChars gives 'BA' with the low byte first, and TwoCharsSwapped
// gives 'AB'.
QString AsciiSuffix(uint16_t v, TAsciiMode mode) {
    const uint8_t low = v & 0xFF;
    const uint8_t high = v >> 8;
    uint8_t bytes[2] = {0, 0};
    switch (mode) {
    case TAsciiMode::Off:
        return QString();
    case TAsciiMode::OneChar:
        bytes[0] = low;
        break;
    case TAsciiMode::TwoChars:
        bytes[0] = low;
        bytes[1] = high;
        break;
    case TAsciiMode::TwoCharsSwapped:
        bytes[0] = high;
        bytes[1] = low;
        break;
    }
    QString chars;
    for (uint8_t b : bytes) {
        // A zero in the first place also hides the second byte: 0x4100 as TwoChars gives just the
        // two apostrophes. In OneChar mode the unused second byte is zero and ends the loop.
        if (b == 0) break;
        chars += QChar::fromLatin1(static_cast<char>(b));
    }
    return QStringLiteral("  '") + chars + QLatin1Char('\'');
}

namespace {

// Applied last, because FixedPointText parses and tests its text with a plain point.
QString WithLocaleSeparator(QString text) {
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String(".")) text.replace(QLatin1Char('.'), point);
    return text;
}

} // namespace

QString FixedPointText(double v, int precision) {
    // NaN and infinity go first, since their text has no exponent to parse below.
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // QString::number always writes the C locale, whatever setlocale says.
    const QString sci = QString::number(v, 'e', precision - 1);
    // This is the exponent after rounding. At precision 6, 999999.6 becomes 1.00000e+06, which
    // needs seven integer digits and so takes the exponent form.
    const int exponent = sci.mid(sci.indexOf(QLatin1Char('e')) + 1).toInt();
    if (exponent + 1 > precision)
        return WithLocaleSeparator(QString::number(v, 'E', precision - 1));
    const double rounded = sci.toDouble();
    // Decimals that the precision still covers, at most 4; zeros fill the rest. At precision 6,
    // 123.456789 gets 3 decimals, 123.457, and is padded to 123.4570.
    const int decimals = exponent >= 0 ? std::min(4, precision - (exponent + 1)) : 4;
    QString text = QString::number(rounded, 'f', decimals);
    // With no decimals 'f' writes no point, so 123456 needs one before the zeros: 123456.0000.
    if (decimals == 0) text += QLatin1Char('.');
    text += QString(4 - decimals, QLatin1Char('0'));
    // A small negative such as -0.00001 would read -0.0000; without a nonzero digit the sign goes.
    if (text.startsWith(QLatin1Char('-')) &&
        !text.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        text.remove(0, 1);
    return WithLocaleSeparator(text);
}

// Copies the bit pattern rather than converting the number: low 0x0000 and high 0x3F80 form
// 0x3F800000, which is 1.0.
float FloatFromWords(uint16_t low, uint16_t high) {
    const uint32_t bits = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double DoubleFromWords(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3) {
    // Each word is widened before its shift; a uint16_t would be promoted to int, too narrow for
    // shifts by 32 and 48.
    const uint64_t bits = static_cast<uint64_t>(w0) | (static_cast<uint64_t>(w1) << 16) |
                          (static_cast<uint64_t>(w2) << 32) | (static_cast<uint64_t>(w3) << 48);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

QString ValueCellText(const uint16_t* values, int index, int pointCount, TDisplayFormat format,
                      TAsciiMode ascii) {
    if (index < 0 || index >= pointCount) return QString();
    const uint16_t v = values[index];
    switch (format) {
    case TDisplayFormat::Decimal:
        return QString::number(v) + AsciiSuffix(v, ascii);
    case TDisplayFormat::Hexadecimal:
        // Four digits, so 255 gives 00FF. toUpper applies to the number alone and leaves the case
        // of the suffix characters as it is.
        return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper() +
               AsciiSuffix(v, ascii);
    case TDisplayFormat::Integer:
        // The same bits read as signed: 65535 shows as -1.
        return QString::number(static_cast<int16_t>(v)) + AsciiSuffix(v, ascii);
    case TDisplayFormat::Binary:
        return WordToBinaryText(v);
    case TDisplayFormat::Float:
    case TDisplayFormat::SwFloat: {
        if (index % 2 != 0 || index + 1 >= pointCount) return QString();
        const uint16_t a = values[index], b = values[index + 1];
        const float f =
            format == TDisplayFormat::Float ? FloatFromWords(a, b) : FloatFromWords(b, a);
        return FixedPointText(f, 6);
    }
    case TDisplayFormat::Double:
    case TDisplayFormat::SwDouble: {
        // Values start at every fourth index. Index 108 with 110 points stays empty, as word 111
        // would be needed.
        if (index % 4 != 0 || index + 3 >= pointCount) return QString();
        const uint16_t* w = values + index;
        const double d = format == TDisplayFormat::Double ? DoubleFromWords(w[0], w[1], w[2], w[3])
                                                          : DoubleFromWords(w[3], w[2], w[1], w[0]);
        return FixedPointText(d, 8);
    }
    }
    return QString();
}
