/*
 * Checks whether a text counts as numeric, which 32-bit value it converts to, and how a value is
 * limited to a range. One table feeds the first two with the same text and hex flag, so a row
 * shows where they disagree.
 */
#include "NumericText.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The two outcomes are independent: empty hex text is not numeric yet converts to 0, while
// 4294967296 is numeric but raises because it does not fit an int32_t.
struct NumericCase {
    const char* text;
    // When set, a sign, prefix or blank is refused; when clear, "$", "x" or "0x" introduces hex
    // digits.
    bool hex;
    bool numeric;                 // IsNumericOrHex
    std::optional<int32_t> value; // HexOrDecToInt; nullopt: raises
    const char* error = nullptr;  // the conversion error's message
};

// With hex set only the lowest 32 bits count: 100000000 gives 0, and FFFFFC18 gives -1000.
const NumericCase kCases[] = {
    {"", false, false, std::nullopt, "'' is not a valid integer value"},
    {"", true, false, 0},
    {" 12", false, true, 12},
    {"+5", false, true, 5},
    {"-5", false, true, -5},
    {"$1f", false, true, 31},
    {"0x1F", false, true, 31},
    {"x10", false, true, 16},
    {"$10", false, true, 16},
    {" 7", false, true, 7},
    {"$FFFFFFFF", false, true, -1},
    {"12 ", false, false, std::nullopt, "'12 ' is not a valid integer value"},
    {"- 5", false, false, std::nullopt},
    {"1.5", false, false, std::nullopt},
    {"$", false, false, std::nullopt},
    {"0x", false, false, std::nullopt},
    {"9223372036854775808", false, false, std::nullopt},
    {"-9223372036854775808", false, true, std::nullopt},
    {"9223372036854775807", false, true, std::nullopt},
    {"4294967296", false, true, std::nullopt, "'4294967296' is not a valid integer value"},
    {"2147483647", false, true, 2147483647},
    {"-2147483648", false, true, INT32_MIN},
    {"ff", true, true, 255},
    {"ffe6", true, true, 65510},
    {"FFE6", true, true, 65510},
    {"FFFFFFF6", true, true, -10},
    {"FFFFFC18", true, true, -1000},
    {"100000000", true, true, 0},
    {"123456789ABCDEF0123456789ABCDE", true, true, static_cast<int32_t>(0x789ABCDEu)},
    {"-1", true, false, std::nullopt, "No Hex-Number"},
    {"$FF", true, false, std::nullopt, "No Hex-Number"},
    {"0x1F", true, false, std::nullopt, "No Hex-Number"},
    {" 1", true, false, std::nullopt, "No Hex-Number"},
    {"1G", true, false, std::nullopt, "No Hex-Number"},
};

TEST(NumericText, TestsAndConvertsEveryForm) {
    for (const NumericCase& c : kCases) {
        const QString text = QString::fromLatin1(c.text);
        SCOPED_TRACE(std::string(c.text) + (c.hex ? " (hex)" : " (dec)"));
        EXPECT_EQ(IsNumericOrHex(text, c.hex), c.numeric);
        if (c.value) {
            EXPECT_EQ(HexOrDecToInt(text, c.hex), *c.value);
        } else {
            try {
                HexOrDecToInt(text, c.hex);
                ADD_FAILURE() << "no conversion error";
            } catch (const EConvertError& e) {
                // Rows without a message check only that the error is raised.
                if (c.error) {
                    EXPECT_EQ(e.Message(), QString::fromLatin1(c.error));
                }
            }
        }
    }
}

TEST(NumericText, ClampTestsHighFirst) {
    EXPECT_EQ(ClampInt(70000, 0, 65510), 65510);
    EXPECT_EQ(ClampInt(-10, 0, 65510), 0);
    EXPECT_EQ(ClampInt(300, 0, 255), 255);
    EXPECT_EQ(ClampInt(100, 0, 255), 100);
    // Reversed bounds reveal the order: 5 exceeds the high bound 0, giving 0; testing low first
    // would give 10.
    EXPECT_EQ(ClampInt(5, 10, 0), 0);
}

} // namespace
