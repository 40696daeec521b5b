// The server's request rate on one connection, one request outstanding,
// against a libmodbus server answering the same libmodbus client, and with
// the traffic log recording against without; the
// processor time the server spends while a connection holds half a frame;
// its resident memory.
//
// The real main window runs here, shown on the offscreen platform, and serves
// on this process's user-interface thread as it does in the program; the
// clients and the reference server run on threads of their own.
//
// Each server runs on one CPU and the client on another, the same two for
// every server: left to the scheduler, the same binary's rate swings twofold
// from run to run with where the threads land, which drowns the difference
// between the servers.
//
// Beside the two servers, a bare server on the user-interface thread's event
// loop (receive and send in a socket notifier's slot, nothing else) shows the
// most any server whose socket events come through that loop can reach.
#include "BenchLibmodbus.h"
#include "BenchWindow.h"
#include "MainForm.h"
#include "ServerTestSupport.h"
#include "sysutils.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRunMs = 800;
// Rounds of each server in turn, each round's ratio taken from runs next to
// each other in time, and the median of the rounds reported, so that a burst
// of load elsewhere on the machine does not decide the ratio.
constexpr int kRounds = 7;

// Requests per second of one libmodbus client against the server on port.
// `serve` keeps the server going on this thread until the client is done.
double lastServerCpuUsPerRequest = 0;
double lastReferenceCpuUsPerRequest = 0;

double Rate(uint16_t port, bool write, const std::function<void(std::atomic<bool>&)>& serve) {
    long count = 0;
    const double cpuBefore = ThreadCpuMs();
    double seconds = 0;
    RunLibmodbusClient(
        port,
        [&](modbus_t* ctx) {
            uint16_t regs[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < kRunMs &&
                   Answered(write ? modbus_write_registers(ctx, 100, 10, regs)
                                  : modbus_read_registers(ctx, 100, 10, regs),
                            10))
                ++count;
            seconds = t.nsecsElapsed() / 1e9;
        },
        serve);
    lastServerCpuUsPerRequest = count > 0 ? (ThreadCpuMs() - cpuBefore) * 1000 / count : 0;
    return seconds > 0 ? count / seconds : 0;
}

// The reference: libmodbus's own server loop on a thread, answering from a
// mapping of the same size.
double ReferenceRate(bool write) {
    const uint16_t port = FreeListenPort();
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 65535, 65535);
    int listener = modbus_tcp_listen(ctx, 1);
    std::thread server([&] {
        PinToCpu(kServerCpu);
        int s = modbus_tcp_accept(ctx, &listener);
        if (s < 0) return;
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        long served = 0;
        const double before = ThreadCpuMs();
        for (;;) {
            int n = modbus_receive(ctx, query);
            if (n > 0) {
                modbus_reply(ctx, query, n, map);
                ++served;
            } else if (n == -1) {
                break;
            }
        }
        lastReferenceCpuUsPerRequest = served > 0 ? (ThreadCpuMs() - before) * 1000 / served : 0;
    });
    double rate = Rate(port, write, [](std::atomic<bool>& done) {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    server.join();
    ::close(listener);
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);
    return rate;
}

void ServeUntil(std::atomic<bool>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done) loop.quit();
    });
    poll.start(10);
    loop.exec();
}

// The bare event-loop server: one connection, each notification one receive
// and one send of a reply of the right shape (FC 3: ten zero registers;
// FC 16: the request's first twelve bytes with length 6).
double BareLoopRate(bool write) {
    const uint16_t port = FreeListenPort();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0) {
        ::close(listener);
        return 0;
    }
    int connection = -1;
    QSocketNotifier* readable = nullptr;
    QSocketNotifier accepting(listener, QSocketNotifier::Read);
    QObject::connect(&accepting, &QSocketNotifier::activated, [&] {
        accepting.setEnabled(false);
        connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) return;
        readable = new QSocketNotifier(connection, QSocketNotifier::Read);
        QObject::connect(readable, &QSocketNotifier::activated, [&] {
            uint8_t in[600];
            const ssize_t n = ::recv(connection, in, sizeof in, MSG_DONTWAIT);
            if (n < 12) {
                if (n == 0) readable->setEnabled(false);
                return;
            }
            uint8_t out[29] = {};
            std::memcpy(out, in, 12);
            out[5] = write ? 6 : 23;
            if (!write) out[8] = 20;
            ::send(connection, out, write ? 12 : 29, MSG_NOSIGNAL);
        });
    });
    const double rate = Rate(port, write, ServeUntil);
    delete readable;
    if (connection >= 0) ::close(connection);
    ::close(listener);
    return rate;
}

// Server processor time over 2 s, optionally while a client holds the first
// half of a 12-byte query.
double IdleCpuMs(uint16_t port, bool halfFrame) {
    int s = -1;
    if (halfFrame) {
        s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const uint8_t half[] = {0, 1, 0, 0, 0, 6};
        ::send(s, half, sizeof half, MSG_NOSIGNAL);
        ServeFor(200); // accepted and peeked
    }
    const double before = ThreadCpuMs();
    ServeFor(2000);
    const double used = ThreadCpuMs() - before;
    if (s >= 0) ::close(s);
    ServeFor(100);
    return used;
}

} // namespace

int main(int argc, char** argv) {
    UseOffscreenPlatform();
    TApplication app(argc, argv);
    app.Title = QStringLiteral("bench_server");

    auto* form = CreateBenchWindow(kServerCpu);
    form->show();
    ServeFor(300);
    const long rssKiB = ResidentKiB();
    const uint16_t port = static_cast<uint16_t>(ServerPort);

    int status = 0;
    for (bool write : {false, true}) {
        std::vector<double> ours, reference, bare, ratios, bareRatios, cpu, referenceCpu, bareCpu;
        for (int round = 0; round < kRounds; ++round) {
            ours.push_back(Rate(port, write, ServeUntil));
            cpu.push_back(lastServerCpuUsPerRequest);
            ServeFor(50); // the closed connection's slot is freed
            reference.push_back(ReferenceRate(write));
            referenceCpu.push_back(lastReferenceCpuUsPerRequest);
            ratios.push_back(reference.back() > 0 ? ours.back() / reference.back() : 0);
            bare.push_back(BareLoopRate(write));
            bareCpu.push_back(lastServerCpuUsPerRequest);
            bareRatios.push_back(reference.back() > 0 ? bare.back() / reference.back() : 0);
        }
        std::printf(
            "%s x10: Ostrel %.0f req/s, libmodbus server %.0f req/s, ratio %.2f (target >= 1.00); "
            "server thread CPU per request: Ostrel %.0f us, libmodbus %.0f us (medians of %d "
            "rounds)\n",
            write ? "FC16" : "FC3", Median(ours), Median(reference), Median(ratios), Median(cpu),
            Median(referenceCpu), kRounds);
        std::printf("%s x10: bare event-loop server on the same thread %.0f req/s, ratio %.2f; "
                    "server thread CPU per request %.0f us\n",
                    write ? "FC16" : "FC3", Median(bare), Median(bareRatios), Median(bareCpu));
        if (Median(ours) <= 0 || Median(reference) <= 0 || Median(bare) <= 0) status = 1;
    }

    // Recording every query and reply with "Interpretive" checked, against not
    // recording, rounds in turn. A connection of its own holds slot 1 open, as
    // a log is recorded only while a connection exists.
    {
        RawClient holder(port);
        ServeFor(100);
        form->CheckBoxInterp->setChecked(true);
        std::vector<double> off, on, ratios, offCpu, onCpu;
        uint32_t records = 0;
        for (int round = 0; round < kRounds; ++round) {
            off.push_back(Rate(port, false, ServeUntil));
            offCpu.push_back(lastServerCpuUsPerRequest);
            ServeFor(50);
            form->RecBitBtnClick();
            if (!LoggingActive) break;
            on.push_back(Rate(port, false, ServeUntil));
            onCpu.push_back(lastServerCpuUsPerRequest);
            ServeFor(50);
            records = std::max(records, LoggedPackets);
            const QString log = TrafficLogName;
            form->RecBitBtnClick();
            QFile::remove(log);
            ratios.push_back(off.back() > 0 ? on.back() / off.back() : 0);
        }
        holder.Close();
        ServeFor(100);
        std::printf("FC3 x10 recorded with \"Interpretive\": %.0f req/s, not recorded %.0f req/s, "
                    "ratio %.2f (target >= 0.70); server thread CPU per request: recorded %.0f us, "
                    "not recorded %.0f us (medians of %d rounds, up to %u records a round)\n",
                    Median(on), Median(off), Median(ratios), Median(onCpu), Median(offCpu), kRounds,
                    records);
        if (on.empty() || Median(on) <= 0 || Median(off) <= 0 || records == 0) status = 1;
    }

    const double idle = IdleCpuMs(port, false);
    const double half = IdleCpuMs(port, true);
    std::printf(
        "server CPU over 2 s: idle %.1f ms, holding a half frame %.1f ms (target < 20 ms)\n", idle,
        half);
    std::printf("resident memory: %ld KiB after start-up, %ld KiB at the end\n", rssKiB,
                ResidentKiB());

    delete form;
    return status;
}
