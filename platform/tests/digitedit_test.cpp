/*
 * Sends key events and clipboard text to a TDigitEdit and compares its text afterwards. Typed
 * characters are filtered down to digits, pasted text is not, and the length limit binds both,
 * while setText may go past it.
 */
#include "digitedit.h"

#include "testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

TEST(DigitEdit, TypingTakesDigitsOnlyUpToTheLimit) {
    TDigitEdit box;
    box.SetLimit(5);
    // The digits 1 to 5 are taken and the letters, dash, space and dot dropped; 6, 7 and 8 then
    // meet a box that is full at 5.
    QTest::keyClicks(&box, "1a2-3 .4e5678");
    EXPECT_EQ(box.text(), "12345");
    // A selection typed over makes room.
    box.selectAll();
    QTest::keyClicks(&box, "99");
    EXPECT_EQ(box.text(), "99");
    QTest::keyClick(&box, Qt::Key_Backspace);
    EXPECT_EQ(box.text(), "9");
}

TEST(DigitEdit, PastedTextGoesInAsItStandsWithinTheLimit) {
    TDigitEdit box;
    box.SetLimit(4);
    QGuiApplication::clipboard()->setText("1.5e2x");
    box.paste();
    EXPECT_EQ(box.text(), "1.5e");
    box.clear();
    QGuiApplication::clipboard()->setText("-7");
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.text(), "-7");
}

TEST(DigitEdit, TheProgramMaySetALongerText) {
    TDigitEdit box;
    box.SetLimit(4);
    box.setText("10000");
    EXPECT_EQ(box.text(), "10000");
    // Typing at the end of it is refused, deleting works.
    box.end(false);
    QTest::keyClicks(&box, "1");
    EXPECT_EQ(box.text(), "10000");
    QTest::keyClick(&box, Qt::Key_Backspace);
    EXPECT_EQ(box.text(), "1000");
}
