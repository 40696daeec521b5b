// Opening a register value editor.
#include "MainForm.h"

void TChatForm::StartValueEditor() {
    emit ValueEditorRequested(VLEPointedRegister);
}
