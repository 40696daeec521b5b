// The main window's side of the client window: showing and hiding it.
#include "MainForm.h"

#include "frmClient1.h"

#include <QPushButton>

std::intptr_t ClientSocket = -1;

void TChatForm::ClientClick() {
    if (!frmClient) return;
    frmClient->dont_flash = true;
    if (BitBtnClient->text() == QLatin1String("Show"))
        frmClient->show();
    else
        frmClient->close();
}

void TChatForm::menuScannerClick() {
    if (frmClient) frmClient->menuScannerClick();
    menuScanner->setEnabled(false);
}

bool TChatForm::ClientWindowVisible() const {
    return frmClient && frmClient->isVisible();
}
