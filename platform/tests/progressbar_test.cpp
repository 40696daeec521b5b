/*
 * Checks a progress bar's arithmetic through its getters and its drawing by comparing grabbed
 * images: the position is held inside the range, and the range is mapped onto a bounded number of
 * steps.
 */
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
    EXPECT_EQ(bar.Step(), bar.Steps());
    bar.SetPosition(15);
    // 15 lies halfway through 10 to 20, so twice the step equals the step count, whatever that
    // count is.
    EXPECT_EQ(bar.Step() * 2, bar.Steps());
    // A new range takes the position along.
    bar.SetMax(12);
    EXPECT_EQ(bar.Position(), 12);
    bar.SetMin(0);
    bar.SetMax(0);
    EXPECT_EQ(bar.Position(), 0);
}

TEST(ProgressBar, ALongRangeInAtMostAThousandSteps) {
    TProgressBar bar;
    bar.SetMin(0);
    bar.SetMax(65535);
    EXPECT_EQ(bar.Steps(), 1000);
    bar.SetPosition(1);
    EXPECT_EQ(bar.Step(), 0);
    bar.SetPosition(32768);
    // 32768 * 1000 / 65535 is about 500.008, and the whole part counts.
    EXPECT_EQ(bar.Step(), 500);
    bar.SetPosition(65535);
    EXPECT_EQ(bar.Step(), 1000);
}

TEST(ProgressBar, AOneValueRangeIsAnEmptyBarNotABusyOne) {
    TProgressBar bar;
    bar.SetMin(0);
    bar.SetMax(0);
    EXPECT_EQ(bar.Step(), 0);
    EXPECT_GT(bar.Steps(), 0);
    bar.resize(200, 20);
    // Nothing of the bar's chunk is drawn: the image is that of an empty bar.
    const QImage empty = bar.grab().toImage();
    bar.SetMax(10);
    bar.SetPosition(0);
    EXPECT_EQ(bar.grab().toImage(), empty);
    bar.SetPosition(10);
    EXPECT_NE(bar.grab().toImage(), empty);
}
