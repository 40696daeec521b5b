// Running instances: port and flash atoms, the port dialog, process priority.
#include "MainForm.h"

void TChatForm::ChooseServerPort() {
    ServerPort = 502;
}
void TChatForm::ClearFlashAtoms() {}
void TChatForm::ReleaseInstanceAtoms() {}
void TChatForm::FlashtmrTimer() {}
void TChatForm::Releaseportblocking1Click() {}
void TChatForm::Changeport1Click() {}
void TChatForm::SetMyPriority() {}
bool TChatForm::PortAtomExist(int) const {
    return false;
}
