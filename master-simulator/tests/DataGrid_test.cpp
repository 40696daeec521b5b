/*
 * Checks the arithmetic that ties a point's index to its grid cell, address and header, and the
 * colours a cell is painted in. Values run down ten rows and then on to the next pair of alias and
 * value columns. Tables of cases hold the edges, where a new column, a 16-bit wrap or a threshold
 * bound changes the result.
 */
#include "DataGrid.h"

#include <gtest/gtest.h>

TEST(DataGrid, ValueAndCellMapAtBothWays) {
    struct Case {
        int index, col, row;
    };
    // Index 12 is in the second block of ten: column 2 + 2 * 1 = 4 and row 2 + 1 = 3, as row 0 is
    // the header.
    const Case cases[] = {{0, 2, 1},   {9, 2, 10},   {10, 4, 1},   {12, 4, 3},
                          {95, 20, 6}, {99, 20, 10}, {109, 22, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.col, ValueColumn(c.index));
        EXPECT_EQ(c.row, ValueRow(c.index));
        EXPECT_EQ(c.col - 1, AliasColumn(c.index));
        EXPECT_EQ(c.index, ValueIndexOfCell(c.col, c.row));
    }
    // Every value index of the widest grid round-trips.
    for (int i = 0; i < 110; ++i)
        ASSERT_EQ(i, ValueIndexOfCell(ValueColumn(i), ValueRow(i)));
}

TEST(DataGrid, CellAddressesAreKeptTo16Bits) {
    // Cell (4, 3) is index 12, so 100 + 12 = 112. From 65535, index 1 wraps to 0, but a column
    // header does not wrap: 65530 + 10 gives 65540.
    EXPECT_EQ(112, CellAddress(100, 4, 3));
    EXPECT_EQ(0, CellAddress(65535, 2, 2));
    EXPECT_EQ(65535, CellAddress(0, 2, 0)); // a header cell: meaningless, but never out of range
    EXPECT_EQ(QStringLiteral("65540"), ValueColumnHeader(65530, 1));
    EXPECT_EQ(QStringLiteral("190"), ValueColumnHeader(100, 9));
}

TEST(DataGrid, ColumnCountFollowsPointCount) {
    // The count is 1 + 2 * (points / 10 + 1), so 10 points already take a second pair and 100
    // points take 23 columns.
    const std::pair<int, int> cases[] = {{0, 3}, {9, 3}, {10, 5}, {15, 5}, {95, 21}, {100, 23}};
    for (auto [points, columns] : cases)
        EXPECT_EQ(columns, GridColumnCount(points)) << points;
    EXPECT_TRUE(IsValueColumn(2));
    EXPECT_TRUE(IsValueColumn(22));
    EXPECT_FALSE(IsValueColumn(0));
    EXPECT_FALSE(IsValueColumn(1));
    EXPECT_FALSE(IsValueColumn(3));
}

TEST(DataGrid, BrushColourByThreshold) {
    const TColor fixed = 0x123456, c1 = 0x0000FF, c2 = 0x00FF00;
    struct Case {
        uint8_t enabled;
        int32_t type, p1, p2;
        uint16_t v;
        TColor expected;
    };
    // Type 1 gives c1 below p1; type 2 gives c1 from p1 to p2, both included. Read as signed,
    // 65531 would be -5 and fall below 100.
    const Case cases[] = {
        {0, 1, 100, 0, 5, fixed}, // disabled
        {2, 1, 100, 0, 5, fixed}, // only 1 enables
        {1, 1, 100, 0, 99, c1},    {1, 1, 100, 0, 100, c2},
        {1, 1, 100, 0, 65531, c2}, // the raw value, never signed
        {1, 1, -1, 0, 0, c2},      {1, 2, 10, 20, 9, c2},
        {1, 2, 10, 20, 10, c1},    {1, 2, 10, 20, 15, c1},
        {1, 2, 10, 20, 20, c1},    {1, 2, 10, 20, 21, c2},
        {1, 2, 20, 10, 15, c2}, // low above high: always outside
        {1, 0, 100, 0, 5, fixed},  {1, 3, 100, 200, 150, fixed},
        {1, -7, 0, 0, 0, fixed},
    };
    for (const Case& c : cases) {
        TCellThreshold t;
        t.Enabled = c.enabled;
        t.Type = c.type;
        t.Param1 = c.p1;
        t.Param2 = c.p2;
        t.Color1 = c1;
        t.Color2 = c2;
        EXPECT_EQ(c.expected, CellBrushColor(c.v, t, fixed))
            << int(c.enabled) << " type " << c.type << " " << c.p1 << ".." << c.p2 << " v " << c.v;
    }
}

TEST(DataGrid, ColoursAreRedInTheLowByte) {
    EXPECT_EQ(QColor(255, 0, 0), ColorToQColor(0x0000FF));
    EXPECT_EQ(QColor(0, 0, 255), ColorToQColor(0xFF0000));
    EXPECT_EQ(QColor(255, 255, 255), ColorToQColor(clWhite));
    EXPECT_EQ(0x563412u, QColorToColor(QColor(0x12, 0x34, 0x56)));
    EXPECT_TRUE(ColorToQColor(0xFF000005).isValid());
}
