// Saving and loading the register tables with the view's addresses.
#include "MainForm.h"

void TChatForm::Open1Click() {}
void TChatForm::Save1Click() {}
