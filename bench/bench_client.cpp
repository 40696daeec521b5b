// The client window's request rate in immediate mode, one list of 10 holding
// registers, against a libmodbus client reading the same 10 registers from
// the same libmodbus server in the same run; and the processor time the
// client window's thread spends per request.
//
// The real main and client windows run here on this process's user-interface
// thread, as in the program; the server and the libmodbus client run on
// threads of their own. The server has one CPU, and each client in its turn
// another, the same for both: left to the scheduler, where the threads land
// swings the rate more than the clients differ.
#include "BenchLibmodbus.h"
#include "BenchWindow.h"
#include "LibmodbusServer.h"
#include "MainForm.h"
#include "ServerTestSupport.h"
#include "frmClient1.h"
#include "sysutils.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>

#include <modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kRunMs = 800;
// Rounds of each client in turn, the median of the rounds' ratios reported,
// so that a burst of load elsewhere does not decide it.
constexpr int kRounds = 7;
constexpr int kFirst = 1, kCount = 10;

// The libmodbus client reading the 10 registers, one request after the other.
double ReferenceRate(uint16_t port) {
    double rate = 0;
    RunLibmodbusClient(port, [&](modbus_t* ctx) {
        uint16_t regs[kCount];
        long count = 0;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kRunMs &&
               Answered(modbus_read_registers(ctx, kFirst, kCount, regs), kCount))
            ++count;
        rate = count / (t.nsecsElapsed() / 1e9);
    });
    return rate;
}

double lastClientCpuUsPerRequest = 0;

// The client window connected as its dialog's OK connects it, in immediate
// mode, for one run; then paused and disconnected.
double ClientRate(TfrmClient& client, LibmodbusServer& server) {
    client.RBImmediate->setChecked(true);
    client.ClientServerIP = QStringLiteral("127.0.0.1");
    client.ClientRemotePort = server.Port();
    client.TransactionCounter = 0;
    client.HoldReadPos = 0;
    client.DisconnectReason = 1;
    if (!client.CreateConnection()) {
        std::fprintf(stderr, "client connection failed\n");
        return 0;
    }
    const long before = server.Served();
    const double cpuBefore = ThreadCpuMs();
    QElapsedTimer t;
    t.start();
    client.RBImmediateClick();
    ServeFor(kRunMs);
    client.RBPause->setChecked(true);
    const long count = server.Served() - before;
    const double seconds = t.nsecsElapsed() / 1e9;
    lastClientCpuUsPerRequest = count > 0 ? (ThreadCpuMs() - cpuBefore) * 1000 / count : 0;
    ServeFor(50); // the last reply
    client.btnDisco->click();
    ServeFor(50);
    return count / seconds;
}

} // namespace

int main(int argc, char** argv) {
    UseOffscreenPlatform();
    TApplication app(argc, argv);
    app.Title = QStringLiteral("bench_client");

    auto* form = CreateBenchWindow(kClientCpu);
    auto* client = new TfrmClient(form);
    form->show();
    ServeFor(300);
    client->HoldReadCount = kCount;
    for (int i = 0; i < kCount; ++i)
        client->ReadHoldRegAddr[i] = kFirst + i;

    LibmodbusServer server([] { PinToCpu(kServerCpu); });
    for (int a = kFirst; a < kFirst + kCount; ++a)
        server.SetHolding(a, static_cast<uint16_t>(0x1100 + a));
    if (!server.Listening()) {
        std::fprintf(stderr, "the libmodbus server does not listen\n");
        return 1;
    }
    std::vector<double> ours, reference, ratios, cpu;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(ClientRate(*client, server));
        cpu.push_back(lastClientCpuUsPerRequest);
        reference.push_back(ReferenceRate(server.Port()));
        ratios.push_back(reference.back() > 0 ? ours.back() / reference.back() : 0);
    }
    bool stored = true;
    for (int a = kFirst; a < kFirst + kCount; ++a)
        stored = stored && form->HoldReg[a] == static_cast<uint16_t>(0x1100 + a);
    std::printf("FC3 x10 immediate: client window %.0f req/s, libmodbus client %.0f req/s, "
                "ratio %.2f (target >= 0.90); client thread CPU per request %.1f us "
                "(medians of %d rounds)%s\n",
                Median(ours), Median(reference), Median(ratios), Median(cpu), kRounds,
                stored ? "" : "; VALUES NOT STORED");

    delete client;
    delete form;
    return Median(ours) > 0 && Median(reference) > 0 && stored ? 0 : 1;
}
