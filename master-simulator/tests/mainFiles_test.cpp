// The window files, dialogs and information windows as the frame runs them.
#include "main.h"

#include "CHILDWIN.h"
#include "DefinitionFiles.h"
#include "LicenseForm.h"
#include "ModalHelpers.h"
#include "ModbusPeer.h"
#include "RegisterDialogInput.h"
#include "Settings.h"
#include "SettingsFileLock.h"
#include "SplashScreen.h"
#include "TextFiles.h"
#include "TresholdDisplayWindow.h"
#include "WriteCoil.h"
#include "WriteRegister.h"
#include "colorbox.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Every test gets a new fixture object, and so a new frame and an empty folder. The tests work the
// frame through its own menu actions and look at the results in its slots, its sub-windows, the
// files written and the message boxes recorded.
class FilesWindowTest : public ::testing::Test {
protected:
    // Boxes recorded earlier are dropped first, so a test that later expects none, or a given
    // number, counts just its own.
    void SetUp() override {
        TakeRecordedBoxes();
        form = new TMainForm();
        form->resize(1000, 760);
        CreateWriteForms();
        CreateSplashScreenForm();
        CreateThresholdWindow();
        CreateLicense();
        // This has to come before show(), which brings the splash up. With the usual interval of
        // 3000 ms each test would spend three seconds on it.
        SplashScreenForm->Timer1->setInterval(20);
        form->show();
        // The panel does not show this text while the start-up splash is open, so waiting for it
        // keeps the splash from being mistaken for a dialog a test is about to open.
        ASSERT_TRUE(WaitUntil([&] { return form->StatusPanelText(0) == "Not connected"; }));
    }
    // Deleting the frame is left to the fixture, also when a test stops at a failed ASSERT.
    // Resetting the box answers keeps a test's answer from reaching the next one.
    void TearDown() override {
        delete form;
        AnswerBoxesWith(nullptr);
    }
    // Gives null for a slot whose window has been closed or was never filled. The index is not
    // checked against the size of the table.
    Ti* Slot(int i) { return form->WindowSlots[i].load(); }
    // A new window goes into the slot at the old WindowCount, which then grows by one. Closing a
    // window does not lower the count, so count - 1 is the newest window even when earlier slots
    // are empty.
    Ti* NewWindow() {
        form->FileNew1->trigger();
        return Slot(form->WindowCount.load() - 1);
    }
    static QMdiSubWindow* Frame(Ti* w) { return qobject_cast<QMdiSubWindow*>(w->parentWidget()); }
    // The save actions work on the active sub-window, so a test with several windows has to choose
    // one first.
    void Activate(Ti* w) { form->MdiArea->setActiveSubWindow(Frame(w)); }
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // The answer is prepared before the action is triggered, because trigger() does not return
    // until the file dialog has closed.
    void SaveAs(Ti* w, const QString& path) {
        Activate(w);
        AnswerFileDialog(path);
        form->Savewindowas1->trigger();
    }
    int OpenSubWindows() const { return form->MdiArea->subWindowList().size(); }

    // Owned by the fixture: created in SetUp and deleted in TearDown.
    TMainForm* form = nullptr;
    // Removed with its files when the fixture object is destroyed, so file names can repeat
    // between tests.
    QTemporaryDir dir;
};

} // namespace

TEST_F(FilesWindowTest, AWindowSavedAndLoadedAgainIsTheSame) {
    // The settings all differ from those of a new window, so a value that the file failed to carry
    // would show up in the second window.
    Ti* w = NewWindow();
    w->EDeviceID->setText("17");
    w->ComboBox1->setCurrentIndex(2);
    w->EAddress->setText("100");
    w->ELength->setText("25");
    w->RBSwFloat->setChecked(true);
    w->SetCells(AliasColumn(3), ValueRow(3), "Valve 3"); // typed into the grid only
    // The background colours are in a table outside the window, indexed by column and then row,
    // like the thresholds.
    FixedBackground[ValueColumn(4)][ValueRow(4)] = 0x123456;
    Frame(w)->setGeometry(30, 40, 650, 420);

    // The threshold of value 12's cell, through the pop-up menu's dialog.
    w->StringGrid1SelectCell(ValueColumn(12), ValueRow(12));
    // The handler is registered before the menu action, since the action stays inside the dialog's
    // own event loop until the dialog closes. The click on Button1 at the end is what lets
    // trigger() return.
    WhenModal([](QWidget* m) {
        auto* d = qobject_cast<TThresholdWindow*>(m);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->windowTitle(), "Threshold for window0");
        Click(d->CheckBox1);
        Click(d->RadioButton2);
        d->EParam1->setText("10");
        d->EParam2->setText("20");
        d->Threshold1CB->SetSelected(0x00FF00);
        d->Threshold2CB->SetSelected(0x0000FF);
        QTest::mouseClick(d->Button1, Qt::LeftButton);
    });
    w->DefineThreshold1->trigger();
    // Checking the source window first separates a dialog that did not store its threshold from a
    // file that did not carry it.
    const TCellThreshold& t = w->Thresholds[ValueColumn(12)][ValueRow(12)];
    ASSERT_EQ(t.Enabled, 1);
    ASSERT_EQ(t.Type, 2);

    const QString path = Path("round.vdf");
    SaveAs(w, path);
    EXPECT_EQ(w->FileName, path);

    // The first window stays open, so the file is loaded into a second one in slot 1 and cannot
    // pass by finding the old window's values in place.
    AnswerFileDialog(path);
    form->FileOpen1->trigger();
    Ti* v = Slot(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->windowTitle(), path);
    EXPECT_EQ(v->FileName, path);
    EXPECT_EQ(v->WindowIndex, 1);
    EXPECT_EQ(v->DeviceID, 17);
    EXPECT_EQ(v->StartAddress, 100);
    EXPECT_EQ(v->PointCount, 25);
    // Function code 3 follows from index 2 of the combo box: the list starts at 0 and the codes at
    // 1.
    EXPECT_EQ(v->FunctionCode, 3);
    EXPECT_EQ(v->EDeviceID->text(), "17");
    EXPECT_EQ(v->EAddress->text(), "100");
    EXPECT_EQ(v->ELength->text(), "25");
    EXPECT_EQ(v->ComboBox1->currentIndex(), 2);
    EXPECT_TRUE(v->RBFloat->isEnabled());
    EXPECT_EQ(v->StringGrid1->columnCount(), GridColumnCount(25));
    // The alias was typed into the grid alone, yet it has to come back both in the grid and in
    // Aliases, so saving must pick it up from the cells.
    EXPECT_EQ(v->Cells(AliasColumn(3), ValueRow(3)), "Valve 3");
    EXPECT_EQ(v->Aliases[3], "Valve 3");
    EXPECT_EQ(FixedBackground[ValueColumn(4)][ValueRow(4)], 0x123456u);
    // A neighbouring cell that was never coloured stays white, so the colour is tied to its own
    // cell.
    EXPECT_EQ(FixedBackground[ValueColumn(5)][ValueRow(5)], clWhite);
    const TCellThreshold& u = v->Thresholds[ValueColumn(12)][ValueRow(12)];
    EXPECT_EQ(u.Enabled, 1);
    EXPECT_EQ(u.Type, 2);
    EXPECT_EQ(u.Param1, 10);
    EXPECT_EQ(u.Param2, 20);
    EXPECT_EQ(u.Color1, 0x00FF00u);
    EXPECT_EQ(u.Color2, 0x0000FFu);
    EXPECT_EQ(Frame(v)->geometry(), QRect(30, 40, 650, 420));
    EXPECT_EQ(form->WindowCount.load(), 2);
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

// A file saved from a frame on a larger screen places its window beyond the
// area of this one: the area scrolls to it, as it does to any window that
// lies partly outside.
TEST_F(FilesWindowTest, AWindowOpenedBeyondTheAreaCanBeScrolledTo) {
    Ti* w = NewWindow();
    // The frame is 1000 by 760, so a window whose corner is at 1500, 900 lies wholly outside the
    // area.
    Frame(w)->setGeometry(1500, 900, 500, 300);
    const QString path = Path("far.vdf");
    SaveAs(w, path);
    // With the source window gone, the one opened from the file is the only sub-window, and
    // first() below must be that one.
    Frame(w)->close();
    ASSERT_TRUE(WaitUntil([&] { return OpenSubWindows() == 0; }));

    AnswerFileDialog(path);
    form->FileOpen1->trigger();
    ASSERT_EQ(OpenSubWindows(), 1);
    QMdiSubWindow* far = form->MdiArea->subWindowList().first();
    // Pending layout events are handled first, so that the scroll bars and the geometry read below
    // are up to date.
    QApplication::processEvents();
    QWidget* area = form->MdiArea->viewport();
    // The window must start fully out of view, otherwise finding it in view after scrolling would
    // prove nothing.
    ASSERT_FALSE(area->rect().intersects(far->geometry()));
    for (QScrollBar* bar :
         {form->MdiArea->horizontalScrollBar(), form->MdiArea->verticalScrollBar()}) {
        ASSERT_TRUE(bar->isVisible());
        bar->setValue(bar->maximum());
    }
    QApplication::processEvents();
    // Sub-window geometry is relative to the viewport and shifts as the area scrolls, so the same
    // test that failed before scrolling can hold now.
    EXPECT_TRUE(area->rect().contains(far->geometry().topLeft()));
}

// A window opens with the keyboard in its device identifier, offering the
// one it holds: the identifier typed next replaces it (5, not 15).
TEST_F(FilesWindowTest, ANewOrOpenedWindowTakesTheDeviceIdTypedAtOnce) {
    // Shortcuts and keyboard focus need an active window, so activation is waited for before any
    // key is sent.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form, Qt::Key_N, Qt::ControlModifier);
    Ti* w = Slot(0);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == w->EDeviceID; }));
    // The key goes to whichever widget has the focus, not to EDeviceID by name, so both the focus
    // and the selection of the old text are tested.
    QTest::keyClicks(QApplication::focusWidget(), "5");
    EXPECT_EQ(w->EDeviceID->text(), "5");
    EXPECT_EQ(w->DeviceID, 5);

    const QString path = Path("five.vdf");
    SaveAs(w, path);
    AnswerFileDialog(path);
    form->FileOpen1->trigger();
    Ti* opened = Slot(1);
    ASSERT_NE(opened, nullptr);
    // The offscreen platform, unlike a window manager, does not hand the
    // frame the keyboard back when the file dialog closes.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == opened->EDeviceID; }));
    // The file holds 5, so text that was not selected would give 57 or 75 here instead of 7.
    QTest::keyClicks(QApplication::focusWidget(), "7");
    EXPECT_EQ(opened->EDeviceID->text(), "7");
    EXPECT_EQ(opened->DeviceID, 7);
}

TEST_F(FilesWindowTest, SaveWindowWritesBackIntoItsFileWithoutADialog) {
    Ti* w = NewWindow();
    Activate(w);
    // Never saved: "Save window" asks for the path.
    const QString path = Path("back.vdf");
    AnswerFileDialog(path);
    form->FileSaveItem->trigger();
    EXPECT_EQ(w->FileName, path);

    w->SetCells(AliasColumn(0), ValueRow(0), "changed");
    bool asked = false;
    // No dialog is expected here. If one opened, it would block trigger() for good, so the handler
    // notes it and rejects it, and the test fails instead of hanging.
    QTimer* guard = WhenModal([&](QWidget* m) {
        asked = true;
        qobject_cast<QDialog*>(m)->reject();
    });
    form->FileSaveItem->trigger();
    QTest::qWait(30);
    EXPECT_FALSE(asked);
    // The handler did not run, so it is still waiting. It has to go before SaveAs below opens a
    // file dialog that it would reject.
    delete guard;
    EXPECT_TRUE(Lines(path).contains("Alias0=changed"));

    // "Save window as..." links the window to the new path, and asks nothing
    // when that file exists.
    const QString other = Path("other.vdf");
    // The existing file has an alias where the window has none. After saving, the line must read
    // "Alias5=" with nothing behind it, so empty aliases are written too and replace old ones.
    WriteText(other, "[Alias]\nAlias5=kept\n");
    SaveAs(w, other);
    EXPECT_EQ(w->FileName, other);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(Lines(other).contains("Alias0=changed"));
    EXPECT_TRUE(Lines(other).contains("Alias5="));
}

TEST_F(FilesWindowTest, AWindowsSetListsTheSavedWindowsInSlotOrderAndOpensThemAgain) {
    Ti* a = NewWindow();
    Ti* b = NewWindow();
    Ti* c = NewWindow();
    NewWindow(); // never saved: not part of the set
    SaveAs(a, Path("a.vdf"));
    SaveAs(b, Path("b.vdf"));
    SaveAs(c, Path("c.vdf"));
    // The raw pointer b dangles once the window is deleted. QPointer turns null at that moment,
    // which gives the wait below something to watch.
    QPointer<Ti> gone = b;
    Frame(b)->close();
    ASSERT_TRUE(WaitUntil([&] { return gone.isNull(); }));

    const QString set = Path("set.vds");
    AnswerFileDialog(set);
    form->Zapiszscene1->trigger();
    // Numbering follows the files, not the slots: the windows in slots 0 and 2 become File0 and
    // File1, with no gap for the closed one.
    EXPECT_EQ(Lines(set), QStringList({"[Scene]", "File0=" + Path("a.vdf"),
                                       "File1=" + Path("c.vdf"), "NumOfFiles=2"}));

    AnswerFileDialog(set);
    form->Wczytajscene1->trigger();
    // Four windows were created and two are loaded, giving 6. The slot freed by closing b is not
    // used again, so the loaded windows are in slots 4 and 5.
    EXPECT_EQ(form->WindowCount.load(), 6);
    ASSERT_NE(Slot(4), nullptr);
    ASSERT_NE(Slot(5), nullptr);
    EXPECT_EQ(Slot(4)->windowTitle(), Path("a.vdf"));
    EXPECT_EQ(Slot(5)->windowTitle(), Path("c.vdf"));
    EXPECT_EQ(Slot(5)->WindowIndex, 5);
    EXPECT_EQ(Slot(0), a); // the windows already open stay
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

// The set has a good file, one with a length that is no number, and another good one. Loading ends
// at the bad file: the window before it stays, and the third file is not opened.
TEST_F(FilesWindowTest, AFailedLoadLeavesNoUnregisteredWindowBehind) {
    Ti* first = NewWindow();
    const QString good = Path("good.vdf"), bad = Path("bad.vdf"), later = Path("later.vdf");
    WriteText(good, "[DataDefinition]\nLength=5\n");
    WriteText(bad, "[DataDefinition]\nLength=five\n");
    WriteText(later, "[DataDefinition]\nLength=7\n");
    const QString set = Path("set.vds");
    WriteText(
        set, ("[Scene]\nNumOfFiles=3\nFile0=" + good + "\nFile1=" + bad + "\nFile2=" + later + "\n")
                 .toUtf8());
    AnswerFileDialog(set);
    form->Wczytajscene1->trigger();
    QTest::qWait(20); // let the dropped window go

    // One window was there and one was loaded. The failed one must neither raise the count nor
    // remain in slot 2.
    EXPECT_EQ(form->WindowCount.load(), 2);
    EXPECT_EQ(Slot(1)->windowTitle(), good);
    EXPECT_EQ(Slot(2), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return OpenSubWindows() == 2; }));
    const auto boxes = TakeRecordedBoxes();
    // One failure gives two messages, first the conversion error and then one that names the file.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].text.startsWith("'five' is not a valid integer value"));
    EXPECT_TRUE(boxes[1].text.contains(bad)) << boxes[1].text.toStdString();

    // Closing the windows that are there touches only their own slots.
    QPointer<Ti> loaded = Slot(1);
    // If a dropped window had left a wrong slot number behind, closing this one could clear a slot
    // that is not its own, so slot 0 is checked as well.
    Frame(loaded)->close();
    ASSERT_TRUE(WaitUntil([&] { return loaded.isNull(); }));
    EXPECT_EQ(Slot(0), first);
    EXPECT_EQ(Slot(1), nullptr);

    // The same through File > Open.
    AnswerFileDialog(bad);
    form->FileOpen1->trigger();
    QTest::qWait(20);
    // The count is still 2 although slot 1 is now empty, and the failed file leaves slot 2 null as
    // before.
    EXPECT_EQ(form->WindowCount.load(), 2);
    EXPECT_EQ(Slot(2), nullptr);
    EXPECT_EQ(Slot(0), first);
    EXPECT_TRUE(WaitUntil([&] { return OpenSubWindows() == 1; }));
    TakeRecordedBoxes();
}

TEST_F(FilesWindowTest, AFileLengthBeyondTheTablesIsRefusedWithAMessage) {
    const QString path = Path("long.vdf");
    // Only the length is refused. The window keeps its 10 points and still takes the function and
    // the alias from the same file. The extreme sizes, down to the smallest 32-bit integer, must
    // neither stop the loading nor add a message.
    WriteText(path, "[DataDefinition]\nLength=150\nFunction=3\n[Alias]\nAlias9=nine\n"
                    "[Window]\nWidth=2000000000\nHeight=-5\nTop=-2147483648\n");
    AnswerFileDialog(path);
    form->FileOpen1->trigger();
    Ti* w = Slot(0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->PointCount, 10);
    EXPECT_EQ(w->FunctionCode, 3);
    EXPECT_EQ(w->Cells(AliasColumn(9), ValueRow(9)), "nine");
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(path));
    EXPECT_TRUE(boxes[0].text.contains("150"));
}

// The form is not connected, so a write stays queued until the test takes it out with
// TakeQueuedWrite.
TEST_F(FilesWindowTest, DoubleClickDialogsQueueTheWriteTheyWereGiven) {
    Ti* w = NewWindow();
    w->ComboBox1->setCurrentIndex(2);
    w->EAddress->setText("100");
    w->EDeviceID->setText("9");
    // 40000 is above 32767, so it shows that the dialog offers the register unsigned: as a signed
    // 16-bit value it would read -25536.
    w->Values[12] = 40000;
    // One word goes out with function 6, several with 16. As a float 123.456 is 0x42F6E979, and
    // RBFloat sends the low word first: E979, 42F6. The Sw formats send the high word first, so
    // 1.0, which is 0x3F800000, becomes 3F80, 0000. The doubles follow the same rule with four
    // words.
    const struct {
        void (*choose)(Ti*);
        const char* text;
        uint8_t function;
        std::vector<uint16_t> words;
    } cases[] = {
        {[](Ti* t) { t->RBDecimal->setChecked(true); }, "1234", 6, {1234}},
        {[](Ti* t) { t->RBInteger->setChecked(true); }, "-1", 6, {0xFFFF}},
        {[](Ti* t) { t->RBHexadecimal->setChecked(true); }, "0x1F", 6, {31}},
        {[](Ti* t) { t->RBBinary->setChecked(true); }, "5", 6, {5}},
        {[](Ti* t) { t->RBFloat->setChecked(true); }, "123.456", 16, {0xE979, 0x42F6}},
        {[](Ti* t) { t->RBSwFloat->setChecked(true); }, "1", 16, {0x3F80, 0x0000}},
        {[](Ti* t) { t->RBDouble->setChecked(true); },
         "123.456",
         16,
         {0xBE77, 0x1A9F, 0xDD2F, 0x405E}},
        {[](Ti* t) { t->RBSwDouble->setChecked(true); },
         "123.456",
         16,
         {0x405E, 0xDD2F, 0x1A9F, 0xBE77}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c.choose(w);
        QString offered;
        WhenModal([&](QWidget* m) {
            auto* d = qobject_cast<TWriteRegisterForm*>(m);
            ASSERT_TRUE(d);
            offered = d->Edit3->text();
            // The address is that of the clicked value: start address 100 plus 12.
            EXPECT_EQ(d->Edit2->text(), "112");
            // Typing has to replace the offered text. Were it added to it, "1234" would end up
            // next to 40000.
            QTest::keyClicks(d->Edit3, c.text);
            QTest::keyClick(d->Edit3, Qt::Key_Return);
        });
        w->StringGrid1DblClick(ValueColumn(12), ValueRow(12));
        EXPECT_EQ(offered, "40000");
        ASSERT_EQ(w->WritePending, 1);
        // Taking the write also empties the queue, so the next case and the cancel check below
        // start with nothing pending.
        const auto q = w->TakeQueuedWrite();
        ASSERT_TRUE(q);
        EXPECT_EQ(q->Function, c.function);
        EXPECT_EQ(q->Device, 9);
        EXPECT_EQ(q->Address, 112);
        // The count is asserted before the loop, so the comparison below does not run past the
        // words that were queued.
        ASSERT_EQ(q->Count, c.words.size());
        for (size_t j = 0; j < c.words.size(); ++j)
            EXPECT_EQ(q->Values[j], c.words[j]);
    }

    // Cancel queues nothing.
    WhenModal([](QWidget* m) {
        QTest::mouseClick(qobject_cast<TWriteRegisterForm*>(m)->Button2, Qt::LeftButton);
    });
    w->StringGrid1DblClick(ValueColumn(12), ValueRow(12));
    EXPECT_EQ(w->WritePending, 0);

    // Coils: the dialog opens with the cell's state and queues function 5.
    w->ComboBox1->setCurrentIndex(0);
    w->Values[3] = 1;
    WhenModal([](QWidget* m) {
        auto* d = qobject_cast<TWriteCoilForm*>(m);
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->RBOn->isChecked());
        Click(d->RBOff);
        QTest::mouseClick(d->Button1, Qt::LeftButton);
    });
    w->StringGrid1DblClick(ValueColumn(3), ValueRow(3));
    const auto q = w->TakeQueuedWrite();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->Function, 5);
    // Start address 100 plus value 3.
    EXPECT_EQ(q->Address, 103);
    EXPECT_EQ(q->Count, 1);
    EXPECT_EQ(q->Values[0], 0);
}

TEST_F(FilesWindowTest, AboutStaysUntilClickedAndTheLicenceIsReadOnly) {
    // The checks inside the handler do not run if no dialog opens. This flag makes that a failure
    // rather than a silent pass.
    bool checked = false;
    WhenModal([&](QWidget* m) {
        auto* s = qobject_cast<TSplashScreenForm*>(m);
        ASSERT_TRUE(s);
        // The same form serves as the start-up splash, where the timer closes it. Opened from the
        // menu, its timer must be stopped, so it outlasts the 20 ms set in SetUp and a click has
        // to close it.
        EXPECT_FALSE(s->Timer1->isActive());
        QTest::qWait(60); // longer than the shortened start-up timer
        EXPECT_TRUE(s->isVisible());
        QTest::mouseClick(s->Image1, Qt::LeftButton, {}, QPoint(50, 50));
        checked = true;
    });
    form->HelpAbout1->trigger();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(SplashScreenForm->isVisible());

    checked = false;
    WhenModal([&](QWidget* m) {
        auto* l = qobject_cast<TLicense*>(m);
        ASSERT_TRUE(l);
        EXPECT_TRUE(l->Memo1->isReadOnly());
        EXPECT_FALSE(l->Memo1->toPlainText().isEmpty());
        l->close();
        checked = true;
    });
    form->License1->trigger();
    EXPECT_TRUE(checked);
}

// This test does without the fixture, because SetUp shortens the timer and waits until the splash
// has gone.
TEST(FilesStartUp, TheSplashGreetsCentredOnTheFrameAndClosesByItself) {
    TakeRecordedBoxes();
    auto* form = new TMainForm();
    form->setGeometry(40, 30, 1100, 800);
    CreateSplashScreenForm();
    EXPECT_EQ(SplashScreenForm->Timer1->interval(), 3000);
    // Long enough for the handler to find the splash open, and short enough not to hold up the
    // run.
    SplashScreenForm->Timer1->setInterval(100);
    bool seen = false;
    WhenModal([&](QWidget* m) {
        EXPECT_EQ(m, SplashScreenForm);
        const QRect f = form->frameGeometry(), s = m->frameGeometry();
        // Each half is rounded down by itself, which can differ by a pixel from halving the
        // difference. For widths 1100 and 401 it gives 550 - 200 = 350, while 699 / 2 would give
        // 349.
        EXPECT_EQ(m->pos(), QPoint(f.left() + f.width() / 2 - s.width() / 2,
                                   f.top() + f.height() / 2 - s.height() / 2));
        EXPECT_NE(form->StatusPanelText(0), "Not connected");
        seen = true;
    });
    form->show();
    // Nothing clicks the splash here, so reaching this text shows that the timer closed it.
    ASSERT_TRUE(WaitUntil([&] { return form->StatusPanelText(0) == "Not connected"; }, 3000));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(SplashScreenForm->Timer1Enabled());
    delete form;
    // The splash goes with the frame, and its global pointer is cleared, so a later test can tell
    // that there is none.
    EXPECT_EQ(SplashScreenForm, nullptr);
}

// Writes typed into the write dialogs, as the frames a Modbus server receives.
namespace {

// The settings file beside the program is this test's alone while it runs,
// and the transmission log goes to a folder of its own.
class DialogWrites : public ::testing::Test {
protected:
    // The current folder is changed before the form is built, so that relative paths already lead
    // into the temporary folder. No splash form is created here, so there is none to wait for
    // after show().
    void SetUp() override {
        ASSERT_TRUE(settingsLock.Held());
        oldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work.path()));
        TakeRecordedBoxes();
        form = new TMainForm();
        CreateWriteForms();
        form->show();
    }
    // A test that stopped early may still be connected, so the connection is closed before the
    // form goes. The settings file is removed while the lock is still held, and the old folder is
    // restored before the temporary one is deleted with the fixture.
    void TearDown() override {
        if (form->Connected()) form->Disconnect1Click();
        delete form;
        QFile::remove(SettingsFilePath());
        QDir::setCurrent(oldDir);
    }
    // Declared first, so it is destroyed last: the lock is released only after the other members
    // are gone.
    SettingsFileLock settingsLock;
    QTemporaryDir work;
    QString oldDir;
    Ti* NewWindow() {
        form->FileNew1->trigger();
        return form->WindowSlots[form->WindowCount.load() - 1].load();
    }
    TMainForm* form = nullptr;
};

} // namespace

TEST_F(DialogWrites, GoOutAsTheFramesTheyWereTypedFor) {
    auto server = TModbusPeer::Tcp(TPeerOptions::Recorded());
    {
        // The inner block closes the file, and so flushes it, before Connect1Click needs the
        // settings. The port comes from the running server and cannot be a fixed number.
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
    // This window keeps its default function and device, which is why the coil frame at the end
    // carries unit 01.
    Ti* coils = NewWindow();
    coils->EAddress->setText("10");
    form->Connect1Click();
    ASSERT_TRUE(form->Connected());

    TypeIntoRegisterDialog(regs, regs->RBDecimal, "1234", 12);
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Six header bytes come first, the last two being the length: 6 bytes follow, from
            // unit 09 on. Then come function 06, address 0x0070 = 112, which is 100 + 12, and
            // 0x04D2 = 1234.
            return server->Received(QByteArray::fromHex("00000000000609"
                                                        "06"
                                                        "0070"
                                                        "04D2"));
        },
        3000));
    TypeIntoRegisterDialog(regs, regs->RBFloat, "123.456", 12);
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The length 0x0B = 11 counts unit, function, address, register count and byte count,
            // 7 bytes in all, plus 4 bytes of data. fromHex skips the space in the string.
            return server->Received(QByteArray::fromHex("0000000000 0B09"
                                                        "10"
                                                        "0070"
                                                        "0002"
                                                        "04"
                                                        "E97942F6"));
        },
        3000));
    TypeIntoRegisterDialog(regs, regs->RBSwDouble, "123.456", 2);
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Value 2 is at address 102 = 0x0066. Four registers make 8 data bytes, so the length
            // is 7 + 8 = 15 = 0x0F. The high word goes first, so the bytes read as the double
            // itself.
            return server->Received(QByteArray::fromHex("0000000000 0F09"
                                                        "10"
                                                        "0066"
                                                        "0004"
                                                        "08"
                                                        "405EDD2F1A9FBE77"));
        },
        3000));

    WhenModal([](QWidget* m) {
        auto* d = qobject_cast<TWriteCoilForm*>(m);
        ASSERT_TRUE(d);
        Click(d->RBOn);
        QTest::mouseClick(d->Button1, Qt::LeftButton);
    });
    coils->StringGrid1DblClick(ValueColumn(3), ValueRow(3));
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Address 10 + 3 = 13 = 0x000D. Modbus writes a coil that is on as FF00, not as 1.
            return server->Received(QByteArray::fromHex("00000000000601"
                                                        "05"
                                                        "000D"
                                                        "FF00"));
        },
        3000));
    // Disconnecting comes before the last check, so a message raised while closing the connection
    // would be caught too.
    form->Disconnect1Click();
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}
