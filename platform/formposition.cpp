#include "formposition.h"

#include <QWidget>

void CentreOn(QWidget* form, const QWidget* owner) {
    if (!form || !owner) return;
    const QRect main = owner->frameGeometry();
    QSize own = form->frameGeometry().size();
    QPoint frameOffset;
    // Before its first showing a window's frame is not known yet, and the
    // window manager takes the position asked for as that of the inside: a
    // framed window is placed as if it had the owner's frame.
    if (own == form->size() && !(form->windowFlags() & Qt::FramelessWindowHint)) {
        own += main.size() - owner->size();
        frameOffset = owner->geometry().topLeft() - main.topLeft();
    }
    // Integer division rounds toward zero, as the positions were worked out.
    form->move(QPoint(main.left() + main.width() / 2 - own.width() / 2,
                      main.top() + main.height() / 2 - own.height() / 2) +
               frameOffset);
}

void ShowWithKeyboard(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}
