/*
 * Drives the register value editors with keys, clicks and menu actions, and checks what arrives in
 * the main window's HoldReg and InputReg arrays. The fixture makes a new main window for each test
 * and finds a new editor by comparing the window's children before and after the opening. Editors
 * take over changed registers, notation and byte order when their timer ticks, so a test that
 * changes one of these waits for a refresh before it reads the labels. Message boxes are recorded
 * and drained by the tests, except in one test that shows a real box. The last test reads and
 * writes the same registers through a libmodbus client.
 */
#include "Controls.h"
#include "LibmodbusClient.h"
#include "MainForm.h"
#include "ModalHelpers.h"
#include "ServerTestSupport.h"
#include "frmSetValue1.h"
#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Owns the main window, whose children the editors are, so destroying the window destroys the
// editors too. Pointers to editors must not be used after the form is reset.
class ValueEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Boxes recorded before this test are dropped, since the tests compare exact counts.
        TakeRecordedBoxes();
        form = std::make_unique<TChatForm>();
        form->show();
    }
    void TearDown() override {
        // The window goes first, so that a box recorded during its destruction is drained as well.
        form.reset();
        TakeRecordedBoxes();
    }

    // The editors come in the order of the window's child list, so the last one is the newest. The
    // opener test relies on this when it takes back().
    QList<TfrmSetVal*> Editors() const {
        return form->findChildren<TfrmSetVal*>(Qt::FindDirectChildrenOnly);
    }
    // The guarded pointers turn null when an editor is deleted. A new editor that happens to get
    // the address of a deleted one is therefore still seen as new.
    QList<QPointer<TfrmSetVal>> Current() const {
        QList<QPointer<TfrmSetVal>> now;
        for (TfrmSetVal* e : Editors())
            now << e;
        return now;
    }
    // The editor the opener just asked for, once it is up and has taken the
    // register's value at its first refresh.
    TfrmSetVal* Opened(const QList<QPointer<TfrmSetVal>>& before) {
        // Looks for a child that is not in the earlier snapshot. The snapshot must be taken before
        // the opener runs, or the new editor counts as an old one. The result is null when none
        // turns up in time, so callers assert on it.
        TfrmSetVal* editor = nullptr;
        EXPECT_TRUE(WaitUntil([&] {
            for (TfrmSetVal* e : Editors())
                if (!before.contains(QPointer<TfrmSetVal>(e))) editor = e;
            return editor != nullptr;
        }));
        if (!editor) return nullptr;
        // "00000" is the text before the first refresh. If it never changes, the expectation fails
        // but the editor is still returned.
        EXPECT_TRUE(WaitUntil([&] { return editor->Label1->text() != "00000"; }));
        return editor;
    }
    // The address is text in the notation the main window uses at that moment: "100" in decimal,
    // "00FF" while addresses are hexadecimal.
    TfrmSetVal* Open(const QString& address) {
        const auto before = Current();
        form->VLEPointedRegister = address;
        form->StartValueEditor();
        return Opened(before);
    }
    // Opens an editor as a user does: a right click on a row of the register
    // view in the active main window; null unless the editor came to the front.
    TfrmSetVal* RightClickRow(int row) {
        // The main window has to be active before the click, so that the later wait really sees
        // the editor take the front.
        form->activateWindow();
        if (!WaitUntil([&] { return QApplication::activeWindow() == form.get(); })) return nullptr;
        const auto before = Current();
        QTest::mouseClick(form->VLE->viewport(), Qt::RightButton, {},
                          QPoint(10, RowY(form->VLE, row)));
        TfrmSetVal* editor = Opened(before);
        // Tests send their keys to whatever widget has the focus, so the editor must be the active
        // window before it is handed out.
        if (!editor || !WaitUntil([&] { return QApplication::activeWindow() == editor; }))
            return nullptr;
        return editor;
    }
    // Refreshes seen after this call, so that changes made before it show.
    void Refreshed(TfrmSetVal* editor, int ticks = 2) {
        int seen = 0;
        // Qt calls slots in the order they were connected, so a slot the editor connected earlier
        // has already run when the count goes up.
        const auto c = QObject::connect(editor->Timer1, &QTimer::timeout, [&] { ++seen; });
        EXPECT_TRUE(WaitUntil([&] { return seen >= ticks; }));
        // The lambda refers to a local variable, so the connection must not outlive this call.
        QObject::disconnect(c);
    }
    // Selects all and types over it, as a user would, so the box's checks run for each key. A "\r"
    // at the end of the keys acts as Enter.
    static void Replace(QLineEdit* box, const QString& keys) {
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, keys);
    }
    // A radio button takes clicks on its mark and its text only.
    static void ChooseTable(TfrmSetVal* editor, int item) {
        QRadioButton* button = editor->RG1->Button(item);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
        EXPECT_EQ(editor->RG1->ItemIndex(), item);
    }
    // Box n stands for bit n: with boxes 0 and 15 checked the result is 1 + 32768 = 0x8001.
    static uint16_t Bits(const TfrmSetVal* editor) {
        uint16_t bits = 0;
        for (int bit = 0; bit < 16; ++bit)
            if (editor->CheckBox[bit]->isChecked()) bits |= static_cast<uint16_t>(1u << bit);
        return bits;
    }
    // The middle of the row in viewport coordinates, which is what the mouse events sent to the
    // viewport need.
    static int RowY(TValueListEditor* list, int row) {
        return list->visualRect(list->model()->index(row, 0)).center().y();
    }

    std::unique_ptr<TChatForm> form;
};

// Four ways to open an editor, each with the register it must land on. The editors stay open
// through the loop, so each round has to tell its new one from those before.
TEST_F(ValueEditorTest, EveryOpenerOpensAnEditorOnItsRegister) {
    form->HoldReg[100] = 0x00A5;
    form->HoldReg[65535] = 7;
    QLineEdit* start = form->ComboBoxAddress->lineEdit();
    // The view now starts at 100, which puts register 104 in row 4 for the right click.
    Replace(start, "100");
    const struct {
        const char* name;
        std::function<void()> open;
        const char* address;
        const char* caption;
    } openers[] = {
        {"right click",
         [&] {
             QTest::mouseClick(form->VLE->viewport(), Qt::RightButton, {},
                               QPoint(10, RowY(form->VLE, 4)));
         },
         "104", "32-bit representation [104 - 105]"},
        {"Set Register Value", [&] { form->Setregister2->trigger(); }, "100",
         "32-bit representation [100 - 101]"},
        {"tray item", [&] { form->Setregister1->trigger(); }, "100",
         "32-bit representation [100 - 101]"},
        {"FC7",
         [&] {
             // Triggering a checkable item toggles it. If it is already checked, the first trigger
             // only unchecks it, so that the second one checks it and opens the editor.
             if (form->FC71->isChecked()) form->FC71->trigger(); // the item opens when checked
             form->FC71->trigger();
         },
         "65535", "32-bit representation [Not valid]"},
    };
    for (const auto& opener : openers) {
        SCOPED_TRACE(opener.name);
        const auto before = Current();
        opener.open();
        TfrmSetVal* editor = Opened(before);
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->windowTitle(), "Value");
        EXPECT_EQ(editor->Edit2->text(), opener.address);
        EXPECT_EQ(editor->RG1->ItemIndex(), 1);
        EXPECT_EQ(editor->GroupBox2->title(), opener.caption);
        // Register 100 holds 165, 65535 holds 7 and 104 was never set. The bit boxes must show the
        // same number as the value box.
        const uint16_t value = form->HoldReg[editor->Edit2->text().toInt()];
        EXPECT_EQ(editor->Edit1->text(), QString::number(value));
        EXPECT_EQ(Bits(editor), value);
        EXPECT_TRUE(editor->BtnSet->isEnabled());
    }
    EXPECT_EQ(form->amount_of_setval_windows, 4);
    EXPECT_EQ(Editors().back()->Label2->text(), "0"); // register 65535 has no pair
}

TEST_F(ValueEditorTest, InputViewOpensOnTheInputTable) {
    // The two tables hold different values at the same address, so a read from the wrong one shows
    // up as 1 instead of 4321.
    form->InputReg[7] = 4321;
    form->HoldReg[7] = 1;
    form->RBInput->click();
    TfrmSetVal* editor = Open("7");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->RG1->ItemIndex(), 0);
    EXPECT_EQ(editor->Edit1->text(), "4321");
    Refreshed(editor);
    EXPECT_EQ(editor->Label1->text(), "4321");
}

// The range is checked after each key. 7000 is accepted and its pair shown; the next 0 makes
// 70000, above 65535, and the box falls back to a selected 0 with its own pair, 0 and 1.
TEST_F(ValueEditorTest, RegisterTypedDigitByDigit) {
    TfrmSetVal* editor = Open("100");
    ASSERT_TRUE(editor);
    Replace(editor->Edit2, "7000");
    EXPECT_EQ(editor->GroupBox2->title(), "32-bit representation [7000 - 7001]");
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    QTest::keyClicks(editor->Edit2, "0");
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Illegal value. Valid values are 0 - 65535");
    EXPECT_EQ(boxes[0].caption, "Range error");
    EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(editor->Edit2->text(), "0");
    EXPECT_EQ(editor->Edit2->selectedText(), "0");
    EXPECT_EQ(editor->GroupBox2->title(), "32-bit representation [0 - 1]");
    // The selected 0 is typed over.
    QTest::keyClicks(editor->Edit2, "65535");
    EXPECT_EQ(editor->GroupBox2->title(), "32-bit representation [Not valid]");
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(ValueEditorTest, RegisterBoxWarnings) {
    // "typed" goes in over the old address and "box" is what must be left: a wrong character
    // empties the box, a number out of range becomes 0. In hexadecimal, 10000 is 65536, one more
    // than FFFF.
    const struct {
        bool hex;
        const char* typed;
        const char* text;
        const char* caption;
        const char* box;
    } cases[] = {
        {false, "-", "Please, use digits", "Register Error", ""},
        {false, "99999", "Illegal value. Valid values are 0 - 65535", "Range error", "0"},
        {true, "g", "Please, use digits and/or characters A - F", "Input Error", ""},
        // Typed at once after the switch, before the box is shortened to 4.
        {true, "10000", "Illegal value. Valid values are 0 - FFFF", "Range Error", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TfrmSetVal* editor = Open("100");
        ASSERT_TRUE(editor);
        if (c.hex) form->Showregistersathex->trigger();
        Replace(editor->Edit2, c.typed);
        const auto boxes = TakeRecordedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(editor->Edit2->text(), c.box);
        // Set depends on whether the box still has text: the 0 left by a range error is a valid
        // register, an emptied box is not.
        EXPECT_EQ(editor->BtnSet->isEnabled(), *c.box != 0);
        // The switch toggles, so it is triggered again to give the next case decimal addresses.
        if (c.hex) form->Showregistersathex->trigger();
        editor->close();
    }
}

TEST_F(ValueEditorTest, ValuesWithEnter) {
    TfrmSetVal* editor = Open("100");
    ASSERT_TRUE(editor);
    Replace(editor->Edit1, "1234\r");
    EXPECT_EQ(form->HoldReg[100], 1234);
    Replace(editor->Edit1, "65535\r");
    EXPECT_EQ(form->HoldReg[100], 65535);
    EXPECT_EQ(Bits(editor), 0xFFFF);
    // One above the largest 16-bit value. The box is emptied, the bits go out and Set is disabled,
    // while the register keeps the 65535 written before.
    Replace(editor->Edit1, "65536");
    EXPECT_EQ(editor->Edit1->text(), "");
    EXPECT_EQ(Bits(editor), 0);
    EXPECT_FALSE(editor->BtnSet->isEnabled());

    // From here the same address 100 means the input table. The holding register must keep its
    // 65535 while 77 is written.
    ChooseTable(editor, 0);
    Replace(editor->Edit1, "77");
    QTest::mouseClick(editor->BtnSet, Qt::LeftButton);
    EXPECT_EQ(form->InputReg[100], 77);
    EXPECT_EQ(form->HoldReg[100], 65535);

    form->ShowHex->trigger();
    // The editor takes the new notation at its next refresh. A value typed before that would be
    // lost when the box is emptied.
    Refreshed(editor, 1);
    EXPECT_EQ(editor->Edit1->text(), ""); // a new notation starts empty
    EXPECT_EQ(editor->GroupBox1->title(), "Edit value [Hex]");
    EXPECT_EQ(editor->Edit1->maxLength(), 4);
    // Lower case digits are accepted: "beef" stores 0xBEEF.
    Replace(editor->Edit1, "beef\r");
    EXPECT_EQ(form->InputReg[100], 0xBEEF);
    Replace(editor->Edit1, "x");
    EXPECT_EQ(editor->Edit1->text(), "");
}

// The keys typed after the right click go to the window that opened, not to
// the register view behind it.
TEST_F(ValueEditorTest, KeysTypedAfterOpeningReachTheValueBox) {
    form->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form.get(); }));
    const auto before = Current();
    QTest::mouseClick(form->VLE->viewport(), Qt::RightButton, {}, QPoint(10, RowY(form->VLE, 4)));
    TfrmSetVal* editor = Opened(before);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == editor; }));
    // The keys go to the widget that has the focus and not to Edit1 directly. If the focus were
    // elsewhere, the assertion below would catch it.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, editor->Edit1);
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focus, "4321\r");
    EXPECT_EQ(form->HoldReg[4], 4321);
}

// The value the window opens with is selected, so the number typed straight
// away replaces it rather than being added to it or, in the four hexadecimal
// digits, being refused.
TEST_F(ValueEditorTest, TypingAfterOpeningReplacesTheValueShown) {
    struct Case {
        bool hex;
        const char* keys;
        uint16_t value;
    };
    const Case cases[] = {{false, "100\r", 100}, {true, "beef\r", 0xBEEF}};
    for (const Case& c : cases) {
        // ShowHex toggles, so it is triggered only when the notation is not yet the one the case
        // needs.
        if (form->ValuesAsHex() != c.hex) form->ShowHex->trigger();
        // The first case leaves 100 in the register, so the known 7 is put back. Appended to it,
        // the keys 100 would give 7100 and not 100.
        form->HoldReg[4] = 7;
        TfrmSetVal* editor = RightClickRow(4);
        ASSERT_TRUE(editor);
        QTest::keyClicks(QApplication::focusWidget(), c.keys);
        EXPECT_EQ(form->HoldReg[4], c.value) << c.keys;
        editor->close();
    }
}

// The warning of the register box gives the keyboard back to the value
// window when it is answered, so the address typed next lands in the box.
// The window manager decides where the keyboard goes when a box closes.
TEST_F(ValueEditorTest, WarningGivesTheKeyboardBackToTheWindow) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under a window manager (ServerClientOnADesktop)";
    TfrmSetVal* editor = RightClickRow(3);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(
        WaitUntil([&] { return QGuiApplication::focusWindow() == editor->windowHandle(); }));
    editor->Edit2->setFocus();
    // Without a hook a real box appears. The recorder is kept to be put back later.
    const MessageBoxHook recorder = SetMessageBoxHook(nullptr); // a real box
    bool answered = false;
    // The answer is arranged before the typing, because the modal box comes up inside Replace and
    // holds it there until the box is closed.
    WhenModal([&](QWidget* box) {
        // Answered once it has the keyboard, as a user answers it.
        answered = WaitUntil([&] { return QGuiApplication::focusWindow() == box->windowHandle(); });
        QTest::keyClick(box, Qt::Key_Return);
    });
    Replace(editor->Edit2, "70000");
    // The recorder is back before the first assertion that could leave the test, so later tests do
    // not run into real boxes.
    SetMessageBoxHook(recorder);
    ASSERT_TRUE(answered);
    ASSERT_EQ(editor->Edit2->text(), "0");
    QTest::qWait(500); // the window manager's choice of the next window
    ASSERT_TRUE(QApplication::focusWidget());
    // The digit goes to whatever has the focus now. It must replace the selected 0 in the register
    // box and give "5", not "05" or "50".
    QTest::keyClicks(QApplication::focusWidget(), "5");
    EXPECT_EQ(editor->Edit2->text(), "5");
}

// A text selected to be typed over stays selected across the refreshes, so
// the digits typed replace it rather than being added to it.
TEST_F(ValueEditorTest, SelectionOutlivesTheRefresh) {
    form->HoldReg[100] = 123;
    TfrmSetVal* editor = Open("100");
    ASSERT_TRUE(editor);
    // Both boxes are checked, each across two refreshes while it has the focus.
    for (QLineEdit* box : {editor->Edit2, editor->Edit1}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        Refreshed(editor);
        EXPECT_EQ(box->selectedText(), box->text()) << box->objectName().toStdString();
    }
    QTest::keyClick(editor->Edit2, Qt::Key_A, Qt::ControlModifier);
    Refreshed(editor);
    // With the selection kept, 100 becomes 7. If a refresh had dropped it, the digit would have
    // been added to the 100, and the value typed next would go to another register.
    QTest::keyClicks(editor->Edit2, "7");
    QTest::keyClick(editor->Edit1, Qt::Key_A, Qt::ControlModifier);
    Refreshed(editor);
    QTest::keyClicks(editor->Edit1, "5\r");
    EXPECT_EQ(form->HoldReg[7], 5);
    EXPECT_EQ(form->HoldReg[100], 123);
}

TEST_F(ValueEditorTest, SetNeedsANumberInBothBoxes) {
    // Registers 0 and 100 get different values, because an empty box read as the number 0 would
    // either overwrite register 100 with 0 or write to register 0.
    form->HoldReg[0] = 11;
    form->HoldReg[100] = 22;
    TfrmSetVal* editor = Open("100");
    ASSERT_TRUE(editor);

    Replace(editor->Edit1, "a"); // emptied at once
    EXPECT_EQ(editor->Edit1->text(), "");
    EXPECT_FALSE(editor->BtnSet->isEnabled());
    // Enter and the Set button are two ways to the same write, so both are tried with the box
    // empty.
    QTest::keyClick(editor->Edit1, Qt::Key_Return);
    QTest::mouseClick(editor->BtnSet, Qt::LeftButton);
    EXPECT_EQ(form->HoldReg[100], 22); // no 0 written from the empty box

    Replace(editor->Edit1, "5");
    EXPECT_TRUE(editor->BtnSet->isEnabled());
    // Now the value is good and the register is missing, the reverse of the step before.
    QTest::keyClick(editor->Edit2, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor->Edit2, Qt::Key_Delete);
    EXPECT_FALSE(editor->BtnSet->isEnabled());
    QTest::keyClick(editor->Edit1, Qt::Key_Return);
    QTest::mouseClick(editor->BtnSet, Qt::LeftButton);
    EXPECT_EQ(form->HoldReg[0], 11); // nor register 0 from the empty register box
    EXPECT_EQ(form->HoldReg[100], 22);

    // Not even when the refresh runs meanwhile.
    Refreshed(editor, 1);
    EXPECT_FALSE(editor->BtnSet->isEnabled());
    QTest::keyClicks(editor->Edit2, "100");
    EXPECT_TRUE(editor->BtnSet->isEnabled());
    QTest::keyClick(editor->Edit1, Qt::Key_Return);
    // The 5 typed earlier stayed in the value box while the register was missing, and it is
    // written once both boxes hold a number.
    EXPECT_EQ(form->HoldReg[100], 5);
}

// Typing 1 lights bit 0, and a click on box 15 adds 32768: the value box must read 32769 in
// decimal or 8001 in hexadecimal. Taking bit 0 out again leaves 0x8000 for Set to write.
TEST_F(ValueEditorTest, BitBoxesAndTheValueBoxFollowEachOther) {
    const struct {
        bool hex;
        const char* value;
        const char* after;
    } cases[] = {
        {false, "1", "32769"},
        {true, "0001", "8001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TfrmSetVal* editor = Open("100");
        ASSERT_TRUE(editor);
        if (c.hex) {
            form->ShowHex->trigger();
            Refreshed(editor, 1);
        }
        Replace(editor->Edit1, c.value);
        EXPECT_EQ(Bits(editor), 1);
        QTest::mouseClick(editor->CheckBox[15], Qt::LeftButton);
        EXPECT_EQ(editor->Edit1->text(), c.after);
        EXPECT_EQ(Bits(editor), 0x8001);
        QTest::mouseClick(editor->CheckBox[0], Qt::LeftButton);
        QTest::mouseClick(editor->BtnSet, Qt::LeftButton);
        EXPECT_EQ(form->HoldReg[100], 0x8000);
        // A refused character empties the value box, and the bits must follow it to 0 and not keep
        // the 0x8000 just written.
        Replace(editor->Edit1, "z");
        EXPECT_EQ(Bits(editor), 0);
        EXPECT_FALSE(editor->BtnSet->isEnabled());
        if (c.hex) form->ShowHex->trigger();
        editor->close();
    }
}

TEST_F(ValueEditorTest, DoubleClickCopiesTheCurrentValue) {
    form->HoldReg[100] = 0x4049;
    TfrmSetVal* editor = Open("100");
    ASSERT_TRUE(editor);
    // The box holds something other than the register, so the copy made by the double click can be
    // seen.
    Replace(editor->Edit1, "1");
    QTest::mouseDClick(editor->Label1, Qt::LeftButton);
    EXPECT_EQ(editor->Edit1->text(), "16457");
    form->ShowHex->trigger();
    Refreshed(editor, 1);
    EXPECT_EQ(editor->Label1->text(), "0x4049");
    QTest::mouseDClick(editor->Label1, Qt::LeftButton);
    // The label shows a 0x prefix and the box gets the digits alone, in the four places it has.
    EXPECT_EQ(editor->Edit1->text(), "4049");
    EXPECT_EQ(Bits(editor), 0x4049);
}

// The pair 0x4049, 0x0FDB tells the orders apart. By default the second register is the high half:
// 0x0FDB4049 is 266027081. With BO_3210 the first one is: 0x40490FDB is 1078530011, or 3.142 as a
// float.
TEST_F(ValueEditorTest, ThirtyTwoBitViewsInEachByteOrder) {
    form->HoldReg[100] = 0x4049;
    form->HoldReg[101] = 0x0FDB;
    TfrmSetVal* editor = Open("100");
    ASSERT_TRUE(editor);
    // The main window's default order until the window's own copy is set.
    EXPECT_EQ(editor->Label2->text(), "266027081");
    editor->BO_3210->trigger();
    EXPECT_EQ(form->ByteOrderUsed, 3);
    EXPECT_TRUE(WaitUntil([&] { return editor->Label2->text() == "1078530011"; }));
    EXPECT_EQ(editor->Label3->text(), "3.142");
    form->ShowHex->trigger();
    Refreshed(editor, 1);
    EXPECT_EQ(editor->Label2->text(), "0x40490FDB");
    form->ShowHex->trigger();

    // 0x7F800000 is the float pattern for infinity; the label shows 3.40282367E38 for it.
    form->HoldReg[100] = 0x7F80;
    form->HoldReg[101] = 0;
    Refreshed(editor, 1);
    EXPECT_EQ(editor->Label3->text(), "3.40282367E38");
    form->HoldReg[100] = 0;
    Refreshed(editor, 1);
    EXPECT_EQ(editor->Label3->text(), "0.000");

    // Register 65535 has no next register: no float of the pair shown before.
    form->HoldReg[65534] = 0x3F80;
    Replace(editor->Edit2, "65534");
    Refreshed(editor, 1);
    EXPECT_EQ(editor->Label3->text(), "1.000");
    EXPECT_EQ(editor->Label2->text(), "1065353216");
    form->HoldReg[65535] = 0x1234;
    Replace(editor->Edit2, "65535");
    Refreshed(editor, 1);
    EXPECT_EQ(editor->GroupBox2->title(), "32-bit representation [Not valid]");
    EXPECT_EQ(editor->Label2->text(), "0");
    EXPECT_EQ(editor->Label3->text(), "0000000000");
    // The single register is still shown, 0x1234 as 4660, though it has no pair.
    EXPECT_EQ(editor->Label1->text(), "4660");
}

TEST_F(ValueEditorTest, EveryWindowFollowsTheChosenByteOrder) {
    TfrmSetVal* first = Open("100");
    TfrmSetVal* second = Open("200");
    ASSERT_TRUE(first && second);
    // The marks are listed in the order of the ByteOrderUsed numbers, so 2 goes with BO_2301 and 3
    // with BO_3210. A comparison of the whole list also shows that no second order is checked.
    const auto marks = [](TfrmSetVal* e) {
        return QVector<bool>{e->BO_0123->isChecked(), e->BO_1032->isChecked(),
                             e->BO_2301->isChecked(), e->BO_3210->isChecked()};
    };
    EXPECT_TRUE(WaitUntil([&] { return marks(second) == QVector<bool>{0, 1, 0, 0}; }));
    first->BO_2301->trigger();
    EXPECT_EQ(form->ByteOrderUsed, 2);
    // The second window was not touched. It learns of the choice through the main window's
    // ByteOrderUsed, so the test has to wait.
    EXPECT_TRUE(WaitUntil([&] { return marks(second) == QVector<bool>{0, 0, 1, 0}; }));
    EXPECT_EQ(marks(first), (QVector<bool>{0, 0, 1, 0}));
    // Choosing the checked order again keeps it checked.
    first->BO_2301->trigger();
    EXPECT_EQ(marks(first), (QVector<bool>{0, 0, 1, 0}));
}

// A switch of notation rewrites the address in the box: 300 becomes 012C, and FFFF becomes 65535
// again. The rewriting must not set off the warnings meant for typed text. The pair in the caption
// stays decimal.
TEST_F(ValueEditorTest, RegisterNotationFollowsTheMainWindow) {
    TfrmSetVal* editor = Open("300");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->RG1->title(), "Register");
    form->Showregistersathex->trigger();
    Refreshed(editor, 1);
    EXPECT_EQ(editor->Edit2->text(), "012C");
    EXPECT_EQ(editor->RG1->title(), "Register[Hex]");
    EXPECT_EQ(editor->Edit2->maxLength(), 4);
    EXPECT_EQ(editor->GroupBox2->title(), "32-bit representation [300 - 301]");
    Replace(editor->Edit2, "FFFF");
    form->Showregistersathex->trigger();
    Refreshed(editor, 1);
    EXPECT_EQ(editor->Edit2->text(), "65535");
    EXPECT_EQ(editor->RG1->title(), "Register");
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    // The caption names the notation an emptied box takes, too.
    editor->Edit2->clear();
    form->Showregistersathex->trigger();
    Refreshed(editor, 1);
    EXPECT_EQ(editor->RG1->title(), "Register[Hex]");

    // Opened while addresses are hexadecimal.
    TfrmSetVal* hex = Open("00FF");
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->RG1->title(), "Register [Hex]");
    EXPECT_EQ(hex->GroupBox2->title(), "32-bit representation [255 - 256]");
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

// The editors are closed by the button, by Escape and by close(), and the main window's count has
// to drop for each.
TEST_F(ValueEditorTest, WindowsCountThemselvesInAndOut) {
    TfrmSetVal* a = Open("1");
    TfrmSetVal* b = Open("2");
    TfrmSetVal* c = Open("3");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(form->amount_of_setval_windows, 3);
    QTest::mouseClick(a->BtnClose, Qt::LeftButton);
    QTest::keyClick(b->Edit1, Qt::Key_Escape);
    // The wait is needed because a closed editor may stay a child of the main window until it is
    // deleted.
    EXPECT_TRUE(WaitUntil([&] { return Editors().size() == 1; }));
    EXPECT_EQ(form->amount_of_setval_windows, 1);
    c->close(); // the title bar's button
    EXPECT_TRUE(WaitUntil([&] { return Editors().empty(); }));
    EXPECT_EQ(form->amount_of_setval_windows, 0);

    // Open ones and one still on its way go with the main window.
    ASSERT_TRUE(Open("4"));
    // The test does not wait for this editor. The window is destroyed right after the request, and
    // the events are then processed so that a late opening would leave an editor behind to be
    // found.
    form->Setregister2->trigger();
    form.reset();
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TfrmSetVal*>(w));
}

TEST_F(ValueEditorTest, ComingToTheFrontAsksTheMainWindowToFlash) {
    TfrmSetVal* editor = Open("1");
    ASSERT_TRUE(editor);
    // Cleared first, so that a true value can only come from the editor.
    form->flash_main_window = false;
    editor->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == editor; }));
    // The handler is called directly, so the test need not wait for the timer to tick.
    editor->Timer2Timer();
    EXPECT_TRUE(form->flash_main_window);
    EXPECT_EQ(form->flash_main_window_handle, editor);
    // No events are processed between this line and the check, so only the direct call could set
    // the flag again.
    form->flash_main_window = false;
    editor->Timer2Timer(); // still in front: asked once
    EXPECT_FALSE(form->flash_main_window);

    // Leaving the front takes the editor's handle back, and coming to the front again counts as
    // new and asks once more.
    form->activateWindow();
    // The main window counts as active while its tool window is: ask the application.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form.get(); }));
    editor->Timer2Timer();
    EXPECT_EQ(form->flash_main_window_handle, nullptr);
    editor->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == editor; }));
    editor->Timer2Timer();
    EXPECT_TRUE(form->flash_main_window);
    editor->close();
    EXPECT_TRUE(WaitUntil([&] { return Editors().empty(); }));
    // A closed editor must not stay in the handle, or the main window would hold a pointer to a
    // deleted window.
    EXPECT_EQ(form->flash_main_window_handle, nullptr);
}

TEST_F(ValueEditorTest, ValuesReadBackByALibmodbusClient) {
    // The fixture's window is destroyed before the port is changed, and a new one is made
    // afterwards.
    form.reset();
    UseFreeServerPort();
    form = std::make_unique<TChatForm>();
    form->show();
    ServerPort = FreeListenPort();
    form->DisconnectSock(3);
    // Read after the last assignment to ServerPort, so the client connects to the port set last.
    const auto port = static_cast<uint16_t>(ServerPort);

    TfrmSetVal* editor = Open("10");
    ASSERT_TRUE(editor);
    // Holding register 10 gets 4660. The editor is then turned to input register 11 for BEEF, so
    // the two tables and the two addresses are both told apart.
    Replace(editor->Edit1, "4660\r");
    ChooseTable(editor, 0);
    Replace(editor->Edit2, "11");
    form->ShowHex->trigger();
    // The value box is emptied by the change to hexadecimal, so BEEF is typed only after the
    // refresh.
    Refreshed(editor, 1);
    Replace(editor->Edit1, "BEEF\r");
    WithModbusClient(port, [](modbus_t* ctx) {
        uint16_t regs[2] = {};
        ASSERT_EQ(modbus_read_registers(ctx, 10, 1, regs), 1) << modbus_strerror(errno);
        EXPECT_EQ(regs[0], 4660);
        // Input register 10 must read 0, since the 4660 went to the holding table at that address.
        ASSERT_EQ(modbus_read_input_registers(ctx, 10, 2, regs), 2) << modbus_strerror(errno);
        EXPECT_EQ(regs[0], 0);
        EXPECT_EQ(regs[1], 0xBEEF);
        // This writes holding register 11, while the editor still shows input register 11 with
        // BEEF. It has to be turned to the holding table before it can show the 0x0FDB.
        EXPECT_EQ(modbus_write_register(ctx, 11, 0x0FDB), 1);
    });
    // The window follows what the client wrote.
    ChooseTable(editor, 1);
    Refreshed(editor, 1);
    EXPECT_EQ(editor->Label1->text(), "0x0FDB");
}

} // namespace
