#include "atoms.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace {

// Every test works on a table of its own in a fresh folder.
class AtomsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previous = qgetenv(AtomTableVariable);
        qputenv(AtomTableVariable, QFile::encodeName(table()));
    }
    void TearDown() override { qputenv(AtomTableVariable, previous); }
    QString table() const { return dir.filePath(QStringLiteral("table")); }
    QByteArray contents() const {
        QFile f(table());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void put(const QByteArray& text) const {
        QFile f(table());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The references of an atom, counted by taking them all away.
    static int DeleteAll(ATOM atom) {
        int n = 0;
        while (atom && GlobalDeleteAtom(atom) == 0)
            ++n;
        return n;
    }
    QTemporaryDir dir;
    QByteArray previous;
};

// Runs fn in `count` child processes at once and returns their exit codes.
template <typename Fn> std::vector<int> InChildren(int count, Fn fn) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) _exit(fn(i));
        children.push_back(pid);
    }
    std::vector<int> codes;
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

TEST_F(AtomsTest, CountsAndNamesFollowTheTableRules) {
    EXPECT_EQ(GlobalFindAtom("OSTREL_PORT_502"), 0);
    const ATOM port = GlobalAddAtom("OSTREL_PORT_502");
    EXPECT_EQ(port, FirstStringAtom);
    const ATOM flash = GlobalAddAtom("Primary_Flash_Atom");
    EXPECT_EQ(flash, FirstStringAtom + 1);
    // Names compare without regard to case; an add of a known name counts up.
    EXPECT_EQ(GlobalAddAtom("ostrel_port_502"), port);
    EXPECT_EQ(GlobalFindAtom("PRIMARY_FLASH_ATOM"), flash);
    EXPECT_EQ(GlobalFindAtoms({"primary_flash_atom", "OSTREL_PORT_503", "OSTREL_port_502"}),
              (std::vector<ATOM>{flash, 0, port}));
    EXPECT_EQ(GlobalDeleteAtom(port), 0);
    EXPECT_EQ(GlobalFindAtom("OSTREL_PORT_502"), port);
    EXPECT_EQ(GlobalDeleteAtom(port), 0);
    EXPECT_EQ(GlobalFindAtom("OSTREL_PORT_502"), 0);
    // A delete of an atom that is gone fails and says which.
    EXPECT_EQ(GlobalDeleteAtom(port), port);
    EXPECT_EQ(GlobalDeleteAtom(0x1234), 0x1234);
    // A freed number is the next one given.
    EXPECT_EQ(GlobalAddAtom("third"), port);
    EXPECT_EQ(GlobalDeleteAtoms({flash, flash, port}), (std::vector<ATOM>{0, flash, 0}));

    const QString longest(MaxAtomNameLength, QLatin1Char('n'));
    EXPECT_NE(GlobalAddAtom(longest), 0);
    for (const QString& refused :
         {QString(), longest + "n", QStringLiteral("line\nbreak"), QStringLiteral("tab\there")}) {
        EXPECT_EQ(GlobalAddAtom(refused), 0) << refused.toStdString();
        EXPECT_EQ(GlobalFindAtom(refused), 0);
    }
    // Letters outside ASCII compare letter by letter, as Windows does, and
    // survive the file.
    const ATOM umlaut = GlobalAddAtom(QStringLiteral("Öl"));
    EXPECT_EQ(GlobalFindAtom(QStringLiteral("öL")), umlaut);
    EXPECT_EQ(GlobalFindAtom(QStringLiteral("Ol")), 0);
}

TEST_F(AtomsTest, CountAndTableSizeAreBounded) {
    put("C000 65535 FULL\n");
    EXPECT_EQ(GlobalAddAtom("full"), 0);
    EXPECT_EQ(contents(), "C000 65535 FULL\n");
    EXPECT_EQ(GlobalDeleteAtom(FirstStringAtom), 0);
    EXPECT_EQ(GlobalAddAtom("full"), FirstStringAtom);

    QByteArray everyAtom;
    for (int atom = FirstStringAtom; atom <= 0xFFFF; ++atom)
        everyAtom +=
            QByteArray::number(atom, 16).toUpper() + " 1 A" + QByteArray::number(atom) + '\n';
    put(everyAtom);
    EXPECT_EQ(GlobalAddAtom("one more"), 0);
    EXPECT_EQ(GlobalFindAtom("A65535"), 0xFFFF);
    EXPECT_EQ(GlobalDeleteAtom(0xC123), 0);
    EXPECT_EQ(GlobalAddAtom("one more"), 0xC123);
}

// What a damaged file still holds is kept; everything else is dropped, and
// the next change writes the table whole.
TEST_F(AtomsTest, DamagedTableKeepsWhatCanBeRead) {
    QByteArray damaged = "C000 2 OSTREL_PORT_502\n"
                         "garbage line\n"
                         "C001 0 ZERO_COUNT\n"
                         "C002 01 LEADING_ZERO\n"
                         "c003 1 LOWER_CASE_ATOM\n"
                         "BFFF 1 INTEGER_ATOM\n"
                         "C004 70000 TOO_MANY\n"
                         "C005 1 ostrel_port_502\n"
                         "C000 1 SAME_ATOM\n"
                         "C006 1 \xff\xfe not utf-8\n"
                         "C007 1 \n";
    damaged += QByteArray("\x00\x01\x02 binary\n", 11);
    damaged += "C008 3 PRIMARY_FLASH_ATOM\n"
               "C009 1 CUT_OFF_WITHOUT_END";
    put(damaged);
    EXPECT_EQ(GlobalFindAtoms({"OSTREL_PORT_502", "PRIMARY_FLASH_ATOM", "ZERO_COUNT",
                               "LEADING_ZERO", "LOWER_CASE_ATOM", "INTEGER_ATOM", "TOO_MANY",
                               "SAME_ATOM", "CUT_OFF_WITHOUT_END"}),
              (std::vector<ATOM>{0xC000, 0xC008, 0, 0, 0, 0, 0, 0, 0}));
    // Reading changes nothing.
    EXPECT_EQ(contents(), damaged);
    EXPECT_EQ(GlobalAddAtom("SECONDARY_FLASH_ATOM"), 0xC001);
    EXPECT_EQ(contents(), "C000 2 OSTREL_PORT_502\n"
                          "C001 1 SECONDARY_FLASH_ATOM\n"
                          "C008 3 PRIMARY_FLASH_ATOM\n");

    // Nothing readable at all: an empty table.
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919) % 251);
    put(noise);
    EXPECT_EQ(GlobalFindAtom("OSTREL_PORT_502"), 0);
    EXPECT_EQ(GlobalAddAtom("OSTREL_PORT_502"), FirstStringAtom);
    EXPECT_EQ(contents(), "C000 1 OSTREL_PORT_502\n");
    // Nor does a folder in the table's place stop anyone.
    QFile::remove(table());
    ASSERT_TRUE(QDir().mkdir(table()));
    EXPECT_EQ(GlobalFindAtom("OSTREL_PORT_502"), 0);
}

// A change that cannot be stored reports failure and leaves the table as it was.
TEST_F(AtomsTest, FailedWriteChangesNothing) {
    const ATOM atom = GlobalAddAtom("KEPT");
    ASSERT_NE(atom, 0);
    ASSERT_TRUE(QDir().mkdir(table() + ".new"));
    EXPECT_EQ(GlobalAddAtom("NEW"), 0);
    EXPECT_EQ(GlobalDeleteAtom(atom), atom);
    EXPECT_EQ(GlobalDeleteAtoms({atom, 0xC555}), (std::vector<ATOM>{atom, 0xC555}));
    int index = 7;
    EXPECT_EQ(GlobalAddFirstFreeAtom({"KEPT", "NEW"}, index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(GlobalFindAtom("kept"), atom);
    EXPECT_EQ(contents(), "C000 1 KEPT\n");
}

TEST_F(AtomsTest, FirstFreeNameIsTakenInOneStep) {
    int index = 0;
    EXPECT_EQ(GlobalAddFirstFreeAtom({"P502", "P503"}, index), FirstStringAtom);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(GlobalAddFirstFreeAtom({"p502", "P503"}, index), FirstStringAtom + 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(GlobalAddFirstFreeAtom({"P502", "p503"}, index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(DeleteAll(GlobalFindAtom("P502")), 1);

    // Processes choosing at the same moment each get a name of their own.
    QStringList names;
    for (int i = 0; i < 20; ++i)
        names << QStringLiteral("PORT_%1").arg(i);
    const std::vector<int> chosen = InChildren(8, [&](int) {
        int i = -1;
        return GlobalAddFirstFreeAtom(names, i) ? i : 99;
    });
    EXPECT_EQ(std::set<int>(chosen.begin(), chosen.end()), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(DeleteAll(GlobalFindAtom(names[i])), 1) << i;
    EXPECT_EQ(GlobalFindAtom(names[8]), 0);
}

TEST_F(AtomsTest, ReferencesFromSeveralProcessesAllCount) {
    // Many adds at once from several processes: none is lost.
    const std::vector<int> codes = InChildren(6, [](int i) {
        for (int n = 0; n < 100; ++n)
            if (!GlobalAddAtom(i % 2 ? "Shared" : "SHARED")) return 1;
        return 0;
    });
    EXPECT_EQ(codes, std::vector<int>(6, 0));
    EXPECT_EQ(DeleteAll(GlobalFindAtom("shared")), 600);

    // Two adders and one deleter: one reference is left.
    InChildren(2, [](int) { return GlobalAddAtom("MARK") ? 0 : 1; });
    InChildren(1, [](int) { return GlobalDeleteAtom(GlobalFindAtom("mark")) ? 1 : 0; });
    EXPECT_EQ(DeleteAll(GlobalFindAtom("MARK")), 1);
}

// A holder killed without cleaning up leaves its atom behind, and the table
// goes on working for everyone else.
TEST_F(AtomsTest, KilledHolderLeavesItsAtom) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const char ok = GlobalAddAtom("HELD") ? 1 : 0;
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_NE(GlobalFindAtom("held"), 0);
    EXPECT_NE(GlobalAddAtom("OTHER"), 0);
    EXPECT_EQ(DeleteAll(GlobalFindAtom("HELD")), 1);
}

// The user's table lies in the runtime directory, when that is the user's
// own and closed to others, and nowhere another user could reach otherwise.
TEST_F(AtomsTest, TableFileLiesWhereOnlyTheUserReaches) {
    EXPECT_EQ(GlobalAtomTableFile(), table());
    const QByteArray runtime = QFile::encodeName(dir.filePath("run"));
    ASSERT_EQ(mkdir(runtime.constData(), 0700), 0);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv(AtomTableVariable);
    qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(GlobalAtomTableFile(), QFile::decodeName(runtime) + "/global-atoms");
    ASSERT_EQ(chmod(runtime.constData(), 0755), 0);
    const QString fallback = GlobalAtomTableFile();
    EXPECT_EQ(fallback, QStringLiteral("/tmp/global-atoms-%1/table").arg(getuid()));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(fallback).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    if (oldRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

} // namespace
