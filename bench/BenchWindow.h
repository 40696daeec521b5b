// The server-client program's main window as every benchmark of it starts
// one: after the application object, its boxes reported, the user-interface
// thread on a CPU of its own and the server on a free port.
#pragma once

#include "BenchSupport.h"
#include "MainForm.h"
#include "ServerTestSupport.h"

inline TChatForm* CreateBenchWindow(int cpu) {
    ReportMessageBoxes();
    PinToCpu(cpu);
    UseFreeServerPort();
    return new TChatForm;
}
