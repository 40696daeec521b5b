// Saving a full data window (100 points, some 800 keys) into a new
// definition file and over an existing one: every key is written through at
// once, so this is the time a user waits after "Save". The folder is the
// working folder, or the one named on the command line.
#include "DefinitionFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Not in /tmp by default, which may live in memory.
    const QString where = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir dir(where + QStringLiteral("/bench-save-XXXXXX"));
    if (!dir.isValid()) return 2;
    TDataDefinitionContent c{};
    c.DeviceID = 1;
    c.StartAddress = 0;
    c.PointCount = MaxPointCount;
    c.FunctionCode = 3;
    for (int i = 0; i < MaxPointCount; ++i)
        c.Aliases[i] = QStringLiteral("Point %1").arg(i);

    constexpr int Rounds = 5;
    const auto cpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    };
    std::vector<double> fresh, over, cpu;
    for (int r = 0; r < Rounds; ++r) {
        const QString path = dir.filePath(QStringLiteral("window%1.vdf").arg(r));
        QElapsedTimer t;
        const double cpu0 = cpuMs();
        t.start();
        SaveDataDefinitionFile(path, c);
        fresh.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        SaveDataDefinitionFile(path, c);
        over.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back((cpuMs() - cpu0) / 2);
    }
    std::sort(fresh.begin(), fresh.end());
    std::sort(over.begin(), over.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("save of a %d-point data window: new file %.1f ms, over an existing one %.1f ms "
                "(median of %d); processor time per save %.1f ms\n",
                MaxPointCount, fresh[Rounds / 2], over[Rounds / 2], Rounds, cpu[Rounds / 2]);
    return 0;
}
