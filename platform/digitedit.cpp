/*
 * Keeps typed characters to digits and typed or pasted text within a length limit. keyPressEvent
 * refuses a key before QLineEdit sees it, while CutToLimit trims whatever other edits, such as
 * pasting, let grow too long.
 */
#include "digitedit.h"

#include <QKeyEvent>

TDigitEdit::TDigitEdit(QWidget* parent) : QLineEdit(parent) {
    // Only the user's edits: setText() never comes here.
    connect(this, &QLineEdit::textEdited, this, &TDigitEdit::CutToLimit);
}

void TDigitEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool command =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool character = !typed.isEmpty() && typed.at(0).isPrint() && !command;
    if (character) {
        for (const QChar c : typed) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                event->accept();
                return;
            }
        }
        // Typing replaces the selection: five digits with two selected become 5 - 2 + 1 = 4.
        const qsizetype after = text().size() - selectedText().size() + typed.size();
        if (limit_ > 0 && after > limit_) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TDigitEdit::CutToLimit() {
    if (limit_ <= 0 || text().size() <= limit_) return;
    const int cursor = std::min(cursorPosition(), limit_);
    setText(text().left(limit_));
    setCursorPosition(cursor);
}
