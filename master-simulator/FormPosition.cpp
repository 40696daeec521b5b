#include "FormPosition.h"

#include <QWidget>

void CentreOnMainWindow(QWidget* form, const QWidget* mainWindow) {
    if (!form || !mainWindow) return;
    const QRect main = mainWindow->frameGeometry();
    const QRect own = form->frameGeometry();
    // Integer division rounds toward zero, as the positions were worked out.
    form->move(main.left() + main.width() / 2 - own.width() / 2,
               main.top() + main.height() / 2 - own.height() / 2);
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
