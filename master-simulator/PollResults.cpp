/*
 * Writes the outcome of a poll into a data window. The counters live only in the label texts,
 * which are read, raised by one and written back, while a successful read refreshes the grid,
 * counts as valid and clears the error text.
 */
#include "PollResults.h"

#include "CHILDWIN.h"
#include "sysutils.h"

#include <QLabel>

const char* const TimeoutErrorText = "Modbus message timeout";
const char* const InvalidResponseErrorText = "Invalid response to Modbus message";

namespace {

void Increment(QLabel* label) {
    int32_t n = 0;
    TryStrToInt(label->text(), n);
    // Widened to 64 bits so that adding 1 to 2147483647 does not overflow.
    label->setText(IntToStr(static_cast<int64_t>(n) + 1));
}

} // namespace

void CountPollIn(Ti& w) {
    Increment(w.PollsLabel);
}

void CountErrorIn(Ti& w) {
    Increment(w.ErrorLabel);
}

void ShowTimeoutErrorIn(Ti& w) {
    w.LError->setText(QLatin1String(TimeoutErrorText));
}

void ShowInvalidResponseErrorIn(Ti& w) {
    w.LError->setText(QLatin1String(InvalidResponseErrorText));
}

void ShowPollResultIn(Ti& w, const uint16_t* values, int readCount) {
    // The smallest of the three limits keeps the loop from reading values the poll did not bring.
    const int count = std::min<int>({w.PointCount, MaxPointCount, readCount});
    const TDisplayFormat format = w.DisplayFormat();
    const TAsciiMode ascii = w.AsciiMode();
    // Cells are filled in whole tens: a count of 25 gives 3 groups, and cells 25 to 29 are set to
    // zero.
    const int groups = count / 10 + 1;
    for (int q = 0; q < groups; ++q) {
        for (int r = 0; r < 10; ++r) {
            const int i = 10 * q + r;
            const int col = ValueColumn(i), row = ValueRow(i);
            const bool read = i < count;
            const uint16_t v = read ? values[i] : 0;
            if (w.CellValues[col][row] != v) {
                w.CellValues[col][row] = v;
                // A threshold may change the colour of a cell whose text
                // stays (the other word of a floating-point value).
                w.UpdateCell(col, row);
            }
            w.SetCells(col, row, ValueCellText(values, i, count, format, ascii));
            w.Values[i] = read ? values[i] : 0;
        }
    }
    Increment(w.ValidLabel);
    w.LError->setText(QString());
}
