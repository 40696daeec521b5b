// The server-client program's main routine.
#include "MainForm.h"
#include "frmClient1.h"
#include "frmDDEHold.h"
#include "frmDDEInput.h"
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
    // Every other window of the program shows the main window's icon too.
    app.setWindowIcon(created->windowIcon());
    auto* client = new TfrmClient(created);
    auto* holding = new Tddeholding;
    auto* scan = new Tscanner(created);
    auto* input = new Tddeinput;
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
    delete input;
    delete holding;
    return result;
}

int main(int argc, char** argv) {
    return ProgramMain(argc, argv);
}
