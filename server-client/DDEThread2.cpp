/*
 * Publishes the holding table; Shutdown runs while this class's arrays still exist.
 */
#include "DDEThread2.h"

DDEThread3::DDEThread3(TChatForm& form)
    : TDdePublisher(form, Table::Holding, PrevHoldReg, DDEHServer) {}

DDEThread3::~DDEThread3() {
    Shutdown();
}

void DDEThread3::Execute() {
    Publish();
}
