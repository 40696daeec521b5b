/*
 * Drives the main frame together with its dialogs and checks what a user sees of them: the traffic
 * texts in the status bar, the connection settings and the scan rate. A fixture builds a fresh
 * frame for each test and points the settings at a temporary folder, so a test can read back the
 * ini file that a dialog wrote. Dialog tests go through WhileModal, which triggers a menu action
 * and operates the dialog from inside the event loop in which that action blocks.
 */
#include "main.h"

#include "FileBytes.h"
#include "Settings.h"
#include "Setup.h"
#include "Transport.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The frame as start-up makes it: the frame first, then its dialogs.
class FrameWithDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Fixes the default locale before the frame is built, so number formatting that relies on
        // it cannot vary with the machine's regional settings.
        QLocale::setDefault(QLocale::c());
        SetSettingsFolder(dir.path());
        TakeRecordedBoxes();
        form = new TMainForm();
        CreateFormSettings();
        CreateSetupForm();
        form->show();
    }
    void TearDown() override {
        delete form;
        EXPECT_EQ(FormSettings, nullptr); // the dialogs go with their frame
        EXPECT_EQ(SetupForm, nullptr);
        SetSettingsFolder(QString());
        QLocale::setDefault(QLocale::system());
    }

    // Runs `answer` inside the modal loop that `open` starts; a dialog that
    // does not close is rejected after a while so the test cannot hang.
    void WhileModal(QDialog* dialog, const std::function<void()>& open,
                    const std::function<void()>& answer) {
        bool answered = false;
        // The call to open() does not return until the dialog closes, so the answer has to be
        // queued first; a zero delay timer fires once the modal loop runs. Capturing locals by
        // reference works because this function is still on the stack at that point.
        QTimer::singleShot(0, dialog, [&] {
            EXPECT_TRUE(dialog->isModal());
            answer();
            answered = true;
        });
        QTimer::singleShot(5000, dialog, [dialog] { dialog->reject(); });
        open();
        EXPECT_TRUE(answered);
    }

    // Must stay declared before ini, whose initializer asks it for the path.
    QTemporaryDir dir;
    QString ini = dir.filePath("Vendamur.ini");
    TMainForm* form = nullptr;
};

} // namespace

TEST_F(FrameWithDialogs, TheTimerFillsTheStatisticsPanelsFromTheCounters) {
    for (int panel = 1; panel <= 4; ++panel)
        EXPECT_EQ(form->StatusPanelText(panel), "");
    ASSERT_TRUE(WaitUntil([&] { return !form->StatusPanelText(4).isEmpty(); }, 2000));
    EXPECT_TRUE(form->StatusPanelText(1).startsWith("Tx : "));
    EXPECT_EQ(form->StatusPanelText(5), "");

    // With the timer stopped, the ticks called by hand below are the only ones, and a rate
    // reflects what changed between two of them. 100 new frames in a 0.2 second tick give 100 /
    // 0.2 = 500.00 per second.
    form->Timer1->stop();
    const uint32_t txFrames = TxFrames, rxFrames = RxFrames;
    form->Timer1Timer(); // a tick with nothing new: the rates read zero
    TxBytes = 2048;
    RxBytes = 2097152;
    TxFrames = txFrames + 100;
    RxFrames = rxFrames + 100;
    form->Timer1Timer();
    EXPECT_TRUE(form->StatusPanelText(1).startsWith("Tx : 2.00 KB    "));
    EXPECT_TRUE(form->StatusPanelText(2).startsWith("Rx : 2.00 MB   "));
    EXPECT_EQ(form->StatusPanelText(3),
              QStringLiteral("Requests : %1   500.00/s").arg(txFrames + 100));
    EXPECT_EQ(form->StatusPanelText(4),
              QStringLiteral("Responses : %1   500.00/s").arg(rxFrames + 100));
    // The counters have not moved since the previous tick, so the totals stay while the rates fall
    // back to zero.
    form->Timer1Timer();
    EXPECT_EQ(form->StatusPanelText(1), "Tx : 2.00 KB    0.000 KB/s");
    EXPECT_EQ(form->StatusPanelText(2), "Rx : 2.00 MB   0.000 KB/s");
}

TEST_F(FrameWithDialogs, ConnectionSettingsOpenModallyFromTheMenuAndTheirOkWrites) {
    ASSERT_NE(FormSettings, nullptr);
    EXPECT_EQ(FormSettings->parentWidget(), form);
    WhileModal(
        FormSettings, [&] { form->Settings1->trigger(); },
        [&] {
            FormSettings->RadioButton2->click();
            FormSettings->Edit4->setText("1502");
            QTest::mouseClick(FormSettings->BitBtn1, Qt::LeftButton);
        });
    EXPECT_FALSE(FormSettings->isVisible());
    EXPECT_TRUE(ReadAll(ini).contains("[Protocol]\r\nProtocol=ModbusTCP\r\n"));
    EXPECT_TRUE(ReadAll(ini).contains("TCPPort=1502\r\n"));
}

TEST_F(FrameWithDialogs, TheScanRateTakesEffectAtOnce) {
    ASSERT_NE(SetupForm, nullptr);
    form->ScanRateMs = 1000;
    WhileModal(
        SetupForm, [&] { form->Datadefinition1->trigger(); },
        [&] {
            EXPECT_EQ(SetupForm->EScanRate->text(), "1000");
            SetupForm->EScanRate->setText("40");
            QTest::mouseClick(SetupForm->Button1, Qt::LeftButton);
        });
    EXPECT_EQ(form->ScanRateMs.load(), 40);
    // Compares the whole file, so the dialog may write nothing besides this one key.
    EXPECT_EQ(ReadAll(ini), QByteArray("[General]\r\nScanRate=40\r\n"));

    // Cancel changes neither the rate nor the file.
    WhileModal(
        SetupForm, [&] { form->Datadefinition1->trigger(); },
        [&] {
            EXPECT_EQ(SetupForm->EScanRate->text(), "40");
            SetupForm->EScanRate->setText("7");
            QTest::mouseClick(SetupForm->Button2, Qt::LeftButton);
        });
    EXPECT_EQ(form->ScanRateMs.load(), 40);
    EXPECT_EQ(ReadAll(ini), QByteArray("[General]\r\nScanRate=40\r\n"));
}

TEST_F(FrameWithDialogs, DigitsTypedIntoTheScanRateDialogReplaceTheRateItOffers) {
    // The user opens the dialog and types at once, without clicking into the
    // box first; a second opening offers the rate the first one stored.
    for (const char* typed : {"250", "40"}) {
        // With 250 stored by the first pass, typing 40 must leave 40; digits merely added to the
        // offered text would give 40250 or 25040.
        WhileModal(
            SetupForm, [&] { form->Datadefinition1->trigger(); },
            [&] {
                // A failed ASSERT leaves only this lambda; the dialog then stays open until the
                // timeout in WhileModal rejects it.
                ASSERT_TRUE(QTest::qWaitForWindowActive(SetupForm));
                QWidget* focused = QApplication::focusWidget();
                ASSERT_EQ(focused, SetupForm->EScanRate);
                QTest::keyClicks(focused, typed);
                QTest::keyClick(focused, Qt::Key_Return);
            });
        EXPECT_FALSE(SetupForm->isVisible());
        EXPECT_EQ(form->ScanRateMs.load(), QByteArray(typed).toInt());
        EXPECT_EQ(ReadAll(ini), QByteArray("[General]\r\nScanRate=") + typed + "\r\n");
    }
}
