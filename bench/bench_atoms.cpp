// The purge of port marks looks up every one of 65536 names and deletes what
// it finds. Timed here against a table holding the marks of 1000 instances,
// a few hundred other names, and once more against an empty table: the
// look-ups must come from one reading of the table, not one per name.
#include "atoms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QString PortName(int port) {
    return QStringLiteral("OSTREL_PORT_") + QString::number(port);
}

// One purge as the port menu does it; returns its milliseconds.
double Purge(size_t& found, size_t& removed) {
    QElapsedTimer clock;
    clock.start();
    QStringList names;
    names.reserve(65536);
    for (int port = 0; port <= 65535; ++port)
        names << PortName(port);
    std::vector<ATOM> existing;
    for (ATOM atom : GlobalFindAtoms(names))
        if (atom) existing.push_back(atom);
    const std::vector<ATOM> results = GlobalDeleteAtoms(existing);
    found = existing.size();
    removed = static_cast<size_t>(std::count(results.begin(), results.end(), ATOM{0}));
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv(AtomTableVariable, dir.filePath(QStringLiteral("table")).toLocal8Bit());

    for (int i = 0; i < 300; ++i)
        GlobalAddAtom(QStringLiteral("OTHER_PROGRAM_ATOM_") + QString::number(i));
    std::vector<double> full;
    std::vector<double> empty;
    size_t found = 0, removed = 0;
    for (int round = 0; round < 5; ++round) {
        for (int port = 502; port < 1502; ++port)
            GlobalAddAtom(PortName(port));
        full.push_back(Purge(found, removed));
        if (found != 1000 || removed != 1000) {
            std::fprintf(stderr, "purge found %zu and removed %zu of 1000 marks\n", found, removed);
            return 1;
        }
        empty.push_back(Purge(found, removed));
    }
    std::sort(full.begin(), full.end());
    std::sort(empty.begin(), empty.end());
    std::printf("purge of 65536 names, 1000 marks and 300 other atoms: %.1f ms (median of 5)\n",
                full[2]);
    std::printf("purge of 65536 names, no marks: %.1f ms (median of 5)\n", empty[2]);
    std::printf("target: well under 1000 ms\n");
    return 0;
}
