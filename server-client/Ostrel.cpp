// The server-client program's main routine.
#include "MainForm.h"
#include "frmDDEHold.h"
#include "frmDDEInput.h"
#include "sysutils.h"
#include "termination.h"

int ProgramMain(int& argc, char** argv) {
    TApplication app(argc, argv);
    app.Title = QStringLiteral("Ostrel Modbus/TCP server - client");
    app.setApplicationName(app.Title);
    auto* form = new TChatForm(QCoreApplication::arguments().mid(1));
    auto* holding = new Tddeholding;
    auto* input = new Tddeinput;
    SetApplicationShowHint(true);
    // Ended from outside, the program still gives up its ports and flash
    // marks as its exit does.
    OnTerminationRequest([form] { form->close(); });
    form->show();
    const int result = app.exec();
    delete form;
    delete input;
    delete holding;
    return result;
}

int main(int argc, char** argv) {
    return ProgramMain(argc, argv);
}
