// Status-bar statistics and the settings dialogs of the frame.
// Placeholder until the statistics and settings feature lands: it replaces
// this file as a whole.
#include "main.h"

void TMainForm::Timer1Timer() {}
void TMainForm::Settings1Click() {}
void TMainForm::Datadefinition1Click() {}

void CreateFormSettings() {}
void CreateSetupForm() {}
