#include "FileBytes.h"
#include "LogThread.h"
#include "ModbusPeer.h"
#include "Settings.h"
#include "TrafficStats.h"
#include "Transport.h"
#include "logfile.h"
#include "main.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdlib>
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

// Every frame of a fast run reaches the transmission log whole and in order:
// the log of a run against a real peer is, line for line, what the peer
// received and sent.
namespace {

// The reads check each value against the pattern.
std::unique_ptr<TModbusPeer> Recording(std::unique_ptr<TModbusPeer> peer) {
    peer->FillWithPattern();
    return peer;
}

class NothingLost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        savedCwd = QDir::currentPath();
        QDir::setCurrent(dir.path()); // "Transmission.log" goes to the working directory
        SetSettingsFolder(dir.path());
        TakeRecordedBoxes();
        form = new TMainForm();
        form->show();
    }
    void TearDown() override {
        delete form;
        SetSettingsFolder(QString());
        QDir::setCurrent(savedCwd);
    }

    void SettingsForTcp(uint16_t port) {
        ASSERT_TRUE(WriteAll(
            dir.filePath("Vendamur.ini"),
            QStringLiteral("[Protocol]\r\nProtocol=ModbusTCP\r\n"
                           "[TCPPortSettings]\r\nIPAddress=127.0.0.1\r\nTCPPort=%1\r\n"
                           "[General]\r\nTimeout=1000\r\nDelayBetweenPolls=0\r\nScanRate=0\r\n")
                .arg(port)
                .toUtf8()));
    }
    void SettingsForRtu(const QString& device) {
        ASSERT_TRUE(WriteAll(
            dir.filePath("Vendamur.ini"),
            QStringLiteral("[Protocol]\r\nProtocol=ModbusRTU\r\n"
                           "[RTUPortSettings]\r\nPort=%1\r\nBitrate=115200\r\n"
                           "Parity=NONE\r\nStopBits=1\r\n"
                           "[General]\r\nTimeout=1000\r\nDelayBetweenPolls=0\r\nScanRate=0\r\n")
                .arg(device)
                .toUtf8()));
    }

    // Reads of every size the master asks for, both read functions, at
    // addresses all over the peer's table.
    static void Transact(int k, int& result) {
        uint16_t values[128];
        const auto function = k % 2 ? modbus::FunctionCode::ReadInputRegisters
                                    : modbus::FunctionCode::ReadHoldingRegisters;
        const uint16_t count = static_cast<uint16_t>(1 + k % 100);
        const uint16_t address = static_cast<uint16_t>((k * 37) % 9000);
        result = ModbusTransaction({function, 1, address, count}, values, 128);
        if (result == 0 && values[0] != TModbusPeer::PatternValue(address)) result = -1;
    }

    // Runs n transactions on a thread of their own, as the polling thread
    // does, and checks the log against the peer frame for frame.
    void RunAndCompare(TModbusPeer& peer, int n) {
        const uint32_t tx0 = TxFrames, rx0 = RxFrames;
        form->Connect1Click();
        ASSERT_TRUE(form->Connected());
        int failures = 0;
        std::thread poller([&] {
            for (int k = 0; k < n; ++k) {
                int result = 0;
                Transact(k, result);
                if (result != 0) ++failures;
            }
        });
        poller.join();
        form->Disconnect1Click();
        EXPECT_EQ(failures, 0);

        const QByteArray log = ReadAll(dir.filePath("Transmission.log"));
        EXPECT_EQ(log.count("<tx>"), n);
        EXPECT_EQ(log.count("<rx>"), n);
        EXPECT_EQ(TxFrames - tx0, static_cast<uint32_t>(n));
        EXPECT_EQ(RxFrames - rx0, static_cast<uint32_t>(n));
        EXPECT_EQ(peer.Frames().size(), static_cast<size_t>(2 * n));
        EXPECT_TRUE(log == peer.AsLog()) << "the log differs from the frames on the wire";
    }

    QTemporaryDir dir;
    QString savedCwd;
    TMainForm* form = nullptr;
};

} // namespace

TEST_F(NothingLost, OverTcp) {
    auto peer = Recording(TModbusPeer::Tcp(TPeerOptions::Recorded()));
    ASSERT_TRUE(peer);
    SettingsForTcp(peer->Port());
    RunAndCompare(*peer, 3000);
}

TEST_F(NothingLost, OverAPseudoTerminal) {
    auto peer = Recording(TModbusPeer::Rtu(1, TPeerOptions::Recorded()));
    ASSERT_TRUE(peer);
    SettingsForRtu(peer->TerminalPath());
    RunAndCompare(*peer, 3000);
}

TEST_F(NothingLost, DisconnectInTheMiddleOfARunClosesTheLogOnAWholeLine) {
    auto peer = Recording(TModbusPeer::Tcp(TPeerOptions::Recorded()));
    ASSERT_TRUE(peer);
    SettingsForTcp(peer->Port());
    const uint32_t tx0 = TxFrames, rx0 = RxFrames;
    form->Connect1Click();
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        for (int k = 0; !stop; ++k) {
            int result = 0;
            Transact(k, result);
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return TxFrames - tx0 > 500; }, 20000));
    form->Disconnect1Click();
    const QByteArray log = ReadAll(dir.filePath("Transmission.log"));
    stop = true;
    poller.join();

    // Whatever was counted is logged, and the log holds whole lines only.
    ASSERT_TRUE(log.endsWith("\r\n"));
    EXPECT_EQ(static_cast<uint32_t>(log.count("<tx>")), TxFrames - tx0);
    EXPECT_EQ(static_cast<uint32_t>(log.count("<rx>")), RxFrames - rx0);
    EXPECT_EQ(log.count("\r\n"), log.count("<tx>") + log.count("<rx>"));
    // The log and the wire agree frame for frame, in order. At the cut one
    // frame may stand on one side only: the peer may have answered the last
    // request after the master let go, or, when the master's close reset the
    // connection, never have read it.
    WaitUntil([&] { return peer->AsLog().size() >= log.size(); }, 1000);
    const QByteArray wire = peer->AsLog();
    const QByteArray& shorter = wire.size() < log.size() ? wire : log;
    EXPECT_TRUE(wire.startsWith(shorter) && log.startsWith(shorter));
    EXPECT_LE(std::abs(wire.count("\r\n") - log.count("\r\n")), 1);
}

TEST_F(NothingLost, AFailedSerialOpeningLeavesAnEmptyLogAndASecondConnectTakesItOver) {
    SettingsForRtu(dir.filePath("no-such-port"));
    const QString log = dir.filePath("Transmission.log");
    ASSERT_TRUE(WriteAll(log, "from an earlier run\r\n"));
    form->Connect1Click();
    ASSERT_EQ(TakeRecordedBoxes().size(), 1u); // "Port opening error!"
    EXPECT_FALSE(form->Connected());
    EXPECT_EQ(ReadAll(log), QByteArray());
    EXPECT_TRUE(form->LogFileHandle.IsOpen());
    EXPECT_TRUE(WaitUntil([] { return !TrafficLogThread->Suspended(); }));

    // The second Connect closes the first log and creates it anew: its
    // frames are logged, not lost to a file that could not be created.
    auto peer = Recording(TModbusPeer::Rtu(1, TPeerOptions::Recorded()));
    ASSERT_TRUE(peer);
    SettingsForRtu(peer->TerminalPath());
    form->Connect1Click();
    ASSERT_TRUE(form->Connected());
    int result = -1;
    Transact(5, result);
    EXPECT_EQ(result, 0);
    form->Disconnect1Click();
    EXPECT_FALSE(form->LogFileHandle.IsOpen());
    EXPECT_TRUE(ReadAll(log) == peer->AsLog());
    EXPECT_EQ(peer->Frames().size(), 2u);
}
