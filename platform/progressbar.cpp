#include "progressbar.h"

#include <algorithm>

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    Show();
}

void TProgressBar::SetMin(int min) {
    min_ = min;
    max_ = std::max(max_, min_);
    SetPosition(position_);
}

void TProgressBar::SetMax(int max) {
    max_ = max;
    min_ = std::min(min_, max_);
    SetPosition(position_);
}

void TProgressBar::SetPosition(int position) {
    position_ = std::clamp(position, min_, max_);
    Show();
}

void TProgressBar::Show() {
    // Qt's own range from 0 keeps a one-value range from reading as busy. It
    // has at most 1000 steps, and the bar is told only of a step it has not
    // shown yet: each value Qt is given costs a look at its style.
    const long long span = static_cast<long long>(max_) - min_;
    const int steps = static_cast<int>(std::clamp<long long>(span, 1, 1000));
    const int shown =
        span == 0 ? 0 : static_cast<int>((static_cast<long long>(position_) - min_) * steps / span);
    if (minimum() != 0 || maximum() != steps) setRange(0, steps);
    if (value() != shown) setValue(shown);
}
