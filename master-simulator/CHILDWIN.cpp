#include "CHILDWIN.h"

#include "main.h"

#include <QCloseEvent>

Ti::Ti(QWidget* owner) : QWidget(owner) { setObjectName(QStringLiteral("Ti")); }

void Ti::closeEvent(QCloseEvent* event) {
    // The slot stays empty for the rest of the run.
    if (MainForm && WindowIndex >= 0 && WindowIndex < TMainForm::MaxWindowSlots &&
        MainForm->WindowSlots[WindowIndex].load() == this)
        MainForm->WindowSlots[WindowIndex].store(nullptr);
    event->accept();
}
