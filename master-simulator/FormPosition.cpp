#include "FormPosition.h"

#include <QWidget>

void CentreOnMainWindow(QWidget* form, const QWidget* mainWindow) {
    if (!form || !mainWindow) return;
    const QRect main = mainWindow->frameGeometry();
    QSize own = form->frameGeometry().size();
    QPoint frameOffset;
    // Before its first showing a window's frame is not known yet, and the
    // window manager takes the position asked for as that of the inside: a
    // framed window is placed as if it had the main window's frame.
    if (own == form->size() && !(form->windowFlags() & Qt::FramelessWindowHint)) {
        own += main.size() - mainWindow->size();
        frameOffset = mainWindow->geometry().topLeft() - main.topLeft();
    }
    // Integer division rounds toward zero, as the positions were worked out.
    form->move(QPoint(main.left() + main.width() / 2 - own.width() / 2,
                      main.top() + main.height() / 2 - own.height() / 2) +
               frameOffset);
}

TCentredDialog::TCentredDialog(QWidget* mainWindow)
    : QDialog(mainWindow), mainWindow_(mainWindow) {}

void TCentredDialog::CentreAtCreation() {
    adjustSize();
    if (mainWindow_ && mainWindow_->isVisible()) CentreOnMainWindow(this, mainWindow_);
}

void TCentredDialog::showEvent(QShowEvent* event) {
    // Sent before the window reaches the screen, so it opens in its place.
    if (mainWindow_ && mainWindow_->isVisible()) CentreOnMainWindow(this, mainWindow_);
    QDialog::showEvent(event);
}
