// The register scanner's rate over all 65536 holding registers of a libmodbus
// server, its result list and the copy into the table included, against a
// libmodbus client reading the same registers one at a time from the same
// server in the same run; the scanner's rate in the last tenth of the scan
// against the first (a list that slowed down as it grew would show there);
// and the resident memory after the scan.
//
// The real main, client and scanner windows run here, shown on the offscreen
// platform, on this process's user-interface thread as in the program; the
// server and the libmodbus client run on threads of their own, on CPUs of
// their own (see BenchSupport.h).
#include "BenchLibmodbus.h"
#include "BenchWindow.h"
#include "LibmodbusServer.h"
#include "MainForm.h"
#include "ServerTestSupport.h"
#include "digitedit.h"
#include "frmClient1.h"
#include "listbox.h"
#include "scanner1.h"
#include "sysutils.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>

#include <modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRegisters = 65536;
constexpr int kRounds = 5;

uint16_t Pattern(int a) {
    return static_cast<uint16_t>(a * 7 + 3);
}

// The libmodbus client reading every register once, one request each.
double ReferenceRate(uint16_t port) {
    double rate = 0;
    RunLibmodbusClient(port, [&](modbus_t* ctx) {
        QElapsedTimer t;
        t.start();
        int a = 0;
        for (uint16_t v; a < kRegisters && Answered(modbus_read_registers(ctx, a, 1, &v), 1);)
            ++a;
        rate = a / (t.nsecsElapsed() / 1e9);
    });
    return rate;
}

struct ScanRun {
    double rate = 0, firstTenth = 0, lastTenth = 0, cpuUs = 0;
    bool complete = false;
};

// One scan from 0 to 65535, started as "&Start" starts it on a connection
// made as the dialog's OK makes it.
ScanRun Scan(TChatForm& form, Tscanner& scan, uint16_t port) {
    ScanRun run;
    scan.scannerServerIP = QStringLiteral("127.0.0.1");
    scan.scannerRemotePort = port;
    if (!scan.CreateConnection()) {
        std::fprintf(stderr, "scanner connection failed\n");
        return run;
    }
    form.HoldReg.fill(0);
    scan.Edit1->setText(QStringLiteral("0"));
    scan.Edit2->setText(QString::number(kRegisters - 1));
    const int tenth = kRegisters / 10;
    qint64 atFirstTenth = -1, atNineTenths = -1;
    QElapsedTimer t;
    t.start();
    // Where the scan stands, looked at every 5 ms; the loop ends with it.
    QTimer watch;
    QEventLoop loop;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (atFirstTenth < 0 && ScanAddress >= tenth) atFirstTenth = t.nsecsElapsed();
        if (atNineTenths < 0 && ScanAddress >= kRegisters - tenth) atNineTenths = t.nsecsElapsed();
        if (!ScanRunning || t.elapsed() > 300000) loop.quit();
    });
    watch.start(5);
    const double cpu0 = ThreadCpuMs();
    scan.btnStartClick();
    loop.exec();
    const double seconds = t.nsecsElapsed() / 1e9;
    watch.stop();
    run.cpuUs = (ThreadCpuMs() - cpu0) * 1000 / kRegisters;
    run.rate = kRegisters / seconds;
    if (atFirstTenth > 0) run.firstTenth = tenth / (atFirstTenth / 1e9);
    if (atNineTenths > 0) run.lastTenth = tenth / (seconds - atNineTenths / 1e9);
    run.complete = ScanSucceeded == kRegisters && scan.scanList->Count() == kRegisters;
    for (int a = 0; a < kRegisters && run.complete; ++a)
        run.complete = form.HoldReg[a] == Pattern(a);
    ServeFor(50);
    scan.btnDisco->click();
    ServeFor(50);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    UseOffscreenPlatform();
    TApplication app(argc, argv);
    app.Title = QStringLiteral("bench_scanner");

    auto* form = CreateBenchWindow(kClientCpu);
    auto* client = new TfrmClient(form);
    auto* scan = new Tscanner(form);
    form->show();
    client->menuScannerClick();
    scan->CopyValuesCBox->setChecked(true);
    // Only an unanswered query waits this long; none should.
    scan->Timer1->setInterval(2000);
    ServeFor(300);

    LibmodbusServer server([] { PinToCpu(kServerCpu); });
    for (int a = 0; a < kRegisters; ++a)
        server.SetHolding(a, Pattern(a));
    if (!server.Listening()) {
        std::fprintf(stderr, "the libmodbus server does not listen\n");
        return 1;
    }
    std::vector<double> ours, reference, ratios, growth, cpu;
    bool complete = true;
    for (int round = 0; round < kRounds; ++round) {
        const ScanRun run = Scan(*form, *scan, server.Port());
        complete = complete && run.complete;
        ours.push_back(run.rate);
        cpu.push_back(run.cpuUs);
        growth.push_back(run.firstTenth > 0 ? run.lastTenth / run.firstTenth : 0);
        reference.push_back(ReferenceRate(server.Port()));
        ratios.push_back(reference.back() > 0 ? ours.back() / reference.back() : 0);
    }
    std::printf("FC3 scan of %d registers: scanner %.0f queries/s, libmodbus client %.0f "
                "req/s, ratio %.2f (target >= 0.90); last tenth against first tenth of the "
                "scan %.2f; user-interface thread CPU per query %.1f us; resident memory after the "
                "scan %ld KiB (medians of %d rounds)%s\n",
                kRegisters, Median(ours), Median(reference), Median(ratios), Median(growth),
                Median(cpu), ResidentKiB(), kRounds, complete ? "" : "; SCAN INCOMPLETE");

    delete scan;
    delete client;
    delete form;
    return Median(ours) > 0 && Median(reference) > 0 && complete ? 0 : 1;
}
