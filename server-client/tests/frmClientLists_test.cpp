// The client's list boxes as a user works them: addresses typed digit by digit
// with Enter or Add, entries chosen from the drop-down and removed, the read
// list switched, the Clear items answered; the marks read off the register
// view.
#include "ClientListsTestSupport.h"

#include <QAction>
#include <QLineEdit>

namespace {

using Strings = std::vector<std::string>;

// The addresses go in out of order, so the list has to sort them as numbers: 20, 10, 3 come out as
// 3, 10, 20, where a sort by text would put "10" and "20" before "3".
TEST_F(ListBoxes, TypedAddressesGoInOrderAndTheViewMarksThem) {
    // The focus check further down needs an active window, because a line edit reports focus only
    // while its window is the active one.
    client->show();
    client->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(client.get()));
    for (const char* a : {"20", "10", "3"})
        TypeEnter(client->ReadCBox, QLatin1String(a));
    EXPECT_EQ(Items(client->ReadCBox), (Strings{"3", "10", "20"}));
    EXPECT_EQ(client->ReadCBox->currentText(), "");
    // An added address leaves the box empty and still focused, so the next one can be typed
    // without a click.
    EXPECT_TRUE(client->ReadCBox->lineEdit()->hasFocus());
    EXPECT_TRUE(RefreshRequested);
    EXPECT_EQ(HoldRead(), (std::vector<int32_t>{3, 10, 20}));

    Type(client->WriteCBox, "3");
    QTest::mouseClick(client->AddBtnWrite, Qt::LeftButton);
    EXPECT_EQ(Items(client->WriteCBox), (Strings{"3"}));
    EXPECT_EQ(client->WriteCBox->currentText(), "");

    // Address 3 is in both lists, 10 and 20 only in the read list, 4 in neither. The star does not
    // tell of membership: in the expected marks it goes with the even addresses, so 4 has one and
    // 3 has none.
    EXPECT_EQ(Mark(3), " R/W");
    EXPECT_EQ(Mark(10), "*R/-");
    EXPECT_EQ(Mark(20), "*R/-");
    EXPECT_EQ(Mark(4), "*-/-");
    EXPECT_EQ(Mark(3, false), "  -");
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(ListBoxes, TextThatIsNoNumberIsRefusedWhileTyping) {
    // The list needs one entry that each case can choose, which enables Remove before the typing
    // starts.
    TypeEnter(client->ReadCBox, "1");
    struct Case {
        const char* typed;
        bool refused;
    } cases[] = {{"a", true}, {"-", true}, {"1a", true}, {"12", false}, {"05", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A refusal leaves this flag true, so it is cleared here. Otherwise the accepted "12"
        // would fail on the value left by "1a".
        client->dont_flash = false;
        ASSERT_TRUE(Choose(client->ReadCBox, "1"));
        ASSERT_TRUE(client->btnRemoveRead->isEnabled());
        Type(client->ReadCBox, QLatin1String(c.typed));
        EXPECT_FALSE(client->btnRemoveRead->isEnabled());
        // A refusal empties the whole box and not just the last key: "1a" ends as "", although its
        // "1" was accepted. Leading zeros pass, as "05" shows.
        EXPECT_EQ(client->ReadCBox->currentText(), c.refused ? "" : c.typed);
        EXPECT_EQ(BoxTexts(), c.refused ? Strings{"Digits, please"} : Strings{});
        EXPECT_EQ(client->dont_flash, c.refused);
    }
    // Typing without Enter adds nothing, so the accepted "12" and "05" are not in the list either.
    EXPECT_EQ(HoldRead(), std::vector<int32_t>{1});
}

// The cases build on each other: each "after" is the full list once that text was entered. 0 and
// 65536 lie just outside the range, 1 and 65535 are its ends, and 1 sorts in front of the 9 that
// was there first.
TEST_F(ListBoxes, AddTakesOnlyAddressesFrom1To65535) {
    TypeEnter(client->WriteCBox, "9");
    struct Case {
        const char* text;
        bool refused;
        std::vector<int32_t> after;
    } cases[] = {
        {"", true, {9}},
        {"0", true, {9}},
        {"65536", true, {9}},
        {"65535", false, {9, 65535}},
        {"1", false, {1, 9, 65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        client->dont_flash = false;
        TypeEnter(client->WriteCBox, QLatin1String(c.text));
        EXPECT_EQ(HoldWrite(), c.after);
        EXPECT_EQ(BoxTexts(), c.refused ? Strings{"Invalid address value"} : Strings{});
        EXPECT_EQ(client->dont_flash, c.refused);
        // A refused text stays, selected for typing over.
        EXPECT_EQ(client->WriteCBox->currentText(), c.refused ? c.text : "");
        EXPECT_EQ(client->WriteCBox->lineEdit()->selectedText(), c.refused ? c.text : "");
    }
    // Pasted text may hold a character that is no digit, and Add reads the leading $ as
    // hexadecimal: $10 is 16, which sorts between 9 and 65535.
    Paste(client->WriteCBox, "$10");
    EXPECT_EQ(client->WriteCBox->currentText(), "$10");
    QTest::mouseClick(client->AddBtnWrite, Qt::LeftButton);
    EXPECT_EQ(Items(client->WriteCBox), (Strings{"1", "9", "16", "65535"}));
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(ListBoxes, ChosenEntriesAreRemovedAndTheirMarksWithThem) {
    for (const char* a : {"5", "10", "15"})
        TypeEnter(client->ReadCBox, QLatin1String(a));
    EXPECT_FALSE(client->btnRemoveRead->isEnabled());
    ASSERT_TRUE(Choose(client->ReadCBox, "10"));
    EXPECT_TRUE(client->btnRemoveRead->isEnabled());
    // Position 2 is the last of three entries. With one entry removed it would point past the end
    // of the list, so the removal has to put it back to 0.
    client->HoldReadPos = 2;
    QTest::mouseClick(client->btnRemoveRead, Qt::LeftButton);
    EXPECT_EQ(HoldRead(), (std::vector<int32_t>{5, 15}));
    EXPECT_EQ(Items(client->ReadCBox), (Strings{"5", "15"}));
    EXPECT_EQ(client->HoldReadPos, 0);
    EXPECT_EQ(client->ReadCBox->currentText(), "");
    EXPECT_FALSE(client->btnRemoveRead->isEnabled());
    EXPECT_EQ(Mark(10), "*-/-");
    EXPECT_EQ(Mark(5), " R/-");

    // The write list's entry and its mark go also while the read box shows
    // the input list.
    TypeEnter(client->WriteCBox, "5");
    Click(client->RBInput);
    ASSERT_TRUE(Choose(client->WriteCBox, "5"));
    QTest::mouseClick(client->btnRemoveWrite, Qt::LeftButton);
    EXPECT_EQ(HoldWrite(), std::vector<int32_t>{});
    EXPECT_EQ(Mark(5), " R/-");
    EXPECT_EQ(HoldRead(), (std::vector<int32_t>{5, 15}));
}

// A repeated address is neither stored twice nor refused with a message; the polling position just
// goes back to 0.
TEST_F(ListBoxes, AddingAListedAddressRestartsItsPollingAndDisablesRemove) {
    TypeEnter(client->ReadCBox, "10");
    TypeEnter(client->ReadCBox, "11");
    // The choice leaves "11" in the box, so the click on Add enters a listed address without
    // typing.
    ASSERT_TRUE(Choose(client->ReadCBox, "11"));
    client->HoldReadPos = 1;
    QTest::mouseClick(client->AddBtnRead, Qt::LeftButton);
    EXPECT_EQ(HoldRead(), (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(client->HoldReadPos, 0);
    EXPECT_FALSE(client->btnRemoveRead->isEnabled());
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(ListBoxes, TheRadioButtonsChooseTheReadListShown) {
    TypeEnter(client->ReadCBox, "2");
    TypeEnter(client->ReadCBox, "1");
    ASSERT_TRUE(Choose(client->ReadCBox, "1"));
    Click(client->RBInput);
    EXPECT_EQ(client->ReadCBox->count(), 0);
    EXPECT_EQ(client->ReadCBox->currentText(), "");
    // Remove stays enabled from the choice of "1" although the input list is empty, so the click
    // below must cope with a box that names no entry.
    EXPECT_TRUE(client->btnRemoveRead->isEnabled());
    // Remove with nothing of the list shown: nothing changes.
    QTest::mouseClick(client->btnRemoveRead, Qt::LeftButton);
    EXPECT_EQ(HoldRead(), (std::vector<int32_t>{1, 2}));

    TypeEnter(client->ReadCBox, "9");
    EXPECT_EQ(InputRead(), std::vector<int32_t>{9});
    EXPECT_EQ(HoldRead(), (std::vector<int32_t>{1, 2}));
    // Address 9 is marked in the input view only; the holding view of the same address stays
    // unmarked.
    EXPECT_EQ(Mark(9, false), "  R");
    EXPECT_EQ(Mark(9), " -/-");

    ASSERT_TRUE(Choose(client->ReadCBox, "9"));
    Click(client->RBHold);
    EXPECT_EQ(Items(client->ReadCBox), (Strings{"1", "2"}));
    // The box takes an entry of the list now shown and does not keep the 9 chosen from the input
    // list.
    EXPECT_EQ(client->ReadCBox->currentText(), "1");
    EXPECT_TRUE(client->btnRemoveRead->isEnabled());
}

TEST_F(ListBoxes, ClearAsksAndTakesOnlyItsOwnList) {
    for (const char* a : {"4", "5"}) {
        TypeEnter(client->ReadCBox, QLatin1String(a));
        TypeEnter(client->WriteCBox, QLatin1String(a));
    }
    Click(client->RBInput);
    TypeEnter(client->ReadCBox, "4");
    // The 6 is typed but not entered. It shows whether a clear also wipes the box: it must survive
    // a No and go with a Yes.
    Type(client->ReadCBox, "6");

    AnswerBoxesWith([](const MessageBoxRequest&) { return static_cast<int>(IDNO); });
    for (QAction* item : {client->Inputregisters2, client->Read2, client->Write2})
        item->trigger();
    // Without the handler the boxes no longer get No, and the clears triggered below go through.
    AnswerBoxesWith({});
    const std::vector<MessageBoxRequest> asked = TakeRecordedBoxes();
    ASSERT_EQ(asked.size(), 3u);
    const char* questions[] = {
        "Do you want to remove all Input registers from the client?",
        "Do you want to remove all Holding registers to read from the client?",
        "Do you want to remove all Holding registers to write from the client?",
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(asked[i].text, questions[i]);
        EXPECT_EQ(asked[i].caption, "Clear");
        EXPECT_EQ(asked[i].flags, MB_YESNO | MB_ICONWARNING);
    }
    EXPECT_EQ(InputRead(), std::vector<int32_t>{4});
    EXPECT_EQ(client->ReadCBox->currentText(), "6");

    RefreshRequested = false;
    client->Inputregisters2->trigger();
    EXPECT_EQ(InputRead(), std::vector<int32_t>{});
    EXPECT_EQ(client->ReadCBox->count(), 0);
    EXPECT_EQ(client->ReadCBox->currentText(), "");
    EXPECT_TRUE(RefreshRequested);
    EXPECT_EQ(Mark(4, false), " *-");
    // Address 4 was in all three lists. Clearing the input list takes its mark in the input view
    // and leaves both holding marks.
    EXPECT_EQ(Mark(4), "*R/W");
    EXPECT_EQ(Mark(5), " R/W");

    // The holding read list cleared while the box shows the input list
    // leaves the box's text.
    Type(client->ReadCBox, "8");
    client->Read2->trigger();
    EXPECT_EQ(HoldRead(), std::vector<int32_t>{});
    EXPECT_EQ(client->ReadCBox->currentText(), "8");
    client->Write2->trigger();
    EXPECT_EQ(client->WriteCBox->count(), 0);
    EXPECT_EQ(Mark(4), "*-/-");
    EXPECT_EQ(Mark(5), " -/-");
    EXPECT_EQ(TakeRecordedBoxes().size(), 3u);
}

TEST_F(ListBoxes, DoubleClickOnABoxOpensItsSeries) {
    struct Case {
        QComboBox* box;
        QRadioButton* shown;
        const char* caption;
    } cases[] = {
        {client->ReadCBox, client->RBHold, "Holding registers, read"},
        {client->ReadCBox, client->RBInput, "Input registers, read"},
        {client->WriteCBox, client->RBHold, "Holding registers, write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        c.shown->setChecked(true);
        QString caption;
        // The handler is set before the double click, because the dialog is modal and has to be
        // read and closed while it is up. The title is copied out for the check that follows.
        OnModal<TfrmSeries>([&](TfrmSeries* d) {
            caption = d->windowTitle();
            QTest::keyClick(d->EditLow, Qt::Key_Escape);
        });
        QTest::mouseDClick(c.box->lineEdit(), Qt::LeftButton);
        EXPECT_EQ(caption, c.caption);
    }
}

} // namespace
