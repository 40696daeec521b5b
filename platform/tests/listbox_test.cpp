/*
 * Checks that TListBox keeps its own list of lines, which grows at once, apart from the view's
 * model, which takes them up later at the set pace. ShowAll brings the model level immediately,
 * and with a pace of 0 Add does so itself.
 */
#include "listbox.h"

#include "testsupport.h"

#include <gtest/gtest.h>

TEST(ListBox, LinesCountAtOnceAndReachTheViewAtItsPace) {
    TListBox list;
    list.SetPace(30);
    list.show();
    list.Add("one");
    list.Add("two");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Lines(), QStringList({"one", "two"}));
    EXPECT_EQ(list.Line(1), "two");
    EXPECT_EQ(list.model()->rowCount(), 0);
    ASSERT_TRUE(WaitUntil([&] { return list.model()->rowCount() == 2; }, 2000));
    EXPECT_EQ(list.model()->index(1, 0).data().toString(), "two");

    list.Add("three");
    list.ShowAll();
    EXPECT_EQ(list.model()->rowCount(), 3);
    EXPECT_EQ(list.model()->index(2, 0).data().toString(), "three");

    // Cleared, also of lines the view has not taken up yet.
    list.Add("four");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.model()->rowCount(), 0);
    // Waits for twice the 30 ms pace, so an update still pending from before Clear would have time
    // to show.
    WaitUntil([] { return false; }, 60);
    EXPECT_EQ(list.model()->rowCount(), 0);

    list.SetPace(0);
    list.Add("five");
    EXPECT_EQ(list.model()->rowCount(), 1);
}
