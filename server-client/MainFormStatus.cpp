// Server status display: the connection labels, the option labels and the tray.
#include "MainForm.h"

uint64_t PrevSentTotal = 0;
bool ErrorSinceLastTick = false;

void TChatForm::ResetConnectionStats(int) {}
void TChatForm::FormatHeaderFields(int) {}
void TChatForm::UpdateServerPanel(int) {}
void TChatForm::Timer1Timer() {}
