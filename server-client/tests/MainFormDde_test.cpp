/*
 * Drives DDE publication through the main window as a user would: the menu command opens the
 * dialog, the dialog's answer starts threads that create items, and the same command stops them
 * again. The tests follow the request and running flags, the per-cent figures, the flag byte of
 * each address and the item counts of the two topics. Waiting serves events, which the creating
 * and deleting steps need in order to run. The last test checks the published registers from other
 * processes and over Modbus.
 */
#include "DdeTestSupport.h"
#include "Placement.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <array>

namespace {

class MainFormDde : public DdeWindowTest {
protected:
    // The addresses whose flag byte carries `mark`.
    int Marked(uint8_t mark) const {
        // An address counts once however many bits of `mark` it carries, so a combined mark can be
        // passed to check that neither bit is left anywhere.
        int n = 0;
        for (uint8_t flags : form->IHRegRW)
            n += (flags & mark) != 0;
        return n;
    }
};

TEST_F(MainFormDde, CancelPublishesNothing) {
    // The interval and the refresh flag start at values other than those expected below, so the
    // checks prove that cancelling the dialog still changes them.
    form->Timer1->setInterval(3000);
    RefreshRequested = false;
    ASSERT_TRUE(WithDialog([](TfrmDDESelections& d) {
        EXPECT_EQ(d.windowTitle(), "DDE");
        QTest::keyClick(&d, Qt::Key_Escape);
    }));
    EXPECT_FALSE(form->DDE1->isChecked());
    EXPECT_EQ(form->fredi[1], nullptr);
    EXPECT_EQ(form->fredi[2], nullptr);
    // The register view is rebuilt now and once more 3 s later.
    EXPECT_EQ(form->Timer1->interval(), 500);
    EXPECT_TRUE(form->UpdateMeTimer->isActive());
    EXPECT_TRUE(RefreshRequested);
}

TEST_F(MainFormDde, EachChoicePublishesItsItemsAndMarks) {
    struct Case {
        int choice;
        const char *low, *high;
        int first, last; // the range published
        bool input, holding;
    };
    // The range texts also cover surrounding spaces and a hexadecimal "$7". Equal ends are a valid
    // range of one register.
    const Case cases[] = {
        {TfrmDDESelections::AllRegisters, "", "", 0, 65535, true, true},
        {TfrmDDESelections::InputRegisters, "", "", 0, 65535, true, false},
        {TfrmDDESelections::InputRange, "10", "20", 10, 20, true, false},
        {TfrmDDESelections::HoldingRegisters, "", "", 0, 65535, false, true},
        {TfrmDDESelections::HoldingRange, " 100", "105 ", 100, 105, false, true},
        {TfrmDDESelections::InputAndHoldingRange, "7", "$7", 7, 7, true, true},
    };
    // The client's list marks share the flag bytes and stay as they are.
    const uint8_t listMarks = RW_HOLD_READ | RW_HOLD_WRITE | RW_INPUT_READ;
    // Marking every third address lets the check below notice both a list mark that was lost and
    // one that was added.
    for (int i = 0; i < 65536; i += 3)
        form->IHRegRW[i] = listMarks;
    const auto listMarksKept = [&] {
        for (int i = 0; i < 65536; ++i)
            if ((form->IHRegRW[i] & listMarks) != (i % 3 == 0 ? listMarks : 0)) return false;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const int count = c.last - c.first + 1;
        // With one register the per-cent figures are left as they stand.
        form->DDEJobInputDonePerCent = form->DDEJobHoldDonePerCent = 42;
        ASSERT_TRUE(Publish(c.choice, c.low, c.high));
        EXPECT_TRUE(form->DDE1->isChecked());
        ASSERT_TRUE(WaitCreated());
        const int expectedPerCent = count == 1 ? 42 : 100;
        // The per-cent figures are read here, after WaitCreated, because they move while items are
        // being made.
        for (const auto& [topic, on, mark, perCent] :
             {std::tuple{InputTopic(), c.input, RW_INPUT_DDE, form->DDEJobInputDonePerCent.load()},
              std::tuple{HoldingTopic(), c.holding, RW_HOLD_DDE,
                         form->DDEJobHoldDonePerCent.load()}}) {
            EXPECT_EQ(topic->ItemCount(), on ? size_t(count) : 0u);
            EXPECT_EQ(Marked(mark), on ? count : 0);
            if (!on) continue;
            EXPECT_EQ(perCent, expectedPerCent);
            // Looking up "R" for one end and "r" for the other shows that the case of the prefix
            // does not matter.
            EXPECT_NE(topic->FindItem(QString("R%1").arg(c.first)), nullptr);
            EXPECT_NE(topic->FindItem(QString("r%1").arg(c.last)), nullptr);
            // Just outside the range there must be no item. For the full range these names are
            // "r-1" and "r65536", which are no registers at all.
            EXPECT_EQ(topic->FindItem(QString("r%1").arg(c.first - 1)), nullptr);
            EXPECT_EQ(topic->FindItem(QString("r%1").arg(c.last + 1)), nullptr);
            EXPECT_TRUE(form->IHRegRW[c.first] & mark);
        }
        EXPECT_TRUE(listMarksKept());

        ASSERT_TRUE(StopAndWait());
        EXPECT_FALSE(form->DDE1->isChecked());
        EXPECT_EQ(InputTopic()->ItemCount() + HoldingTopic()->ItemCount(), 0u);
        EXPECT_EQ(Marked(RW_INPUT_DDE | RW_HOLD_DDE), 0);
        EXPECT_TRUE(listMarksKept());
        // Removal brings the figure of a published kind down to 0, except for a single register.
        // The figure of a kind that was not published keeps its 42 through start and stop.
        const int endPerCent = count == 1 ? 42 : 0;
        EXPECT_EQ(form->DDEJobInputDonePerCent, c.input ? endPerCent : 42);
        EXPECT_EQ(form->DDEJobHoldDonePerCent, c.holding ? endPerCent : 42);
    }
}

TEST_F(MainFormDde, RangeBoxesAreCheckedBeforeAnythingStarts) {
    struct Case {
        const char *low, *high;
        bool accepted;
        int first, last;
    };
    const Case cases[] = {
        {"100", "50", false, 0, 0},    {"", "5", false, 0, 0},      {"5", "", false, 0, 0},
        {"-1", "5", false, 0, 0},      {"0", "65536", false, 0, 0}, {"ff", "5", false, 0, 0},
        {"1.5", "5", false, 0, 0},     {"1 2", "5", false, 0, 0},   {"$10", "20", true, 16, 20},
        {"0x10", "x14", true, 16, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.low) + " to " + c.high);
        TakeRecordedBoxes();
        bool stayedOpen = false;
        ASSERT_TRUE(WithDialog([&](TfrmDDESelections& d) {
            // Set while the dialog is already open, so the 0 and 65535 expected after a refusal
            // must come from answering the dialog and not from opening it.
            form->DDELowAddress = 1;
            form->DDEHighAddress = 2;
            Choose(d, TfrmDDESelections::InputRange, c.low, c.high);
            stayedOpen = d.isVisible();
            // A refused range leaves the dialog open, and the menu command returns only when it
            // closes; Cancel ends it here.
            if (stayedOpen) d.Button2->click();
        }));
        EXPECT_EQ(stayedOpen, !c.accepted);
        const auto boxes = TakeRecordedBoxes();
        if (c.accepted) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(form->DDELowAddress, c.first);
            EXPECT_EQ(form->DDEHighAddress, c.last);
            ASSERT_TRUE(WaitCreated());
            // "$10" to "20" is 16 to 20 and gives 20 - 16 + 1 = 5 items.
            EXPECT_EQ(InputTopic()->ItemCount(), size_t(c.last - c.first + 1));
            ASSERT_TRUE(StopAndWait());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Range error (0 - 65535) - check values");
            EXPECT_FALSE(form->DDE1->isChecked());
            EXPECT_FALSE(form->StartInputDDEReq);
            EXPECT_EQ(form->DDELowAddress, 0);
            EXPECT_EQ(form->DDEHighAddress, 65535);
            EXPECT_EQ(form->fredi[1], nullptr);
        }
    }
}

// The window manager places the frame; the dialog opens centred on the main
// window's frame, its own frame included.
TEST_F(MainFormDde, DesktopDialogOpensCentredOnTheMainWindow) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under a window manager (ServerClientOnADesktop)";
    form->move(100, 80);
    form->show();
    const QRect main = Placed(form.get());
    ASSERT_TRUE(WithDialog([&](TfrmDDESelections& d) {
        ExpectCentredOn(Placed(&d), main);
        d.Button2->click();
    }));
}

TEST_F(MainFormDde, RangeBoxesShowForTheRangeChoicesOnly) {
    ASSERT_TRUE(WithDialog([&](TfrmDDESelections& d) {
        // It opens on "Range of Holding registers".
        EXPECT_EQ(d.RadioGroup1->ItemIndex(), TfrmDDESelections::HoldingRange);
        EXPECT_TRUE(d.RadioGroup1->Button(TfrmDDESelections::HoldingRange)->isChecked());
        // The dialog keeps its size, so OK does not move away from the pointer.
        const QSize size = d.size();
        const QPoint ok = d.Button1->pos();
        // The order passes from plain to range choices and back, and ends with 5 to 2, where the
        // boxes have to stay shown.
        for (int choice : {0, 1, 2, 3, 4, 5, 2}) {
            ClickRadio(d, choice);
            // Lets pending layout work finish first; a shift of the dialog or its OK button could
            // otherwise go unseen.
            QCoreApplication::processEvents();
            EXPECT_EQ(d.size(), size) << choice;
            EXPECT_EQ(d.Button1->pos(), ok) << choice;
            const bool range = choice == 2 || choice == 4 || choice == 5;
            for (QWidget* w : std::initializer_list<QWidget*>{d.StaticText1, d.EditLow,
                                                              d.StaticText2, d.Edithigh}) {
                EXPECT_EQ(w->isVisible(), range) << choice << w->objectName().toStdString();
                EXPECT_EQ(w->isEnabled(), range) << choice << w->objectName().toStdString();
            }
        }
        EXPECT_EQ(d.StaticText1->text(), "From:");
        EXPECT_EQ(d.StaticText2->text(), "To:");
        // Five characters hold 65535 but also 65536, so the limit does not replace the range check
        // on OK.
        EXPECT_EQ(d.EditLow->maxLength(), 5);
        EXPECT_EQ(d.Edithigh->maxLength(), 5);
        d.Button2->click();
    }));
}

TEST_F(MainFormDde, HelpBoxNamesThisBuild) {
    const QString build = QStringLiteral("Ostrel%1").arg(TARGET_BITS);
    const QString expected = "Following topics are used:\r\r\"input\" for input register(s).\r\r"
                             "\"holding\" for holding register(s).\r\r"
                             "To point the register item, use prefix \"r\" followed by the "
                             "register number.\r\rFor example:\r\"" +
                             build + "|input!r933\" points to the input register 933. \r\"" +
                             build + "|holding!r8862\" points to the holding register 8862.\r";
    int sailor = 0;
    constexpr int Openings = 600;
    ASSERT_TRUE(WithDialog([&](TfrmDDESelections& d) {
        // The recorded boxes are emptied before each click, so exactly one must be found after it.
        // Only the caption varies; text and flags stay the same.
        for (int i = 0; i < Openings; ++i) {
            TakeRecordedBoxes();
            QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
            const auto boxes = TakeRecordedBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, expected);
            EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONINFORMATION);
            if (boxes[0].caption == "Hello Sailor!")
                ++sailor;
            else
                EXPECT_EQ(boxes[0].caption, "DDE");
        }
        d.Button2->click();
    }));
    // Once in 30 on average: 20 expected; none at all once in about 10^9 runs.
    EXPECT_GE(sailor, 1);
    // Three times the expected 20. The spread is about 4.4, the root of 600 x 1/30 x 29/30, so
    // chance alone practically does not reach this limit.
    EXPECT_LE(sailor, 60);
}

TEST_F(MainFormDde, InputItemsComeFirstAndGoFirst) {
    ASSERT_TRUE(Publish(TfrmDDESelections::InputAndHoldingRange, "0", "65535"));
    // Every step runs on this thread, between the events served here.
    bool holdingBeforeInput = false, perCentFell = false, sawProgress = false;
    int lastPerCent = 0;
    // The condition doubles as an observer: it is evaluated again and again during creation, and
    // `|=` keeps a breach seen once even if later looks are fine.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const size_t in = InputTopic()->ItemCount(), hold = HoldingTopic()->ItemCount();
            holdingBeforeInput |= hold > 0 && in < 65536;
            const int perCent = form->DDEJobInputDonePerCent;
            perCentFell |= perCent < lastPerCent;
            sawProgress |= perCent > 0 && perCent < 100;
            lastPerCent = perCent;
            return hold == 65536;
        },
        60000));
    EXPECT_FALSE(holdingBeforeInput);
    EXPECT_FALSE(perCentFell);
    EXPECT_TRUE(sawProgress);
    // The full item count does not yet tell that the requests have been cleared, so this is waited
    // for separately before the final figure is read.
    ASSERT_TRUE(WaitCreated());
    EXPECT_EQ(form->DDEJobHoldDonePerCent, 100);

    form->DDE1->trigger();
    // Disabled at once, before either thread has looked at its request.
    EXPECT_FALSE(form->DDE1->isEnabled());
    EXPECT_FALSE(form->DDE1->isChecked());
    // A click meanwhile opens no dialog.
    EXPECT_FALSE(WithDialog([](TfrmDDESelections& d) { d.Button2->click(); }));
    bool holdingFirst = false, enabledEarly = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const size_t in = InputTopic()->ItemCount(), hold = HoldingTopic()->ItemCount();
            // No holding item may go while an input item is left. The menu command, checked next,
            // has to stay disabled until the last holding item is gone.
            holdingFirst |= hold < 65536 && in > 0;
            enabledEarly |= form->DDE1->isEnabled() && hold > 0;
            return !form->InputDDEThreadRunning && !form->HoldDDEThreadRunning;
        },
        60000));
    EXPECT_FALSE(holdingFirst);
    EXPECT_FALSE(enabledEarly);
    EXPECT_TRUE(form->DDE1->isEnabled());
    EXPECT_EQ(InputTopic()->ItemCount() + HoldingTopic()->ItemCount(), 0u);
    EXPECT_EQ(form->DDEJobInputDonePerCent, 0);
    EXPECT_EQ(form->DDEJobHoldDonePerCent, 0);
    // The ended threads are freed; a new publication can start.
    EXPECT_TRUE(WaitUntil([&] { return !form->fredi[1] && !form->fredi[2]; }));
    ASSERT_TRUE(Publish(TfrmDDESelections::HoldingRange, "1", "2"));
    ASSERT_TRUE(WaitCreated());
    EXPECT_EQ(HoldingTopic()->ItemCount(), 2u);
}

TEST_F(MainFormDde, ClosingWhileBothThreadsCreateEndsThemFirst) {
    form->show();
    ASSERT_TRUE(Publish(TfrmDDESelections::AllRegisters));
    // At 1 per cent the input items are partly made and the holding thread is still waiting for
    // its turn; the item counts checked at the end rely on closing at this point.
    ASSERT_TRUE(WaitUntil([&] { return form->DDEJobInputDonePerCent >= 1; }, 60000));
    QElapsedTimer clock;
    clock.start();
    // Closing has to wait for the threads, yet must not let them finish all 65536 items first.
    EXPECT_TRUE(form->close());
    EXPECT_LT(clock.elapsed(), 15000);
    // No thread is left to read the window or its topics.
    EXPECT_EQ(form->fredi[1], nullptr);
    EXPECT_EQ(form->fredi[2], nullptr);
    EXPECT_FALSE(form->InputDDEThreadRunning);
    EXPECT_FALSE(form->HoldDDEThreadRunning);
    // A thread asked to end deletes nothing: the items go with their topics.
    EXPECT_GT(InputTopic()->ItemCount(), 0u);
    EXPECT_LT(InputTopic()->ItemCount(), 65536u);
    EXPECT_EQ(HoldingTopic()->ItemCount(), 0u);
}

TEST_F(MainFormDde, DestroyingTheWindowJoinsItsThreads) {
    ASSERT_TRUE(Publish(TfrmDDESelections::AllRegisters));
    // Waits for the first holding item, so the window is destroyed while the second thread is at
    // work, not the first as in the test above.
    ASSERT_TRUE(WaitUntil([&] { return HoldingTopic()->ItemCount() > 0; }, 60000));
    // The topics belong to the other two windows and outlive this one, so their items can still be
    // counted afterwards.
    form.reset();
    EXPECT_GT(HoldingTopic()->ItemCount(), 0u);
}

TEST_F(MainFormDde, OtherProcessesReadWriteAndWatchTheRegisters) {
    const uint16_t port = static_cast<uint16_t>(ServerPort);
    ASSERT_TRUE(Publish(TfrmDDESelections::HoldingRange, "10", "20"));
    ASSERT_TRUE(WaitCreated());
    const QString service = Service();

    // Items outside the range do not exist.
    for (const char* item : {"r9", "r21", "r65536", "x10"}) {
        const ProcessRun run = Client({"request", service, "holding", item});
        EXPECT_EQ(run.code, 1) << item;
    }
    // Only holding registers were published, so the same item name under the input topic must
    // fail.
    EXPECT_EQ(Client({"request", service, "input", "r10"}).code, 1);

    QProcess advise;
    advise.start(QStringLiteral(DDECLIENT_PATH), {"advise", service, "holding", "r10", "r20"});
    // Peeking counts the lines without taking them, so readAll gets both at once. It also empties
    // the output, which lets the later wait count from zero.
    ASSERT_TRUE(WaitUntil([&] { return advise.peek(1000).count('\n') == 2; }, 10000));
    EXPECT_EQ(QString(advise.readAll()), "r10: 0\nr20: 0\n");

    // An FC 16 write of registers 10 to 20 over Modbus reaches the links.
    RawClient modbus(port);
    ASSERT_TRUE(modbus.Connected());
    // Start address 10, 11 registers, 22 data bytes. Register 10 + i receives 0x1000 + i, so r10
    // becomes 4096 and r20 becomes 4106.
    Bytes data{0, 10, 0, 11, 22};
    for (int i = 0; i < 11; ++i) {
        data.push_back(0x10);
        data.push_back(static_cast<uint8_t>(i));
    }
    ASSERT_TRUE(modbus.Send(Mb(1, 0, 16, data)));
    EXPECT_EQ(modbus.Receive(12).size(), 12u);
    ASSERT_TRUE(WaitUntil([&] { return advise.peek(1000).count('\n') == 2; }, 5000));
    EXPECT_EQ(QString(advise.readAll()), "r10: 4096\nr20: 4106\n");

    // A poke shows in a Modbus read.
    ASSERT_EQ(Client({"poke", service + "|holding!r15", "4660"}).code, 0);
    // The client may return before the poke has reached the register, so the Modbus read has to
    // wait for it. 4660 is 0x1234, the last two bytes of the answer below.
    ASSERT_TRUE(WaitUntil([&] { return form->HoldReg[15] == 4660; }, 5000));
    ASSERT_TRUE(modbus.Send(Mb(2, 0, 3, {0, 15, 0, 1})));
    EXPECT_EQ(modbus.Receive(11), (Bytes{0, 2, 0, 0, 0, 5, 0, 3, 2, 0x12, 0x34}));

    // A stop removes the items and tells the links.
    ASSERT_TRUE(StopAndWait());
    // The advising client ends by itself, with exit code 0, once its items are removed. Its output
    // is read after that so that both notices are in it.
    ASSERT_TRUE(WaitUntil([&] { return advise.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(advise.exitCode(), 0);
    const QString rest = advise.readAll();
    EXPECT_TRUE(rest.contains("r10 removed\n")) << rest.toStdString();
    EXPECT_TRUE(rest.contains("r20 removed\n")) << rest.toStdString();
    EXPECT_EQ(Client({"request", service, "holding", "r15"}).code, 1);
}

} // namespace
