/*
 * Drives the data window through its real widgets and compares its fields, cell texts, labels and
 * painted pixels with expected values. The fixture replaces the global dialog hooks, so a double
 * click on a value cell ends up in the coil or reg list instead of opening a dialog. Tests about
 * slots and about polling into a slot build a whole frame and create their windows through it. The
 * selection, the cell colours and the recorded message boxes are shared by all windows, so the
 * order in which windows are built and boxes are taken matters.
 */
#include "CHILDWIN.h"
#include "ModbusThread.h"
#include "main.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class DataWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops boxes left by an earlier test, so that counts start from zero.
        TakeRecordedBoxes();
        ShowWriteCoilDialog = [this](const TWriteDialogRequest& r) { coil.push_back(r); };
        ShowWriteRegisterDialog = [this](const TWriteDialogRequest& r) { reg.push_back(r); };
    }
    void TearDown() override {
        // The hooks capture this fixture, which is gone after the test, so they must not stay set.
        ShowWriteCoilDialog = nullptr;
        ShowWriteRegisterDialog = nullptr;
        ShowThresholdDialog = nullptr;
    }
    // Uses key events instead of setText, so the edit's handler sees each stage of the text: empty
    // first, then one more character at a time. Typing 150 passes through 1 and 15.
    static void Type(QLineEdit* e, const QString& text) {
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    static QStringList HeaderRow(const Ti& w) {
        QStringList h;
        for (int c = 0; c < w.StringGrid1->columnCount(); ++c)
            h << w.Cells(c, 0);
        return h;
    }
    std::vector<TWriteDialogRequest> coil, reg;
};

TEST_F(DataWindow, NewWindowDefaults) {
    Ti w;
    EXPECT_EQ(1, w.DeviceID);
    EXPECT_EQ(1, w.FunctionCode);
    EXPECT_EQ(0, w.StartAddress);
    EXPECT_EQ(10, w.PointCount);
    EXPECT_EQ(0, w.WritePending);
    EXPECT_EQ(QStringLiteral("Coil status"), w.ComboBox1->currentText());
    // The grid has 2 * (points / 10 + 1) + 1 columns in whole numbers. Ten points give 5, so a
    // second pair headed 10 is there although no point falls into it yet.
    EXPECT_EQ((QStringList{"", "Alias", "0", "Alias", "10"}), HeaderRow(w));
    for (int r = 1; r <= 10; ++r) {
        EXPECT_EQ(QString::number(r - 1), w.Cells(0, r));
        // Shown by the row header, which stays when the grid scrolls sideways.
        EXPECT_EQ(QString::number(r - 1), w.StringGrid1->verticalHeaderItem(r)->text());
    }
    // Column 0 still holds the row numbers as cells but is hidden, because the row header shows
    // the same texts.
    EXPECT_TRUE(w.StringGrid1->isColumnHidden(0));
    // One heading row and ten rows of points.
    EXPECT_EQ(11, w.StringGrid1->rowCount());
    // Value columns are 100 pixels, or what the widest texts of the formats
    // need in the grid's font, so that no digit is cut off.
    EXPECT_GE(w.StringGrid1->columnWidth(2), 100);
    const QFontMetrics metrics(w.StringGrid1->font());
    for (const char* widest : {"1000000000000000", "-1.7976931E+308", "-1.23457E+38",
                               "-12345678.0000", "-32768  'WW'", "65535  'MM'"})
        EXPECT_GE(w.StringGrid1->columnWidth(2),
                  2 + metrics.horizontalAdvance(QLatin1String(widest)) + 1)
            << widest;
    EXPECT_EQ(72, w.StringGrid1->columnWidth(1));
    EXPECT_EQ(16, w.StringGrid1->rowHeight(3));
    for (const char* name : {"RBDecimal", "RBInteger", "RBHexadecimal", "RBBinary", "RBFloat",
                             "RBSwFloat", "RBDouble", "RBSwDouble"}) {
        auto* b = w.findChild<QRadioButton*>(QLatin1String(name));
        ASSERT_NE(nullptr, b) << name;
        // A new window reads coils, which are single bits, so the number formats have nothing to
        // act on.
        EXPECT_FALSE(b->isEnabled()) << name;
    }
    EXPECT_TRUE(w.RBDecimal->isChecked());
    EXPECT_TRUE(w.rb1Char->isChecked());
    EXPECT_FALSE(w.rb1Char->isEnabled());
    EXPECT_FALSE(w.cbEnableASCII->isChecked());
    for (const char* name : {"PollsLabel", "ValidLabel", "ErrorLabel"})
        EXPECT_EQ(QStringLiteral("0"), w.findChild<QLabel*>(QLatin1String(name))->text());
    EXPECT_TRUE(w.LError->text().isEmpty());
    EXPECT_FALSE(w.PopupMenuAutoPopup());
    // The groups may need more room in this desktop's font than 697 x 96;
    // the grid keeps its own height below them.
    EXPECT_GE(w.width(), 697);
    EXPECT_GE(w.StringGrid1->y(), 96);
    // The height left for the grid is 356 pixels, however tall the groups above it become.
    EXPECT_EQ(452 - 96, w.height() - w.StringGrid1->y());
}

TEST_F(DataWindow, DefinitionEdits) {
    Ti w;
    Type(w.ELength, QStringLiteral("95"));
    EXPECT_EQ(95, w.PointCount);
    // 95 / 10 is 9, so there are 10 pairs and the hidden column: 21. The last pair is headed 90.
    EXPECT_EQ(21, w.StringGrid1->columnCount());
    EXPECT_EQ(QStringLiteral("90"), w.Cells(20, 0));
    Type(w.ELength, QStringLiteral("100"));
    // A full hundred opens an eleventh pair: 2 * 11 + 1 = 23.
    EXPECT_EQ(23, w.StringGrid1->columnCount());
    EXPECT_EQ(QStringLiteral("100"), w.Cells(22, 0));
    Type(w.ELength, QStringLiteral("15"));
    Type(w.ELength, QStringLiteral("150")); // "1", "15" taken, "150" refused
    EXPECT_EQ(15, w.PointCount);
    EXPECT_EQ(5, w.StringGrid1->columnCount());
    // A length that is too large is refused silently, without a message box.
    EXPECT_TRUE(RecordedBoxes().empty());

    Type(w.EAddress, QStringLiteral("65530"));
    // Headings are plain sums and do not wrap at 16 bits: 65530 + 10 is shown as 65540.
    EXPECT_EQ((QStringList{"", "Alias", "65530", "Alias", "65540"}), HeaderRow(w));
    Type(w.EAddress, QStringLiteral("70000"));
    // The address keeps its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(4464, w.StartAddress);
    Type(w.EDeviceID, QStringLiteral("256"));
    // The device keeps its low 8 bits, so 256 becomes 0.
    EXPECT_EQ(0, w.DeviceID);
    // A leading dollar sign marks a hexadecimal number: 1F is 31.
    Type(w.EDeviceID, QStringLiteral("$1F"));
    EXPECT_EQ(31, w.DeviceID);

    // Partial texts typed above may have raised boxes of their own; they are dropped so that the
    // count below covers just the next edit.
    TakeRecordedBoxes();
    Type(w.EAddress, QStringLiteral("12x"));
    // The 12 was taken at the second key. The x makes the text invalid, which raises one box,
    // leaves the number alone and keeps the typed text in the edit.
    EXPECT_EQ(12, w.StartAddress);
    auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("'12x' is not a valid integer value")));
    EXPECT_EQ(QStringLiteral("12x"), w.EAddress->text());

    // The combo's entries count from 0 and the functions from 1, so entry 2 is function 3, the
    // first that reads registers.
    w.ComboBox1->setCurrentIndex(2);
    EXPECT_EQ(3, w.FunctionCode);
    EXPECT_TRUE(w.RBFloat->isEnabled());
    w.ComboBox1->setCurrentIndex(3);
    EXPECT_EQ(4, w.FunctionCode);
    w.ComboBox1->setCurrentIndex(1);
    EXPECT_EQ(2, w.FunctionCode);
    EXPECT_FALSE(w.RBFloat->isEnabled());

    QTest::mouseClick(w.cbEnableASCII, Qt::LeftButton);
    EXPECT_TRUE(w.rb2Char->isEnabled());
    w.rb2Char->setChecked(true);
    // Unticking ASCII disables the choice of characters but does not reset it.
    QTest::mouseClick(w.cbEnableASCII, Qt::LeftButton);
    EXPECT_FALSE(w.rb2Char->isEnabled());
    EXPECT_TRUE(w.rb2Char->isChecked());
}

TEST_F(DataWindow, AliasesComeBackFromTheListOnRebuild) {
    Ti w;
    w.Aliases[0] = QStringLiteral("pump");
    // Point 12 is the third of the second pair, so its alias appears in column 3, row 3.
    w.Aliases[12] = QStringLiteral("valve");
    Type(w.ELength, QStringLiteral("20"));
    EXPECT_EQ(QStringLiteral("pump"), w.Cells(1, 1));
    EXPECT_EQ(QStringLiteral("valve"), w.Cells(3, 3));
    // This text goes into the grid and not into the list, so the rebuild caused by the next edit
    // loses it.
    w.SetCells(1, 2, QStringLiteral("typed"));
    Type(w.EAddress, QStringLiteral("5"));
    EXPECT_EQ(QString(), w.Cells(1, 2));
    EXPECT_EQ(QStringLiteral("pump"), w.Cells(1, 1));
}

TEST_F(DataWindow, SelectionAndPopupMenu) {
    Ti w;
    Type(w.EAddress, QStringLiteral("100"));
    Type(w.ELength, QStringLiteral("20"));
    // Qt takes the row first: row 3, column 4. Column 4 is the second value column, so the address
    // is 100 + 10 + 2 = 112.
    w.StringGrid1->setCurrentCell(3, 4);
    EXPECT_EQ(112, SelectedAddress);
    EXPECT_EQ(4, SelectedCol);
    EXPECT_EQ(3, SelectedRow);
    EXPECT_TRUE(w.PopupMenuAutoPopup());
    // The signal is sent by hand, so no menu opens. Selecting a cell arms the popup and showing
    // the menu disarms it again.
    emit w.PopupMenu1->aboutToShow();
    EXPECT_FALSE(w.PopupMenuAutoPopup());
}

TEST_F(DataWindow, DoubleClickOpensTheDialogOfTheReadFunction) {
    Ti w;
    w.WindowIndex = 7;
    Type(w.EAddress, QStringLiteral("100"));
    Type(w.ELength, QStringLiteral("20"));
    Type(w.EDeviceID, QStringLiteral("9"));
    // The value is above 32767, so it would turn negative if it passed through a signed 16-bit
    // number on the way.
    w.Values[12] = 40000;
    // This call takes the column first, unlike setCurrentCell. Alias cells and the hidden column 0
    // open no dialog.
    w.StringGrid1DblClick(3, 3); // alias cell
    w.StringGrid1DblClick(0, 3);
    EXPECT_TRUE(coil.empty());
    w.StringGrid1DblClick(4, 3);
    ASSERT_EQ(1u, coil.size());
    EXPECT_EQ(&w, coil[0].Window);
    EXPECT_EQ(7, coil[0].WindowIndex);
    EXPECT_EQ(9, coil[0].Device);
    EXPECT_EQ(112, coil[0].Address);
    EXPECT_EQ(40000, coil[0].Value);
    // Reading coils with function 1 leads to writing one coil with function 5. The address is set
    // by the double click itself, before any dialog has queued a write.
    EXPECT_EQ(5, w.WriteFunction);
    EXPECT_EQ(112, w.WriteAddress);

    w.ComboBox1->setCurrentIndex(2);
    w.StringGrid1DblClick(2, 1);
    ASSERT_EQ(1u, reg.size());
    EXPECT_EQ(100, reg[0].Address);
    // Reading registers with function 3 leads to writing one register with function 6.
    EXPECT_EQ(6, w.WriteFunction);
    // Entries 1 and 3 are functions 2 and 4, which read inputs. Modbus has no write for those, so
    // neither list grows.
    for (int input : {1, 3}) {
        w.ComboBox1->setCurrentIndex(input);
        w.StringGrid1DblClick(4, 3);
    }
    EXPECT_EQ(1u, coil.size());
    EXPECT_EQ(1u, reg.size());
    EXPECT_EQ(0, w.WritePending);
}

TEST_F(DataWindow, DoubleClickWritesItsOwnCellWhateverAnotherWindowSelected) {
    Ti a, b;
    Type(a.EAddress, QStringLiteral("1000"));
    Type(b.EAddress, QStringLiteral("40000"));
    a.StringGrid1->setCurrentCell(5, 2);  // a's value 4
    b.StringGrid1->setCurrentCell(10, 2); // the shared selection is now b's
    // Row 10 is the tenth point of b: 40000 + 9. The double click in a must not use this shared
    // address.
    EXPECT_EQ(40009, SelectedAddress);
    a.Values[4] = 77;
    a.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&a));
    // Row 5, column 2 is point 4 of a, hence address 1004 and value 77.
    const QRect cell = a.StringGrid1->visualItemRect(a.StringGrid1->item(5, 2));
    // A real double click arrives as a click followed by the double-click event.
    QTest::mouseClick(a.StringGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(a.StringGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(1u, coil.size());
    EXPECT_EQ(&a, coil[0].Window);
    EXPECT_EQ(1004, coil[0].Address);
    EXPECT_EQ(77, coil[0].Value);
    EXPECT_EQ(1004, a.WriteAddress);
    // The other window's write fields stay untouched.
    EXPECT_EQ(0, b.WriteAddress);
}

TEST_F(DataWindow, AQueuedWriteStaysWhole) {
    Ti w;
    Type(w.EAddress, QStringLiteral("100"));
    // The coil dialog: fields, then the flag.
    ShowWriteCoilDialog = [](const TWriteDialogRequest& r) {
        // The function and the address are not set here, since the double click has filled them in
        // already.
        r.Window->WriteDevice = static_cast<uint8_t>(r.Device);
        r.Window->WriteCount = 1;
        r.Window->WriteValues[0] = 1;
        // Setting the flag takes the fields as they are now. Later changes to them do not reach
        // the queued write.
        r.Window->WritePending = 1;
    };
    w.StringGrid1DblClick(2, 2);
    EXPECT_EQ(1, w.WritePending);
    // A second double click, cancelled, while the first write still waits.
    ShowWriteCoilDialog = nullptr;
    w.ComboBox1->setCurrentIndex(2);
    w.StringGrid1DblClick(2, 5);
    // The second double click, in row 5, has changed the live fields to address 104 and function
    // 6, while the write taken below still has 101 and function 5.
    EXPECT_EQ(104, w.WriteAddress);
    EXPECT_EQ(6, w.WriteFunction);
    auto taken = w.TakeQueuedWrite();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(5, taken->Function);
    EXPECT_EQ(101, taken->Address);
    EXPECT_EQ(1, taken->Device);
    EXPECT_EQ(1, taken->Count);
    EXPECT_EQ(1, taken->Values[0]);
    EXPECT_EQ(0, w.WritePending);
    // Taking a write empties the queue, so the same write cannot be sent twice.
    EXPECT_FALSE(w.TakeQueuedWrite().has_value());
    // A second dialog replaces a queued write as a whole.
    w.WriteDevice = 3;
    w.WriteCount = 2;
    w.WriteValues[0] = 0x1234;
    w.WriteValues[1] = 0x5678;
    w.WriteFunction = 16;
    w.WritePending = 1;
    w.WriteAddress = 999; // after queueing: not part of the queued write
    taken = w.TakeQueuedWrite();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(16, taken->Function);
    // The address is still the 104 left by the second double click; the 999 came after the flag.
    EXPECT_EQ(104, taken->Address);
    EXPECT_EQ(0x5678, taken->Values[1]);
    w.WritePending = 1;
    // Setting the flag back to 0 withdraws the queued write.
    w.WritePending = 0;
    EXPECT_FALSE(w.TakeQueuedWrite().has_value());
}

TEST_F(DataWindow, ShowPollResultFillsOnlyTheReadCells) {
    Ti w;
    Type(w.ELength, QStringLiteral("12"));
    w.ComboBox1->setCurrentIndex(2);
    std::vector<uint16_t> values(PollValueCount, 0xBEEF); // stale words past the count
    for (int i = 0; i < 12; ++i)
        values[i] = static_cast<uint16_t>(i * 10);
    w.LError->setText(QLatin1String(TimeoutErrorText));
    // The count passed is larger than the window's 12 points, so the window itself has to stop at
    // its own length.
    w.ShowPollResult(values.data(), PollValueCount);
    EXPECT_EQ(QStringLiteral("0"), w.Cells(2, 1));
    EXPECT_EQ(QStringLiteral("90"), w.Cells(2, 10));
    // Point 11 is the second of the second pair, at column 4, row 2, and holds 11 * 10. The cell
    // below it belongs to point 12, which was not asked for.
    EXPECT_EQ(QStringLiteral("110"), w.Cells(4, 2));
    EXPECT_EQ(QString(), w.Cells(4, 3));
    EXPECT_EQ(110, w.CellValues[4][2]);
    EXPECT_EQ(0, w.CellValues[4][3]);
    EXPECT_EQ(110, w.Values[11]);
    EXPECT_EQ(0, w.Values[12]);
    EXPECT_EQ(QStringLiteral("1"), w.ValidLabel->text());
    // A good reply clears the timeout text set before it.
    EXPECT_TRUE(w.LError->text().isEmpty());

    w.RBHexadecimal->setChecked(true);
    w.ShowPollResult(values.data(), PollValueCount);
    // 110 is 6E in hexadecimal, padded to four digits.
    EXPECT_EQ(QStringLiteral("006E"), w.Cells(4, 2));
    EXPECT_EQ(QStringLiteral("2"), w.ValidLabel->text());

    w.CountPoll();
    w.CountError();
    w.ShowInvalidResponseError();
    EXPECT_EQ(QStringLiteral("1"), w.PollsLabel->text());
    EXPECT_EQ(QStringLiteral("1"), w.ErrorLabel->text());
    EXPECT_EQ(QStringLiteral("Invalid response to Modbus message"), w.LError->text());
    w.ShowTimeoutError();
    EXPECT_EQ(QStringLiteral("Modbus message timeout"), w.LError->text());
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    for (QLabel* l : {w.PollsLabel, w.ValidLabel, w.ErrorLabel})
        EXPECT_EQ(QStringLiteral("0"), l->text());
    // The next poll shows 1 again, so the button resets the counter behind the label and not just
    // its text.
    w.CountPoll();
    EXPECT_EQ(QStringLiteral("1"), w.PollsLabel->text());
}

// The length raised while a read was under way: the words the read did not
// ask for were never read, and show nothing until the next read.
TEST_F(DataWindow, ALengthRaisedDuringTheReadShowsNoUnreadWords) {
    TMainForm frame;
    frame.FileNew1Execute();
    Ti* w = frame.WindowSlots[0].load();
    ASSERT_NE(nullptr, w);
    w->ComboBox1->setCurrentIndex(2);
    w->ELength->setText(QStringLiteral("5"));
    std::vector<uint16_t> values(PollValueCount, 0);
    for (int i = 0; i < 5; ++i)
        values[i] = static_cast<uint16_t>(100 + i);
    // The window is now longer than the read was. The 5 passed below is what keeps the other 45
    // points empty.
    w->ELength->setText(QStringLiteral("50"));
    Pool pool;
    // The first argument is the window's slot, the last the number of words read. Point 4 is the
    // last one shown, with 104.
    pool.ShowPollResult(0, values.data(), 5); // what the read asked for
    EXPECT_EQ(QStringLiteral("104"), w->Cells(2, 5));
    EXPECT_EQ(QString(), w->Cells(2, 6));
    EXPECT_EQ(QString(), w->Cells(4, 1));
    EXPECT_EQ(QStringLiteral("1"), w->ValidLabel->text());
}

TEST_F(DataWindow, FixedBackgroundIsSharedAndResetByANewWindow) {
    auto a = std::make_unique<Ti>();
    auto b = std::make_unique<Ti>();
    a->StringGrid1->setCurrentCell(1, 2);
    // The colour dialog blocks, so the timer is set up first and fires inside the dialog's own
    // event loop, where it picks the colour and closes it.
    QTimer::singleShot(0, [&] {
        a->ColorDialog->setCurrentColor(QColor(255, 0, 0));
        a->ColorDialog->accept();
    });
    a->SetBackgroundcolor1Click();
    // Colours are stored with red in the lowest byte, so pure red is 0x0000FF. The first index is
    // the column, the second the row.
    EXPECT_EQ(0x0000FFu, FixedBackground[2][1]);
    // Cancelled: nothing changes.
    b->StringGrid1->setCurrentCell(1, 2);
    QTimer::singleShot(0, [&] {
        b->ColorDialog->setCurrentColor(QColor(0, 255, 0));
        b->ColorDialog->reject();
    });
    b->SetBackgroundcolor1Click();
    EXPECT_EQ(0x0000FFu, FixedBackground[2][1]);

    // The other window paints its cell at the same place with that colour.
    b->resize(697, 452);
    b->show();
    const QRect cell = b->StringGrid1->visualItemRect(b->StringGrid1->item(1, 2));
    // Moves the selection away, so that the frame of the current cell cannot touch the pixel
    // tested.
    b->StringGrid1->setCurrentCell(5, 4);
    QImage img = b->StringGrid1->viewport()->grab().toImage();
    // The point lies near the lower right corner, clear of the cell's text and border.
    EXPECT_EQ(QColor(255, 0, 0), img.pixelColor(cell.right() - 3, cell.bottom() - 2));

    // Building a window resets the shared colours, even while a and b are still open. That is why
    // both were built before the colour was chosen.
    Ti c;
    EXPECT_EQ(clWhite, FixedBackground[2][1]);
}

TEST_F(DataWindow, ThresholdPaintsTheCellAndTheDialogGetsTheSelectedCell) {
    Ti w;
    w.WindowIndex = 3;
    w.ComboBox1->setCurrentIndex(2);
    w.StringGrid1->setCurrentCell(2, 2);
    int gotIndex = -1, gotCol = -1, gotRow = -1;
    ShowThresholdDialog = [&](Ti* win, int32_t index, int col, int row) {
        gotIndex = index;
        gotCol = col;
        gotRow = row;
        TCellThreshold& t = win->Thresholds[col][row];
        // The limit is 100, with red below it and green from it on: 99 paints red and 100 green,
        // so the limit itself counts as reached.
        t = {1, SimpleThreshold, 100, 0, 0x0000FF, 0x00FF00};
    };
    w.DefineThreshold1Click();
    EXPECT_EQ(3, gotIndex);
    EXPECT_EQ(2, gotCol);
    EXPECT_EQ(2, gotRow);
    std::vector<uint16_t> values(PollValueCount, 0);
    // Column 2, row 2 is point 1.
    values[1] = 99;
    w.show();
    const QRect cell = w.StringGrid1->visualItemRect(w.StringGrid1->item(2, 2));
    // Grabs the grid anew at each call, so each check sees the latest painting.
    auto pixel = [&] {
        return w.StringGrid1->viewport()->grab().toImage().pixelColor(cell.right() - 3,
                                                                      cell.bottom() - 2);
    };
    w.ShowPollResult(values.data(), PollValueCount);
    EXPECT_EQ(QColor(255, 0, 0), pixel());
    values[1] = 100;
    w.ShowPollResult(values.data(), PollValueCount);
    EXPECT_EQ(QColor(0, 255, 0), pixel());
    // A type the painter does not know falls back to the cell's fixed background.
    w.Thresholds[2][2].Type = 9; // only a hand-edited file gives this
    w.StringGrid1->viewport()->update();
    EXPECT_EQ(ColorToQColor(FixedBackground[2][2]), pixel());
}

TEST_F(DataWindow, FileNewOpensTheWholeWindow) {
    TMainForm frame;
    frame.resize(1200, 800);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.FileNew1Execute();
    Ti* w = frame.WindowSlots[0].load();
    ASSERT_NE(nullptr, w);
    // The longest texts the window shows while polling.
    w->LError->setText(QLatin1String(InvalidResponseErrorText));
    // This is the largest 32-bit signed number, the widest a counter of that size can show.
    for (QLabel* l : {w->PollsLabel, w->ValidLabel, w->ErrorLabel})
        l->setText(QStringLiteral("2147483647"));
    w->ComboBox1->setCurrentIndex(2);
    // Lets pending layout work finish before sizes are measured.
    QCoreApplication::processEvents();
    EXPECT_GE(w->width(), 697);
    EXPECT_GE(w->height(), 452);
    // Every control of the groups shows its whole text, inside its group, and
    // the groups stand above the grid.
    for (QGroupBox* g : w->findChildren<QGroupBox*>()) {
        EXPECT_LE(g->geometry().bottom(), w->StringGrid1->y()) << g->title().toStdString();
        EXPECT_GE(g->width(), g->sizeHint().width()) << g->title().toStdString();
        for (QWidget* c : g->findChildren<QWidget*>()) {
            // Hidden controls, and those without a size hint, have no text that could be cut off.
            if (!c->isVisible() || c->sizeHint().isEmpty()) continue;
            // The edits are narrow on purpose: they hold short numbers.
            if (!qobject_cast<QLineEdit*>(c)) {
                EXPECT_GE(c->width(), c->sizeHint().width()) << c->objectName().toStdString();
            }
            EXPECT_GE(c->height(), c->sizeHint().height()) << c->objectName().toStdString();
            EXPECT_TRUE(g->rect().contains(c->geometry())) << c->objectName().toStdString();
        }
    }
    EXPECT_GE(w->StringGrid1->y(), 96);
    // The grid fills the client area below the groups.
    EXPECT_EQ(w->rect().bottomRight(), w->StringGrid1->geometry().bottomRight());
    // Room for the heading row and ten rows of 16 pixels, so ten points show without scrolling.
    EXPECT_GE(w->StringGrid1->height(), 11 * 16);
}

// The cell's own colour replaces the selection highlight: the current cell
// is still told by a dotted frame, so the user sees which cell the menu acts on.
TEST_F(DataWindow, TheCurrentCellIsFramed) {
    Ti w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Counts dark pixels along a line one pixel below the cell's top edge, leaving out the
    // corners.
    const auto darkOnTopEdge = [&](int row, int col) {
        const QRect cell = w.StringGrid1->visualItemRect(w.StringGrid1->item(row, col));
        const QImage img = w.StringGrid1->viewport()->grab().toImage();
        int dark = 0;
        for (int x = cell.left() + 1; x < cell.right() - 1; ++x)
            if (img.pixelColor(x, cell.top() + 1).lightness() < 100) ++dark;
        return dark;
    };
    w.StringGrid1->setCurrentCell(3, 2);
    const QRect cell = w.StringGrid1->visualItemRect(w.StringGrid1->item(3, 2));
    // A dotted line darkens about every other pixel, so a quarter of the width is a cautious lower
    // bound. The cell below, which is not current, must show none.
    EXPECT_GT(darkOnTopEdge(3, 2), cell.width() / 4);
    EXPECT_EQ(0, darkOnTopEdge(4, 2));
}

TEST_F(DataWindow, ClosingEmptiesItsSlotForGood) {
    TMainForm frame;
    frame.FileNew1Execute();
    frame.FileNew1Execute();
    Ti* first = qobject_cast<Ti*>(frame.MdiArea->subWindowList().at(0)->widget());
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, frame.WindowSlots[0].load());
    first->WriteFunction = 6;
    // The window is closed while a write is still queued, and its slot must be emptied all the
    // same.
    first->WritePending = 1;
    first->parentWidget()->close();
    EXPECT_EQ(nullptr, frame.WindowSlots[0].load());
    EXPECT_NE(nullptr, frame.WindowSlots[1].load());
    frame.FileNew1Execute();
    // The count goes on to 3 and the new window takes slot 2. Slot 0 stays empty, so an index
    // handed out earlier cannot come to mean another window.
    EXPECT_EQ(3, frame.WindowCount.load());
    EXPECT_EQ(nullptr, frame.WindowSlots[0].load());
    // A window destroyed without closing leaves its slot too.
    Ti* third = frame.WindowSlots[2].load();
    // Deleting the MDI frame deletes the window inside it without a close event, so the slot has
    // to be emptied on destruction as well.
    delete third->parentWidget();
    EXPECT_EQ(nullptr, frame.WindowSlots[2].load());
}

} // namespace
