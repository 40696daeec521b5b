/*
 * Exercises the main frame as a whole: its menus, tool bar and status bar at start-up, the life of
 * its data windows, their arrangement and the clipboard commands. Tests trigger the frame's
 * actions, or send it keys, and then look at the resulting widgets. Data windows are reached
 * through the frame's slot table, where a window keeps its index for life and leaves a null entry
 * when it closes. Each test gets its own frame, and closing or activating windows takes effect
 * through the event loop, so several tests wait or process events before they look.
 */
#include "main.h"

#include "CHILDWIN.h"
#include "LogThread.h"
#include "ModbusThread.h"
#include "TrafficStats.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// Holds one visible frame per test. SetUp waits until panel 0 reads "Not connected", so a test
// body starts with the connection state already on display.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        TakeRecordedBoxes();
        form = new TMainForm();
        form->show();
        ASSERT_TRUE(WaitUntil([&] { return form->StatusPanelText(0) == "Not connected"; }));
    }
    void TearDown() override {
        delete form;
        AnswerBoxesWith(nullptr);
    }
    // Returns the entries of the menu with this object name in order, with "-" for a separator, so
    // that positions in the list equal action indexes. The name must exist, since the result of
    // findChild is used unchecked.
    QStringList MenuTexts(const QString& menuName) {
        QStringList texts;
        for (QAction* a : form->findChild<QMenu*>(menuName)->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }
    // Null for a slot not yet taken and for one whose window has closed.
    Ti* Slot(int i) { return form->WindowSlots[i].load(); }
    TMainForm* form = nullptr;
};

TEST_F(MainFormTest, StartsAsTheFrameDescribes) {
    EXPECT_EQ(MainForm, form);
    EXPECT_EQ(form->windowTitle(), "Brenko! Modbus Master Simulator");
    EXPECT_FALSE(form->windowIcon().isNull());
    QStringList menus;
    for (QAction* a : form->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "Connection", "Setup", "&Window", "&Help"}));
    EXPECT_EQ(MenuTexts("File1"),
              (QStringList{"&New", "&Open", "&Close", "-", "Save window", "Save window as...", "-",
                           "Save Windows Set", "Load Windows Set", "-", "Export to CSV",
                           "Import from CSV", "-", "E&xit"}));
    EXPECT_EQ(MenuTexts("Edit1"), (QStringList{"Cu&t", "&Copy", "&Paste"}));
    EXPECT_EQ(MenuTexts("Connection1"), (QStringList{"Connect", "Disconnect", "-", "Settings"}));
    EXPECT_EQ(MenuTexts("Setup1"), (QStringList{"Data definition"}));
    // Only the fixed commands are compared here, because the tail of this menu lists the open data
    // windows and varies.
    EXPECT_EQ(MenuTexts("Window1").mid(0, 5),
              (QStringList{"&Cascade", "Tile &Horizontally", "Tile &Vertically", "&Minimize All",
                           "&Arrange All"}));
    EXPECT_EQ(MenuTexts("Help1"), (QStringList{"&About...", "License"}));
    EXPECT_FALSE(form->ExporttoCSV1->isEnabled());
    EXPECT_FALSE(form->ImportfromCSV1->isEnabled());
    const std::pair<QAction*, const char*> keys[] = {
        {form->FileNew1, "Ctrl+N"},  {form->FileOpen1, "Ctrl+O"},  {form->EditCut1, "Ctrl+X"},
        {form->EditCopy1, "Ctrl+C"}, {form->EditPaste1, "Ctrl+V"}, {form->FileClose1, ""},
        {form->FileExit1, ""},
    };
    // Streams the object name into the failure text, since the loop would otherwise not tell which
    // action has the wrong shortcut.
    for (const auto& [action, key] : keys)
        EXPECT_EQ(action->shortcut(), QKeySequence(key)) << action->objectName().toStdString();

    QStringList tools;
    for (QAction* a : form->ToolBar1->actions())
        tools << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(tools,
              (QStringList{"FileNew1", "FileOpen1", "-", "EditCut1", "EditCopy1", "EditPaste1", "-",
                           "WindowCascade1", "WindowTileHorizontal1", "WindowTileVertical1", "-",
                           "Connec1", "Disconnect1", "Settings1", "-"}));
    for (QAction* a : form->ToolBar1->actions()) {
        if (a->isSeparator()) continue;
        EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
    }
    EXPECT_EQ(form->tbConnect->toolTip(), "Connect");
    EXPECT_EQ(form->tbDisconnect->toolTip(), "Disconnect");
    EXPECT_TRUE(form->tbConnect->isEnabled());
    EXPECT_FALSE(form->tbDisconnect->isEnabled());
    EXPECT_FALSE(form->Disconnect1->isEnabled());

    const QList<QLabel*> panels =
        form->StatusBar->findChildren<QLabel*>(QRegularExpression("^StatusPanel"));
    ASSERT_EQ(panels.size(), 6);
    // The last one stays empty and takes what the others leave.
    for (QLabel* p : panels) {
        if (p->objectName() != "StatusPanel5") {
            EXPECT_GE(p->width(), 150);
        }
    }
    EXPECT_EQ(form->Timer1->interval(), 200);
    EXPECT_TRUE(form->Timer1->isActive());
    // Both threads exist from the start but have nothing to do while there is no connection.
    ASSERT_NE(PoolThread, nullptr);
    ASSERT_NE(TrafficLogThread, nullptr);
    EXPECT_TRUE(PoolThread->Idle());
    EXPECT_TRUE(TrafficLogThread->Suspended());
}

TEST_F(MainFormTest, AtItsDefaultSizeTheFrameShowsEveryPanelTextAndANewDataWindowWhole) {
    // The longest texts each panel meets in use.
    const QString rate = ByteRateText(19999, 0.2f);
    const QString frames = "4294967295" + FrameRateText(19999, 0.2f);
    const QString texts[5] = {
        "255.255.255.255:65535",
        "Tx : " + ByteSizeText(1023 * 1024 + 1023, false) + rate,
        "Rx : " + ByteSizeText(1023 * 1024 + 1023, true) + rate,
        "Requests : " + frames,
        "Responses : " + frames,
    };
    // A tick during the measurement would replace the long texts with the real counters.
    form->Timer1->stop();
    for (int i = 0; i < 5; ++i)
        form->SetStatusPanel(i, texts[i]);
    QApplication::processEvents();
    // Holds the first x coordinate that is free after the previous panel. QRect::right() is the
    // last column inside the rectangle, hence the added 1: a panel at 0 with width 150 has right()
    // 149, and the next may start at 150.
    int right = 0;
    for (int i = 0; i < 6; ++i) {
        auto* panel = form->StatusBar->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i));
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_GE(panel->x(), right) << "panel " << i << " overlaps the one before";
        right = panel->geometry().right() + 1;
        if (i < 5) {
            // The label's margin applies on both sides, so it is taken off twice to get the room
            // left for text.
            EXPECT_LE(panel->fontMetrics().horizontalAdvance(texts[i]),
                      panel->contentsRect().width() - 2 * panel->margin())
                << texts[i].toStdString();
        }
    }
    EXPECT_LE(right, form->StatusBar->width());

    form->FileNew1->trigger();
    Ti* w = Slot(0);
    ASSERT_NE(w, nullptr);
    // The MDI area wraps a data window in a QMdiSubWindow, so position and caption belong to the
    // parent widget while the size hint belongs to the window itself.
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(form->MdiArea->viewport()->rect().contains(sub->geometry()));
    // Its caption bar shows the program's icon, not the toolkit's.
    EXPECT_EQ(sub->windowIcon().cacheKey(), form->windowIcon().cacheKey());
    EXPECT_GE(w->width(), w->sizeHint().width());
    EXPECT_GE(w->height(), w->sizeHint().height());
    // The last group and its button stand inside the window.
    const QRect button(w->Button1->mapTo(w, QPoint(0, 0)), w->Button1->size());
    EXPECT_TRUE(w->rect().contains(button));
}

TEST_F(MainFormTest, NewWindowsTakeSlotsInOrderAndSlotsAreNeverReused) {
    form->FileNew1->trigger();
    form->FileNew1->trigger();
    ASSERT_NE(Slot(0), nullptr);
    ASSERT_NE(Slot(1), nullptr);
    EXPECT_EQ(Slot(0)->windowTitle(), "NONAME1");
    EXPECT_EQ(Slot(1)->windowTitle(), "NONAME2");
    EXPECT_EQ(Slot(1)->WindowIndex, 1);
    EXPECT_EQ(form->WindowCount.load(), 2);

    // The QPointer turns null when the window is destroyed, which lets the test wait for the real
    // end of the window instead of assuming that the close is immediate.
    QPointer<Ti> first = Slot(0);
    // The close command works on the active window, so the first one has to be activated; the
    // second was opened last.
    form->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
    form->FileClose1->trigger();
    ASSERT_TRUE(WaitUntil([&] { return first.isNull(); }));
    EXPECT_EQ(Slot(0), nullptr);
    form->FileNew1->trigger();
    // The caption number does not follow the slot: one window is open at this point, as when the
    // second was created, so the name is NONAME2 again although the index is 2.
    EXPECT_EQ(Slot(2)->windowTitle(), "NONAME2");
    EXPECT_EQ(Slot(2)->WindowIndex, 2);
    EXPECT_EQ(Slot(0), nullptr);
    EXPECT_EQ(form->WindowCount.load(), 3);
}

// A window opened over an earlier one at the very same place hides it
// whole: the user cannot tell that there are two.
TEST_F(MainFormTest, EachNewWindowOpensOffTheOnesBeforeIt) {
    // Qt delivers a shortcut only to an active window, so without this wait Ctrl+N could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QList<QPoint> corners;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(form, Qt::Key_N, Qt::ControlModifier);
        ASSERT_NE(Slot(i), nullptr);
        auto* sub = qobject_cast<QMdiSubWindow*>(Slot(i)->parentWidget());
        ASSERT_NE(sub, nullptr);
        QApplication::processEvents();
        EXPECT_FALSE(corners.contains(sub->pos()))
            << Slot(i)->windowTitle().toStdString() << " opens right over an earlier window";
        // Only the top left corner has to be in view; a later window may run past the right or
        // bottom edge.
        EXPECT_TRUE(form->MdiArea->viewport()->rect().contains(sub->geometry().topLeft()));
        corners << sub->pos();
    }
}

TEST_F(MainFormTest, A66thWindowIsRefusedWithAMessage) {
    for (int i = 0; i < TMainForm::MaxWindowSlots; ++i)
        form->FileNew1->trigger();
    EXPECT_EQ(form->WindowCount.load(), 65);
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    // New and Open each have to refuse with one message. Open must do so before it shows a file
    // dialog, because nothing here would close one and the test would block.
    form->FileNew1->trigger();
    form->FileOpen1->trigger();
    // A refused attempt takes no slot, so the counter stays at the limit.
    EXPECT_EQ(form->WindowCount.load(), 65);
    EXPECT_EQ(form->OpenDataWindowCount(), 65);
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].text.contains("65"));
}

TEST_F(MainFormTest, CancelledOpenCreatesNothing) {
    // Queued before the trigger, because the command blocks in the file dialog's event loop; the
    // timer fires inside that loop and cancels the visible dialog.
    QTimer::singleShot(50, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    });
    form->FileOpen1->trigger();
    EXPECT_EQ(form->WindowCount.load(), 0);
    EXPECT_EQ(form->OpenDataWindowCount(), 0);
}

TEST_F(MainFormTest, WindowMenuListsAndActivatesDataWindows) {
    form->FileNew1->trigger();
    form->FileNew1->trigger();
    QMenu* menu = form->WindowMenu;
    // Stands in for the user opening the menu, the moment at which the window list has to be
    // current. It is emitted again after the activation so that the check marks follow the new
    // active window.
    emit menu->aboutToShow();
    // Skips the five fixed commands and the entry after them, so index 6 is the first data window.
    QStringList list = MenuTexts("Window1").mid(6);
    EXPECT_EQ(list, (QStringList{"&1 NONAME1", "&2 NONAME2"}));
    menu->actions().at(6)->trigger();
    EXPECT_EQ(form->ActiveDataWindow(), Slot(0));
    emit menu->aboutToShow();
    EXPECT_TRUE(menu->actions().at(6)->isChecked());
    EXPECT_FALSE(menu->actions().at(7)->isChecked());
}

TEST_F(MainFormTest, ArrangementCommands) {
    form->resize(800, 600);
    QApplication::processEvents();
    // The whole area, before windows lying partly outside give it scroll bars.
    const QRect area = form->MdiArea->viewport()->rect();
    for (int i = 0; i < 3; ++i)
        form->FileNew1->trigger();
    QApplication::processEvents();
    form->WindowTileHorizontal1->trigger();
    for (int i = 0; i < 3; ++i) {
        const QRect g = Slot(i)->parentWidget()->geometry();
        EXPECT_EQ(g.width(), area.width());
        // The tolerance of one pixel allows for rounding when the height does not divide by three:
        // a height of 500 puts the tops at 0, 166 and 333.
        EXPECT_NEAR(g.top(), area.height() * i / 3, 1);
    }
    form->WindowTileVertical1->trigger();
    for (int i = 0; i < 3; ++i) {
        const QRect g = Slot(i)->parentWidget()->geometry();
        EXPECT_EQ(g.height(), area.height());
        EXPECT_NEAR(g.left(), area.width() * i / 3, 1);
    }
    form->WindowCascade1->trigger();
    EXPECT_LT(Slot(0)->parentWidget()->y(), Slot(2)->parentWidget()->y());
    form->WindowMinimizeAll1->trigger();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Slot(i)->parentWidget()->isMinimized());
        EXPECT_LE(Slot(i)->parentWidget()->geometry().bottom(), area.bottom() + 1);
    }
}

// Windows lying partly outside the area give it scroll bars, which tiling
// takes away: the tiles fill the whole area, not the part left beside them.
TEST_F(MainFormTest, TilesFillTheAreaThatScrolledBeforeTiling) {
    for (int i = 0; i < 3; ++i)
        form->FileNew1->trigger();
    // Leaves 50 pixels of the window inside the area and pushes the rest past the right edge,
    // which brings up the horizontal scroll bar.
    Slot(2)->parentWidget()->move(form->MdiArea->viewport()->width() - 50, 300);
    QApplication::processEvents();
    ASSERT_TRUE(form->MdiArea->horizontalScrollBar()->isVisible());
    for (QAction* tile : {form->WindowTileVertical1, form->WindowTileHorizontal1}) {
        tile->trigger();
        QApplication::processEvents();
        EXPECT_FALSE(form->MdiArea->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(form->MdiArea->verticalScrollBar()->isVisible());
        // Read after tiling, because the viewport grows when the scroll bars go. The third window
        // is the last column in one layout and the bottom row in the other, so its lower right
        // corner must meet the area's in both.
        const QRect area = form->MdiArea->viewport()->rect();
        EXPECT_EQ(Slot(2)->parentWidget()->geometry().bottomRight(), area.bottomRight())
            << tile->objectName().toStdString();
    }
}

TEST_F(MainFormTest, ClipboardCommandsActOnTheFocusedControl) {
    auto* edit = new QLineEdit(form);
    edit->setText("hello world");
    edit->show();
    QApplication::setActiveWindow(form);
    edit->setFocus();
    // The clipboard commands look for the focused widget, and focus may arrive only after some
    // events have been handled.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == edit; }));
    edit->setSelection(0, 5);
    form->EditCopy1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");
    // The arguments are start and length, so this selects " world". The cut both shortens the edit
    // to "hello" and supplies the text that the paste below puts in front.
    edit->setSelection(5, 6);
    form->EditCut1->trigger();
    EXPECT_EQ(edit->text(), "hello");
    EXPECT_EQ(QApplication::clipboard()->text(), " world");
    edit->setCursorPosition(0);
    form->EditPaste1->trigger();
    EXPECT_EQ(edit->text(), " worldhello");
}

} // namespace
