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
    // Qt's own range from 0 keeps a one-value range from reading as busy.
    const long long span = static_cast<long long>(max_) - min_;
    if (span == 0) {
        setRange(0, 1);
        setValue(0);
        return;
    }
    // Spans beyond int are shown at a coarser step.
    const long long scale = span > 1000000 ? span / 1000000 + 1 : 1;
    setRange(0, static_cast<int>(span / scale));
    setValue(static_cast<int>((static_cast<long long>(position_) - min_) / scale));
}
