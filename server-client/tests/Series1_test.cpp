// The series dialog opened from the client's menu, its boxes typed into and
// Enter pressed, as a user works it.
#include "ClientListsTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>

namespace {

using Strings = std::vector<std::string>;

class SeriesDialog : public ListBoxes {
protected:
    struct Seen {
        QString caption;
        int32_t type = 0;
        bool emptyAtOpening = false;
        bool stillOpen = false; // after the last Enter
    };
    // Opens the dialog from `item`, types each pair of From and To followed
    // by Enter, and cancels the dialog should it still be open.
    Seen Run(QAction* item, const std::vector<std::pair<QString, QString>>& ranges,
             bool remove = false) {
        Seen seen;
        OnModal<TfrmSeries>([&](TfrmSeries* d) {
            seen.caption = d->windowTitle();
            seen.type = d->SerieType;
            seen.emptyAtOpening = d->EditLow->text().isEmpty() && d->Edithigh->text().isEmpty() &&
                                  !d->CBRemove->isChecked();
            if (remove) Click(d->CBRemove);
            for (const auto& [from, to] : ranges) {
                TypeInto(d->EditLow, from);
                TypeInto(d->Edithigh, to);
                QTest::keyClick(d->Edithigh, Qt::Key_Return);
            }
            seen.stillOpen = d->isVisible();
            if (seen.stillOpen) QTest::mouseClick(d->Button2, Qt::LeftButton);
        });
        item->trigger();
        return seen;
    }
};

TEST_F(SeriesDialog, EachItemOpensItsListEmpty) {
    struct Case {
        QAction* item;
        const char* caption;
        int32_t type;
    } cases[] = {
        {client->Write1, "Holding registers, write", 2},
        {client->Read1, "Holding registers, read", 3},
        {client->Inputregisters1, "Input registers, read", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        client->dont_flash = false;
        const Seen seen = Run(c.item, {});
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.type, c.type);
        EXPECT_TRUE(seen.emptyAtOpening);
        // Cancel sets dont_flash and changes nothing.
        EXPECT_TRUE(client->dont_flash);
    }
    EXPECT_EQ(client->HoldReadCount + client->InputReadCount + client->HoldWriteCount, 0);
    EXPECT_TRUE(client->findChildren<TfrmSeries*>().isEmpty());
}

TEST_F(SeriesDialog, ARangeIsMergedIntoTheList) {
    for (const char* a : {"5", "10", "15", "25"})
        TypeEnter(client->ReadCBox, QLatin1String(a));
    client->HoldReadPos = 2;
    RefreshRequested = false;
    EXPECT_FALSE(Run(client->Read1, {{"8", "12"}}).stillOpen);
    EXPECT_EQ(HoldRead(), (std::vector<int32_t>{5, 8, 9, 10, 11, 12, 15, 25}));
    EXPECT_EQ(Items(client->ReadCBox), (Strings{"5", "8", "9", "10", "11", "12", "15", "25"}));
    EXPECT_EQ(client->ReadCBox->currentText(), "");
    EXPECT_EQ(client->HoldReadPos, 0);
    EXPECT_TRUE(RefreshRequested);
    EXPECT_EQ(Mark(9), " R/-");
    EXPECT_EQ(Mark(12), "*R/-");
    EXPECT_EQ(Mark(13), " -/-");
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(SeriesDialog, ARangeIsTakenOutWithRemove) {
    for (const char* a : {"5", "10", "15", "25"})
        TypeEnter(client->WriteCBox, QLatin1String(a));
    TypeEnter(client->ReadCBox, "10");
    Run(client->Write1, {{"10", "20"}}, true);
    EXPECT_EQ(HoldWrite(), (std::vector<int32_t>{5, 25}));
    EXPECT_EQ(Items(client->WriteCBox), (Strings{"5", "25"}));
    EXPECT_EQ(Mark(10), "*R/-");
    EXPECT_EQ(Mark(15), " -/-");
    EXPECT_EQ(Mark(5), " -/W");
    EXPECT_EQ(Mark(25), " -/W");
}

TEST_F(SeriesDialog, TheInputListIsShownForItsSeries) {
    TypeEnter(client->ReadCBox, "3");
    Run(client->Inputregisters1, {{"1", "4"}});
    EXPECT_TRUE(client->RBInput->isChecked());
    EXPECT_EQ(Items(client->ReadCBox), (Strings{"1", "2", "3", "4"}));
    EXPECT_EQ(InputRead(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(HoldRead(), std::vector<int32_t>{3});
    EXPECT_EQ(Mark(4, false), " *R");
    Run(client->Read1, {{"7", "8"}});
    EXPECT_TRUE(client->RBHold->isChecked());
    EXPECT_EQ(Items(client->ReadCBox), (Strings{"3", "7", "8"}));
}

TEST_F(SeriesDialog, BadRangesAreRefusedAndTheDialogStays) {
    const std::vector<std::pair<QString, QString>> bad = {
        {"5", "5"}, {"0", "5"}, {"10", "5"}, {"1", "65536"}, {"", "5"}, {"a", "5"}, {"1", "x"},
    };
    for (const auto& range : bad) {
        SCOPED_TRACE(range.first.toStdString() + " " + range.second.toStdString());
        EXPECT_TRUE(Run(client->Read1, {range}).stillOpen);
        EXPECT_EQ(BoxTexts(), Strings{"Range error (1 - 65535) - check values"});
    }
    EXPECT_EQ(client->HoldReadCount, 0);
}

TEST_F(SeriesDialog, TheWholeRangeTwiceStaysAt65535Entries) {
    Run(client->Inputregisters1, {{"1", "65535"}});
    ASSERT_EQ(client->InputReadCount, 65535);
    Run(client->Inputregisters1, {{"1", "65535"}});
    EXPECT_EQ(client->InputReadCount, 65535);
    EXPECT_EQ(client->ReadCBox->count(), 65535);
    EXPECT_EQ(client->ReadCBox->itemText(65534), "65535");
    EXPECT_EQ(Mark(0, false), " *-");
    EXPECT_EQ(Mark(1, false), "  R");
    Run(client->Inputregisters1, {{"2", "65535"}}, true);
    EXPECT_EQ(Items(client->ReadCBox), Strings{"1"});
}

} // namespace
