// DDE publication of the register tables.
#include "MainForm.h"

void TChatForm::DDE1Click() {}
