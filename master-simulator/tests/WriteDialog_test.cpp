/*
 * Drives the coil and register write dialogs with simulated keys and clicks and checks what
 * reaches their QueueWrite callback. A test sets the public target fields, shows the dialog, which
 * loads them into its widgets, and then acts on those widgets. The callback stores its arguments
 * in the fixture's optional, so an empty optional means that nothing was queued. The register
 * dialog also asks FormatOfWindow how to convert the typed text; a refused text ends in a recorded
 * message box and leaves the dialog open.
 */
#include "WriteCoil.h"
#include "WriteRegister.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <optional>

namespace {

// Holds the arguments of one QueueWrite call, so they can be compared after the dialog has closed.
struct Queued {
    int32_t window;
    uint8_t device;
    uint16_t address;
    RegisterWords words;
};

class WriteDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        mainWindow.setGeometry(100, 80, 801, 603);
        mainWindow.show();
        // Empties the list of recorded message boxes, so that a test counts only the boxes it
        // causes itself.
        TakeRecordedBoxes();
    }
    // Gives the position at which the dialog's frame is centred over the main window. Each half is
    // cut to a whole number on its own: with a width of 801 and a dialog 300 wide, the left edge
    // is 100 + 400 - 150 = 350 where the frame adds no border. Call it after show, when the dialog
    // has its final size.
    QPoint Centred(const QWidget& dialog) const {
        const QRect m = mainWindow.frameGeometry(), d = dialog.frameGeometry();
        return {m.left() + m.width() / 2 - d.width() / 2,
                m.top() + m.height() / 2 - d.height() / 2};
    }
    QWidget mainWindow;
    std::optional<Queued> queued;
};

} // namespace

TEST_F(WriteDialogs, CoilDialogShowsTheCellAndQueuesTheCheckedValue) {
    TWriteCoilForm dialog(&mainWindow);
    dialog.QueueWrite = [&](int32_t w, uint8_t dev, uint16_t addr, const RegisterWords& words) {
        queued = Queued{w, dev, addr, words};
    };
    // These fields must be set before show, because the edits and radio buttons take their
    // contents from them at that point.
    dialog.Device = 7;
    dialog.Address = 112;
    dialog.Value = 1;
    dialog.WindowIndex = 3;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Write coil"));
    EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("7"));
    EXPECT_EQ(dialog.Edit2->text(), QStringLiteral("112"));
    EXPECT_TRUE(dialog.RBOn->isChecked());
    EXPECT_FALSE(dialog.RBOff->isChecked());
    EXPECT_EQ(dialog.pos(), Centred(dialog));

    // Enter in an edit is no "Update": no button is the dialog's default.
    dialog.activateWindow();
    // Return and the keypad's Enter are different key codes, so both are tried.
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    QTest::keyClick(dialog.Edit2, Qt::Key_Enter);
    EXPECT_FALSE(queued);
    EXPECT_TRUE(dialog.isVisible());

    // Editing the shown target changes nothing: the fields are what is written.
    dialog.Edit2->setText(QStringLiteral("5"));
    QTest::mouseClick(dialog.RBOff, Qt::LeftButton);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->window, 3);
    EXPECT_EQ(queued->device, 7);
    EXPECT_EQ(queued->address, 112);
    // Function 5 is the Modbus write of a single coil. The queued word is 0 for off; the dialog
    // does not put the wire's own coding into it.
    EXPECT_EQ(queued->words.function, 5);
    EXPECT_EQ(queued->words.count, 1);
    EXPECT_EQ(queued->words.values[0], 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // The next showing takes the cell's value again; Cancel queues nothing.
    queued.reset();
    dialog.Value = 0;
    dialog.show();
    EXPECT_TRUE(dialog.RBOff->isChecked());
    // The choice is changed before Cancel is clicked, so a dialog that queued its current state
    // regardless would be caught.
    QTest::mouseClick(dialog.RBOn, Qt::LeftButton);
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    EXPECT_FALSE(queued);
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    dialog.close(); // the title bar's close button
    EXPECT_FALSE(queued);
}

TEST_F(WriteDialogs, RegisterDialogConvertsByTheWindowsFormatOnEnterAndUpdate) {
    TWriteRegisterForm dialog(&mainWindow);
    TDisplayFormat format = TDisplayFormat::Decimal;
    // Starts at a value that is no window index, so the later comparison with 2 also proves that
    // the callback ran.
    int32_t askedWindow = -1;
    // Captures by reference: changing the local format later in the test changes what the dialog
    // is told at its next question.
    dialog.FormatOfWindow = [&](int32_t w) {
        askedWindow = w;
        return format;
    };
    dialog.QueueWrite = [&](int32_t w, uint8_t dev, uint16_t addr, const RegisterWords& words) {
        queued = Queued{w, dev, addr, words};
    };
    dialog.Device = 300; // only the low 8 bits are a device
    dialog.Address = 40001;
    dialog.Value = 40000;
    dialog.WindowIndex = 2;
    dialog.show();
    dialog.activateWindow();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("WriteRegisterForm"));
    EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("300"));
    EXPECT_EQ(dialog.Edit2->text(), QStringLiteral("40001"));
    EXPECT_EQ(dialog.Edit3->text(), QStringLiteral("40000"));
    EXPECT_EQ(dialog.Edit3->selectedText(), QStringLiteral("40000"));
    EXPECT_EQ(dialog.pos(), Centred(dialog));

    // Enter in another edit is not "Update".
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    EXPECT_FALSE(queued);
    EXPECT_TRUE(dialog.isVisible());

    // Typing replaces the selected value; Enter queues it.
    QTest::keyClicks(dialog.Edit3, QStringLiteral("1234"));
    EXPECT_EQ(dialog.Edit3->text(), QStringLiteral("1234"));
    QTest::keyClick(dialog.Edit3, Qt::Key_Return);
    ASSERT_TRUE(queued);
    EXPECT_EQ(askedWindow, 2);
    EXPECT_EQ(queued->window, 2);
    // 300 is 0x012C, and its low byte 0x2C is 44.
    EXPECT_EQ(queued->device, 44);
    EXPECT_EQ(queued->address, 40001);
    EXPECT_EQ(queued->words.function, 6);
    EXPECT_EQ(queued->words.count, 1);
    EXPECT_EQ(queued->words.values[0], 1234);
    EXPECT_FALSE(dialog.isVisible());

    queued.reset();
    format = TDisplayFormat::SwDouble;
    dialog.show();
    dialog.Edit3->setText(QStringLiteral("123.456"));
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    ASSERT_TRUE(queued);
    // Four registers need function 16, write multiple registers, where the single decimal value
    // above used function 6.
    EXPECT_EQ(queued->words.function, 16);
    ASSERT_EQ(queued->words.count, 4);
    // As a double 123.456 is 0x405EDD2F1A9FBE77, and the swapped format puts its most significant
    // word first.
    EXPECT_EQ(queued->words.values[0], 0x405E);
    EXPECT_EQ(queued->words.values[3], 0xBE77);
    EXPECT_TRUE(RecordedBoxes().empty());
}

TEST_F(WriteDialogs, RegisterDialogKeepsARefusedTextOpenAndQueuesNothing) {
    TWriteRegisterForm dialog(&mainWindow);
    dialog.FormatOfWindow = [](int32_t) { return TDisplayFormat::Float; };
    dialog.QueueWrite = [&](int32_t w, uint8_t dev, uint16_t addr, const RegisterWords& words) {
        queued = Queued{w, dev, addr, words};
    };
    dialog.show();
    dialog.Edit3->setText(QStringLiteral("nan"));
    QTest::keyClick(dialog.Edit3, Qt::Key_Return);
    EXPECT_FALSE(queued);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Edit3->text(), QStringLiteral("nan"));
    const auto boxes = TakeRecordedBoxes();
    // Fatal on purpose: the next check reads the first element, which must exist.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(
        boxes[0].text.startsWith(QStringLiteral("'nan' is not a valid floating point value")))
        << boxes[0].text.toStdString();

    // Corrected, it goes out.
    dialog.Edit3->setText(QStringLiteral("1"));
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    ASSERT_TRUE(queued);
    // 1.0 is 0x3F800000 and the plain float format queues the low word first, so the high word is
    // at index 1.
    EXPECT_EQ(queued->words.values[1], 0x3F80);
}
