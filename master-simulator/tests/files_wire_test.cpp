// Writes typed into the write dialogs, as the frames a Modbus server receives.
#include "main.h"

#include "CHILDWIN.h"
#include "ModalHelpers.h"
#include "ModbusPeer.h"
#include "RegisterDialogInput.h"
#include "Settings.h"
#include "WriteCoil.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Owns a main form and the write dialogs for one test, and removes the settings file afterwards so
// that a later test does not read its server port.
class DialogWrites : public ::testing::Test {
protected:
    void SetUp() override {
        TakeRecordedBoxes();
        form = new TMainForm();
        CreateWriteForms();
        form->show();
    }
    void TearDown() override {
        // The connection is ended before the form it belongs to is deleted.
        if (form->Connected()) form->Disconnect1Click();
        delete form;
        QFile::remove(SettingsFilePath());
    }
    // Opens a window through the menu action and returns the newest one, found in the slot just
    // below the window count.
    Ti* NewWindow() {
        form->FileNew1->trigger();
        return form->WindowSlots[form->WindowCount.load() - 1].load();
    }
    TMainForm* form = nullptr;
};

} // namespace

TEST_F(DialogWrites, GoOutAsTheFramesTheyWereTypedFor) {
    // The server comes first because its port number goes into the settings file.
    auto server = TModbusPeer::Tcp(TPeerOptions::Recorded());
    {
        // The inner block closes the file, so the settings are fully written before Connect reads
        // them.
        QFile f(SettingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral(
                    "[Protocol]\nProtocol=ModbusTCP\n[TCPPortSettings]\nIPAddress=127.0.0.1\n"
                    "TCPPort=%1\n[General]\nTimeout=500\nScanRate=20\nDelayBetweenPolls=0\n")
                    .arg(server->Port())
                    .toUtf8());
    }
    Ti* regs = NewWindow();
    regs->ComboBox1->setCurrentIndex(2);
    regs->EDeviceID->setText("9");
    regs->EAddress->setText("100");
    Ti* coils = NewWindow();
    coils->EAddress->setText("10");
    form->Connect1Click();
    ASSERT_TRUE(form->Connected());

    // Row offset 12 on start address 100 is address 112, 0x0070, and 1234 is 0x04D2. The frame has
    // a zero transaction and protocol number, a length of 6, device 9 and function 6. Waiting is
    // needed because the write does not go out within this call.
    TypeIntoRegisterDialog(regs, regs->RBDecimal, "1234", 12);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return server->Received(QByteArray::fromHex("00000000000609"
                                                        "06"
                                                        "0070"
                                                        "04D2"));
        },
        3000));
    // Two registers use function 16. The length 0x0B counts device, function, two address bytes,
    // two count bytes, the byte count and four data bytes, 11 in all. The blank inside the
    // hexadecimal text is skipped by fromHex.
    TypeIntoRegisterDialog(regs, regs->RBFloat, "123.456", 12);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return server->Received(QByteArray::fromHex("0000000000 0B09"
                                                        "10"
                                                        "0070"
                                                        "0002"
                                                        "04"
                                                        "E97942F6"));
        },
        3000));
    // Offset 2 gives address 102, 0x0066. Eight data bytes raise the length to 7 + 8 = 15, 0x0F,
    // and the most significant word leads.
    TypeIntoRegisterDialog(regs, regs->RBSwDouble, "123.456", 2);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return server->Received(QByteArray::fromHex("0000000000 0F09"
                                                        "10"
                                                        "0066"
                                                        "0004"
                                                        "08"
                                                        "405EDD2F1A9FBE77"));
        },
        3000));

    // Set up before the double-click, because a modal dialog holds up its caller until someone
    // closes it.
    WhenModal([](QWidget* m) {
        auto* d = qobject_cast<TWriteCoilForm*>(m);
        ASSERT_TRUE(d);
        Click(d->RBOn);
        QTest::mouseClick(d->Button1, Qt::LeftButton);
    });
    // Start address 10 plus offset 3 is coil 13, 0x000D. On the wire "on" is 0xFF00, and the
    // window's device is 1.
    coils->StringGrid1DblClick(ValueColumn(3), ValueRow(3));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return server->Received(QByteArray::fromHex("00000000000601"
                                                        "05"
                                                        "000D"
                                                        "FF00"));
        },
        3000));
    form->Disconnect1Click();
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}
