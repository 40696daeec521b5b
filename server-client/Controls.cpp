#include "Controls.h"

#include "sysutils.h"

#include <QButtonGroup>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// A conversion error of a handler ends in the error box, not in Qt's event code.
template <typename Event> bool Forwarded(const std::function<bool(Event*)>& handler, Event* event) {
    if (!handler) return false;
    try {
        if (!handler(event)) return false;
    } catch (...) {
        if (TApplication* app = Application()) app->HandleException();
    }
    event->accept();
    return true;
}

} // namespace

void TValueListEditor::wheelEvent(QWheelEvent* event) {
    if (!Forwarded(OnMouseWheel, event)) QTableWidget::wheelEvent(event);
}

void TValueListEditor::mousePressEvent(QMouseEvent* event) {
    if (!Forwarded(OnMouseDown, event)) QTableWidget::mousePressEvent(event);
}

void TValueListEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!Forwarded(OnDblClick, event)) QTableWidget::mouseDoubleClickEvent(event);
}

void TValueListEditor::keyPressEvent(QKeyEvent* event) {
    if (!Forwarded(OnKeyPress, event)) QTableWidget::keyPressEvent(event);
}

bool TValueListEditor::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // A click on the selected cell opens its editor at once, its text all
    // selected: Qt would wait for a possible double click first and drop the
    // keys typed meanwhile.
    if (trigger == SelectedClicked && (editTriggers() & SelectedClicked)) {
        trigger = AllEditTriggers; // what Qt's own delayed opening passes
        event = nullptr;
    }
    if (!QTableWidget::edit(index, trigger, event)) return false;
    if (QWidget* editor = indexWidget(index)) editor->installEventFilter(this);
    return true;
}

void TValueListEditor::EndEdit() {
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool TValueListEditor::eventFilter(QObject* watched, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(watched);
    if (!editor || editor->parentWidget() != viewport())
        return QTableWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonDblClick && OnDblClick) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
        Forwarded(OnDblClick, static_cast<QMouseEvent*>(event));
        return true;
    }
    // Enter is taken here, before the delegate, which would otherwise close
    // the editor later from the event queue while the key itself reaches the
    // list as well: one Enter, two steps.
    if (event->type() == QEvent::KeyPress && OnKeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
            Forwarded(OnKeyPress, key);
            return true;
        }
    }
    return QTableWidget::eventFilter(watched, event);
}

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        group_->addButton(button, i);
        layout->addWidget(button);
    }
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { SetItemIndex(id); });
}

int TRadioGroup::ItemIndex() const {
    return index_;
}

void TRadioGroup::SetItemIndex(int index) {
    // An index without a button checks nothing but is still stored and announced. setChecked()
    // does not raise idClicked, so this cannot call itself again.
    if (auto* button = group_->button(index)) button->setChecked(true);
    if (index == index_) return;
    index_ = index;
    emit Click();
}

QRadioButton* TRadioGroup::Button(int index) const {
    return qobject_cast<QRadioButton*>(group_->button(index));
}

QString TElidedLabel::ShownText() const {
    const int room = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
}

QSize TElidedLabel::minimumSizeHint() const {
    const QSize full = QLabel::minimumSizeHint();
    return QSize(std::min(full.width(), 2 * frameWidth() + 2 * margin()), full.height());
}

QSize TElidedLabel::sizeHint() const {
    return QSize(minimumSizeHint().width(), QLabel::sizeHint().height());
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), ShownText(), foregroundRole());
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        Panels[i] = new TElidedLabel(this);
        Panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        Panels[i]->setFrameShape(QFrame::StyledPanel);
        Panels[i]->installEventFilter(this);
    }
    Panels[0]->setAlignment(Qt::AlignCenter);
    addWidget(Panels[0]);
    addWidget(Panels[1], 1);
}

void TStatusBar::mouseDoubleClickEvent(QMouseEvent* event) {
    QStatusBar::mouseDoubleClickEvent(event);
    emit DblClick();
}

bool TStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QStatusBar::eventFilter(watched, event);
    // The cast relies on this filter being installed on the panels alone.
    auto* panel = static_cast<QLabel*>(watched);
    const auto* help = static_cast<QHelpEvent*>(event);
    if (panel->fontMetrics().horizontalAdvance(panel->text()) > panel->contentsRect().width())
        QToolTip::showText(help->globalPos(), panel->text(), panel);
    else
        QToolTip::hideText();
    return true;
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) emit Click();
}

void KeepRoomWhenHidden(std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
}
