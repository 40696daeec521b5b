/*
 * Steps a number shown in a line edit by arrow buttons or by the Up and Down keys, which an event
 * filter takes from the box. Both ways lead to Step, which reads the current number through
 * Position, moves it and writes it back through SetPosition. The stored position_ stands in
 * whenever the box is missing or its text is unusable.
 */
#include "updown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("Up"));
    down_->setObjectName(QStringLiteral("Down"));
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        // Clicking an arrow leaves the keyboard focus in the box, so its keys keep working.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(16, 11);
        layout->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(true); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(false); });
    setFixedSize(16, 22);
}

void TUpDown::SetAssociate(QLineEdit* box) {
    if (box_) box_->removeEventFilter(this);
    box_ = box;
    if (box_) {
        // The comparison keeps the end of a formerly associated box from clearing the present one.
        connect(box_, &QObject::destroyed, this, [this, box] {
            if (box_ == box) box_ = nullptr;
        });
        box_->installEventFilter(this);
        box_->setText(QString::number(position_));
    }
}

void TUpDown::SetRange(int min, int max) {
    min_ = min;
    // A maximum below the minimum is lifted to it: (5, 3) gives the range 5 to 5.
    max_ = std::max(min, max);
    position_ = std::clamp(position_, min_, max_);
}

int TUpDown::Position() const {
    if (!box_) return position_;
    bool ok = false;
    const int shown = box_->text().trimmed().toInt(&ok);
    // With the range 0 to 100 and position_ 7, " 42 " gives 42, while "150" and "abc" give 7.
    return ok && shown >= min_ && shown <= max_ ? shown : position_;
}

void TUpDown::SetPosition(int position) {
    position_ = std::clamp(position, min_, max_);
    if (box_) box_->setText(QString::number(position_));
}

void TUpDown::Step(bool up) {
    // Added in 64 bits so that a step near the limits of int cannot wrap before it is clamped; 100
    // plus 1 in a range ending at 100 stays 100, and Click is still emitted.
    const long long next = static_cast<long long>(Position()) + (up ? increment_ : -increment_);
    SetPosition(static_cast<int>(std::clamp<long long>(next, min_, max_)));
    emit Click(up);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up);
            // Consumes the key, so the box does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TUpDown::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        up_->setEnabled(isEnabled());
        down_->setEnabled(isEnabled());
    }
    QWidget::changeEvent(event);
}
