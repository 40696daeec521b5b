/*
 * Checks FloatToStrF with ffFixed, where precision caps the significant digits and digits sets the
 * decimals. A number with more integer digits than the precision changes to exponent form. Each
 * test sets up a LocaleGuard first, since the decimal separator follows the locale.
 */
#include "floattext.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QLocale>

TEST(FloatToStrF, FixedFormRoundsAndPads) {
    LocaleGuard c(QLocale::c());
    struct Case {
        double value;
        int precision;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {0.0, 7, 3, "0.000"},
        {0.48828125, 7, 3, "0.488"},
        {2.0, 7, 2, "2.00"},
        {500.0, 7, 2, "500.00"},
        {0.125, 7, 2, "0.13"}, // ties go away from zero, not to even
        {-0.125, 7, 2, "-0.13"},
        {0.0625, 7, 3, "0.063"},
        {1.005, 7, 2, "1.00"}, // 1.00499999... in binary: not a tie
        {9.999, 7, 2, "10.00"},
        {0.4, 7, 0, "0"},
        {0.5, 7, 0, "1"},
        {-0.0001, 7, 3, "0.000"},      // a negative value rounding to zero has no sign
        {123.456789, 4, 3, "123.500"}, // precision wins over decimals
        {1234567.0, 7, 2, "1234567.00"},
        {4095.999, 7, 2, "4096.00"},
    };
    for (const Case& t : cases)
        EXPECT_EQ(FloatToStrF(t.value, ffFixed, t.precision, t.digits), QString::fromLatin1(t.text))
            << t.value << " " << t.precision << " " << t.digits;
}

TEST(FloatToStrF, TooManyIntegerDigitsGiveExponentForm) {
    LocaleGuard c(QLocale::c());
    // 20971520 has eight integer digits against a precision of 7, so it becomes 2.097152 times ten
    // to the 7th. In the next case 1.2345678 has one digit too many and rounds to 1.234568.
    EXPECT_EQ(FloatToStrF(20971520.0, ffFixed, 7, 3), "2.097152E7");
    EXPECT_EQ(FloatToStrF(12345678.0, ffFixed, 7, 2), "1.234568E7");
    EXPECT_EQ(FloatToStrF(9999999.6, ffFixed, 7, 2), "1E7"); // the carry adds a digit
    EXPECT_EQ(FloatToStrF(-1e20, ffFixed, 7, 2), "-1E20");
    // The product overflows the range of double and becomes infinity, which has a text of its own.
    EXPECT_EQ(FloatToStrF(1e300 * 1e300, ffFixed, 7, 2), "INF");
}

TEST(FloatToStrF, UsesTheLocaleSeparator) {
    LocaleGuard de(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(DecimalSeparator(), ",");
    EXPECT_EQ(FloatToStrF(0.48828125, ffFixed, 7, 3), "0,488");
    EXPECT_EQ(FloatToStrF(12345678.0, ffFixed, 7, 2), "1,234568E7");
}
