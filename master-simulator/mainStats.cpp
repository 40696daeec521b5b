// Status-bar statistics and the settings dialogs of the frame.
#include "main.h"

#include "Settings.h"
#include "Setup.h"
#include "TrafficStats.h"
#include "Transport.h"

#include <QTimer>

namespace {

// Kept for the whole run, like the counters: the totals and rates go on
// across any number of connections.
TrafficStatistics Statistics;

} // namespace

void TMainForm::Timer1Timer() {
    const TrafficPanelTexts t = Statistics.Tick(
        {TxFrames.load(), RxFrames.load(), TxBytes.load(), RxBytes.load()}, Timer1->interval());
    SetStatusPanel(1, t.Tx);
    SetStatusPanel(2, t.Rx);
    SetStatusPanel(3, t.Requests);
    SetStatusPanel(4, t.Responses);
}

void TMainForm::Settings1Click() {
    if (FormSettings) FormSettings->exec();
}

void TMainForm::Datadefinition1Click() {
    if (SetupForm) SetupForm->exec();
}

void CreateFormSettings() {
    if (MainForm && !FormSettings) FormSettings = new TFormSettings(MainForm);
}

void CreateSetupForm() {
    if (MainForm && !SetupForm) SetupForm = new TSetupForm(MainForm, &MainForm->ScanRateMs);
}
