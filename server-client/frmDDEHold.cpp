#include "frmDDEHold.h"

#include "MainForm.h"

Tddeholding* ddeholding = nullptr;

Tddeholding::Tddeholding(QWidget* parent) : TDdeTopicForm(QStringLiteral("holding"), parent) {
    setObjectName(QStringLiteral("ddeholding"));
    ddeholding = this;
}

Tddeholding::~Tddeholding() {
    // The publisher threads hold the items of the topic.
    if (ChatForm) ChatForm->StopDDEThreads();
    if (ddeholding == this) ddeholding = nullptr;
}
