// Helpers every test program shares.
#pragma once

#include "sysutils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QProcess>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

// Lets GoogleTest show a QString as text in its failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// The default locale of the application, for the life of the guard.
struct LocaleGuard {
    explicit LocaleGuard(const QLocale& l) : saved(QLocale()) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(saved); }
    QLocale saved;
};

// Message boxes shown so far (the shared main answers them all).
std::vector<MessageBoxRequest> RecordedBoxes();
std::vector<MessageBoxRequest> TakeRecordedBoxes();
// How boxes are answered from now on; an empty function restores OK/Yes.
void AnswerBoxesWith(std::function<int(const MessageBoxRequest&)> fn);

// Serves events until pred holds or timeoutMs passes; returns pred().
template <typename Pred> bool WaitUntil(Pred pred, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// How a program run to its end went: its exit code (-1 when it could not
// start, crashed or outlived its time) and what it wrote.
struct ProcessRun {
    int code = -1;
    QString out;
    QString err;
};

// Runs a program to its end while this process serves events.
inline ProcessRun RunProcess(const QString& program, const QStringList& args,
                             int timeoutMs = 30000) {
    QProcess p;
    p.start(program, args);
    ProcessRun r;
    if (!p.waitForStarted(10000)) return r;
    WaitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A TCP port nothing listens on right now, for a test that must listen on a
// port it knows beforehand or listen again on the same port. It lies below
// the range the system takes the ports of outgoing connections from: a port
// of that range, once closed, may be taken meanwhile by any connection of the
// test programs running side by side.
inline uint16_t FreeListenPort() {
    int first = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> first;
    const int low = first > 2048 ? first / 2 : 1024, high = first > 2048 ? first - 1 : 65535;
    static std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = static_cast<uint16_t>(std::uniform_int_distribution<int>(low, high)(rng));
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (free) return port;
    }
    return 0;
}
