/*
 * Checks how 16-bit words become the text of a grid cell. ValueCellText takes a word array, a cell
 * index, a point count, a display format and a character mode; one-word formats read the word at
 * the index, while the floating formats join two or four words starting there. The functions for
 * fixed-point text, binary text and joining words are also called directly. Expected strings with
 * a decimal mark are written with a full stop and pass through Dot, so the tests hold under the
 * default locale in force.
 */
#include "ValueFormat.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Works on its own copy of the text and replaces each full stop. Where the default locale uses a
// comma, "1.0000" becomes "1,0000", so the expected text follows the same locale as the program.
QString Dot(QString s) {
    return s.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

} // namespace

TEST(ValueFormat, OneRegisterFormatsAndCharacters) {
    struct Case {
        TDisplayFormat f;
        TAsciiMode a;
        uint16_t v;
        const char* text;
    };
    using F = TDisplayFormat;
    using A = TAsciiMode;
    // The low byte comes first unless swapped: 0x4142 has low byte 0x42 'B' and high byte 0x41
    // 'A', hence 'BA', and 'AB' when swapped. A zero byte ends the characters, so 0x4100 gives
    // empty quotes although its high byte is 'A'. As a signed number 0xFF41 is 65345 - 65536 =
    // -191.
    const Case cases[] = {
        {F::Decimal, A::Off, 0x4142, "16706"},
        {F::Decimal, A::TwoChars, 0x4142, "16706  'BA'"},
        {F::Decimal, A::TwoCharsSwapped, 0x4142, "16706  'AB'"},
        {F::Decimal, A::OneChar, 0x4142, "16706  'B'"},
        {F::Hexadecimal, A::TwoChars, 0x4142, "4142  'BA'"},
        {F::Hexadecimal, A::TwoCharsSwapped, 0x4142, "4142  'AB'"},
        {F::Hexadecimal, A::Off, 0x00ab, "00AB"},
        {F::Decimal, A::TwoChars, 0x4100, "16640  ''"}, // zero first byte: no character
        {F::Decimal, A::TwoCharsSwapped, 0x4100, "16640  'A'"},
        {F::Decimal, A::TwoChars, 0x0041, "65  'A'"},
        {F::Decimal, A::OneChar, 0x4100, "16640  ''"},
        {F::Integer, A::Off, 0xFFFF, "-1"},
        {F::Integer, A::Off, 0x8000, "-32768"},
        {F::Integer, A::Off, 0x7FFF, "32767"},
        {F::Integer, A::OneChar, 0xFF41, "-191  'A'"},
        {F::Decimal, A::Off, 65535, "65535"},
        {F::Binary, A::Off, 5, "0000000000000101"},
        {F::Binary, A::TwoChars, 0x8001, "1000000000000001"}, // no suffix in binary
    };
    for (const Case& c : cases) {
        const uint16_t values[1] = {c.v};
        EXPECT_EQ(QString::fromLatin1(c.text), ValueCellText(values, 0, 1, c.f, c.a)) << c.text;
    }
}

TEST(ValueFormat, FloatsOnlyInTheirFirstWordsCell) {
    // index:            0       1       2       3       4       5       6       7
    std::vector<uint16_t> v = {0x0000, 0x3F80, 0x3F80, 0x0000, 0x0000, 0x0000,
                               0x0000, 0x3FF0, 0x0000, 0x0000, 0x0000, 0x4000};
    using F = TDisplayFormat;
    const TAsciiMode off = TAsciiMode::Off;
    EXPECT_EQ(Dot("1.0000"), ValueCellText(v.data(), 0, 12, F::Float, off));
    // Index 1 holds the second word of the pair that starts at index 0, so its cell stays blank
    // and does not decode an overlapping pair.
    EXPECT_EQ(QString(), ValueCellText(v.data(), 1, 12, F::Float, off));
    EXPECT_EQ(Dot("1.0000"), ValueCellText(v.data(), 2, 12, F::SwFloat, off));
    EXPECT_EQ(QString(), ValueCellText(v.data(), 3, 12, F::SwFloat, off));
    // 1.0 as a double: 0x3FF0 in the most significant word.
    EXPECT_EQ(Dot("1.0000"), ValueCellText(v.data(), 4, 12, F::Double, off));
    // Indices 0 and 4 are left out because doubles start there; the others are inner words of
    // those two groups of four.
    for (int i : {1, 2, 3, 5, 6, 7})
        EXPECT_EQ(QString(), ValueCellText(v.data(), i, 12, F::Double, off)) << i;
    // 2.0 swapped: index 8 is the most significant word... and index 11 the least.
    std::vector<uint16_t> sw = {0x4000, 0, 0, 0};
    EXPECT_EQ(Dot("2.0000"), ValueCellText(sw.data(), 0, 4, F::SwDouble, off));
    // 123.456 in both word orders, as the write dialogs queue it.
    std::vector<uint16_t> f = {0xE979, 0x42F6, 0x42F6, 0xE979};
    // As a float 123.456 is 0x42F6E979. The plain format expects the low word 0xE979 first, the
    // swapped one the high word 0x42F6.
    EXPECT_EQ(Dot("123.4560"), ValueCellText(f.data(), 0, 4, F::Float, off));
    EXPECT_EQ(Dot("123.4560"), ValueCellText(f.data(), 2, 4, F::SwFloat, off));
    std::vector<uint16_t> d = {0xBE77, 0x1A9F, 0xDD2F, 0x405E, 0x405E, 0xDD2F, 0x1A9F, 0xBE77};
    EXPECT_EQ(Dot("123.4560"), ValueCellText(d.data(), 0, 8, F::Double, off));
    EXPECT_EQ(Dot("123.4560"), ValueCellText(d.data(), 4, 8, F::SwDouble, off));
}

TEST(ValueFormat, NothingPastThePointCount) {
    // Twenty words are allocated so that reads beyond the count passed below still stay inside the
    // vector: the blank text must come from the count, not from the storage.
    std::vector<uint16_t> v(20, 0x3F80);
    using F = TDisplayFormat;
    for (F f : {F::Decimal, F::Hexadecimal, F::Integer, F::Binary, F::Float, F::Double})
        EXPECT_EQ(QString(), ValueCellText(v.data(), 10, 10, f, TAsciiMode::TwoChars));
    // A value whose other words lie past the count was never read whole.
    EXPECT_EQ(QString(), ValueCellText(v.data(), 8, 9, F::Float, TAsciiMode::Off));
    EXPECT_FALSE(ValueCellText(v.data(), 8, 10, F::Float, TAsciiMode::Off).isEmpty());
    // A double at index 8 needs words 8 to 11, so a count of 11 is one short and 12 is just
    // enough.
    EXPECT_EQ(QString(), ValueCellText(v.data(), 8, 11, F::Double, TAsciiMode::Off));
    EXPECT_FALSE(ValueCellText(v.data(), 8, 12, F::Double, TAsciiMode::Off).isEmpty());
    EXPECT_EQ(QString(), ValueCellText(v.data(), -1, 10, F::Decimal, TAsciiMode::Off));
}

TEST(ValueFormat, FixedPointText) {
    struct Case {
        double v;
        int precision;
        const char* text;
    };
    // The precision counts significant digits, and fixed notation then pads to four decimals:
    // 12345.678 at 6 digits is 12345.7, shown as "12345.7000". Values whose rounded exponent
    // reaches the precision switch to scientific form, which is why 999999.6 becomes
    // "1.00000E+06". A result that rounds to zero loses its minus sign.
    const Case cases[] = {
        {1.0, 6, "1.0000"},
        {-1.5, 6, "-1.5000"},
        {0.0, 6, "0.0000"},
        {-0.0, 6, "0.0000"},
        {-0.00001, 6, "0.0000"},
        {3.14159265, 6, "3.1416"},
        {12345.678, 6, "12345.7000"},
        {123456.4, 6, "123456.0000"},
        {99999.96, 6, "100000.0000"},
        {0.00012345, 6, "0.0001"},
        {1234567.0, 6, "1.23457E+06"},
        {999999.6, 6, "1.00000E+06"},
        {-1e20, 6, "-1.00000E+20"},
        {12345678.0, 8, "12345678.0000"},
        {123456789.0, 8, "1.2345679E+08"},
        {1234.56789, 8, "1234.5679"},
        {2.5e-300, 8, "0.0000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dot(c.text), FixedPointText(c.v, c.precision)) << c.text;
    EXPECT_EQ(QStringLiteral("NAN"), FixedPointText(std::nan(""), 6));
    EXPECT_EQ(QStringLiteral("INF"), FixedPointText(HUGE_VAL, 6));
    EXPECT_EQ(QStringLiteral("-INF"), FixedPointText(-HUGE_VAL, 8));
}

TEST(ValueFormat, BinaryAndWordOrder) {
    EXPECT_EQ(QStringLiteral("1111111111111111"), WordToBinaryText(0xFFFF));
    EXPECT_EQ(QStringLiteral("1000000000000000"), WordToBinaryText(0x8000));
    // The joining functions take the least significant word first: 0x0000 and 0x3F80 make
    // 0x3F800000, which is 1.0.
    EXPECT_FLOAT_EQ(1.0f, FloatFromWords(0x0000, 0x3F80));
    EXPECT_DOUBLE_EQ(1.0, DoubleFromWords(0, 0, 0, 0x3FF0));
}
