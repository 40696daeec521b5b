// The master's poll rate with no pauses against a libmodbus server, set
// against the bound of its own design (each TCP transaction waits 1 ms after
// its request, then one round trip), its processor time with the default
// pauses, and its processor time polling without pauses a slave that has
// reset the connection.
#include "CHILDWIN.h"
#include "ModbusPeer.h"
#include "ModbusThread.h"
#include "main.h"
#include "sysutils.h"
#include "threads.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Servers run in a child process, so that this process's processor time is
// the master's alone. serve is handed the function that announces its port
// and then serves for ever.
template <typename Serve> pid_t StartChild(int& port, Serve serve) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        serve([&](int p) {
            if (write(fds[1], &p, sizeof p) != sizeof p) _exit(2);
            close(fds[1]);
        });
        _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &port, sizeof port) != sizeof port) std::exit(2);
    close(fds[0]);
    return pid;
}

pid_t StartServer(int& port) {
    return StartChild(port, [](auto announce) {
        auto peer = TModbusPeer::Tcp();
        announce(peer->Port());
        for (;;)
            pause();
    });
}

// A slave that resets every connection at its first request.
pid_t StartResettingSlave(int& port) {
    return StartChild(port, [](auto announce) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            _exit(2);
        announce(ntohs(a.sin_port));
        for (;;) {
            const int c = accept(listener, nullptr, nullptr);
            if (c < 0) continue;
            uint8_t request[12];
            (void)!recv(c, request, sizeof request, 0);
            const linger abort{1, 0};
            setsockopt(c, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            close(c);
        }
    });
}

// Mean round trip of a 10-register read on a connection of its own, without
// any wait: the part of a transaction the master's design does not set.
double RoundTripMs(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(2);
    const uint8_t request[] = {0, 0, 0, 0, 0, 6, 1, 3, 0, 0, 0, 10};
    uint8_t reply[64];
    const int rounds = 3000;
    QElapsedTimer t;
    for (int k = -200; k < rounds; ++k) {
        if (k == 0) t.start();
        if (send(fd, request, sizeof request, 0) != static_cast<ssize_t>(sizeof request))
            std::exit(2);
        int got = 0;
        while (got < 29) {
            const ssize_t n = recv(fd, reply + got, sizeof reply - static_cast<size_t>(got), 0);
            if (n <= 0) std::exit(2);
            got += static_cast<int>(n);
        }
    }
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6 / rounds;
    close(fd);
    return ms;
}

// What a 1 ms pause really takes on this machine, with the polling thread's
// timer slack: the floor under every TCP transaction.
double OneMsSleepMs() {
    double ms = 0;
    std::thread t([&] {
        SetCurrentThreadTimerSlack(1);
        QElapsedTimer e;
        e.start();
        for (int k = 0; k < 500; ++k)
            Sleep(1);
        ms = static_cast<double>(e.nsecsElapsed()) / 1e6 / 500;
    });
    t.join();
    return ms;
}

void WriteSettings(int port, int delay, int scanRate, int timeout = 1000) {
    QFile f(ExeDir() + QStringLiteral("Vendamur.ini"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::exit(2);
    f.write(
        QStringLiteral(
            "[Protocol]\nProtocol=ModbusTCP\n[TCPPortSettings]\nIPAddress=127.0.0.1\nTCPPort=%1\n"
            "[General]\nTimeout=%4\nDelayBetweenPolls=%2\nScanRate=%3\n")
            .arg(port)
            .arg(delay)
            .arg(scanRate)
            .arg(timeout)
            .toUtf8());
}

// Runs the event loop, as the program's message loop would, for ms.
void Serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::vector<Ti*> OpenWindows(TMainForm& frame, int n) {
    std::vector<Ti*> out;
    for (int k = 0; k < n; ++k) {
        frame.FileNew1Execute();
        Ti* w = frame.WindowSlots[frame.WindowCount.load() - 1].load();
        w->ComboBox1->setCurrentIndex(2);
        w->EAddress->setText(QString::number(10 * k));
        out.push_back(w);
    }
    return out;
}

long Sum(const std::vector<Ti*>& windows, QLabel* Ti::*label) {
    long n = 0;
    for (Ti* w : windows)
        n += (w->*label)->text().toLong();
    return n;
}

long Valid(const std::vector<Ti*>& windows) {
    return Sum(windows, &Ti::ValidLabel);
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int port = 0;
    const pid_t server = StartServer(port);
    TApplication app(argc, argv);
    app.Title = QStringLiteral("Modbus Master Simulator");
    SetMessageBoxHook([](const MessageBoxRequest&) { return static_cast<int>(IDOK); });

    const double rtt = RoundTripMs(port);
    const double bound = 1000.0 / (1.0 + rtt);
    const double sleepMs = OneMsSleepMs();
    std::printf("round trip of a 10-register read: %.3f ms; bound: %.0f transactions/s\n", rtt,
                bound);
    std::printf("(a 1 ms pause takes %.3f ms here: no design could exceed %.3f of the bound)\n",
                sleepMs, (1.0 + rtt) / (sleepMs + rtt));

    bool pass = true;
    for (int windows : {1, 10}) {
        auto* frame = new TMainForm();
        frame->show();
        auto open = OpenWindows(*frame, windows);
        WriteSettings(port, 0, 0);
        frame->Connect1Click();
        Serve(500);
        const long before = Valid(open);
        QElapsedTimer t;
        t.start();
        Serve(3000);
        const double rate =
            static_cast<double>(Valid(open) - before) * 1000.0 / static_cast<double>(t.elapsed());
        frame->Disconnect1Click();
        delete frame;
        const double ratio = rate / bound;
        std::printf("%2d window(s), no pauses: %.0f transactions/s = %.3f of the bound (target >= "
                    "0.9) %s\n",
                    windows, rate, ratio, ratio >= 0.9 ? "ok" : "BELOW TARGET");
        pass = pass && ratio >= 0.9;
    }

    {
        auto* frame = new TMainForm();
        frame->show();
        auto open = OpenWindows(*frame, 10);
        WriteSettings(port, 5, 1000);
        frame->Connect1Click();
        // A TCP Connect keeps the delay of an earlier serial one: the default.
        PoolThread->PollDelayMs = 5;
        Serve(1000);
        const double cpu0 = CpuSeconds();
        QElapsedTimer t;
        t.start();
        Serve(10000);
        const double cpu = CpuSeconds() - cpu0;
        const double share = cpu / (static_cast<double>(t.elapsed()) / 1000.0) * 100.0;
        const long polls = Valid(open);
        frame->Disconnect1Click();
        delete frame;
        std::printf("10 windows, delays 5 ms / 1000 ms: %.3f s of processor time in %.1f s = "
                    "%.2f%% of a core "
                    "(target < 2%%) %s; %ld valid responses\n",
                    cpu, static_cast<double>(t.elapsed()) / 1000.0, share,
                    share < 2.0 ? "ok" : "ABOVE TARGET", polls);
        pass = pass && share < 2.0;
    }
    {
        // Connected before any window is opened, with a scan rate of 0.
        auto* frame = new TMainForm();
        frame->show();
        WriteSettings(port, 0, 0);
        frame->Connect1Click();
        Serve(500);
        const double cpu0 = CpuSeconds();
        QElapsedTimer t;
        t.start();
        Serve(3000);
        const double share =
            (CpuSeconds() - cpu0) / (static_cast<double>(t.elapsed()) / 1000.0) * 100.0;
        frame->Disconnect1Click();
        delete frame;
        std::printf("no window, scan rate 0: %.2f%% of a core (target < 2%%) %s\n", share,
                    share < 2.0 ? "ok" : "ABOVE TARGET");
        pass = pass && share < 2.0;
    }
    {
        // The slave resets the connection: every poll after it fails, and
        // with a scan rate of 0 nothing but the transaction paces the thread.
        int resetPort = 0;
        const pid_t resetting = StartResettingSlave(resetPort);
        for (int timeout : {1000, 100, 0}) {
            auto* frame = new TMainForm();
            frame->show();
            auto open = OpenWindows(*frame, 10);
            WriteSettings(resetPort, 0, 0, timeout);
            frame->Connect1Click();
            Serve(500);
            const long errors0 = Sum(open, &Ti::ErrorLabel);
            const double cpu0 = CpuSeconds();
            QElapsedTimer t;
            t.start();
            Serve(3000);
            const double seconds = static_cast<double>(t.elapsed()) / 1000.0;
            const double share = (CpuSeconds() - cpu0) / seconds * 100.0;
            const double rate = static_cast<double>(Sum(open, &Ti::ErrorLabel) - errors0) / seconds;
            frame->Disconnect1Click();
            delete frame;
            // A time-out of 0 leaves only the floor of an empty cycle's pause:
            // its figure is shown, with no target.
            const bool target = timeout > 0;
            std::printf("10 windows, scan rate 0, connection reset by the slave, time-out %4d ms: "
                        "%.2f%% of a core %s; %.0f failed polls/s\n",
                        timeout, share,
                        !target       ? "(no target)"
                        : share < 2.0 ? "(target < 2%) ok"
                                      : "(target < 2%) ABOVE TARGET",
                        rate);
            pass = pass && (!target || share < 2.0);
        }
        kill(resetting, SIGTERM);
        waitpid(resetting, nullptr, 0);
    }
    QFile::remove(ExeDir() + QStringLiteral("Vendamur.ini"));
    QFile::remove(QStringLiteral("Transmission.log"));
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::printf("bench_master: %s\n", pass ? "all targets met" : "a target was missed");
    return 0;
}
