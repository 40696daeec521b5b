// What a poll brings to its data window: the counters, the error text and the
// values, written into the grid in the window's display format.
#pragma once

#include <cstdint>

class Ti;

constexpr int PollValuesSize = 1100;

extern const char* const TimeoutErrorText;
extern const char* const InvalidResponseErrorText;

void CountPollIn(Ti& w);
void CountErrorIn(Ti& w);
void ShowTimeoutErrorIn(Ti& w);
void ShowInvalidResponseErrorIn(Ti& w);
// `values` holds the read's values from index 0, `readCount` of them (the
// window's length may have been raised since the read was sent); entries at
// or past that count or the window's PointCount are not looked at.
void ShowPollResultIn(Ti& w, const uint16_t* values, int readCount = PollValuesSize);
