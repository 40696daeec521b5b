/*
 * Runs tables of inputs through the functions that turn register texts and register values into
 * each other: two 16-bit words become 32 bits, those bits become a number and its text, and box
 * texts are judged, converted between decimal and hexadecimal, or refused. The functions take
 * plain values, so no window is created. Formatted fractions depend on the locale, so the tests
 * that compare them install one through LocaleGuard first.
 */
#include "ValueEditorRules.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

TEST(Combine32, EachByteOrderOfOnePair) {
    // N = 0x4049 gives wire bytes 0 = 0x40, 1 = 0x49; N+1 = 0x0FDB gives 2 = 0x0F, 3 = 0xDB.
    const struct {
        // Order 0 reverses all four wire bytes to DB 0F 49 40, 1 swaps the two words, 2 swaps the
        // bytes inside each word and 3 keeps the wire order. An order outside 0 - 3, here 4 and
        // -1, must give the result of 3.
        int32_t order;
        uint32_t value;
    } cases[] = {
        {0, 0xDB0F4940}, {1, 0x0FDB4049}, {2, 0x4940DB0F},
        {3, 0x40490FDB}, {4, 0x40490FDB}, {-1, 0x40490FDB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Combine32(0x4049, 0x0FDB, c.order), c.value) << c.order;
    EXPECT_EQ(Combine32(0x4049, 0x0FDB, 3), 1078530011u);
    EXPECT_EQ(Combine32(0x4049, 0x0FDB, 1), 266027081u);
    // N lands in the low half under order 1. Its set top bit must not be sign-extended into the
    // high half, which stays 0.
    EXPECT_EQ(Combine32(0xFFFF, 0x0000, 1), 0x0000FFFFu);
}

TEST(SingleFromBits, EveryPatternIsAFiniteNumber) {
    const struct {
        uint32_t bits;
        // The exponent field has no special values here: 0x7F800000 reads as 2^(255-127) = 2^128,
        // not infinity, and 0 reads as 2^-127 because the implied leading one is kept.
        double value;
        // 1e8 still prints with three decimals while 1e9 is already in exponent form. The tiny
        // negative value rounds to 0.000 without a minus sign.
        const char* text;
    } cases[] = {
        {0x00000000, std::ldexp(1.0, -127), "0.000"},
        {0x80000000, -std::ldexp(1.0, -127), "0.000"},
        {0x3F800000, 1.0, "1.000"},
        {0x40490FDB, 3.1415927410125732, "3.142"},
        {0xC0490FDB, -3.1415927410125732, "-3.142"},
        {0x3A83126F, 0.001000000047497451305389404296875, "0.001"},
        {0x47F12065, 123456.7890625, "123456.789"},
        {0x4CBEBC20, 1e8, "100000000.000"},
        {0x4E6E6B28, 1e9, "1E9"},
        {0x7F7FFFFF, 3.4028234663852886e38, "3.40282347E38"},
        {0x7F800000, std::ldexp(1.0, 128), "3.40282367E38"},
        {0x7FC00000, 1.5 * std::ldexp(1.0, 128), "5.1042355E38"},
        {0xFFFFFFFF, -(std::ldexp(1.0, 129) - std::ldexp(1.0, 105)), "-6.80564693E38"},
    };
    LocaleGuard c(QLocale::c());
    for (const auto& t : cases) {
        EXPECT_EQ(SingleFromBits(t.bits), t.value) << std::hex << t.bits;
        EXPECT_EQ(SingleText(t.bits), QString::fromLatin1(t.text)) << std::hex << t.bits;
    }
}

TEST(SingleFromBits, NormalPatternsReadAsTheirFloat) {
    // From the smallest normal single up to, but not including, the infinity pattern. The step is
    // not a power of two, so exponent and mantissa both vary, over about 135 patterns per sign.
    for (uint32_t bits = 0x00800000; bits < 0x7F800000; bits += 0x00F1E2D3) {
        for (uint32_t sign : {0u, 0x80000000u}) {
            float f;
            const uint32_t pattern = bits | sign;
            std::memcpy(&f, &pattern, sizeof f);
            ASSERT_EQ(SingleFromBits(pattern), static_cast<double>(f)) << std::hex << pattern;
        }
    }
}

TEST(SingleFromBits, TextUsesTheLocaleSeparator) {
    LocaleGuard de(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SingleText(0x40490FDB), "3,142");
    EXPECT_EQ(SingleText(0x7F800000), "3,40282367E38");
}

TEST(RegisterBox, NumbersInEitherNotation) {
    using S = RegisterBoxState;
    const struct {
        // Decimal texts may have leading blanks or a $ prefix, but no trailing blank. A number too
        // long for 32 bits is still OutOfRange, not NotANumber. A minus sign is a range error in
        // decimal and a wrong character in hex.
        const char* text;
        bool hex;
        S state;
        int32_t address;
    } cases[] = {
        {"", false, S::Empty, 0},
        {"100", false, S::Valid, 100},
        {" 12", false, S::Valid, 12},
        {"$FFFF", false, S::Valid, 65535},
        {"65535", false, S::Valid, 65535},
        {"65536", false, S::OutOfRange, 0},
        {"70000", false, S::OutOfRange, 0},
        {"-1", false, S::OutOfRange, 0},
        {"99999999999", false, S::OutOfRange, 0},
        {"-", false, S::NotANumber, 0},
        {"12 ", false, S::NotANumber, 0},
        {"1a", false, S::NotANumber, 0},
        {"", true, S::Empty, 0},
        {"012C", true, S::Valid, 300},
        {"ffff", true, S::Valid, 65535},
        {"10000", true, S::OutOfRange, 0},
        {"FFFFFFFF", true, S::OutOfRange, 0},
        {"G", true, S::NotANumber, 0},
        {"-1", true, S::NotANumber, 0},
        {"0x10", true, S::NotANumber, 0},
    };
    for (const auto& c : cases) {
        const RegisterBoxCheck check = CheckRegisterBox(QString::fromLatin1(c.text), c.hex);
        EXPECT_EQ(check.state, c.state) << c.text << " hex " << c.hex;
        EXPECT_EQ(check.address, c.address) << c.text << " hex " << c.hex;
    }
}

TEST(RegisterBox, MessagesAndCaptions) {
    using S = RegisterBoxState;
    const struct {
        S state;
        bool hex;
        const char* text;
        const char* caption;
    } cases[] = {
        {S::NotANumber, true, "Please, use digits and/or characters A - F", "Input Error"},
        {S::NotANumber, false, "Please, use digits", "Register Error"},
        {S::OutOfRange, true, "Illegal value. Valid values are 0 - FFFF", "Range Error"},
        {S::OutOfRange, false, "Illegal value. Valid values are 0 - 65535", "Range error"},
    };
    for (const auto& c : cases) {
        const BoxMessage m = RegisterBoxMessage(c.state, c.hex);
        EXPECT_EQ(m.text, QString::fromLatin1(c.text));
        EXPECT_EQ(m.caption, QString::fromLatin1(c.caption));
    }
    EXPECT_EQ(Representation32Caption(0), "32-bit representation [0 - 1]");
    EXPECT_EQ(Representation32Caption(65534), "32-bit representation [65534 - 65535]");
    // The value takes a register and its successor, so 65534 is the last valid start and 65535 has
    // no partner.
    EXPECT_EQ(Representation32Caption(65535), "32-bit representation [Not valid]");
}

TEST(RegisterBox, ConvertedBetweenNotations) {
    // Hexadecimal results are upper case and padded to four digits, decimal ones are not padded.
    EXPECT_EQ(ConvertRegisterText("300", false), QString("012C"));
    EXPECT_EQ(ConvertRegisterText("$10", false), QString("0010"));
    EXPECT_EQ(ConvertRegisterText("012C", true), QString("300"));
    EXPECT_EQ(ConvertRegisterText("ffff", true), QString("65535"));
    // A text typed in the new notation before the box was converted.
    EXPECT_FALSE(ConvertRegisterText("1A", false));
    EXPECT_FALSE(ConvertRegisterText("", true));
}

TEST(ValueBox, ValuesAndBits) {
    const struct {
        const char* text;
        bool hex;
        // Empty means the text was refused, which keeps it apart from a valid 0.
        std::optional<uint16_t> value;
    } cases[] = {
        {"0", false, 0},      {"65535", false, 65535}, {"32769", false, 32769},
        {"65536", false, {}}, {"-1", false, {}},       {"a", false, {}},
        {"", false, {}},      {"8001", true, 0x8001},  {"ffff", true, 0xFFFF},
        {"g", true, {}},      {"", true, {}},          {"10000", true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueBoxValue(QString::fromLatin1(c.text), c.hex), c.value)
            << c.text << " hex " << c.hex;

    // The last argument is a minimum width for hex: 1 at width 4 gives 0001, while 0x8000 at width
    // 0 is not cut.
    EXPECT_EQ(BitsText(32769, false, 1), "32769");
    EXPECT_EQ(BitsText(0x8001, true, 4), "8001");
    EXPECT_EQ(BitsText(0x8000, true, 0), "8000");
    EXPECT_EQ(BitsText(1, true, 4), "0001"); // as wide as the box was
    EXPECT_EQ(BitsText(0, true, 0), "0");
}

TEST(ValueLabels, CurrentAndUnsignedTexts) {
    EXPECT_EQ(CurrentValueText(0x4049, true), "0x4049");
    EXPECT_EQ(CurrentValueText(5, true), "0x0005");
    EXPECT_EQ(CurrentValueText(16457, false), "16457");
    EXPECT_EQ(Uint32Text(0x40490FDB, true), "0x40490FDB");
    EXPECT_EQ(Uint32Text(0, true), "0x00000000");
    EXPECT_EQ(Uint32Text(0xFFFFFFFF, false), "4294967295");
}

} // namespace
