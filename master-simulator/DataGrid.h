// Layout of a data window's grid and the colour of its cells: which cell
// shows value i, which address a cell stands for, and the brush a cell is
// filled with.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

// Colours as the colour dialog, the colour boxes and the data-definition files
// give them: red in the low byte, then green, then blue. A value with the high
// byte 0xFF names a system colour by its index in the low byte.
using TColor = uint32_t;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0x000000;

QColor ColorToQColor(TColor colour);
TColor QColorToColor(const QColor& colour);

// Every per-cell table has room for the widest grid: 100 points give 23
// columns, and row 0 is the header.
constexpr int GridColumns = 23;
constexpr int GridRows = 11;
constexpr int MaxPointCount = 100;
constexpr int ValueColumnWidth = 100;
constexpr int AliasColumnWidth = 72;
constexpr int GridRowHeight = 16;

// Column count for a definition of pointCount points (0 to 100).
int GridColumnCount(int pointCount);
// Value i lies in column 2 * (i div 10) + 2, row (i mod 10) + 1; its alias in
// the column to its left.
int ValueColumn(int index);
int ValueRow(int index);
int AliasColumn(int index);
bool IsValueColumn(int col);
// Offset from the start address of the value shown in (col, row); meaningful
// for value columns only.
int ValueIndexOfCell(int col, int row);
// Address of the value in (col, row), kept to 16 bits.
uint16_t CellAddress(uint16_t startAddress, int col, int row);
// Header text of value column group q: the group's first address, counted
// without wrapping at 65536.
QString ValueColumnHeader(uint16_t startAddress, int group);

struct TCellThreshold {
    uint8_t Enabled = 0;
    int32_t Type = 0;
    int32_t Param1 = 0;
    int32_t Param2 = 0;
    TColor Color1 = 0;
    TColor Color2 = 0;
};

enum : int32_t { SimpleThreshold = 1, RangeThreshold = 2 };

// The brush of a cell holding the raw value v: the threshold's colours when it
// is enabled as a simple or a range threshold, the fixed background otherwise.
TColor CellBrushColor(uint16_t v, const TCellThreshold& threshold, TColor fixedBackground);
