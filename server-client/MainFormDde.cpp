// DDE publication of the register tables: the menu command, the publisher
// threads' start and their end.
#include "MainForm.h"

#include "DDESelections.h"
#include "DDEThread.h"
#include "DDEThread2.h"

#include <QAction>
#include <QTimer>

void TChatForm::DDE1Click() {
    // Qt has already toggled the check mark.
    const bool publishing = !DDE1->isChecked();
    DDE1->setChecked(false);
    if (publishing) {
        if (InputDDEThreadRunning) StopInputDDEThread = true;
        if (HoldDDEThreadRunning) StopHoldDDEThread = true;
        // Until the last teardown ends: clicked meanwhile, the dialog would
        // start nothing for a table whose thread still runs.
        if (InputDDEThreadRunning || HoldDDEThreadRunning) DDE1->setEnabled(false);
    } else {
        ReapDDEThreads();
        if (!InputDDEThreadRunning && !HoldDDEThreadRunning) {
            TfrmDDESelections dialog(*this);
            dialog.exec();
        }
    }
    // The register view shows the marks as the threads set or clear them.
    Timer1->setInterval(500);
    UpdateMeTimer->start();
    RefreshRequested = true;
}

void TChatForm::StartDDEThreads() {
    ReapDDEThreads();
    const auto start = [this](int slot, bool running, bool requested, auto make) {
        if (running || !requested) return;
        delete fredi[slot]; // ended, its last steps done
        fredi[slot] = make();
        fredi[slot]->Resume();
    };
    start(1, InputDDEThreadRunning, StartInputDDEReq, [this] { return new DDEThread1(*this); });
    start(2, HoldDDEThreadRunning, StartHoldDDEReq, [this] { return new DDEThread3(*this); });
}

void TChatForm::ReapDDEThreads() {
    for (int slot = 1; slot <= 2; ++slot) {
        if (!fredi[slot] || !fredi[slot]->Finished()) continue;
        TThread* thread = fredi[slot];
        fredi[slot] = nullptr;
        delete thread;
    }
}

void TChatForm::StopDDEThreads() {
    for (int slot = 1; slot <= 2; ++slot)
        if (fredi[slot]) fredi[slot]->Terminate();
    for (int slot = 1; slot <= 2; ++slot) {
        TThread* thread = fredi[slot];
        fredi[slot] = nullptr;
        delete thread; // joins it, carrying out its calls meanwhile
    }
}
