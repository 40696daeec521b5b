#include "frmDDEInput.h"

#include "MainForm.h"

Tddeinput* ddeinput = nullptr;

Tddeinput::Tddeinput(QWidget* parent) : TDdeTopicForm(QStringLiteral("input"), parent) {
    setObjectName(QStringLiteral("ddeinput"));
    ddeinput = this;
}

Tddeinput::~Tddeinput() {
    // The publisher threads hold the items of the topic.
    if (ChatForm) ChatForm->StopDDEThreads();
    if (ddeinput == this) ddeinput = nullptr;
}
