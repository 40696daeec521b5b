// The server-client program's main routine.
#include "MainForm.h"
#include "frmClient1.h"
#include "scanner1.h"
#include "sysutils.h"
#include "termination.h"

#include <QPointer>

int ProgramMain(int& argc, char** argv) {
    TApplication app(argc, argv);
    app.Title = QStringLiteral("Ostrel Modbus/TCP server - client");
    app.setApplicationName(app.Title);
    // Ended from outside, the program still gives up its ports and flash
    // marks as its exit does; a request that comes while the windows are
    // being created is carried out once they exist.
    QPointer<TChatForm> mainWindow;
    OnTerminationRequest([&mainWindow] {
        if (mainWindow) mainWindow->close();
    });
    // The windows in their order of creation; each lives until exit.
    auto* form = new TChatForm(QCoreApplication::arguments().mid(1));
    mainWindow = form;
    auto* client = new TfrmClient(form);
    // PLACEHOLDER ddeholding: the DDE topic window "holding" is created here.
    auto* scan = new Tscanner(form);
    // PLACEHOLDER ddeinput: the DDE topic window "input" is created here.
    SetApplicationShowHint(true);
    form->show();
    const int result = app.exec();
    delete scan;
    delete client;
    delete form;
    return result;
}

int main(int argc, char** argv) {
    return ProgramMain(argc, argv);
}
