/*
 * Checks LogFile by reading its file back through a separate QFile. Create opens and empties the
 * file, each Write puts out one record at once and tells whether it succeeded, and Close ends the
 * log. The tests that limit the file size or kill the writer do so in a forked child, which leaves
 * the test process itself unaffected.
 */
#include "logfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives a marker text, so it is not mistaken for an emptied log.
QByteArray Contents(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

TEST(LogFile, CreatesEmptiesAndAppendsRecords) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Ostrel 127.0.0.1 --  10_00_00_000.log");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("left over from before\r\n");
    }
    LogFile w;
    ASSERT_TRUE(w.Create(path));
    EXPECT_TRUE(w.IsOpen());
    EXPECT_EQ(Contents(path), "");
    ASSERT_TRUE(w.Write("header\r\n\r\n"));
    // On disk at once, before anything is closed.
    EXPECT_EQ(Contents(path), "header\r\n\r\n");
    ASSERT_TRUE(w.Write("\r\n\r\n#1  0 ms  Connection: 1\r\n"));
    EXPECT_EQ(Contents(path), "header\r\n\r\n\r\n\r\n#1  0 ms  Connection: 1\r\n");
    EXPECT_TRUE(w.Close());
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(w.Write("after close"));
    EXPECT_EQ(Contents(path), "header\r\n\r\n\r\n\r\n#1  0 ms  Connection: 1\r\n");
}

TEST(LogFile, CreateFailsWhereNoFileCanBe) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LogFile w;
    EXPECT_FALSE(w.Create(dir.filePath("no such folder/x.log")));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(w.LastError().isEmpty());

    if (geteuid() != 0) { // root writes into read-only folders all the same
        const QString ro = dir.filePath("read-only");
        ASSERT_TRUE(QDir().mkdir(ro));
        ASSERT_EQ(chmod(QFile::encodeName(ro).constData(), 0555), 0);
        EXPECT_FALSE(w.Create(ro + "/x.log"));
        EXPECT_FALSE(QFile::exists(ro + "/x.log"));
        chmod(QFile::encodeName(ro).constData(), 0755);
    }
}

TEST(LogFile, FullDeviceFailsTheWrite) {
    LogFile w;
    // The device opens like a file but fails writes for lack of space, so Create succeeds and the
    // failure first appears in Write.
    ASSERT_TRUE(w.Create("/dev/full"));
    EXPECT_FALSE(w.Write("a record\r\n"));
    EXPECT_FALSE(w.LastError().isEmpty());
    EXPECT_TRUE(w.Close());
}

TEST(LogFile, AnExclusiveLogHeldElsewhereIsNeitherEmptiedNorShared) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Transmission.log");
    LogFile first;
    ASSERT_TRUE(first.Create(path, LogFile::Sharing::Exclusive));
    ASSERT_TRUE(first.Write("<tx>0x01 </tx>\r\n"));
    LogFile second;
    // The refusal has to come before the file is emptied, or the first log's record would be lost.
    // Once the first log is closed, the same call succeeds and empties the file.
    EXPECT_FALSE(second.Create(path, LogFile::Sharing::Exclusive));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(Contents(path), "<tx>0x01 </tx>\r\n");
    ASSERT_TRUE(first.Close());
    EXPECT_TRUE(second.Create(path, LogFile::Sharing::Exclusive));
    EXPECT_EQ(Contents(path), "");
}

// A record that meets the end of the space leaves the log as it was before it:
// whole records only. The space is bounded by the file size limit, in a child
// process so that the limit binds nothing else.
TEST(LogFile, RecordThatDoesNotFitIsTakenBackOut) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("limited.log");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writing past the size limit raises SIGXFSZ, which ends a process by default. With the
        // signal ignored, the write returns an error instead.
        signal(SIGXFSZ, SIG_IGN);
        // The first record is 20 letters and a CRLF, 22 bytes, and fits into 30. The second would
        // need 44, so at most 8 of its bytes can get in, and those must go again.
        rlimit limit{30, 30};
        setrlimit(RLIMIT_FSIZE, &limit);
        LogFile w;
        bool ok = w.Create(path);
        ok = ok && w.Write(QByteArray(20, 'a') + "\r\n");
        const bool second = w.Write(QByteArray(20, 'b') + "\r\n");
        ok = ok && !second && w.Close();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(path), QByteArray(20, 'a') + "\r\n");
}

// A process killed while recording leaves every record written so far.
TEST(LogFile, KilledWriterLeavesWholeRecords) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("killed.log");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LogFile w;
        if (!w.Create(path)) _exit(1);
        for (int i = 0; i < 100; ++i)
            if (!w.Write(QString("record %1\r\n").arg(i, 3, 10, QChar('0')))) _exit(1);
        // The byte tells the parent that all 100 records are written. The child then waits with
        // the log still open, so the kill comes before any Close.
        if (write(ready[1], "x", 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    // With the parent's write end closed, a child that exits early makes the read return 0 at end
    // of file instead of waiting forever.
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const QByteArray log = Contents(path);
    // A record is 12 bytes: 7 for the word and its space, 3 for the zero-padded number and 2 for
    // the CRLF.
    ASSERT_EQ(log.size(), 100 * 12);
    EXPECT_TRUE(log.startsWith("record 000\r\n"));
    EXPECT_TRUE(log.endsWith("record 099\r\n"));
}

} // namespace
