/*
 * Converts colours between their stored number and Qt's type, and maps point indexes to grid cells
 * and back. Points fill the grid downwards, ten to a group, and each group takes an alias column
 * with a value column to its right. The cell formulas, the addresses and the headers all rest on
 * that layout, so they must change together.
 */
#include "DataGrid.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// The system colour indexes the files and colour boxes can carry, as palette
// roles of this desktop.
QColor SystemColor(int index) {
    const QPalette p = QGuiApplication::palette();
    switch (index) {
    case 5:
        return p.color(QPalette::Base); // window background
    case 8:
        return p.color(QPalette::Text); // window text
    case 13:
        return p.color(QPalette::Highlight);
    case 14:
        return p.color(QPalette::HighlightedText);
    case 15:
        return p.color(QPalette::Button); // button face
    case 18:
        return p.color(QPalette::ButtonText);
    default:
        return p.color(QPalette::Window);
    }
}

} // namespace

QColor ColorToQColor(TColor colour) {
    if ((colour >> 24) == 0xFF) return SystemColor(static_cast<int>(colour & 0xFF));
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

TColor QColorToColor(const QColor& colour) {
    const QColor c = colour.toRgb();
    // The top byte stays 0, so the result never names a system colour.
    return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) |
           (static_cast<TColor>(c.blue()) << 16);
}

int GridColumnCount(int pointCount) {
    return pointCount / 10 * 2 + 3;
}

int ValueColumn(int index) {
    return 2 * (index / 10) + 2;
}

int ValueRow(int index) {
    return index % 10 + 1;
}

int AliasColumn(int index) {
    return ValueColumn(index) - 1;
}

bool IsValueColumn(int col) {
    return col >= 2 && col % 2 == 0;
}

// Inverse of ValueColumn and ValueRow: index 12 lies in column 4, row 3, and 5 * 4 + 3 - 11 gives
// 12 again.
int ValueIndexOfCell(int col, int row) {
    return 5 * col + row - 11;
}

uint16_t CellAddress(uint16_t startAddress, int col, int row) {
    return static_cast<uint16_t>(startAddress + ValueIndexOfCell(col, row));
}

QString ValueColumnHeader(uint16_t startAddress, int group) {
    return QString::number(static_cast<int64_t>(startAddress) + 10 * static_cast<int64_t>(group));
}

// The raw value counts as 0 to 65535. A value equal to Param1 gets Color2 from a simple threshold
// but Color1 from a range, whose bounds both belong to it; a range with Param1 above Param2
// matches nothing and gives Color2.
TColor CellBrushColor(uint16_t v, const TCellThreshold& t, TColor fixedBackground) {
    if (t.Enabled != 1) return fixedBackground;
    const int32_t value = v;
    switch (t.Type) {
    case SimpleThreshold:
        return value < t.Param1 ? t.Color1 : t.Color2;
    case RangeThreshold:
        return (t.Param1 <= value && value <= t.Param2) ? t.Color1 : t.Color2;
    default:
        return fixedBackground; // only a hand-edited file gives another type
    }
}
