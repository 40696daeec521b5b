/*
 * Drives the register view of TChatForm as a user, a timer tick or a network client would. Start
 * addresses, wheel steps and table switches change the row keys, and ticks bring register values
 * and access flags into the cells in monitor mode. In edit mode cell text goes the other way, into
 * the tables. Most tests stop Timer2 and call Timer2Timer themselves, so they decide when the view
 * refreshes; the wire test lets it run. The last fixture sends keys to whatever has the focus and
 * lets pending events run between them.
 */
#include "MainForm.h"
#include "ModbusServer.h"
#include "RegisterView.h"
#include "ServerTestSupport.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Input text is a blank, the DDE mark, then R or a dash. Holding text is the DDE mark, then read
// and write around a slash. Both tables share one flag byte, so the cases also show that each text
// ignores the other table's bits.
TEST(RegisterViewText, RWColumnShowsClientAndDdeBits) {
    const struct {
        uint8_t flags;
        const char* input;
        const char* holding;
    } cases[] = {
        {0, "  -", " -/-"},
        {RW_INPUT_READ, "  R", " -/-"},
        {RW_INPUT_DDE, " *-", " -/-"},
        {RW_INPUT_READ | RW_INPUT_DDE, " *R", " -/-"},
        {RW_HOLD_READ, "  -", " R/-"},
        {RW_HOLD_WRITE, "  -", " -/W"},
        {RW_HOLD_READ | RW_HOLD_WRITE, "  -", " R/W"},
        {RW_HOLD_DDE, "  -", "*-/-"},
        {RW_HOLD_DDE | RW_HOLD_READ, "  -", "*R/-"},
        {RW_HOLD_DDE | RW_HOLD_WRITE, "  -", "*-/W"},
        {0x1F, " *R", "*R/W"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RWColumnText(c.flags, false), QLatin1String(c.input)) << int(c.flags);
        EXPECT_EQ(RWColumnText(c.flags, true), QLatin1String(c.holding)) << int(c.flags);
    }
    // Hexadecimal form is padded to four digits, decimal form is not padded.
    EXPECT_EQ(RegisterText(255, true), QStringLiteral("00FF"));
    EXPECT_EQ(RegisterText(65535, false), QStringLiteral("65535"));
}

// Builds a new form for each test and gives short access to what the rows and the address box
// show.
class RegisterViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        TakeRecordedBoxes();
        form = std::make_unique<TChatForm>();
        form->Timer2->stop(); // ticks are driven by the tests
    }
    void TearDown() override { form.reset(); }

    QString Key(int row) { return form->ViewKey(row); }
    QString Value(int row) { return form->VLE->item(row, 1)->text(); }
    QString RW(int row) { return form->VLE_RW->item(row, 0)->text(); }
    QString Box() { return form->ComboBoxAddress->currentText(); }
    // Each key changes the box text by itself, so a test passes through the intermediate values as
    // well: 12 is first seen as 1.
    void TypeStart(const QString& text) {
        QLineEdit* edit = form->ComboBoxAddress->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Takes the turn in eighths of a degree, where 120 is one notch. A negative amount turns
    // towards the user and raises the start address.
    void Wheel(int dy) {
        QWheelEvent event(QPointF(20, 60), form->VLE->mapToGlobal(QPointF(20, 60)), QPoint(),
                          QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(form->VLE->viewport(), &event);
    }
    void Middle(Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mousePress(form->VLE->viewport(), Qt::MiddleButton, mods, QPoint(20, 30));
    }
    // Shows the window in edit mode with the list focused.
    bool ShowEditing() {
        // Key focus needs an active window, so the caller must stop when this returns false.
        form->show();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get())) return false;
        form->Edit1->trigger();
        form->VLE->setFocus();
        return true;
    }
    // A key typed on a row's value opens the cell's editor with it.
    QWidget* TypeIntoRow(int row, Qt::Key key) {
        form->VLE->setCurrentCell(row, 1);
        QTest::keyClick(form->VLE, key);
        return form->VLE->indexWidget(form->VLE->model()->index(row, 1));
    }
    // The vertical middle of a row, in the coordinates of the list's viewport.
    int RowY(TValueListEditor* list, int row) {
        return list->visualRect(list->model()->index(row, 0)).center().y();
    }
    std::unique_ptr<TChatForm> form;
};

TEST_F(RegisterViewTest, StartAddressIsBoundedAndShownInItsForm) {
    form->HoldReg[65535] = 77;
    // 65510 is the highest start, because 26 rows from there end at 65535.
    TypeStart(QStringLiteral("65510"));
    EXPECT_EQ(Key(0), QStringLiteral("65510"));
    EXPECT_EQ(Key(25), QStringLiteral("65535"));
    EXPECT_EQ(Value(25), QStringLiteral("77"));
    // 70000 is beyond the last register, so the box and the keys are pulled back to 65510.
    TypeStart(QStringLiteral("70000"));
    EXPECT_EQ(Box(), QStringLiteral("65510"));
    EXPECT_EQ(Key(0), QStringLiteral("65510"));

    form->Showregistersathex->trigger();
    // FFFF is cut to FFE6, which is 65510. An address within bounds stays unpadded in the box,
    // while the keys have four digits.
    TypeStart(QStringLiteral("ffff"));
    EXPECT_EQ(Box(), QStringLiteral("FFE6"));
    EXPECT_EQ(Key(25), QStringLiteral("FFFF"));
    TypeStart(QStringLiteral("ff"));
    EXPECT_EQ(Box(), QStringLiteral("FF"));
    EXPECT_EQ(Key(0), QStringLiteral("00FF"));
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(RegisterViewTest, BadStartAddressGetsTheInputErrorBox) {
    TypeStart(QStringLiteral("12"));
    // The 1 is accepted and moves the list, then x is refused with a single box. The box text goes
    // back to the last good start.
    TypeStart(QStringLiteral("1x"));
    auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Please, use digits"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Input Error"));
    EXPECT_EQ(boxes[0].flags & MB_ICONWARNING, unsigned(MB_ICONWARNING));
    EXPECT_EQ(Box(), QStringLiteral("1")); // the first key after typing "1"
    form->Showregistersathex->trigger();
    TypeStart(QStringLiteral("g"));
    boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Please, use digits or characters A - F"));
    // The restored text is the first row's key, which has four digits in hexadecimal form.
    EXPECT_EQ(Box(), QStringLiteral("0001"));
}

TEST_F(RegisterViewTest, WheelAndMiddleButtonStepTheStart) {
    // One notch moves the start by ten, and moving back stops at 0 instead of going below it.
    Wheel(-120);
    EXPECT_EQ(Box(), QStringLiteral("10"));
    EXPECT_EQ(Key(0), QStringLiteral("10"));
    Wheel(120);
    Wheel(120);
    EXPECT_EQ(Box(), QStringLiteral("0"));
    form->Showregistersathex->trigger();
    // The toggle leaves 0000 in the box, but a step writes its result there without padding; the
    // key keeps four digits.
    Wheel(120);
    EXPECT_EQ(Box(), QStringLiteral("0"));
    EXPECT_EQ(Key(0), QStringLiteral("0000"));
    form->Showregistersathex->trigger();
    TypeStart(QStringLiteral("65000"));
    // The middle button adds 1000 and Shift makes it subtract. 65000 + 1000 is cut to 65510, and
    // 65510 - 1000 gives 64510.
    Middle();
    EXPECT_EQ(Box(), QStringLiteral("65510"));
    Middle(Qt::ShiftModifier);
    EXPECT_EQ(Box(), QStringLiteral("64510"));
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

// A fine-grained wheel (touchpad, free-spinning mouse) reports parts of a
// notch; the list steps once per whole notch.
TEST_F(RegisterViewTest, WheelStepsOncePerWholeNotch) {
    // Half a notch is kept and not dropped: two turns of 60 make one step.
    Wheel(-60);
    EXPECT_EQ(Box(), QStringLiteral("0"));
    Wheel(-60);
    EXPECT_EQ(Box(), QStringLiteral("10"));
    // Eight turns of 30 add up to 240, so two steps from 10 give 30. A single turn of 240 also
    // counts as two steps.
    for (int i = 0; i < 8; ++i)
        Wheel(-30);
    EXPECT_EQ(Box(), QStringLiteral("30"));
    Wheel(-240);
    EXPECT_EQ(Box(), QStringLiteral("50"));
    // 90 + 30 completes one notch in the other direction, from 50 back to 40.
    Wheel(90);
    Wheel(30);
    EXPECT_EQ(Box(), QStringLiteral("40"));
}

TEST_F(RegisterViewTest, DecimalStepOnAnEmptyBoxShowsTheConversionError) {
    form->ComboBoxAddress->setEditText(QString());
    // The step converts the box text to a number first. When that fails, one message appears and
    // the list stays where it was.
    Wheel(-120);
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("'' is not a valid integer value."));
    EXPECT_EQ(Key(0), QStringLiteral("0"));
}

TEST_F(RegisterViewTest, EachTableKeepsItsOwnAddresses) {
    TypeStart(QStringLiteral("100"));
    form->RBInput->click();
    EXPECT_EQ(Key(0), QStringLiteral("0"));
    // Switching tables shows a dash until the next tick brings the input values.
    EXPECT_EQ(Value(0), QStringLiteral("-"));
    TypeStart(QStringLiteral("500"));
    // The start typed while input registers are shown must not touch the holding keys.
    EXPECT_EQ(form->HoldKeys[0], QStringLiteral("100"));
    form->RBHold->click();
    EXPECT_EQ(Key(0), QStringLiteral("100"));
    EXPECT_EQ(Box(), QStringLiteral("100"));
    EXPECT_EQ(form->InputKeys[0], QStringLiteral("500"));
    form->RBHold->click(); // already shown: nothing moves
    EXPECT_EQ(form->InputKeys[0], QStringLiteral("500"));
    form->RBInput->click();
    EXPECT_EQ(Key(25), QStringLiteral("525"));
}

TEST_F(RegisterViewTest, MonitorTickShowsChangedRegistersAndFlags) {
    form->InputReg[3] = 1234;
    form->HoldReg[3] = 4321;
    // One byte per address carries the flags of both tables, so the same entry is read twice here,
    // once for each table.
    form->IHRegRW[3] = RW_HOLD_READ | RW_HOLD_DDE | RW_INPUT_READ;
    form->Timer2Timer();
    EXPECT_EQ(Value(3), QStringLiteral("4321"));
    EXPECT_EQ(RW(3), QStringLiteral("*R/-"));
    EXPECT_EQ(RW(4), QStringLiteral(" -/-"));
    form->RBInput->click();
    form->Timer2Timer();
    EXPECT_EQ(Value(3), QStringLiteral("1234"));
    EXPECT_EQ(RW(3), QStringLiteral("  R"));
    form->ShowHex->trigger();
    // Changing the number form redraws the value at once, without a tick: 1234 is 04D2.
    EXPECT_EQ(Value(3), QStringLiteral("04D2"));
    // The ticks run by themselves too.
    form->InputReg[4] = 9;
    // Timer2 was stopped in SetUp, so it is started here and the test waits for the tick to come
    // from the event loop.
    form->Timer2->start();
    EXPECT_TRUE(WaitUntil([&] { return Value(4) == QStringLiteral("0009"); }, 3000));
}

TEST_F(RegisterViewTest, RegistersWrittenByARequestShowAtTheNextTick) {
    // Write multiple registers: addresses 7 and 8 get 0x1234 and 0x0005.
    const uint8_t frame[] = {0, 1, 0, 0, 0, 11, 1, 16, 0, 7, 0, 2, 4, 0x12, 0x34, 0, 5};
    TFrameBuffer reply{};
    // Options and counters are local, so the process-wide ones stay as they are. The tables are
    // the form's own, which is how the request reaches the view.
    TServerOptions options;
    TServerCounters counters;
    const TServedRequest served =
        ServeRequest(modbus::FrameReader(frame), options, {form->HoldReg, form->InputReg}, counters,
                     modbus::FrameWriter(reply.data(), reply.size()));
    ASSERT_TRUE(served.Check.Ok);
    // The table has changed but the cell has not, because only a tick copies the value over:
    // 0x1234 is 4660.
    EXPECT_EQ(Value(7), QStringLiteral("0"));
    form->Timer2Timer();
    EXPECT_EQ(Value(7), QStringLiteral("4660"));
    EXPECT_EQ(Value(8), QStringLiteral("5"));
}

// A client on the wire writes a register; the running view shows it by
// itself, in each table and number form.
TEST(RegisterViewWire, ShowsWhatAClientWrites) {
    TakeRecordedBoxes();
    // The port must be chosen before the form is built, because the form starts listening during
    // construction.
    const uint16_t port = UseFreeServerPort();
    auto form = std::make_unique<TChatForm>();
    ASSERT_NE(ListenSocket, -1);
    RawClient client(port);
    ASSERT_TRUE(client.Connected());
    const auto value = [&](int row) { return form->VLE->item(row, 1)->text(); };
    // Write single register 7 := 0x1234.
    const Bytes write = Mb(1, 1, 6, {0, 7, 0x12, 0x34});
    ASSERT_TRUE(client.Send(write));
    // The reply to a single write repeats the request, so the received bytes must equal the sent
    // ones.
    EXPECT_EQ(client.Receive(write.size()), write);
    // Timer2 keeps running in this test, so the wait covers the time to the next tick.
    EXPECT_TRUE(WaitUntil([&] { return value(7) == QStringLiteral("4660"); }, 3000));
    form->ShowHex->trigger();
    EXPECT_EQ(value(7), QStringLiteral("1234"));
    // Write multiple registers 20 and 21 while the list shows 15 to 40.
    form->ComboBoxAddress->setEditText(QStringLiteral("15"));
    form->ComboBoxAddressChange();
    const Bytes writeTwo = Mb(2, 1, 16, {0, 20, 0, 2, 4, 0xAB, 0xCD, 0, 9});
    ASSERT_TRUE(client.Send(writeTwo));
    // The reply to a multiple write is 12 bytes: a 7 byte header, the function, the address and
    // the quantity.
    EXPECT_EQ(client.Receive(12).size(), 12u);
    // With the list starting at 15, register 20 is in row 20 - 15 = 5 and register 21 in row 6.
    EXPECT_TRUE(WaitUntil([&] { return value(5) == QStringLiteral("ABCD"); }, 3000));
    EXPECT_EQ(value(6), QStringLiteral("0009"));
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    client.Close();
    // The form goes first, then the counters are cleared. They outlive the form and would
    // otherwise show this traffic to later tests.
    form.reset();
    ServerCounters = {};
    ServerConnection(1).BytesSent = ServerConnection(2).BytesSent =
        ServerConnection(1).BytesReceived = ServerConnection(2).BytesReceived = 0;
}

TEST_F(RegisterViewTest, EditModeStoresGoodValuesAndRestoresBadOnes) {
    form->HoldReg[2] = 42;
    form->Timer2Timer();
    form->Edit1->trigger();
    // Index 0 is edit mode and index 1 monitor mode. The radio group, the two menu marks and the
    // italic font have to agree.
    EXPECT_EQ(form->RG4->ItemIndex(), 0);
    EXPECT_TRUE(form->Edit1->isChecked());
    EXPECT_FALSE(form->Monitor1->isChecked());
    EXPECT_TRUE(form->VLE->font().italic());
    // These are one above the range, one below it, not a number and too large for 32 bits. Each
    // time the cell returns to 42 and the register is untouched.
    for (const char* bad : {"65536", "-1", "abc", "99999999999"}) {
        form->VLE->item(2, 1)->setText(QLatin1String(bad));
        EXPECT_EQ(Value(2), QStringLiteral("42")) << bad;
        EXPECT_EQ(form->HoldReg[2], 42) << bad;
    }
    form->VLE->item(2, 1)->setText(QStringLiteral("65535"));
    EXPECT_EQ(form->HoldReg[2], 65535);
    // The number form is changed in monitor mode, then editing starts again. The same kind of cell
    // now reads its text as hexadecimal, so 1F is stored as 31.
    form->Monitor1->trigger();
    form->ShowHex->trigger();
    form->Edit1->trigger();
    form->VLE->item(5, 1)->setText(QStringLiteral("1F"));
    EXPECT_EQ(form->HoldReg[5], 31);
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    // In edit mode the view waits; back in monitor mode it shows the table.
    form->HoldReg[6] = 6;
    form->Timer2Timer();
    // A tick must not overwrite cells while they are being edited, so the new 6 is not shown yet.
    EXPECT_EQ(Value(6), QStringLiteral("0000"));
    form->VLEDblClick();
    EXPECT_EQ(form->RG4->ItemIndex(), 1);
    EXPECT_TRUE(form->Monitor1->isChecked());
    form->Timer2Timer();
    EXPECT_EQ(Value(6), QStringLiteral("0006"));
    form->VLEDblClick();
    EXPECT_EQ(form->RG4->ItemIndex(), 0);
}

TEST_F(RegisterViewTest, TypingIntoTheListEditsTheSelectedValue) {
    ASSERT_TRUE(ShowEditing());
    // The first 7 opens the editor and is already in it, the second one makes 77. Enter stores the
    // value and moves on to row 2.
    QWidget* editor = TypeIntoRow(1, Qt::Key_7);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_7);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(form->HoldReg[1], 77);
    EXPECT_EQ(form->VLE->currentRow(), 2);
}

// The open cell editor is part of the list: a double click on it stores the
// typed value and swaps back to monitor mode like one beside it.
TEST_F(RegisterViewTest, DoubleClickOnTheCellEditorStoresAndMonitors) {
    ASSERT_TRUE(ShowEditing());
    QWidget* editor = TypeIntoRow(3, Qt::Key_4);
    ASSERT_NE(editor, nullptr);
    // This makes the text 42. The double click then goes to the editor itself and not to the
    // list's viewport.
    QTest::keyClick(editor, Qt::Key_2);
    QTest::mouseDClick(editor, Qt::LeftButton);
    EXPECT_EQ(form->HoldReg[3], 42);
    EXPECT_EQ(form->RG4->ItemIndex(), 1);
    EXPECT_TRUE(form->Monitor1->isChecked());
    form->Timer2Timer();
    EXPECT_EQ(Value(3), QStringLiteral("42"));
}

// Monitor mode edits nothing: a cell editor still open when it starts is
// closed, and what was typed is stored as on leaving the row.
TEST_F(RegisterViewTest, MonitorModeClosesAnOpenCellEditor) {
    ASSERT_TRUE(ShowEditing());
    ASSERT_NE(TypeIntoRow(2, Qt::Key_9), nullptr);
    form->Monitor1->trigger();
    EXPECT_EQ(form->VLE->indexWidget(form->VLE->model()->index(2, 1)), nullptr);
    EXPECT_EQ(form->HoldReg[2], 9);
    // The table changes behind the closed editor. If the row were still being edited, the tick
    // would not show the 8.
    form->HoldReg[2] = 8;
    form->Timer2Timer();
    EXPECT_EQ(Value(2), QStringLiteral("8"));
}

// A value typed for a register goes to that register even when the list
// moves on before the row is left, and a row never edited is never written.
TEST_F(RegisterViewTest, MovingTheListStoresTheEditForItsOwnRegister) {
    ASSERT_TRUE(ShowEditing());
    QWidget* editor = TypeIntoRow(3, Qt::Key_5);
    ASSERT_NE(editor, nullptr);
    // One notch moves row 3 from register 3 to register 13 while the editor is open. The 5 has to
    // be stored before the keys change, or it would land in register 13.
    Wheel(-120);
    EXPECT_EQ(Key(3), QStringLiteral("13"));
    EXPECT_EQ(form->HoldReg[3], 5);
    EXPECT_EQ(form->HoldReg[13], 0);
    EXPECT_EQ(form->VLE->indexWidget(form->VLE->model()->index(3, 1)), nullptr);
    // A client writes the selected register while the list shows its old value.
    form->HoldReg[13] = 1313;
    // The double click leaves edit mode. Row 3 still shows an old text for register 13, and
    // storing that unedited text would wipe out 1313.
    form->VLEDblClick();
    EXPECT_EQ(form->HoldReg[13], 1313);
}

// The key column is fixed: a click on a key chooses that row's value, so
// typing edits the value.
TEST_F(RegisterViewTest, ClickOnAKeyChoosesItsValue) {
    ASSERT_TRUE(ShowEditing());
    const QRect key = form->VLE->visualRect(form->VLE->model()->index(3, 0));
    QTest::mouseClick(form->VLE->viewport(), Qt::LeftButton, {}, key.center());
    EXPECT_EQ(form->VLE->currentRow(), 3);
    // The click was in column 0, yet the current cell is in column 1.
    EXPECT_EQ(form->VLE->currentColumn(), 1);
    QTest::keyClick(form->VLE, Qt::Key_7);
    // The focus must have gone to an editor; Enter sent to the list itself would not finish the
    // edit.
    ASSERT_NE(QApplication::focusWidget(), form->VLE);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(form->HoldReg[3], 7);
}

// Switching goes back to monitor mode, so edits begun on one table do not carry on in the other.
TEST_F(RegisterViewTest, SwitchingTableEndsEditMode) {
    form->Edit1->trigger();
    form->RBInput->click();
    EXPECT_EQ(form->RG4->ItemIndex(), 1);
    EXPECT_TRUE(form->Monitor1->isChecked());
    EXPECT_FALSE(form->Edit1->isChecked());
    EXPECT_FALSE(form->VLE->font().italic());
}

// Edit mode is not turned on here, so Enter moves through the rows without it too.
TEST_F(RegisterViewTest, EnterMovesToTheNextRowAndWraps) {
    form->VLE->setCurrentCell(24, 1);
    QTest::keyClick(form->VLE, Qt::Key_Return);
    EXPECT_EQ(form->VLE->currentRow(), 25);
    QTest::keyClick(form->VLE, Qt::Key_Return);
    EXPECT_EQ(form->VLE->currentRow(), 0);
}

TEST_F(RegisterViewTest, RegistersAsHexConvertsEveryKeyList) {
    form->Showregistersathex->trigger();
    EXPECT_EQ(Key(0), QStringLiteral("0000"));
    // Row 25 becomes 0019, since 0x19 is 25. The list that is not shown has to be converted as
    // well, or its keys would be in the old form after a switch.
    EXPECT_EQ(Key(25), QStringLiteral("0019"));
    EXPECT_EQ(form->InputKeys[25], QStringLiteral("0019"));
    // The starts on offer go from 0 to 65510 in tens, so there are 65510 / 10 + 1 = 6552 and the
    // last is FFE6.
    EXPECT_EQ(form->ComboBoxAddress->count(), 6552);
    EXPECT_EQ(form->ComboBoxAddress->itemText(6551), QStringLiteral("FFE6"));
    // Four hexadecimal digits reach FFFF, while decimal needs five digits for 65535.
    EXPECT_EQ(form->ComboBoxAddress->lineEdit()->maxLength(), 4);
    EXPECT_EQ(Box(), QStringLiteral("0000"));
    // A tick rewrites values, and it must leave the converted keys alone.
    form->Timer2Timer();
    EXPECT_EQ(Key(25), QStringLiteral("0019"));
    form->Showregistersathex->trigger();
    EXPECT_EQ(Key(25), QStringLiteral("25"));
    EXPECT_EQ(form->InputKeys[25], QStringLiteral("25"));
    EXPECT_EQ(form->ComboBoxAddress->itemText(6551), QStringLiteral("65510"));
    EXPECT_EQ(form->ComboBoxAddress->lineEdit()->maxLength(), 5);
}

TEST_F(RegisterViewTest, RightClickAsksForAValueEditor) {
    // The window is shown so that the rows have real positions to click on.
    form->show();
    QSignalSpy spy(form.get(), &TChatForm::ValueEditorRequested);
    TypeStart(QStringLiteral("300"));
    // Row 4 of a list starting at 300 is register 304, which goes out with the signal and is also
    // remembered.
    QTest::mouseClick(form->VLE->viewport(), Qt::RightButton, {}, QPoint(10, RowY(form->VLE, 4)));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("304"));
    EXPECT_EQ(form->VLEPointedRegister, QStringLiteral("304"));
    // The bottom edge of the viewport is below the last row, so this click meets no register and
    // sends no signal.
    QTest::mouseClick(form->VLE->viewport(), Qt::RightButton, {},
                      QPoint(10, form->VLE->viewport()->height() - 1));
    EXPECT_EQ(spy.count(), 1);
    form->Showregistersathex->trigger();
    form->Setregister2->trigger();
    ASSERT_EQ(spy.count(), 2);
    // The menu action asks for 300, which is 012C, and not for the 304 pointed at before.
    EXPECT_EQ(spy[1][0].toString(), QStringLiteral("012C"));
}

TEST_F(RegisterViewTest, RWPopUpReflectsTheFlagsAndTheClient) {
    form->show();
    form->IHRegRW[0] = RW_HOLD_READ;
    form->IHRegRW[1] = RW_HOLD_WRITE | RW_INPUT_READ;
    // The method takes the height of the click in the list and a place on the screen for the menu.
    form->VLE_RWMouseActivate(RowY(form->VLE_RW, 0), form->mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(form->RWPointedRegister, QStringLiteral("0"));
    // The menu is not up yet when the call returns, so a later check waits for it.
    EXPECT_FALSE(form->PopupMenuRW->isVisible());
    EXPECT_TRUE(form->ReadPopUp->isChecked());
    // The two entries only display the flags, so they stay disabled even where a flag is set.
    EXPECT_FALSE(form->ReadPopUp->isEnabled());
    EXPECT_FALSE(form->WritePopUp->isEnabled());
    EXPECT_EQ(form->PopUpClient->text(), QStringLiteral("Show Client"));

    QTest::mouseClick(form->VLE_RW->viewport(), Qt::RightButton, {},
                      QPoint(5, RowY(form->VLE_RW, 1)));
    EXPECT_EQ(form->RWPointedRegister, QStringLiteral("1"));
    EXPECT_FALSE(form->ReadPopUp->isChecked());
    EXPECT_TRUE(form->WritePopUp->isChecked());
    EXPECT_TRUE(WaitUntil([&] { return form->PopupMenuRW->isVisible(); }, 2000));
    form->PopupMenuRW->hide();
    // Row 1 has a holding write and an input read in one byte. After the switch the same byte has
    // to show as read and not as write.
    form->RBInput->click();
    form->VLE_RWMouseActivate(RowY(form->VLE_RW, 1), QPoint());
    EXPECT_TRUE(form->ReadPopUp->isChecked());
    EXPECT_FALSE(form->WritePopUp->isChecked());
    form->PopupMenuRW->hide();
}

TEST_F(RegisterViewTest, CopyPutsTheListOnTheClipboard) {
    form->Copytoclipboard1->trigger();
    // Each row is written as key=value with a CR LF, also after the last one.
    QString expected;
    for (int i = 0; i < 26; ++i)
        expected += QStringLiteral("%1=0\r\n").arg(i);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

TEST_F(RegisterViewTest, InitializeCommandsFillWholeTables) {
    form->IHRegRW[9] = 3;
    form->Ascendingvalue1->trigger();
    form->Ascendingvalue2->trigger();
    // Each register gets its own address as value, and the last one shows that the fill reaches
    // the end of the table.
    EXPECT_EQ(form->HoldReg[65535], 65535);
    EXPECT_EQ(form->InputReg[1234], 1234);
    form->Allto01->trigger();
    EXPECT_EQ(form->HoldReg[65535], 0);
    // Each command works on one table: clearing the holding registers leaves the input registers
    // ascending.
    EXPECT_EQ(form->InputReg[1234], 1234);
    form->Allto02->trigger();
    EXPECT_EQ(form->InputReg[1234], 0);
    // Filling the tables is not an access by a client, so the flags stay as they were.
    EXPECT_EQ(form->IHRegRW[9], 3);
}

TEST_F(RegisterViewTest, UnitIdentifierStaysAWholeNumber) {
    form->ComboBoxUID->setCurrentIndex(17);
    EXPECT_EQ(form->ComboBoxUID->currentText(), QStringLiteral("17"));
    form->ComboBoxUID->setEditable(true);
    // With signals blocked the bad text gets into the box unnoticed, and the direct call below is
    // the one time it is handled. Text that is no number falls back to 0.
    form->ComboBoxUID->blockSignals(true);
    form->ComboBoxUID->setEditText(QStringLiteral("1z"));
    form->ComboBoxUID->blockSignals(false);
    form->ComboBoxUIDChange();
    EXPECT_EQ(form->ComboBoxUID->currentText(), QStringLiteral("0"));
}

// The register view as a user types into it: each key goes to whatever has
// the focus, and the events a key leaves behind run before the next one.
class RegisterViewTyping : public ::testing::Test {
protected:
    void SetUp() override {
        TakeRecordedBoxes();
        form = std::make_unique<TChatForm>();
        form->Timer2->stop();
        form->show();
        form->activateWindow();
        // Each key is sent to the focus widget, and there is none until the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override { form.reset(); }

    // "\n" is Enter.
    static void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) {
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            if (*c == '\n')
                QTest::keyClick(target, Qt::Key_Return);
            else
                QTest::keyClick(target, *c);
            QTest::qWait(10);
        }
    }
    void EditFrom(int row) {
        form->Edit1->trigger();
        form->VLE->setFocus();
        form->VLE->setCurrentCell(row, 1);
    }
    QString EditorText() {
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // The address box also has a line edit, so the parent is checked: an editor counts only
        // when it sits in the list's viewport.
        return editor && editor->parentWidget() == form->VLE->viewport() ? editor->text()
                                                                         : QStringLiteral("<none>");
    }
    void TypeStart(const char* digits) {
        // The box is emptied first, so the digits are not added to the old address.
        form->ComboBoxAddress->lineEdit()->clear();
        form->ComboBoxAddress->setFocus();
        Type(digits);
    }
    QString Box() { return form->ComboBoxAddress->currentText(); }
    QString Key(int row) { return form->ViewKey(row); }

    std::unique_ptr<TChatForm> form;
};

TEST_F(RegisterViewTyping, ValuesTypedWithEnterFillConsecutiveRegisters) {
    form->ComboBoxAddress->setEditText(QStringLiteral("100"));
    form->ComboBoxAddressChange();
    // Row 10 of a list starting at 100 is register 110, so the three values go to 110, 111 and
    // 112.
    EditFrom(10);
    Type("11\n22\n33\n");
    EXPECT_EQ(form->HoldReg[110], 11);
    EXPECT_EQ(form->HoldReg[111], 22);
    EXPECT_EQ(form->HoldReg[112], 33);
    // Registers 113 and 114 stay 0 and the row is 13, so each Enter moved exactly one row and
    // wrote no extra value.
    EXPECT_EQ(form->HoldReg[113], 0);
    EXPECT_EQ(form->HoldReg[114], 0);
    EXPECT_EQ(form->VLE->currentRow(), 13);
    // Enter on the last row wraps to the first, once.
    EditFrom(25);
    Type("44\n");
    // Register 125 is the last row. An Enter handled twice would end in row 1 instead of row 0.
    EXPECT_EQ(form->HoldReg[125], 44);
    EXPECT_EQ(form->VLE->currentRow(), 0);
}

// The first key typed on a selected value replaces its text, whether the key
// opens the editor or a click on the selected cell opened it just before.
TEST_F(RegisterViewTyping, AFreshKeystrokeReplacesTheOldValue) {
    EditFrom(4);
    Type("777");
    // The first 7 replaces the 0 that was there and the other two are added. Replacing on each key
    // would leave 7, and never replacing would leave 0777.
    EXPECT_EQ(EditorText(), QStringLiteral("777"));
    Type("\n");
    EXPECT_EQ(form->HoldReg[4], 777);

    form->VLE->setCurrentCell(6, 1);
    const QRect cell = form->VLE->visualRect(form->VLE->model()->index(6, 1));
    QTest::mouseClick(form->VLE->viewport(), Qt::LeftButton, {}, cell.center());
    Type("555");
    EXPECT_EQ(EditorText(), QStringLiteral("555"));
    // A click on a selected cell can open an editor only after the double-click time has passed.
    // Waiting beyond it shows that such a late start does not disturb the text already typed.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(EditorText(), QStringLiteral("555"));
    Type("\n");
    EXPECT_EQ(form->HoldReg[6], 555);
    EXPECT_EQ(form->VLE->currentRow(), 7);
}

TEST_F(RegisterViewTyping, TheStartAddressStaysAsTyped) {
    // The box must keep exactly the typed digits and not complete or pad them: 5 stays 5 although
    // 50 is in the list, and 1 stays 1 although its hexadecimal key is 0001.
    const struct {
        const char* typed;
        bool hex;
        const char* box;
        const char* firstKey;
    } cases[] = {
        {"5", false, "5", "5"},       {"45", false, "45", "45"},  {"123", false, "123", "123"},
        {"650", false, "650", "650"}, {"ff", true, "FF", "00FF"}, {"1", true, "1", "0001"},
    };
    for (const auto& c : cases) {
        // The action is a toggle, so it is triggered only when the number form has to change.
        if (form->Showregistersathex->isChecked() != c.hex) form->Showregistersathex->trigger();
        TypeStart(c.typed);
        EXPECT_EQ(Box(), QLatin1String(c.box)) << c.typed;
        EXPECT_EQ(Key(0), QLatin1String(c.firstKey)) << c.typed;
    }
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(RegisterViewTyping, ChoosingAStartFromTheListStillWorks) {
    form->ComboBoxAddress->setFocus();
    form->ComboBoxAddress->showPopup();
    // The pauses let the pop-up open before keys are sent to it, and let the choice take effect
    // before it is checked.
    QTest::qWait(50);
    // Down from "0" to "20", then Enter in the list.
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(form->ComboBoxAddress->view(), Qt::Key_Down);
    QTest::keyClick(form->ComboBoxAddress->view(), Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(Box(), QStringLiteral("20"));
    EXPECT_EQ(Key(0), QStringLiteral("20"));
    EXPECT_EQ(Key(25), QStringLiteral("45"));
}

} // namespace
