// The main window's side of the client window: showing and hiding it, and the
// register view's Read/Write pop-up that edits the client's lists.
#include "MainForm.h"

std::intptr_t ClientSocket = -1;

void TChatForm::ClientClick() {}
void TChatForm::menuScannerClick() {}
bool TChatForm::ClientWindowVisible() const {
    return false;
}
void TChatForm::ReadPopUpClick() {}
void TChatForm::WritePopUpClick() {}
