/*
 * Checks that the licence dialog shows its text read-only, unchanged by typing or Delete, closes
 * on request, and fits its width without sideways scrolling.
 */
#include "LicenseForm.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

namespace {

class LicenceWindow : public ::testing::Test {
protected:
    // The parent is on screen before a test creates its dialog, so the dialog opens over a visible
    // window.
    void SetUp() override { mainWindow.show(); }
    QWidget mainWindow;
};

} // namespace

TEST_F(LicenceWindow, TextCannotBeEdited) {
    TLicense license(&mainWindow);
    license.show();
    const QString text = license.Memo1->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Brenko! Modbus Master Simulator")));
    EXPECT_TRUE(license.Memo1->isReadOnly());
    QTest::keyClicks(license.Memo1, QStringLiteral("xyz"));
    QTest::keyClick(license.Memo1, Qt::Key_Delete);
    EXPECT_EQ(license.Memo1->toPlainText(), text);
    EXPECT_TRUE(license.windowFlags() & Qt::WindowCloseButtonHint);
    license.close();
    EXPECT_FALSE(license.isVisible());
}

TEST_F(LicenceWindow, ReadsWithoutScrollingSideways) {
    TLicense license(&mainWindow);
    license.show();
    license.grab(); // lays the visible lines out as painting would
    QApplication::processEvents();
    // A range of 0 proves that no line is wider than the view; a hidden bar alone would not.
    EXPECT_EQ(license.Memo1->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(license.Memo1->horizontalScrollBar()->isVisible());
}
