#include "FormPosition.h"

#include <QWidget>

TCentredDialog::TCentredDialog(QWidget* mainWindow)
    : QDialog(mainWindow), mainWindow_(mainWindow) {}

void TCentredDialog::CentreAtCreation() {
    adjustSize();
    if (mainWindow_ && mainWindow_->isVisible()) CentreOn(this, mainWindow_);
}

void TCentredDialog::showEvent(QShowEvent* event) {
    // Sent before the window reaches the screen, so it opens in its place.
    if (mainWindow_ && mainWindow_->isVisible()) CentreOn(this, mainWindow_);
    QDialog::showEvent(event);
}
