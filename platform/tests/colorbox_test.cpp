#include "colorbox.h"

#include <gtest/gtest.h>

TEST(TColorBox, SelectsNamedColoursAndShowsOthersAsCustom) {
    TColorBox box;
    int named = 0;
    TColorBox::StandardColors(named);
    ASSERT_EQ(box.count(), named);
    EXPECT_EQ(box.Selected(), 0u);
    EXPECT_EQ(box.currentText(), QStringLiteral("Black"));

    box.SetSelected(0x008000);
    EXPECT_EQ(box.Selected(), 0x008000u);
    EXPECT_EQ(box.currentText(), QStringLiteral("Green"));
    EXPECT_EQ(box.count(), named);

    // Red lives in the low byte: 0x123456 shows as #563412.
    box.SetSelected(0x123456);
    EXPECT_EQ(box.Selected(), 0x123456u);
    EXPECT_EQ(box.count(), named + 1);
    EXPECT_EQ(box.currentText(), QStringLiteral("#563412"));
    EXPECT_EQ(box.itemIcon(box.currentIndex()).pixmap(16, 12).toImage().pixelColor(8, 6),
              QColor(0x56, 0x34, 0x12));

    // A second custom colour replaces the first rather than piling up.
    box.SetSelected(0xFF00000Fu);
    EXPECT_EQ(box.Selected(), 0xFF00000Fu);
    EXPECT_EQ(box.count(), named + 1);

    box.SetSelected(0);
    EXPECT_EQ(box.count(), named);
    EXPECT_EQ(box.currentIndex(), 0);

    // Picking from the list reads back as that colour.
    box.setCurrentIndex(9);
    EXPECT_EQ(box.Selected(), 0x0000FFu);
    EXPECT_EQ(box.currentText(), QStringLiteral("Red"));
}
