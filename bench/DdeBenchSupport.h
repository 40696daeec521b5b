// What the DDE benchmarks share besides BenchSupport.h: clocks and an
// advise client in a process of its own that reports when it has seen each
// round of changes.
#pragma once

#include "BenchSupport.h"
#include "dde.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

inline double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The advise client, in a child forked before any thread exists: once told
// through `go`, links items r0 to r(changes - 1) of the topic, says so
// through `done`, then for every round writes the moment it has seen all
// the round's changes.
[[noreturn]] inline void AdviseClient(const QString& service, const QString& topic, int changes,
                                      int rounds, int go, int done) {
    char c;
    if (read(go, &c, 1) != 1) _exit(1);
    DdeClient client;
    if (!client.Connect(service, topic)) {
        fprintf(stderr, "client: %s\n", client.LastError().toLocal8Bit().constData());
        _exit(1);
    }
    for (int i = 0; i < changes; ++i)
        if (!client.Advise(QString("r%1").arg(i))) _exit(1);
    int64_t at = 0;
    if (write(done, &at, sizeof at) != sizeof at) _exit(1);
    for (int round = 0; round < rounds; ++round) {
        for (int seen = 0; seen < changes;) {
            DdeNotice n;
            if (!client.WaitNotice(n, 10000)) _exit(1);
            if (n.kind == DdeNotice::Kind::Changed) ++seen;
        }
        at = MonotonicNs();
        if (write(done, &at, sizeof at) != sizeof at) _exit(1);
    }
    _exit(0);
}

// Serves events until the client has written its next figure.
inline bool ReadServing(int fd, int64_t& value) {
    pollfd p{fd, POLLIN, 0};
    QElapsedTimer t;
    t.start();
    while (poll(&p, 1, 0) == 0) {
        if (t.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return read(fd, &value, sizeof value) == sizeof value;
}
