#include "RegisterWrite.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
    TDisplayFormat format;
    const char* text;
    uint8_t function;
    std::vector<uint16_t> words;
};

} // namespace

TEST(ConvertRegisterWrite, GivesTheRegistersOfEachFormatInItsWordOrder) {
    using F = TDisplayFormat;
    const Case cases[] = {
        {F::Decimal, "1234", 6, {1234}},
        {F::Decimal, "40000", 6, {40000}},
        {F::Decimal, "70000", 6, {4464}}, // cut to 16 bits, not refused
        {F::Integer, "-1", 6, {0xFFFF}},
        {F::Integer, "-32768", 6, {0x8000}},
        {F::Hexadecimal, "$1F", 6, {31}},
        {F::Hexadecimal, "0x1F", 6, {31}},
        {F::Hexadecimal, "12", 6, {12}}, // decimal unless prefixed
        {F::Binary, "5", 6, {5}},
        {F::Binary, "$FFFF", 6, {0xFFFF}},
        {F::Float, "1", 16, {0x0000, 0x3F80}},
        {F::SwFloat, "1", 16, {0x3F80, 0x0000}},
        {F::Float, "123.456", 16, {0xE979, 0x42F6}},
        {F::SwFloat, "123.456", 16, {0x42F6, 0xE979}},
        {F::Float, " -2.5 ", 16, {0x0000, 0xC020}},
        {F::Float, "+2.5", 16, {0x0000, 0x4020}},
        {F::Float, "3.4028235e38", 16, {0xFFFF, 0x7F7F}}, // the largest single
        {F::Float, "1e-50", 16, {0x0000, 0x0000}},        // rounds to zero
        // Just below the midpoint of two singles: rounding through a double
        // would land on the midpoint and then on the even neighbour 0x3F800002.
        {F::Float, "1.00000017881393432617187499", 16, {0x0001, 0x3F80}},
        {F::Double, "123.456", 16, {0xBE77, 0x1A9F, 0xDD2F, 0x405E}},
        {F::SwDouble, "123.456", 16, {0x405E, 0xDD2F, 0x1A9F, 0xBE77}},
        {F::Double, "1e39", 16, {0x4A1D, 0xF49C, 0x8287, 0x4807}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RegisterWords w = ConvertRegisterWrite(c.format, QString::fromLatin1(c.text));
        EXPECT_EQ(w.function, c.function);
        ASSERT_EQ(w.count, c.words.size());
        for (size_t j = 0; j < c.words.size(); ++j)
            EXPECT_EQ(w.values[j], c.words[j]) << j;
    }
}

TEST(ConvertRegisterWrite, RefusesTextsTheFormatDoesNotTakeWithTheConversionError) {
    using F = TDisplayFormat;
    struct Bad {
        TDisplayFormat format;
        const char* text;
        const char* message;
    };
    const Bad cases[] = {
        {F::Hexadecimal, "1F", "'1F' is not a valid integer value"},
        {F::Decimal, "", "'' is not a valid integer value"},
        {F::Integer, "1.5", "'1.5' is not a valid integer value"},
        {F::Binary, "0101b", "'0101b' is not a valid integer value"},
        {F::Decimal, "99999999999", "'99999999999' is not a valid integer value"},
        {F::Float, "3.5e38", "'3.5e38' is not a valid floating point value"},
        {F::SwFloat, "-1e39", "'-1e39' is not a valid floating point value"},
        {F::Float, "nan", "'nan' is not a valid floating point value"},
        {F::Double, "inf", "'inf' is not a valid floating point value"},
        {F::SwDouble, "-inf", "'-inf' is not a valid floating point value"},
        {F::Double, "1e400", "'1e400' is not a valid floating point value"},
        {F::Float, "abc", "'abc' is not a valid floating point value"},
        {F::Double, "1,5", "'1,5' is not a valid floating point value"},
    };
    for (const Bad& b : cases) {
        try {
            ConvertRegisterWrite(b.format, QString::fromLatin1(b.text));
            ADD_FAILURE() << "no error for " << b.text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(b.message));
        }
    }
}

TEST(CoilWrite, SwitchesTheCoilOnWithOneAndOffWithZero) {
    EXPECT_EQ(CoilWrite(true).function, 5);
    EXPECT_EQ(CoilWrite(true).count, 1);
    EXPECT_EQ(CoilWrite(true).values[0], 1);
    EXPECT_EQ(CoilWrite(false).values[0], 0);
}
