// What the benchmarks share: medians of rounds, a thread's processor time,
// the resident memory, threads pinned to CPUs, serving the event loop for a
// while, and the windows' message boxes reported instead of shown.
#pragma once

#include "sysutils.h"

#include <QEventLoop>
#include <QTimer>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The process's resident memory, as the system reports it; -1 if unknown.
inline long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

inline double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Puts the calling thread on the n-th CPU it may run on (of at least two).
inline void PinToCpu(int n) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
    n %= CPU_COUNT(&allowed);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed) || n-- > 0) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        return;
    }
}
constexpr int kClientCpu = 1;
constexpr int kServerCpu = 2;

inline void ServeFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Before the application object: windows on the offscreen platform.
inline void UseOffscreenPlatform() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// After it: every message box written to stderr and answered OK.
inline void ReportMessageBoxes() {
    SetMessageBoxHook([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.toLocal8Bit().constData());
        return static_cast<int>(IDOK);
    });
}
