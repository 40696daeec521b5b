// The server-client program's main routine.
#include "MainForm.h"
#include "frmClient1.h"
#include "scanner1.h"
#include "sysutils.h"
#include "termination.h"

int ProgramMain(int& argc, char** argv) {
    TApplication app(argc, argv);
    app.Title = QStringLiteral("Ostrel Modbus/TCP server - client");
    app.setApplicationName(app.Title);
    // Ended from outside, the program still gives up its ports and flash
    // marks as its exit does; also when asked while its windows are still
    // being created.
    TChatForm* form = nullptr;
    bool endRequested = false;
    OnTerminationRequest([&] {
        if (form)
            form->close();
        else
            endRequested = true;
    });
    // The windows in their order of creation; each lives until exit.
    auto* created = new TChatForm(QCoreApplication::arguments().mid(1));
    auto* client = new TfrmClient(created);
    // PLACEHOLDER ddeholding: the DDE topic window "holding" is created here.
    auto* scan = new Tscanner(created);
    // PLACEHOLDER ddeinput: the DDE topic window "input" is created here.
    form = created;
    SetApplicationShowHint(true);
    int result = 0;
    if (endRequested) {
        form->close();
    } else {
        form->show();
        result = app.exec();
    }
    delete scan;
    delete client;
    delete form;
    return result;
}

int main(int argc, char** argv) {
    return ProgramMain(argc, argv);
}
