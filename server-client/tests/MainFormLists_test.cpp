// The register view's Read and Write pop-up items on the client's lists:
// a right click on the R/W column, then the item chosen.
#include "ClientListsTestSupport.h"

#include <QAction>
#include <QMenu>

namespace {

class RWPopUp : public ListBoxes {
protected:
    void SetUp() override {
        ListBoxes::SetUp();
        client->show();
        main->show();
    }
    // Right-clicks the R/W cell of the view row (= address, at start) and
    // chooses the item.
    void Choose(int row, QAction* item) {
        QAbstractItemView* rw = main->VLE_RW;
        const QPoint at = rw->visualRect(rw->model()->index(row, 0)).center();
        QTest::mouseClick(rw->viewport(), Qt::RightButton, {}, at);
        ASSERT_TRUE(WaitUntil([&] { return main->PopupMenuRW->isVisible(); }, 2000));
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        main->PopupMenuRW->hide();
    }
};

TEST_F(RWPopUp, ReadAddsOrRemovesInTheListOfTheTableShown) {
    Choose(6, main->ReadPopUp);
    EXPECT_EQ(HoldRead(), std::vector<int32_t>{6});
    Choose(6, main->ReadPopUp);
    EXPECT_EQ(HoldRead(), std::vector<int32_t>{});

    main->RBInput->click();
    RefreshRequested = false;
    Choose(7, main->ReadPopUp);
    EXPECT_TRUE(RefreshRequested);
    EXPECT_EQ(InputRead(), std::vector<int32_t>{7});
    EXPECT_EQ(HoldRead(), std::vector<int32_t>{});
    EXPECT_EQ(Mark(7, false), "  R");
    // The client's choice of read list is given back.
    EXPECT_TRUE(client->RBHold->isChecked());
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(RWPopUp, ReadOnAHoldingRegisterWhileTheClientShowsInputs) {
    TypeEnter(client->ReadCBox, "5");
    TypeEnter(client->ReadCBox, "9");
    Click(client->RBInput);
    TypeEnter(client->ReadCBox, "5");
    client->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(client.get()));
    Choose(5, main->ReadPopUp);
    EXPECT_EQ(HoldRead(), std::vector<int32_t>{9});
    EXPECT_EQ(InputRead(), std::vector<int32_t>{5});
    EXPECT_TRUE(client->RBInput->isChecked());
    EXPECT_EQ(Items(client->ReadCBox), std::vector<std::string>{"5"});
    EXPECT_EQ(Mark(5), " -/-");
    EXPECT_EQ(Mark(5, false), "  R");
    EXPECT_TRUE(WaitUntil([&] { return main->isActiveWindow(); }, 2000));
}

TEST_F(RWPopUp, WriteAddsAndRemovesOnTheWriteList) {
    TypeEnter(client->WriteCBox, "20");
    Choose(3, main->WritePopUp);
    EXPECT_EQ(HoldWrite(), (std::vector<int32_t>{3, 20}));
    EXPECT_EQ(Mark(3), " -/W");
    Choose(20, main->WritePopUp);
    EXPECT_EQ(HoldWrite(), std::vector<int32_t>{3});
    EXPECT_EQ(Items(client->WriteCBox), std::vector<std::string>{"3"});
    EXPECT_EQ(Mark(20), "*-/-");
    // The item's own check mark does not decide: chosen again without the
    // pop-up in between, each choice turns the list's membership over.
    main->WritePopUp->trigger();
    EXPECT_EQ(HoldWrite(), (std::vector<int32_t>{3, 20}));
    main->WritePopUp->trigger();
    EXPECT_EQ(HoldWrite(), std::vector<int32_t>{3});
}

} // namespace
