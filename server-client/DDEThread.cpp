/*
 * Publishes the input table; Shutdown runs while this class's arrays still exist.
 */
#include "DDEThread.h"

DDEThread1::DDEThread1(TChatForm& form)
    : TDdePublisher(form, Table::Input, PrevInputReg, DDEIServer) {}

DDEThread1::~DDEThread1() {
    Shutdown();
}

void DDEThread1::Execute() {
    Publish();
}
