// The DDE layer's own figures for two full register tables (131072 items):
// the time to create and to delete them, the processor time of 50 ms passes
// that compare every register with its last value while nothing changes, and the time from 100 item
// changes until a client in another process has seen all 100 on its advise links.
#include "DdeBenchSupport.h"
#include "dde.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Registers = 65536;
constexpr int Changes = 100;
constexpr int LatencyRounds = 50;

} // namespace

int main(int argc, char** argv) {
    // The client process is made before any thread exists.
    int go[2], done[2];
    if (pipe(go) != 0 || pipe(done) != 0) return 2;
    QTemporaryDir runtime;
    if (!runtime.isValid()) return 2;
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        close(go[1]);
        close(done[0]);
        AdviseClient("BenchDde", "holding", Changes, LatencyRounds, go[0], done[1]);
    }
    close(go[0]);
    close(done[1]);

    QCoreApplication app(argc, argv);
    DdeServer server("BenchDde");
    if (!server.Open()) {
        fprintf(stderr, "%s\n", server.LastError().toLocal8Bit().constData());
        return 2;
    }
    std::vector<uint16_t> regs(2 * Registers), prev(2 * Registers);
    for (int i = 0; i < 2 * Registers; ++i)
        regs[i] = prev[i] = static_cast<uint16_t>(i * 7);
    const long rssBefore = ResidentKiB();

    // Creation, as the publisher asks for it: one item per register.
    std::array<DdeTopic*, 2> topics{server.CreateTopic("input"), server.CreateTopic("holding")};
    std::vector<DdeServerItem*> items(2 * Registers);
    QElapsedTimer t;
    const double createCpu0 = CpuMs();
    t.start();
    for (int table = 0; table < 2; ++table)
        for (int i = 0; i < Registers; ++i)
            items[table * Registers + i] = topics[table]->CreateItem(
                QString("r%1").arg(i), QString::number(regs[table * Registers + i]));
    const double createMs = t.nsecsElapsed() / 1e6, createCpu = CpuMs() - createCpu0;
    const long rssPublished = ResidentKiB();

    // Passes every 50 ms for 3 s while nothing changes, as the publisher runs
    // them on the user-interface thread: registers against their last values,
    // then the items that clients poked meanwhile (which the topics report),
    // so that a quiet pass touches no item.
    std::vector<DdeServerItem*> poked;
    for (DdeTopic* topic : topics)
        topic->OnPoke = [&](DdeServerItem& item) { poked.push_back(&item); };
    size_t touched = 0;
    const auto pass = [&] {
        constexpr int Block = 256; // registers compared at once
        for (int b = 0; b < 2 * Registers; b += Block) {
            if (memcmp(&regs[b], &prev[b], Block * sizeof regs[0]) == 0) continue;
            for (int i = b; i < b + Block; ++i) {
                if (regs[i] != prev[i]) {
                    prev[i] = regs[i];
                    items[i]->SetText(QString::number(regs[i])); // the register wins
                    ++touched;
                }
            }
        }
        for (DdeServerItem* item : poked)
            if (item->Poked()) ++touched;
        poked.clear();
    };
    int passes = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        pass();
        ++passes;
    });
    timer.start(50);
    double cpu0 = CpuMs();
    t.restart();
    while (t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timer.stop();
    const double passWallMs = t.elapsed(), passCpu = CpuMs() - cpu0;
    cpu0 = CpuMs();
    for (int i = 0; i < 1000; ++i)
        pass();
    const double onePassUs = CpuMs() - cpu0;
    const size_t idleTouched = touched; // must be none: nothing changed

    // 100 changes in one pass until the client has seen them all.
    char c = 'g';
    int64_t at = 0;
    if (write(go[1], &c, 1) != 1 || !ReadServing(done[0], at)) {
        fprintf(stderr, "the advise client did not start\n");
        return 2;
    }
    std::vector<double> latency;
    for (int round = 0; round < LatencyRounds; ++round) {
        for (int i = 0; i < Changes; ++i)
            regs[Registers + i] = static_cast<uint16_t>(regs[Registers + i] + 1);
        const int64_t start = MonotonicNs();
        pass();
        if (!ReadServing(done[0], at)) {
            fprintf(stderr, "the advise client stopped\n");
            return 2;
        }
        latency.push_back((at - start) / 1e6);
        QThread::msleep(5);
    }
    int status = 0;
    waitpid(child, &status, 0);

    // Teardown, highest address first as the publisher deletes them.
    cpu0 = CpuMs();
    t.restart();
    for (int table = 1; table >= 0; --table)
        for (int i = Registers - 1; i >= 0; --i)
            topics[table]->DeleteItem(items[table * Registers + i]);
    const double deleteMs = t.nsecsElapsed() / 1e6, deleteCpu = CpuMs() - cpu0;

    printf("create %d items: %.0f ms, processor %.0f ms (target well under 3000 ms)\n",
           2 * Registers, createMs, createCpu);
    printf("delete %d items: %.0f ms, processor %.0f ms (target under 3000 ms)\n", 2 * Registers,
           deleteMs, deleteCpu);
    printf("passes over %d items with nothing changed: %d passes in %.0f ms, processor %.1f%% of a "
           "core (target under 2%%); one pass %.0f us\n",
           2 * Registers, passes, passWallMs, passCpu / passWallMs * 100, onePassUs);
    printf("%d changes to an advise client in another process: median %.2f ms, worst %.2f ms of %d "
           "rounds (target under 120 ms)\n",
           Changes, Median(latency), *std::max_element(latency.begin(), latency.end()),
           LatencyRounds);
    printf("resident memory: %ld KiB before the items, %ld KiB with %d items\n", rssBefore,
           rssPublished, 2 * Registers);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && idleTouched == 0 ? 0 : 1;
}
