// Opening and closing the register value editors.
#include "MainForm.h"

#include "CreateSetVal.h"
#include "frmSetValue1.h"

void TChatForm::StartValueEditor() {
    emit ValueEditorRequested(VLEPointedRegister);
    new MyFormThread(this); // frees itself
}

void TChatForm::CloseValueEditors() {
    MyFormThread::FinishAll(this);
    for (TfrmSetVal* editor : findChildren<TfrmSetVal*>(Qt::FindDirectChildrenOnly))
        delete editor;
}
