#include "progressbar.h"

#include <QPainter>
#include <QStyleOptionProgressBar>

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
    const long long span = static_cast<long long>(max_) - min_;
    const int steps = static_cast<int>(std::clamp<long long>(span, 1, 1000));
    const int step =
        span == 0 ? 0 : static_cast<int>((static_cast<long long>(position_) - min_) * steps / span);
    if (steps == steps_ && step == step_) return;
    steps_ = steps;
    step_ = step;
    update();
}

void TProgressBar::paintEvent(QPaintEvent*) {
    // Drawn from its own steps: Qt's bar would repaint at once on every value
    // it is given, and reads a range of one value as busy.
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.minimum = 0;
    option.maximum = steps_;
    option.progress = step_;
    option.textVisible = false;
    QPainter painter(this);
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
}
