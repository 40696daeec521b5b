// Every frame of a fast run reaches the transmission log whole and in order:
// the log of a run against a real peer is, line for line, what the peer
// received and sent.
#include "main.h"

#include "FileBytes.h"
#include "LogThread.h"
#include "ModbusPeer.h"
#include "Settings.h"
#include "Transport.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <thread>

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
