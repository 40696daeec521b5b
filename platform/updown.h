// A pair of arrows bound to a box: clicking an arrow (or pressing the Up or
// Down key in the box) steps the number the box shows, setting the position
// rewrites the box, and the position is read back from the box. The box takes
// any text; whoever owns it decides what a text that is no number means.
#pragma once

#include <QWidget>

class QLineEdit;

class QToolButton;

class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    void SetAssociate(QLineEdit* box);
    QLineEdit* Associate() const { return box_; }
    void SetRange(int min, int max);
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetIncrement(int increment) { increment_ = increment; }
    int Increment() const { return increment_; }

    // The whole number in the box when it lies in the range, else the last
    // position set or stepped to.
    int Position() const;
    // Kept to the range; the box shows the new position.
    void SetPosition(int position);

    // What an arrow does: one increment up or down from Position(), kept to
    // the range, then Click.
    void Step(bool up);

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

signals:
    void Click(bool up);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* box_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
    int min_ = 0;
    int max_ = 100;
    int increment_ = 1;
    int position_ = 0;
};
