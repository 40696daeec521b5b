#include "FileBytes.h"
#include "LogThread.h"
#include "TrafficStats.h"
#include "logfile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <deque>
#include <thread>

#include <sys/resource.h>

namespace {

// Frame k of a run: its own length (0 to 299) and bytes that tell k apart,
// so a lost, repeated, mixed or reordered frame shows in the file.
std::vector<uint8_t> FrameOf(uint32_t k) {
    std::vector<uint8_t> f(k % 300);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>((k >> (8 * (i % 4))) + i);
    return f;
}

QByteArray ExpectedLines(uint32_t count) {
    QByteArray out;
    for (uint32_t k = 0; k < count; ++k) {
        const auto f = FrameOf(k);
        AppendLogLine(out, k % 2 == 0, f.data(), static_cast<int>(f.size()));
    }
    return out;
}

void Hand(CLogThread& log, uint32_t k) {
    const auto f = FrameOf(k);
    if (k % 2 == 0)
        log.LogTxFrame(f.data(), static_cast<int>(f.size()));
    else
        log.LogRxFrame(f.data(), static_cast<int>(f.size()));
}

class LogThreadTest : public ::testing::Test {
protected:
    // The log Connect creates, handed to the thread; false when the file
    // cannot be had, and then the thread keeps nothing.
    bool CreateLog(CLogThread& log, const QString& at) {
        LogFile& file = files.emplace_back();
        if (!file.Create(at, LogFile::Sharing::Exclusive)) return false;
        log.Open(file);
        return true;
    }
    QTemporaryDir dir;
    QString path = dir.filePath("Transmission.log");
    // Outlive the threads of a test, which close them.
    std::deque<LogFile> files;
};

} // namespace

TEST_F(LogThreadTest, EveryFrameOfAFastProducerReachesTheFileWholeAndInOrder) {
    CLogThread log;
    ASSERT_TRUE(CreateLog(log, path));
    log.Resume();
    constexpr uint32_t kFrames = 50000;
    std::thread producer([&] {
        for (uint32_t k = 0; k < kFrames; ++k)
            Hand(log, k);
    });
    producer.join();
    const QByteArray expected = ExpectedLines(kFrames);
    // The running thread writes them out by itself...
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(path).size() == expected.size(); }, 20000));
    log.CloseLog();
    // ...and closing writes nothing twice.
    EXPECT_TRUE(ReadAll(path) == expected);
}

TEST_F(LogThreadTest, ClosingWhileFramesComeEndsOnAWholeLineAndKeepsAllHandedOver) {
    CLogThread log;
    ASSERT_TRUE(CreateLog(log, path));
    log.Resume();
    std::atomic<uint32_t> handed{0};
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        for (uint32_t k = 0; !stop; ++k) {
            Hand(log, k);
            handed = k + 1;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return handed > 20000; }, 20000));
    const uint32_t before = handed;
    log.CloseLog();
    const uint32_t after = handed;
    stop = true;
    producer.join();

    const QByteArray text = ReadAll(path);
    ASSERT_TRUE(text.endsWith("\r\n"));
    const int lines = text.count("\r\n");
    EXPECT_GE(lines, static_cast<int>(before));
    EXPECT_LE(lines, static_cast<int>(after));
    EXPECT_TRUE(text == ExpectedLines(static_cast<uint32_t>(lines)));
}

TEST_F(LogThreadTest, FramesWaitingForAParkedThreadAreWrittenAtClose) {
    CLogThread log; // never resumed, as after a Disconnect
    ASSERT_TRUE(CreateLog(log, path));
    for (uint32_t k = 0; k < 10; ++k)
        Hand(log, k);
    EXPECT_EQ(QFileInfo(path).size(), 0);
    log.CloseLog();
    EXPECT_TRUE(ReadAll(path) == ExpectedLines(10));
    // Once closed, frames are not kept for a later log.
    Hand(log, 0);
    ASSERT_TRUE(CreateLog(log, path));
    log.CloseLog();
    EXPECT_EQ(ReadAll(path), QByteArray());
}

TEST_F(LogThreadTest, SuspendAndResumeKeepTheFileOpenAndLoseNothing) {
    CLogThread log;
    ASSERT_TRUE(CreateLog(log, path));
    log.Resume();
    Hand(log, 0);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(path).size() > 0; }));
    log.Suspend();
    ASSERT_TRUE(WaitUntil([&] { return log.Suspended(); }));
    for (uint32_t k = 1; k < 5; ++k)
        Hand(log, k);
    QThread::msleep(100);
    EXPECT_TRUE(ReadAll(path) == ExpectedLines(1));
    log.Resume();
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(path) == ExpectedLines(5); }));
    log.CloseLog();
}

TEST_F(LogThreadTest, ANewLogEmptiesTheOldFileAndClosesTheOpenOne) {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("left from an earlier run\r\n");
    old.close();

    CLogThread log;
    ASSERT_TRUE(CreateLog(log, path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    Hand(log, 3);
    const QString second = dir.filePath("second.log");
    ASSERT_TRUE(CreateLog(log, second)); // the first log is written out and closed
    Hand(log, 4);
    log.CloseLog();
    const auto f3 = FrameOf(3);
    const auto f4 = FrameOf(4);
    EXPECT_TRUE(ReadAll(path) == LogLine(false, f3.data(), static_cast<int>(f3.size())));
    EXPECT_TRUE(ReadAll(second) == LogLine(true, f4.data(), static_cast<int>(f4.size())));
}

TEST_F(LogThreadTest, ALogThatCannotBeCreatedKeepsNothing) {
    CLogThread log;
    log.Resume();
    EXPECT_FALSE(CreateLog(log, dir.filePath("missing/Transmission.log")));
    EXPECT_FALSE(log.LogOpen());
    Hand(log, 7);
    log.CloseLog();

    // Held by another log (another instance in the same folder): not emptied.
    CLogThread holder;
    ASSERT_TRUE(CreateLog(holder, path));
    Hand(holder, 1);
    holder.CloseLog();
    ASSERT_TRUE(CreateLog(holder, path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    Hand(holder, 2);
    EXPECT_FALSE(CreateLog(log, path));
    holder.CloseLog();
    const auto f2 = FrameOf(2);
    EXPECT_TRUE(ReadAll(path) == LogLine(true, f2.data(), static_cast<int>(f2.size())));
}

// A disk that fills up and is freed again, played by the process's file-size
// limit: a write stops part-way through a batch, in the middle of a line.
TEST_F(LogThreadTest, AFullDiskCutsNoLineInTwo) {
    const QByteArray first = ExpectedLines(20);
    // Frames grow with k, so the lines that fit are always a prefix.
    const rlim_t room = static_cast<rlim_t>(ExpectedLines(12).size() + 40);
    int fits = 0;
    while (ExpectedLines(fits + 1).size() <= static_cast<qsizetype>(room))
        ++fits;
    ASSERT_EQ(fits, 12);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    full.rlim_cur = room;

    CLogThread log;
    ASSERT_TRUE(CreateLog(log, path));
    // All frames wait for the parked thread, so it meets the limit within one
    // batch and has finished with them when the file shrinks to whole lines.
    for (uint32_t k = 0; k < 20; ++k)
        Hand(log, k);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    log.Resume();
    const bool cutAtALineEnd =
        WaitUntil([&] { return QFileInfo(path).size() == ExpectedLines(fits).size(); }, 3000);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(cutAtALineEnd) << "size " << QFileInfo(path).size();

    // Room again: the lines that follow start on a line of their own.
    for (uint32_t k = 20; k < 23; ++k)
        Hand(log, k);
    log.CloseLog();
    QByteArray expected = ExpectedLines(fits);
    expected += ExpectedLines(23).mid(first.size());
    EXPECT_TRUE(ReadAll(path) == expected);
}

TEST_F(LogThreadTest, TheThreadIsNamedForDebuggers) {
    CLogThread log;
    log.Resume();
    ASSERT_TRUE(CreateLog(log, path));
    bool found = false;
    EXPECT_TRUE(WaitUntil([&] {
        QDir task("/proc/self/task");
        for (const QString& t : task.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (ReadAll(task.filePath(t + "/comm")).trimmed() == "LogThread") found = true;
        return found;
    }));
    log.CloseLog();
}
