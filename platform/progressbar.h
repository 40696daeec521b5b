// A progress bar with the Windows control's range rules: the position is
// kept within minimum and maximum whatever it is set to, and a range of one
// value (minimum = maximum) shows an empty bar, never a busy indicator.
// Setting the position costs next to nothing: the bar is drawn in at most
// 1000 steps and asks for a repaint, in its turn with the window's other
// repaints, only when it moves by one.
#pragma once

#include <QProgressBar>

class TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    // A minimum above the maximum raises the maximum with it, and the other
    // way round; the position follows into the new range.
    void SetMin(int min);
    void SetMax(int max);
    void SetPosition(int position);

    // What the bar shows: Step() of Steps().
    int Steps() const { return steps_; }
    int Step() const { return step_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Show();
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int steps_ = 1;
    int step_ = 0;
};
