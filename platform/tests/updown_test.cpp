/*
 * Checks arrows tied to an edit box, using simulated clicks and keys. Setting the position writes
 * the text, and a number typed into the box becomes the position if it lies in the range, so a
 * step starts from what is shown.
 */
#include "updown.h"

#include "testsupport.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

struct Bound {
    // Declared before the arrows and so destroyed after them: the box outlives what refers to it.
    QLineEdit box;
    TUpDown arrows;
    Bound(int min, int max, int step, int position) {
        arrows.SetRange(min, max);
        arrows.SetIncrement(step);
        arrows.SetAssociate(&box);
        arrows.SetPosition(position);
    }
};

TEST(UpDown, ArrowsStepWhatTheBoxShowsWithinTheRange) {
    Bound b(100, 10000, 100, 1000);
    EXPECT_EQ(b.box.text(), "1000");
    QSignalSpy clicks(&b.arrows, &TUpDown::Click);
    QTest::mouseClick(b.arrows.UpButton(), Qt::LeftButton);
    EXPECT_EQ(b.box.text(), "1100");
    EXPECT_EQ(b.arrows.Position(), 1100);

    // A number typed into the box is where the next step starts.
    b.box.setText("550");
    EXPECT_EQ(b.arrows.Position(), 550);
    QTest::mouseClick(b.arrows.DownButton(), Qt::LeftButton);
    EXPECT_EQ(b.box.text(), "450");

    // Text that is no number in the range leaves the last position.
    b.box.setText("abc");
    EXPECT_EQ(b.arrows.Position(), 450);
    b.box.setText("99");
    EXPECT_EQ(b.arrows.Position(), 450);

    b.arrows.SetPosition(150);
    QTest::mouseClick(b.arrows.DownButton(), Qt::LeftButton);
    // The first click would give 50 and stops at the minimum of 100; this one changes nothing.
    QTest::mouseClick(b.arrows.DownButton(), Qt::LeftButton);
    EXPECT_EQ(b.box.text(), "100");
    b.arrows.SetPosition(20000);
    EXPECT_EQ(b.box.text(), "10000");
    QTest::mouseClick(b.arrows.UpButton(), Qt::LeftButton);
    EXPECT_EQ(b.box.text(), "10000");
    // One up, one down, two at the lower end and one at the upper: clicks that cannot move the
    // position are reported too.
    ASSERT_EQ(clicks.count(), 5);
    EXPECT_TRUE(clicks.at(0).at(0).toBool());
    EXPECT_FALSE(clicks.at(1).at(0).toBool());
}

TEST(UpDown, UpAndDownKeysInTheBoxStepUnlessDisabled) {
    Bound b(5, 1000, 10, 100);
    QSignalSpy clicks(&b.arrows, &TUpDown::Click);
    QTest::keyClick(&b.box, Qt::Key_Up);
    EXPECT_EQ(b.box.text(), "110");
    QTest::keyClick(&b.box, Qt::Key_Down);
    QTest::keyClick(&b.box, Qt::Key_Down);
    EXPECT_EQ(b.box.text(), "90");
    EXPECT_EQ(clicks.count(), 3);

    // Disabling must cover both routes, the buttons and the keys in the box, although the box
    // itself stays enabled.
    b.arrows.setEnabled(false);
    EXPECT_FALSE(b.arrows.UpButton()->isEnabled());
    QTest::keyClick(&b.box, Qt::Key_Up);
    QTest::mouseClick(b.arrows.UpButton(), Qt::LeftButton);
    EXPECT_EQ(b.box.text(), "90");
    EXPECT_EQ(clicks.count(), 3);
}

} // namespace
