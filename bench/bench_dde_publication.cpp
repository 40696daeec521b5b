// The DDE publication of the real main window: both tables published in full
// (131072 items) from the dialog's OK until both per-cent figures stand at
// 100, the processor time of the two threads' exchange passes while nothing
// changes, the time from an FC 16 write of 100 holding registers over Modbus
// until a client in another process has seen all 100 changes on its advise
// links, the resident memory with both tables published, and the time to
// tear both down from the menu.
#include "DDESelections.h"
#include "DdeBenchSupport.h"
#include "MainForm.h"
#include "ServerTestSupport.h"
#include "dde.h"
#include "frmDDEHold.h"
#include "frmDDEInput.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Changes = 100;
constexpr int Rounds = 30;

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir runtime;
    if (!runtime.isValid()) return 2;
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    UseOffscreenPlatform();
    // The client process is made before any thread exists.
    const QString service = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).completeBaseName();
    int go[2], done[2];
    if (pipe(go) != 0 || pipe(done) != 0) return 2;
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        close(go[1]);
        close(done[0]);
        AdviseClient(service, "holding", Changes, Rounds, go[0], done[1]);
    }
    close(go[0]);
    close(done[1]);

    TApplication app(argc, argv);
    ReportMessageBoxes();
    const uint16_t port = UseFreeServerPort();
    auto* form = new TChatForm;
    auto* holding = new Tddeholding;
    auto* input = new Tddeinput;
    if (!DdeService() || !DdeService()->IsOpen()) {
        fprintf(stderr, "no DDE service\n");
        return 2;
    }
    for (int i = 0; i < 65536; ++i) {
        form->InputReg[i] = static_cast<uint16_t>(i * 3);
        form->HoldReg[i] = static_cast<uint16_t>(i * 7);
    }
    // The window alone, its own timers running, for comparison; the event
    // loop waits as it does in the program.
    ServeFor(300);
    double cpu0 = CpuMs();
    QElapsedTimer t;
    t.start();
    ServeFor(3000);
    const double aloneCpuPerCent = (CpuMs() - cpu0) / t.elapsed() * 100;
    const long rssBefore = ResidentKiB();

    // The dialog's OK with "All Input and Holding registers".
    {
        TfrmDDESelections dialog(*form);
        dialog.RadioGroup1->SetItemIndex(TfrmDDESelections::AllRegisters);
        t.start();
        dialog.Button1Click();
    }
    const auto serveUntil = [](auto done, int ms) {
        QElapsedTimer w;
        w.start();
        while (!done() && w.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return done();
    };
    if (!serveUntil(
            [&] {
                return form->DDEJobInputDonePerCent == 100 && form->DDEJobHoldDonePerCent == 100 &&
                       !form->StartHoldDDEReq;
            },
            60000)) {
        fprintf(stderr, "the items were not all made\n");
        return 2;
    }
    const double createMs = t.nsecsElapsed() / 1e6;
    const long rssPublished = ResidentKiB();

    // Passes while nothing changes.
    ServeFor(300);
    cpu0 = CpuMs();
    t.restart();
    ServeFor(3000);
    const double idleWallMs = t.elapsed(), idleCpuMs = CpuMs() - cpu0;

    // FC 16 of registers 0 to 99 until the client has seen them all.
    char c = 'g';
    int64_t at = 0;
    if (write(go[1], &c, 1) != 1 || !ReadServing(done[0], at)) {
        fprintf(stderr, "the advise client did not start\n");
        return 2;
    }
    RawClient modbus(port);
    if (!modbus.Connected()) return 2;
    std::vector<double> latency;
    for (int round = 0; round < Rounds; ++round) {
        Bytes data{0, 0, 0, Changes, 2 * Changes};
        for (int i = 0; i < Changes; ++i) {
            const uint16_t v = static_cast<uint16_t>(form->HoldReg[i] + 1);
            data.push_back(static_cast<uint8_t>(v >> 8));
            data.push_back(static_cast<uint8_t>(v));
        }
        const int64_t start = MonotonicNs();
        if (!modbus.Send(Mb(static_cast<uint16_t>(round), 0, 16, data))) return 2;
        if (!ReadServing(done[0], at)) {
            fprintf(stderr, "the advise client stopped\n");
            return 2;
        }
        latency.push_back((at - start) / 1e6);
        modbus.Drain(20); // the reply, and a pause between rounds
    }
    int status = 0;
    waitpid(child, &status, 0);

    // Teardown from the menu.
    t.restart();
    form->DDE1->trigger();
    if (!serveUntil([&] { return !form->InputDDEThreadRunning && !form->HoldDDEThreadRunning; },
                    60000)) {
        fprintf(stderr, "the items were not all deleted\n");
        return 2;
    }
    const double deleteMs = t.nsecsElapsed() / 1e6;

    printf("publish both tables (131072 items) from OK until both figures stand at 100: %.0f ms "
           "(target under 3000 ms)\n",
           createMs);
    printf("tear both down from the menu: %.0f ms (target under 3000 ms)\n", deleteMs);
    printf("the window with both tables published and nothing changing: %.2f%% of a core, "
           "%.2f%% without a publication; the passes: %.2f%% (target under 2%%)\n",
           idleCpuMs / idleWallMs * 100, aloneCpuPerCent,
           idleCpuMs / idleWallMs * 100 - aloneCpuPerCent);
    printf("FC 16 of %d registers until an advise client in another process has seen them all: "
           "median %.1f ms, worst %.1f ms of %d rounds (target under 120 ms)\n",
           Changes, Median(latency), *std::max_element(latency.begin(), latency.end()), Rounds);
    printf("resident memory: %ld KiB before, %ld KiB with both tables published\n", rssBefore,
           rssPublished);
    delete form;
    delete input;
    delete holding;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
