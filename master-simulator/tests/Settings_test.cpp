#include "FileBytes.h"
#include "Settings.h"
#include "Setup.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Replaces what a control holds the way a user does: select all, type.
void Type(QWidget* w, const QString& text) {
    QLineEdit* edit = qobject_cast<QLineEdit*>(w);
    if (auto* box = qobject_cast<QComboBox*>(w)) edit = box->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void Click(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
}

template <typename T> T* Find(QWidget* form, const char* name) {
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

const QByteArray kFirstOk = "[Protocol]\r\n"
                            "Protocol=ModbusRTU\r\n"
                            "\r\n"
                            "[RTUPortSettings]\r\n"
                            "Port=COM2\r\n"
                            "Bitrate=115200\r\n"
                            "Parity=NONE\r\n"
                            "StopBits=1\r\n"
                            "Timeout=1000\r\n"
                            "DelayBetweenPolls=10\r\n"
                            "\r\n"
                            "[TCPPortSettings]\r\n"
                            "IPAddress=127.0.0.1\r\n"
                            "TCPPort=502\r\n"
                            "\r\n"
                            "[General]\r\n"
                            "Timeout=1000\r\n"
                            "DelayBetweenPolls=10\r\n";

class SettingsDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SetSettingsFolder(dir.path());
        main.setGeometry(100, 200, 706, 544);
        TakeRecordedBoxes();
    }
    void TearDown() override { SetSettingsFolder(QString()); }

    std::unique_ptr<TFormSettings> NewSettings() {
        auto f = std::make_unique<TFormSettings>(&main);
        f->show();
        return f;
    }

    QTemporaryDir dir;
    QString ini = dir.filePath("Vendamur.ini");
    QWidget main;
};

} // namespace

TEST_F(SettingsDialogs, FirstStartShowsTheDialogDefaultsAndWritesNothing) {
    auto f = NewSettings();
    EXPECT_EQ(f->windowTitle(), "Connection settings");
    EXPECT_EQ(Find<QGroupBox>(f.get(), "GroupBox1")->title(), "Modbus RTU ");
    EXPECT_EQ(Find<QComboBox>(f.get(), "ComboBox1")->currentText(), "COM2");
    EXPECT_EQ(Find<QComboBox>(f.get(), "ComboBox1")->count(), 9);
    EXPECT_EQ(Find<QComboBox>(f.get(), "ComboBox2")->currentText(), "115200");
    EXPECT_EQ(Find<QComboBox>(f.get(), "ComboBox2")->count(), 8);
    EXPECT_EQ(Find<QComboBox>(f.get(), "ComboBox3")->currentText(), "NONE");
    EXPECT_EQ(Find<QComboBox>(f.get(), "ComboBox4")->currentText(), "1");
    EXPECT_EQ(Find<QLineEdit>(f.get(), "Edit3")->text(), "127.0.0.1");
    EXPECT_EQ(Find<QLineEdit>(f.get(), "Edit4")->text(), "502");
    EXPECT_EQ(Find<QLineEdit>(f.get(), "Edit1")->text(), "1000");
    EXPECT_EQ(Find<QLineEdit>(f.get(), "Edit2")->text(), "10");
    EXPECT_TRUE(Find<QRadioButton>(f.get(), "RadioButton1")->isChecked());
    // RTU read from the file leaves both groups enabled.
    EXPECT_TRUE(f->GroupBox1->isEnabled());
    EXPECT_TRUE(f->GroupBox2->isEnabled());
    EXPECT_TRUE(f->Edit3->isEnabled());
    EXPECT_FALSE(QFile::exists(ini));
}

TEST_F(SettingsDialogs, OkCancelAndASecondOkGiveExactlyTheseFiles) {
    auto f = NewSettings();
    Click(f->BitBtn1);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_EQ(ReadAll(ini), kFirstOk);

    // Cancel after changes: the file stays, the typed texts stay.
    f->show();
    Type(f->ComboBox1, "COM12");
    Type(f->ComboBox3, "even");
    Click(f->RadioButton2);
    Type(f->Edit3, "10.1.2.3");
    Click(f->BitBtn2);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(ReadAll(ini), kFirstOk);
    f->show();
    EXPECT_EQ(f->ComboBox1->currentText(), "COM12");
    EXPECT_EQ(f->Edit3->text(), "10.1.2.3");
    EXPECT_TRUE(f->RadioButton2->isChecked());

    // A second OK, now with TCP: the serial texts are written as they stand.
    Type(f->Edit2, "0");
    Click(f->BitBtn1);
    EXPECT_EQ(ReadAll(ini), QByteArray("[Protocol]\r\n"
                                       "Protocol=ModbusTCP\r\n"
                                       "\r\n"
                                       "[RTUPortSettings]\r\n"
                                       "Port=COM12\r\n"
                                       "Bitrate=115200\r\n"
                                       "Parity=even\r\n"
                                       "StopBits=1\r\n"
                                       "Timeout=1000\r\n"
                                       "DelayBetweenPolls=0\r\n"
                                       "\r\n"
                                       "[TCPPortSettings]\r\n"
                                       "IPAddress=10.1.2.3\r\n"
                                       "TCPPort=502\r\n"
                                       "\r\n"
                                       "[General]\r\n"
                                       "Timeout=1000\r\n"
                                       "DelayBetweenPolls=0\r\n"));

    // A dialog created afterwards reads it all back, TCP chosen and applied.
    auto again = NewSettings();
    EXPECT_TRUE(again->RadioButton2->isChecked());
    EXPECT_EQ(again->ComboBox1->currentText(), "COM12");
    EXPECT_EQ(again->ComboBox3->currentText(), "even");
    EXPECT_EQ(again->Edit2->text(), "0");
    EXPECT_FALSE(again->ComboBox1->isEnabled());
    EXPECT_TRUE(again->Edit3->isEnabled());
}

TEST_F(SettingsDialogs, TheProtocolChoiceEnablesItsOwnGroup) {
    auto f = NewSettings();
    QWidget* rtu[] = {f->GroupBox1, f->ComboBox1, f->ComboBox2, f->ComboBox3, f->ComboBox4};
    QWidget* tcp[] = {f->GroupBox2, f->Edit3, f->Edit4};
    for (int round = 0; round < 2; ++round) {
        Click(f->RadioButton2);
        for (QWidget* w : rtu)
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        for (QWidget* w : tcp)
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(f->GroupBox4->isEnabled());
        EXPECT_TRUE(f->Edit1->isEnabled());
        Click(f->RadioButton1);
        for (QWidget* w : rtu)
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        for (QWidget* w : tcp)
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(f->Edit2->isEnabled());
    }
}

TEST_F(SettingsDialogs, AHandEditedFileKeepsEveryLineTheDialogsDoNotWrite) {
    ASSERT_TRUE(WriteAll(ini, "; written by hand\n"
                              "[GENERAL]\n"
                              "scanrate=50\n"
                              "Colour=blue\n"
                              "\n"
                              "[protocol]\n"
                              "protocol = ModbusTCP\n"
                              "; keep this comment\n"
                              "[RtuPortSettings]\n"
                              "PORT=COM7\n"
                              "Extra=1\n"));
    auto f = NewSettings();
    EXPECT_TRUE(f->RadioButton2->isChecked());
    EXPECT_EQ(f->ComboBox1->currentText(), "COM7");
    EXPECT_EQ(f->ComboBox2->currentText(), "115200");
    Click(f->BitBtn1);
    const QByteArray afterSettings = "; written by hand\n"
                                     "[GENERAL]\n"
                                     "scanrate=50\n"
                                     "Colour=blue\n"
                                     "Timeout=1000\n"
                                     "DelayBetweenPolls=10\n"
                                     "\n"
                                     "[protocol]\n"
                                     "protocol =ModbusTCP\n"
                                     "; keep this comment\n"
                                     "[RtuPortSettings]\n"
                                     "PORT=COM7\n"
                                     "Extra=1\n"
                                     "Bitrate=115200\n"
                                     "Parity=NONE\n"
                                     "StopBits=1\n"
                                     "Timeout=1000\n"
                                     "DelayBetweenPolls=10\n"
                                     "\n"
                                     "[TCPPortSettings]\n"
                                     "IPAddress=127.0.0.1\n"
                                     "TCPPort=502\n";
    EXPECT_EQ(ReadAll(ini), afterSettings);

    std::atomic<int32_t> scanRate{0};
    TSetupForm setup(&main, &scanRate);
    setup.show();
    EXPECT_EQ(setup.EScanRate->text(), "50");
    Type(setup.EScanRate, "75");
    Click(setup.Button1);
    EXPECT_EQ(scanRate.load(), 75);
    QByteArray expected = afterSettings;
    expected.replace("scanrate=50", "scanrate=75");
    EXPECT_EQ(ReadAll(ini), expected);
}

TEST_F(SettingsDialogs, AWriteThatFailsIsReportedAndTheDialogStaysOpen) {
    const QString folder = dir.filePath("not-there"); // as unwritable as a read-only folder
    SetSettingsFolder(folder);
    auto f = NewSettings();
    Click(f->BitBtn1);
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("The settings could not be saved."));
    EXPECT_TRUE(boxes[0].text.contains(folder + "/Vendamur.ini"));
    EXPECT_TRUE(f->isVisible());
    EXPECT_NE(f->result(), QDialog::Accepted);

    // The scan rate still applies to this run; the user is told it was not kept.
    std::atomic<int32_t> scanRate{0};
    TSetupForm setup(&main, &scanRate);
    setup.show();
    Type(setup.EScanRate, "300");
    Click(setup.Button1);
    EXPECT_EQ(TakeRecordedBoxes().size(), 1u);
    EXPECT_EQ(scanRate.load(), 300);
    EXPECT_FALSE(setup.isVisible());
}

TEST_F(SettingsDialogs, ScanRateDialogShowsStoresAndAppliesTheRate) {
    std::atomic<int32_t> scanRate{7};
    TSetupForm setup(&main, &scanRate);
    EXPECT_EQ(setup.windowTitle(), "SetupForm");
    setup.show();
    EXPECT_EQ(Find<QLineEdit>(&setup, "EScanRate")->text(), "1000");

    // Empty: nothing happens.
    Type(setup.EScanRate, "");
    Click(Find<QPushButton>(&setup, "Button1"));
    EXPECT_TRUE(setup.isVisible());
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_EQ(scanRate.load(), 7);

    Type(setup.EScanRate, "250");
    Click(setup.Button1);
    EXPECT_FALSE(setup.isVisible());
    EXPECT_EQ(scanRate.load(), 250);
    EXPECT_EQ(ReadAll(ini), QByteArray("[General]\r\nScanRate=250\r\n"));

    // Each showing reads the file again; Cancel keeps file and rate.
    ASSERT_TRUE(WriteAll(ini, "[General]\r\nScanRate=40\r\n"));
    setup.show();
    EXPECT_EQ(setup.EScanRate->text(), "40");
    Type(setup.EScanRate, "99");
    Click(Find<QPushButton>(&setup, "Button2"));
    EXPECT_FALSE(setup.isVisible());
    EXPECT_EQ(scanRate.load(), 250);
    EXPECT_EQ(ReadAll(ini), QByteArray("[General]\r\nScanRate=40\r\n"));

    // Not a whole number: stored as typed, the conversion error is shown,
    // the rate stays and so does the dialog.
    setup.show();
    Type(setup.EScanRate, "fast");
    Click(setup.Button1);
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "'fast' is not a valid integer value.");
    EXPECT_EQ(scanRate.load(), 250);
    EXPECT_TRUE(setup.isVisible());
    EXPECT_EQ(ReadAll(ini), QByteArray("[General]\r\nScanRate=fast\r\n"));
}

TEST_F(SettingsDialogs, BothDialogsCentreOnTheMainWindowWhereItStandsAtEachShowing) {
    // Created while the main window is on screen: centred at once.
    main.setGeometry(-301, 45, 707, 545);
    main.show();
    const QRect m = main.frameGeometry();
    TFormSettings settings(&main);
    std::atomic<int32_t> scanRate{0};
    TSetupForm setup(&main, &scanRate);
    for (QWidget* d : {static_cast<QWidget*>(&settings), static_cast<QWidget*>(&setup)}) {
        // Sizes as at creation, before the window system added a frame.
        const QSize own = d->size();
        EXPECT_EQ(d->x(), m.left() + m.width() / 2 - own.width() / 2);
        EXPECT_EQ(d->y(), m.top() + m.height() / 2 - own.height() / 2);
    }
    // The main window moved since: each showing centres on where it is now,
    // outer sizes with frames.
    for (const QPoint to : {QPoint(500, 500), QPoint(40, 60)}) {
        main.move(to);
        for (QDialog* d : {static_cast<QDialog*>(&settings), static_cast<QDialog*>(&setup)}) {
            d->show();
            const QRect now = main.frameGeometry();
            const QSize own = d->frameGeometry().size();
            EXPECT_EQ(d->x(), now.left() + now.width() / 2 - own.width() / 2);
            EXPECT_EQ(d->y(), now.top() + now.height() / 2 - own.height() / 2);
            d->hide();
        }
    }
}

TEST_F(SettingsDialogs, ADialogCreatedBeforeTheMainWindowShowsCentresAtItsFirstShowing) {
    std::atomic<int32_t> scanRate{0};
    TSetupForm setup(&main, &scanRate); // main is not on screen yet
    main.setGeometry(100, 200, 706, 544);
    main.show();
    const QRect m = main.frameGeometry();
    setup.show();
    // Both sizes are outer sizes now, frames included.
    const QSize own = setup.frameGeometry().size();
    EXPECT_EQ(setup.x(), m.left() + m.width() / 2 - own.width() / 2);
    EXPECT_EQ(setup.y(), m.top() + m.height() / 2 - own.height() / 2);
}
