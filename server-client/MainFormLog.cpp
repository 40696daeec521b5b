// Traffic log.
#include "MainForm.h"

void TChatForm::RecBitBtnClick() {}

void TChatForm::LogPacket(bool, int, int, bool) {}
