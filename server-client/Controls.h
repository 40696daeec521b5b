// Small controls the main window needs beyond the stock Qt widgets: a list
// that reports wheel, button and key input to its owner, a radio group with an
// item index, a status bar with fixed panels and a label that can be clicked.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>

#include <array>
#include <functional>
#include <initializer_list>

class QButtonGroup;
class QRadioButton;

// A table whose wheel, button, double-click and key input go to the window
// that owns it, which decides what the input means.
class TValueListEditor : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::edit;
    using QTableWidget::QTableWidget;

    // Closes an open cell editor, its text taken as on leaving the cell.
    void EndEdit();

    // Each returns true when it has handled the event.
    std::function<bool(QWheelEvent*)> OnMouseWheel;
    std::function<bool(QMouseEvent*)> OnMouseDown;
    std::function<bool(QMouseEvent*)> OnDblClick;
    std::function<bool(QKeyEvent*)> OnKeyPress;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A double click or Enter on an open cell editor counts as one on the
    // list: the editor is closed with its text taken first.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;
    // Emits Click when the index changes.
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;

signals:
    void Click();

private:
    QButtonGroup* group_;
    int index_ = -1;
};

// A status panel's label: a text longer than the panel ends in an ellipsis
// at a character, and the label never asks for more room than the bar has.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // The text as the panel draws it now.
    QString ShownText() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    std::array<QLabel*, 2> Panels{};

signals:
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // A panel text too long for its panel shows whole as the panel's tooltip.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Hidden, the widgets keep their room in the layout, so that what a choice
// hides neither shrinks the window nor moves its buttons.
void KeepRoomWhenHidden(std::initializer_list<QWidget*> widgets);

class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
