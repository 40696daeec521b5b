#include "progressbar.h"

#include <gtest/gtest.h>

TEST(ProgressBar, PositionStaysWithinTheRange) {
    TProgressBar bar;
    bar.SetMax(20);
    bar.SetMin(10);
    bar.SetPosition(5);
    EXPECT_EQ(bar.Position(), 10);
    bar.SetPosition(21);
    EXPECT_EQ(bar.Position(), 20);
    EXPECT_EQ(bar.value(), bar.maximum());
    bar.SetPosition(15);
    EXPECT_EQ(bar.value() * 2, bar.maximum());
    // A long range in at most 1000 steps, the ends shown as ends.
    bar.SetMin(0);
    bar.SetMax(65535);
    bar.SetPosition(1);
    EXPECT_EQ(bar.value(), 0);
    bar.SetPosition(32768);
    EXPECT_EQ(bar.value() * 2, bar.maximum());
    bar.SetPosition(65535);
    EXPECT_EQ(bar.value(), bar.maximum());
    bar.SetMin(10);
    bar.SetMax(20);
    // A new range takes the position along.
    bar.SetMax(12);
    EXPECT_EQ(bar.Position(), 12);
    bar.SetMin(0);
    bar.SetMax(0);
    EXPECT_EQ(bar.Position(), 0);
}

TEST(ProgressBar, AOneValueRangeIsAnEmptyBarNotABusyOne) {
    TProgressBar bar;
    bar.SetMin(0);
    bar.SetMax(0);
    EXPECT_NE(bar.minimum(), bar.maximum());
    EXPECT_EQ(bar.value(), bar.minimum());
    bar.SetMax(65535);
    bar.SetPosition(65535);
    EXPECT_EQ(bar.value(), bar.maximum());
}
