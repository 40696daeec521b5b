// Traffic log.
#include "MainForm.h"

void TChatForm::RecBitBtnClick() {}
