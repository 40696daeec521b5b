/*
 * Checks number and text conversions, date formatting, the tick counter and message boxes. The
 * conversions run through tables of accepted and refused texts, where a refusal is a false result
 * or an EConvertError. The box tests share a record of the boxes shown: they empty it with
 * TakeRecordedBoxes, act, and take it again to see what was added.
 */
#include "sysutils.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <limits>

// Leading blanks pass, but trailing ones, tabs and a blank after the sign do not. Decimal numbers
// must fit a signed 64-bit integer, while hexadecimal may use all 64 bits: sixteen significant
// digits pass, seventeen fail.
TEST(IsIntegerText, AcceptsExactlyTheRuntimeForms) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"12", true},
        {" 12", true},
        {"   7", true},
        {"+5", true},
        {"-5", true},
        {"$1f", true},
        {"0x1F", true},
        {"0X1f", true},
        {"x10", true},
        {"X10", true},
        {"-$10", true},
        {"$0000000000000000001", true}, // leading zeros are not significant
        {"$FFFFFFFFFFFFFFFF", true},
        {"$1FFFFFFFFFFFFFFFF", false},
        {"-9223372036854775808", true},
        {"9223372036854775807", true},
        {"9223372036854775808", false},
        {"-9223372036854775809", false},
        {"", false},
        {" ", false},
        {"12 ", false},
        {"- 5", false},
        {"1.5", false},
        {"$", false},
        {"0x", false},
        {"x", false},
        {"+", false},
        {"\t5", false},
        {"5a", false},
        {"$G", false},
        {"--5", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsIntegerText(QString::fromLatin1(c.text)), c.ok) << '"' << c.text << '"';
}

// Hexadecimal is read as a 32-bit pattern, so $FFFFFFFF is -1, whereas decimal 2147483648 is one
// past the maximum and $100000000 needs a 33rd bit.
TEST(StrToInt, ConvertsThirtyTwoBitFormsAndRaisesOtherwise) {
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case good[] = {
        {"0", 0},
        {" 7", 7},
        {"$10", 16},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483647", 2147483647},
        {"$FFFFFFFF", -1},
        {"0x7fffffff", 2147483647},
        {"-$1", -1},
        {"$000000001", 1},
    };
    for (const Case& c : good)
        EXPECT_EQ(StrToInt(QString::fromLatin1(c.text)), c.value) << c.text;
    const char* bad[] = {"4294967296", "2147483648", "$100000000", "", "abc", "1 ", "1.0"};
    for (const char* b : bad) {
        // Caught by hand because the message is compared as well as the type.
        try {
            StrToInt(QString::fromLatin1(b));
            ADD_FAILURE() << "no error for " << b;
        } catch (const EConvertError& e) {
            EXPECT_EQ(
                e.Message(),
                QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(b)));
        }
    }
    EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(StrToIntDef("zz", 42), 42);
}

TEST(StrToFloat, AcceptsPlainNumbersOnly) {
    EXPECT_DOUBLE_EQ(StrToFloat("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloat(" -2e3 "), -2000.0);
    EXPECT_DOUBLE_EQ(StrToFloat(".5"), 0.5);
    // 1e999 is well formed but overflows a double, so it is refused like the words for infinity.
    for (const char* bad : {"", "nan", "inf", "-inf", "1e999", "1,5", "0x10", "1e", "."}) {
        EXPECT_THROW(StrToFloat(QString::fromLatin1(bad)), EConvertError) << bad;
    }
}

TEST(IntToHex, PadsAndShowsPatterns) {
    EXPECT_EQ(IntToHex(255, 2), "FF");
    EXPECT_EQ(IntToHex(10, 4), "000A");
    // The digit count is a minimum: five digits stay five, and a negative number shows its 32-bit
    // two's complement, eight digits for -10.
    EXPECT_EQ(IntToHex(0x12345, 4), "12345");
    EXPECT_EQ(IntToHex(-10, 4), "FFFFFFF6");
    EXPECT_EQ(ByteToHex(0x0A), "0A");
}

TEST(FormatDateTime, UsesRuntimeLetters) {
    const QDateTime t(QDate(2024, 3, 7), QTime(9, 5, 4, 32));
    EXPECT_EQ(FormatDateTime("hh:nn:ss:zzz", t), "09:05:04:032");
    // With no hour before it, mm is the month: 03, not 05.
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss:zzz", t), "07.03.2024 09:05:04:032");
    EXPECT_EQ(FormatDateTime("hh:mm", t), "09:05"); // minutes after an hour
    EXPECT_EQ(FormatDateTime("yy'-at-'d", t), "24-at-7");
    EXPECT_FALSE(DateToStr(t).isEmpty());
    EXPECT_TRUE(TimeToStr(t).contains("05"));
}

TEST(GetTickCount, Advances) {
    const uint32_t a = GetTickCount();
    Sleep(20);
    const uint32_t b = GetTickCount();
    // The unsigned difference stays right even if the counter wraps between the two readings; 19
    // allows for rounding to whole milliseconds.
    EXPECT_GE(static_cast<uint32_t>(b - a), 19u);
    EXPECT_LT(static_cast<uint32_t>(b - a), 2000u);
}

namespace {
class Thrower : public QWidget {
protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw EConvertError("'x' is not a valid integer value");
        return QWidget::event(e);
    }
};
} // namespace

TEST(TApplication, ShowsAnExceptionLeavingAHandlerInTheErrorBox) {
    TakeRecordedBoxes();
    Thrower w;
    QEvent ev(QEvent::User);
    QCoreApplication::sendEvent(&w, &ev);
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The box adds the full stop that the exception's message lacks; a text that already has one
    // is left alone, as the last check shows.
    EXPECT_EQ(boxes[0].text, "'x' is not a valid integer value.");
    EXPECT_EQ(boxes[0].caption, Application()->Title);
    EXPECT_EQ(boxes[0].flags & 0xF0, static_cast<unsigned>(MB_ICONSTOP));
    EXPECT_EQ(ExceptionBoxText("Done."), "Done.");
}

TEST(MessageBox, HookAnswersAndRecords) {
    TakeRecordedBoxes();
    AnswerBoxesWith([](const MessageBoxRequest&) { return static_cast<int>(IDNO); });
    EXPECT_EQ(MessageBox(nullptr, "Really?", "Question", MB_YESNO), IDNO);
    // An empty function takes the hook away, so later boxes are not answered with IDNO.
    AnswerBoxesWith({});
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Really?");
    EXPECT_EQ(boxes[0].caption, "Question");
}
