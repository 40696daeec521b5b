/*
 * Connects the main form to serial and TCP peers and checks the state, the traffic counters, the
 * log and the threads from Connect to Disconnect. A test writes the settings file first, because
 * Connect reads it, and then triggers the form's actions. Traffic comes either from the polling
 * thread, once windows are open, or from Transact, which runs one transaction on a thread of its
 * own. The port handle, the counters and the two worker threads are global, so tests compare
 * counter differences and wait for the threads to go idle before they read final totals.
 */
#include "main.h"

#include "CHILDWIN.h"
#include "LogThread.h"
#include "ModbusPeer.h"
#include "ModbusThread.h"
#include "ScriptedSlave.h"
#include "Settings.h"
#include "SettingsFileLock.h"
#include "TrafficStats.h"
#include "Transport.h"
#include "inifile.h"
#include "tcpclient.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// The devices here have 200 of each table: a read from 190 of 20 goes past it.
const TPeerOptions TwoHundredOfEach{200};

// Counts directory entries, including "." and ".." and the descriptor opendir itself uses, so only
// the difference between two calls means anything. It returns 0 if the directory cannot be opened.
int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

TPollRequest Request(uint8_t function, uint8_t device, uint16_t address, uint16_t count) {
    return {static_cast<modbus::FunctionCode>(function), device, address, count};
}

// Reads the log from the current directory, which the fixture has made a temporary one. The text
// ends in a line break, so splitting leaves an empty last element, which is dropped; a missing
// file gives an empty list.
QStringList LogLines() {
    QFile f("Transmission.log");
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Each test has the settings file beside the executable to itself (test
// programs run in parallel) and its own working directory for the log.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked first: without the lock, a test program running at the same time could change
        // the settings between Set and Connect.
        ASSERT_TRUE(settingsLock.Held());
        QFile::remove(SettingsFilePath());
        oldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work.path()));
        TakeRecordedBoxes();
        form = new TMainForm();
    }
    // The working directory is restored here, before the temporary directory member is destroyed
    // and its folder removed. Deleting the form is harmless when a test has already deleted it and
    // set the pointer to null.
    void TearDown() override {
        delete form;
        QDir::setCurrent(oldDir);
        QFile::remove(SettingsFilePath());
    }
    // Writes one key and leaves the others, so a test can first call Rtu or Tcp and then override
    // single values.
    void Set(const char* section, const char* key, const QString& value) {
        TIniFile(SettingsFilePath()).WriteString(section, key, value);
    }
    void Rtu(const QString& port, const QString& scanRate = "20") {
        Set("Protocol", "Protocol", "ModbusRTU");
        Set("RTUPortSettings", "Port", port);
        Set("General", "ScanRate", scanRate);
    }
    void Tcp(uint16_t port, const QString& scanRate = "20") {
        Set("Protocol", "Protocol", "ModbusTCP");
        Set("TCPPortSettings", "TCPPort", QString::number(port));
        Set("General", "ScanRate", scanRate);
    }
    // Sets the window's fields directly instead of typing into its edits. Tests call it before
    // Connect, so that the first polls already use these values.
    Ti* Window(uint8_t function, uint16_t address, uint16_t count, uint8_t device = 1) {
        form->FileNew1->trigger();
        Ti* w = form->WindowSlots[form->WindowCount.load() - 1].load();
        w->FunctionCode = function;
        w->StartAddress = address;
        w->PointCount = count;
        w->DeviceID = device;
        return w;
    }
    // Runs a transaction as the polling thread would, on another thread, while
    // this one serves the events a worker may post.
    int Transact(uint8_t function, uint8_t device, uint16_t address, uint16_t count,
                 uint16_t* values, int capacity) {
        // -1 means "still running". The results the tests expect are 0, 128 and 129, so a value of
        // 0 or more marks the end.
        std::atomic<int> result{-1};
        std::thread t([&] {
            result = ModbusTransaction(Request(function, device, address, count), values, capacity);
        });
        WaitUntil([&] { return result.load() >= 0; }, 10000);
        t.join();
        // Delivers what the worker posted just before it ended, so the caller sees labels and
        // panels up to date.
        QCoreApplication::processEvents();
        return result;
    }
    // Declared first and therefore destroyed last: the lock is held until the other members are
    // gone and TearDown has removed the settings file.
    SettingsFileLock settingsLock;
    QTemporaryDir work;
    QString oldDir;
    TMainForm* form = nullptr;
};

TEST_F(ConnectionTest, SerialDefaultsAndTheConnectedState) {
    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    Set("RTUPortSettings", "Port", peer->TerminalPath());
    // A log with old contents lies in the working directory before Connect, so the empty log found
    // later proves that the file was started afresh.
    QFile stale("Transmission.log");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old contents\r\n");
    stale.close();

    form->Connec1->trigger();
    EXPECT_EQ(SerialPortPath, "\\\\.\\" + peer->TerminalPath());
    EXPECT_EQ(SerialDcb.BaudRate, 115200u);
    EXPECT_EQ(SerialDcb.Parity, NOPARITY);
    EXPECT_EQ(SerialDcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(SerialDcb.ByteSize, 8);
    EXPECT_EQ(SerialDcb.fDtrControl, 0u);
    EXPECT_EQ(SerialDcb.fRtsControl, 0u);
    EXPECT_EQ(SerialTimeouts.ReadIntervalTimeout, 1u);
    EXPECT_EQ(SerialTimeouts.ReadTotalTimeoutMultiplier, 1u);
    // No Timeout was set, so this is the default of 1000 ms. The scan rate and poll delay checked
    // below are defaults as well.
    EXPECT_EQ(SerialTimeouts.ReadTotalTimeoutConstant, 1000u);
    EXPECT_EQ(PoolThread->PollDelayMs.load(), 5);
    EXPECT_EQ(form->ScanRateMs.load(), 1000);
    EXPECT_EQ(form->StatusPanelText(0), peer->TerminalPath() + " 115200");
    EXPECT_FALSE(form->Connec1->isEnabled());
    EXPECT_FALSE(form->tbConnect->isEnabled());
    EXPECT_TRUE(form->Disconnect1->isEnabled());
    EXPECT_TRUE(form->tbDisconnect->isEnabled());
    EXPECT_TRUE(LogLines().isEmpty()) << "the log is created anew";
    EXPECT_FALSE(PoolThread->Idle());
    // The log thread wakes up in its own time, so its state is waited for and not read once.
    EXPECT_TRUE(WaitUntil([] { return !TrafficLogThread->Suspended(); }));
    EXPECT_TRUE(TakeRecordedBoxes().empty());

    form->Disconnect1->trigger();
    EXPECT_EQ(form->StatusPanelText(0), "Not connected");
    EXPECT_TRUE(form->Connec1->isEnabled());
    EXPECT_FALSE(form->Disconnect1->isEnabled());
    EXPECT_EQ(SerialHandle.load(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(form->LogFileHandle.IsOpen());
    // Asked to park; it does so at its next turn.
    EXPECT_TRUE(WaitUntil([] { return TrafficLogThread->Suspended(); }));
    EXPECT_TRUE(PoolThread->WaitUntilIdle(5000));
}

TEST_F(ConnectionTest, SettingTextsAreConvertedAsStored) {
    EXPECT_EQ(BaudRateFromText("9600"), 9600);
    EXPECT_EQ(BaudRateFromText(" 115200"), 115200);
    // A number that is not a listed rate gives 0, whereas text that is no number throws.
    EXPECT_EQ(BaudRateFromText("300"), 0);
    EXPECT_EQ(BaudRateFromText("230400"), 0);
    EXPECT_THROW(BaudRateFromText("fast"), EConvertError);
    const char* parities[] = {"NONE", "ODD", "EVEN", "MARK", "SPACE"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ParityFromText(parities[i]), i);
    // The comparison is case-sensitive: "even" is not recognised and falls back to 0, the value
    // for "NONE".
    EXPECT_EQ(ParityFromText("even"), 0);
    EXPECT_EQ(StopBitsFromText("1"), 0);
    EXPECT_EQ(StopBitsFromText("1.5"), 1);
    EXPECT_EQ(StopBitsFromText("2"), 2);
    EXPECT_EQ(StopBitsFromText("3"), 0);

    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    Rtu(peer->TerminalPath());
    Set("RTUPortSettings", "Bitrate", "300");
    Set("RTUPortSettings", "Parity", "odd");
    Set("RTUPortSettings", "StopBits", "1.5");
    Set("Protocol", "Protocol", "modbustcp"); // not a protocol name: RTU stays
    form->Connec1->trigger();
    EXPECT_EQ(form->ProtocolKind.load(), 0);
    EXPECT_EQ(form->StatusPanelText(0), peer->TerminalPath() + " 0");
    DCB line;
    // Reads the settings back from the open port, so the checks see what the line really uses and
    // not only what the program asked for.
    ASSERT_TRUE(GetCommState(SerialHandle.load(), line));
    EXPECT_EQ(line.Parity, NOPARITY);
    EXPECT_EQ(line.StopBits, TWOSTOPBITS) << "1.5 stop bits run as 2";
    EXPECT_NE(line.BaudRate, 0u) << "an unlisted rate leaves the line's rate, never B0";
    form->Disconnect1->trigger();
}

// The conversion box is shown by Connect itself: nothing unwinds out of the
// handler into Qt's event dispatch.
TEST_F(ConnectionTest, BadNumbersStopConnectWithTheirBoxAndNothingLeftOpen) {
    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    Rtu(peer->TerminalPath());
    // Checks one failed Connect as a whole: exactly one box with the right text, caption and
    // flags, no open port, and a form still ready to connect. Taking the boxes also clears them
    // for the next case.
    const auto expectBox = [&](const char* text, const char* what) {
        const auto boxes = TakeRecordedBoxes();
        ASSERT_EQ(boxes.size(), 1u) << what;
        EXPECT_EQ(boxes[0].text, text) << what;
        EXPECT_EQ(boxes[0].caption, Application()->Title) << what;
        EXPECT_EQ(boxes[0].flags, unsigned(MB_OK | MB_ICONSTOP)) << what;
        EXPECT_EQ(SerialHandle.load(), INVALID_HANDLE_VALUE) << what;
        EXPECT_TRUE(form->Connec1->isEnabled()) << what;
        EXPECT_FALSE(form->Connected()) << what;
    };
    for (const char* key : {"Timeout", "DelayBetweenPolls", "ScanRate"}) {
        Set("General", key, "12x");
        EXPECT_NO_THROW(form->Connec1->trigger()) << key;
        expectBox("'12x' is not a valid integer value.", key);
        // Makes the key valid again, so that the next pass has only one bad value and its box can
        // be traced to that key.
        Set("General", key, "20");
    }
    Set("RTUPortSettings", "Bitrate", "");
    EXPECT_NO_THROW(form->Connect1Click());
    expectBox("'' is not a valid integer value.", "Bitrate");
    Set("RTUPortSettings", "Bitrate", "9600");
    // The same port opens now, which it could not be relied on to do if one of the failed attempts
    // had kept it.
    form->Connec1->trigger();
    EXPECT_TRUE(form->Connected()) << "the port was not left held by a failed Connect";
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    form->Disconnect1->trigger();

    Tcp(1); // never connected to: Connect stops before
    Set("General", "Timeout", "abc");
    EXPECT_NO_THROW(form->Connec1->trigger());
    expectBox("'abc' is not a valid integer value.", "TCP Timeout");
    EXPECT_EQ(form->ProtocolKind.load(), 1) << "the steps before the conversion stay done";
}

TEST_F(ConnectionTest, PortOpeningErrorLeavesAnEmptyLogAndNoLeak) {
    QTemporaryDir dir;
    // An ordinary file can be opened but is no terminal, so Connect has to turn it down after
    // looking at what it opened.
    const QString plain = dir.filePath("plain-file");
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    // 777 differs from the default, so finding it in the form later shows that the scan rate is
    // taken over even when the port fails.
    Rtu(plain, "777");
    form->Connec1->trigger();
    auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Port opening error!");
    EXPECT_EQ(boxes[0].caption, "Port opening error!");
    EXPECT_EQ(boxes[0].flags, unsigned(MB_OK));
    EXPECT_TRUE(form->Connec1->isEnabled());
    EXPECT_FALSE(form->Disconnect1->isEnabled());
    EXPECT_EQ(form->ScanRateMs.load(), 777);
    EXPECT_TRUE(QFile::exists("Transmission.log"));
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_TRUE(WaitUntil([] { return !TrafficLogThread->Suspended(); }));
    EXPECT_TRUE(PoolThread->Idle());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep") << "a file that is not a port is never written";
    f.close();

    // The log of the first failed attempt is still open at this point and is part of the count.
    // The second attempt opens a new log, so an equal count means that the old one was closed.
    const int before = OpenDescriptors();
    Set("RTUPortSettings", "Port", dir.filePath("absent"));
    form->Connec1->trigger();
    EXPECT_EQ(TakeRecordedBoxes().size(), 1u);
    EXPECT_EQ(OpenDescriptors(), before) << "the first log was closed, not leaked";
    EXPECT_TRUE(form->LogFileHandle.IsOpen());

    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    Set("RTUPortSettings", "Port", peer->TerminalPath());
    form->Connec1->trigger();
    EXPECT_TRUE(form->Connected());
    form->Disconnect1->trigger();
}

TEST_F(ConnectionTest, RtuTransactionsWithALibmodbusDevice) {
    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    Rtu(peer->TerminalPath());
    Set("General", "Timeout", "300");
    for (int i = 0; i < 10; ++i)
        peer->SetRegister(i, static_cast<uint16_t>(0x100 + i));
    peer->SetCoil(3, true);
    form->Connec1->trigger();
    ASSERT_TRUE(form->Connected());
    // The counters run on across connections and tests, so the checks below use the difference
    // from these starting values.
    const uint32_t tx0 = TxFrames, rx0 = RxFrames, txb0 = TxBytes, rxb0 = RxBytes;

    uint16_t values[1100] = {};
    EXPECT_EQ(Transact(3, 1, 0, 10, values, 1100), 0);
    EXPECT_EQ(values[0], 0x100);
    EXPECT_EQ(values[9], 0x109);
    EXPECT_EQ(TxFrames - tx0, 1u);
    EXPECT_EQ(RxFrames - rx0, 1u);
    // The request is 8 bytes: device, function, two for the address, two for the count and two for
    // the CRC.
    EXPECT_EQ(TxBytes - txb0, 8u);
    // The reply is 25 bytes: device, function, byte count, 20 bytes for ten registers and two for
    // the CRC.
    EXPECT_EQ(RxBytes - rxb0, 25u);
    EXPECT_EQ(Transact(1, 1, 0, 10, values, 1100), 0);
    EXPECT_EQ(values[3], 1);
    EXPECT_EQ(values[2], 0);

    uint16_t write[4] = {1};
    EXPECT_EQ(Transact(5, 1, 7, 1, write, 4), 0);
    EXPECT_TRUE(peer->Coil(7));
    write[0] = 0xBEEF;
    EXPECT_EQ(Transact(6, 1, 9, 1, write, 4), 0);
    EXPECT_EQ(peer->Register(9), 0xBEEF);
    uint16_t two[4] = {0x1234, 0x5678};
    EXPECT_EQ(Transact(16, 1, 100, 2, two, 4), 0);
    EXPECT_EQ(peer->Register(100), 0x1234);
    EXPECT_EQ(peer->Register(101), 0x5678);
    // Coils take one word each in this array, not packed bits. Coil 22 is the third from address
    // 20, and its word is 1.
    uint16_t coils[10] = {1, 0, 1};
    EXPECT_EQ(Transact(15, 1, 20, 3, coils, 10), 0);
    EXPECT_TRUE(peer->Coil(22));

    // The device answers an address it lacks with an exception: 5 bytes.
    const uint32_t rxb1 = RxBytes;
    // Registers 190 to 209 are asked for but the device ends at 199. On the serial line the
    // exception reply gives 128, while no reply at all gives 129.
    EXPECT_EQ(Transact(3, 1, 190, 20, values, 1100), 128);
    EXPECT_EQ(RxBytes - rxb1, 5u);
    // Nobody answers device 2: a time-out, shown in panel 0.
    EXPECT_EQ(Transact(3, 2, 0, 10, values, 1100), 129);
    EXPECT_TRUE(WaitUntil([&] { return form->StatusPanelText(0) == "TIMEOUT"; }));
    form->Disconnect1->trigger();

    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0], "<tx>0x01 0x03 0x00 0x00 0x00 0x0A 0xC5 0xCD </tx>");
    // The byte count 0x14 is 20, followed by the registers 0x0100 and 0x0101 with their high bytes
    // first.
    EXPECT_TRUE(log[1].startsWith("<rx>0x01 0x03 0x14 0x01 0x00 0x01 0x01 "));
    EXPECT_EQ(log.last(), "<rx></rx>") << "a time-out is logged as an empty frame";
}

TEST_F(ConnectionTest, ALateTimeoutTextNeverOverwritesTheDisconnectedState) {
    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    peer->Mute(true);
    Rtu(peer->TerminalPath());
    Set("General", "Timeout", "30");
    form->Connec1->trigger();
    uint16_t values[10];
    // The polling thread posts "TIMEOUT"; Disconnect comes before it is shown.
    std::thread t([&] { EXPECT_EQ(ModbusTransaction(Request(3, 1, 0, 10), values, 10), 129); });
    // A plain join is used in place of Transact: it serves no events, so the posted "TIMEOUT" text
    // is still pending when Disconnect runs.
    t.join();
    form->Disconnect1->trigger();
    // Delivers the late text now, after "Not connected" has been set.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->StatusPanelText(0), "Not connected");
}

TEST_F(ConnectionTest, ShortSerialReplyIsCountedAndFoundShort) {
    int master, slave;
    char name[128];
    // A pseudo-terminal lets the test play the device byte by byte: the program opens the slave
    // end by name while the test reads and writes the master end.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios tio{};
    tcgetattr(master, &tio);
    // Raw mode stops the terminal from echoing or translating bytes, which would alter a binary
    // frame.
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    Rtu(QString::fromLocal8Bit(name));
    Set("General", "Timeout", "2000");
    form->Connec1->trigger();
    ASSERT_TRUE(form->Connected());
    std::thread device([&] {
        uint8_t request[8];
        size_t got = 0;
        // A read may return only part of the request, so the loop collects all 8 bytes before it
        // answers.
        while (got < sizeof request) {
            const ssize_t n = read(master, request + got, sizeof request - got);
            if (n <= 0) return;
            got += static_cast<size_t>(n);
        }
        (void)!write(master, "\x01\x03\x14", 3);
    });
    const uint32_t rx0 = RxFrames, rxb0 = RxBytes;
    uint16_t values[1100] = {};
    // The reply claims 20 data bytes but stops after three bytes in all. Something did arrive, so
    // the result is 128 and not the 129 of a silent line.
    EXPECT_EQ(Transact(3, 1, 0, 10, values, 1100), 128);
    device.join();
    EXPECT_EQ(RxFrames - rx0, 1u);
    EXPECT_EQ(RxBytes - rxb0, 3u);
    form->Disconnect1->trigger();
    // The log's second line is the reply; value() gives an empty text if there is no such line, so
    // the check fails without an index error.
    EXPECT_EQ(LogLines().value(1), "<rx>0x01 0x03 0x14 </rx>");
    close(master);
    close(slave);
}

// A serial device that goes away (an adapter pulled out) hangs up the line:
// every read fails at once. Its polls fail as time-outs all the same, one per
// time-out, and do not spin a core with a scan rate and delay of 0.
TEST_F(ConnectionTest, AHungUpSerialLineFailsEachPollAfterTheTimeout) {
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    Rtu(QString::fromLocal8Bit(name), "0");
    Set("General", "Timeout", "200");
    Set("General", "DelayBetweenPolls", "0");
    Ti* w = Window(3, 0, 10);
    form->Connec1->trigger();
    ASSERT_TRUE(form->Connected());
    // With both ends held by the test closed, the line is hung up while the program still has it
    // open.
    close(slave);
    close(master);
    ASSERT_TRUE(WaitUntil([&] { return w->ErrorLabel->text().toInt() >= 1; }, 5000));
    QElapsedTimer clock;
    // Started before the error count is read, so the measured time covers at least the span in
    // which the counted errors occurred.
    clock.start();
    const int errors0 = w->ErrorLabel->text().toInt();
    QTest::qWait(1000);
    const int failed = w->ErrorLabel->text().toInt() - errors0;
    // The most polls the time allows: 1000 ms at 200 ms each makes 5, plus one that was already
    // under way when counting began. A thread that did not wait would pass this number at once.
    const int fits = static_cast<int>(clock.elapsed() / 200) + 1;
    EXPECT_GE(failed, 1);
    EXPECT_LE(failed, fits) << "polls of a hung-up line in " << clock.elapsed() << " ms";
    EXPECT_EQ(w->LError->text(), "Modbus message timeout");

    // Disconnect does not wait for the time-out of the poll under way.
    clock.restart();
    form->Disconnect1->trigger();
    ASSERT_TRUE(PoolThread->WaitUntilIdle(5000));
    // Below the 200 ms time-out, so a Disconnect that waited out a whole poll would fail here.
    EXPECT_LT(clock.elapsed(), 180);
}

TEST_F(ConnectionTest, NegativeTimesNeverWaitForever) {
    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    peer->Mute(true);
    Rtu(peer->TerminalPath(), "-5");
    Set("General", "Timeout", "-100");
    Set("General", "DelayBetweenPolls", "-1");
    Window(3, 0, 10);
    form->Connec1->trigger();
    // The negative time-out becomes 0. Put into the unsigned field as it is, -100 would turn into
    // a wait of more than 49 days.
    EXPECT_EQ(SerialTimeouts.ReadTotalTimeoutConstant, 0u);
    // The thread keeps cycling: several unanswered polls go out.
    EXPECT_TRUE(WaitUntil([&] { return peer->RequestCount() >= 3u; }, 10000));
    form->Disconnect1->trigger();
    EXPECT_TRUE(PoolThread->WaitUntilIdle(5000));
}

TEST_F(ConnectionTest, TcpTransactionsWithALibmodbusServer) {
    auto peer = TModbusPeer::Tcp(TwoHundredOfEach);
    Tcp(peer->Port());
    for (int i = 0; i < 100; ++i)
        peer->SetRegister(i, static_cast<uint16_t>(i * 3));
    form->Connec1->trigger();
    ASSERT_TRUE(form->Connected());
    EXPECT_EQ(form->ProtocolKind.load(), 1);
    EXPECT_EQ(form->StatusPanelText(0), "127.0.0.1:" + QString::number(peer->Port()));
    EXPECT_TRUE(PoolThread->PriorityRaised());

    uint16_t values[1100] = {};
    EXPECT_EQ(Transact(3, 1, 0, 100, values, 1100), 0);
    // Register 99 was set to 99 * 3 = 297.
    EXPECT_EQ(values[99], 297);
    uint16_t two[4] = {0x1234, 0x5678};
    EXPECT_EQ(Transact(16, 1, 100, 2, two, 4), 0);
    EXPECT_EQ(peer->Register(101), 0x5678);
    // An exception reply is 9 bytes, not the length expected.
    EXPECT_EQ(Transact(3, 1, 190, 20, values, 1100), 129);
    form->Disconnect1->trigger();
    const QStringList log = LogLines();
    ASSERT_FALSE(log.isEmpty());
    // A TCP frame has a six-byte header in front of the device number and no CRC at the end; the
    // length is 6 and the count 0x64 is 100.
    EXPECT_EQ(log[0], "<tx>0x00 0x00 0x00 0x00 0x00 0x06 0x01 0x03 0x00 0x00 0x00 0x64 </tx>");
}

// A server that sends each reply in two segments, 30 ms apart.
TEST_F(ConnectionTest, TcpReplySplitOverTwoSegmentsIsValid) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The address starts zeroed, so the port is 0 and the system picks a free one; getsockname
    // then fills in the number chosen.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Listening starts before the thread does, so a connection made before accept is reached waits
    // in the queue and is not refused.
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread server([&] {
        const int c = accept(listener, nullptr, nullptr);
        uint8_t request[12];
        if (recv(c, request, sizeof request, MSG_WAITALL) != 12) return;
        // The length 7 counts device, function, byte count and four data bytes. The registers are
        // 0x002A, which is 42, and 0x0102.
        const uint8_t reply[] = {0, 0, 0, 0, 0, 7, 1, 3, 4, 0x00, 0x2A, 0x01, 0x02};
        // The first segment ends after the function code, so the byte count and the data are still
        // to come. Code that took one receive for a whole reply would find it too short.
        send(c, reply, 8, 0);
        usleep(30000);
        send(c, reply + 8, sizeof reply - 8, 0);
        // Keeps the connection open for a while, so the client reads the second part before it can
        // notice the close.
        usleep(200000);
        close(c);
    });
    Tcp(ntohs(a.sin_port));
    form->Connec1->trigger();
    uint16_t values[2] = {};
    EXPECT_EQ(Transact(3, 1, 0, 2, values, 2), 0);
    EXPECT_EQ(values[0], 42);
    EXPECT_EQ(values[1], 0x0102);
    server.join();
    form->Disconnect1->trigger();
    close(listener);
    EXPECT_EQ(LogLines().value(1),
              "<rx>0x00 0x00 0x00 0x00 0x00 0x07 0x01 0x03 0x04 0x00 0x2A 0x01 0x02 </rx>");
}

// Polling without pauses when the slave resets the connection: every later
// poll is a time-out, shown in the window, until Disconnect and Connect.
TEST_F(ConnectionTest, AfterAResetPollsTimeOutUntilDisconnectAndConnect) {
    auto slave = ScriptedSlave::Tcp();
    ASSERT_TRUE(slave);
    // Two requests are answered and the third makes the slave reset the connection, which explains
    // the 2 valid polls and 3 requests checked below.
    slave->Script({ScriptedSlave::Answer::OnTime, ScriptedSlave::Answer::OnTime,
                   ScriptedSlave::Answer::Reset});
    Tcp(slave->Port(), "0");
    Set("General", "Timeout", "100");
    Ti* w = Window(3, 0, 4);
    const uint32_t rx0 = RxFrames;
    form->Connec1->trigger();
    ASSERT_TRUE(WaitUntil([&] { return w->ErrorLabel->text().toInt() >= 3; }, 10000));
    EXPECT_EQ(w->LError->text(), "Modbus message timeout");
    EXPECT_EQ(w->ValidLabel->text(), "2");
    EXPECT_EQ(RxFrames - rx0, 2u) << "\"Responses\" counts the two replies only";
    EXPECT_EQ(slave->Requests(), 3) << "nothing reaches the slave after its reset";
    form->Disconnect1->trigger();
    ASSERT_TRUE(PoolThread->WaitUntilIdle(5000));
    // The log is read before the second Connect, because connecting starts a new file.
    const QStringList before = LogLines();

    form->Connec1->trigger();
    // The window keeps its count of valid polls over the reconnection: it stood at 2, so 4 needs
    // two more replies.
    ASSERT_TRUE(WaitUntil([&] { return w->ValidLabel->text().toInt() >= 4; }, 10000));
    form->Disconnect1->trigger();
    ASSERT_TRUE(PoolThread->WaitUntilIdle(5000));
    EXPECT_GE(w->Cells(2, 1).toInt(), 4) << "a reply to a request after the reset";

    const auto replies = slave->Replies();
    ASSERT_GE(replies.size(), 2u);
    QStringList received;
    // Builds the expected log lines from the bytes the slave really sent, limited to the two
    // replies before the reset.
    for (size_t k = 0; k < 2; ++k)
        received << QString::fromLatin1(
                        LogLine(false, reinterpret_cast<const uint8_t*>(replies[k].Bytes.data()),
                                static_cast<int>(replies[k].Bytes.size())))
                        .trimmed();
    EXPECT_EQ(before.filter("<rx>"), received) << "the log holds the bytes received only";
}

TEST_F(ConnectionTest, TcpWithNobodyListeningTimesOut) {
    uint16_t port;
    {
        // The peer picks a port and is destroyed at the end of the block, which leaves a port
        // number where nobody listens.
        auto gone = TModbusPeer::Tcp();
        port = gone->Port();
    }
    Tcp(port);
    Set("General", "Timeout", "50");
    form->Connec1->trigger();
    // Connect reports success even so; the absent server shows up only as a time-out of the
    // transaction.
    EXPECT_TRUE(form->Connected());
    EXPECT_EQ(form->StatusPanelText(0), "127.0.0.1:" + QString::number(port));
    const uint32_t rx0 = RxFrames;
    uint16_t values[10];
    EXPECT_EQ(Transact(3, 1, 0, 10, values, 10), 129);
    EXPECT_EQ(RxFrames, rx0);
    form->Disconnect1->trigger();
    // The raised priority stays for a later serial connection.
    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    Rtu(peer->TerminalPath());
    form->Connec1->trigger();
    EXPECT_EQ(form->ProtocolKind.load(), 0);
    EXPECT_TRUE(PoolThread->PriorityRaised());
    form->Disconnect1->trigger();
}

TEST_F(ConnectionTest, PollingStartsAfterTheLogSoEveryPollIsLogged) {
    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    Rtu(peer->TerminalPath());
    Window(3, 0, 10);
    const uint32_t tx0 = TxFrames;
    form->Connec1->trigger();
    EXPECT_TRUE(WaitUntil([&] { return peer->RequestCount() >= 3u; }, 10000));
    form->Disconnect1->trigger();
    // The polling thread may still be finishing a poll after Disconnect. Once it is idle, the
    // sent-frame counter and the log no longer change and can be compared.
    ASSERT_TRUE(PoolThread->WaitUntilIdle(5000));
    const QStringList log = LogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log[0], "<tx>0x01 0x03 0x00 0x00 0x00 0x0A 0xC5 0xCD </tx>");
    // Every request the polls are made of is in it, the first ones too.
    EXPECT_EQ(static_cast<uint32_t>(log.filter("<tx>").size()), TxFrames - tx0);
}

TEST_F(ConnectionTest, DisconnectTakesThePortAwayBeforeClosingIt) {
    // Unanswered polls with a long time-out: Disconnect comes mid-read.
    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    peer->Mute(true);
    Rtu(peer->TerminalPath());
    Set("General", "Timeout", "3000");
    // With five windows there is always another request due, so a thread that went on after
    // Disconnect would send one and change the counter.
    for (int i = 0; i < 5; ++i)
        Window(3, 0, 10);
    const uint32_t tx0 = TxFrames;
    form->Connec1->trigger();
    // The device may read the request before the send that wrote it has
    // counted it: the read that follows is under way once both have.
    ASSERT_TRUE(WaitUntil([&] { return peer->RequestCount() >= 1u && TxFrames != tx0; }, 5000));
    // Taken while the first read is waiting for its answer; this number must not grow any more.
    const uint32_t tx = TxFrames;
    QElapsedTimer t;
    t.start();
    form->Disconnect1->trigger();
    // Well under the 3000 ms time-out, so Disconnect cannot have waited for the read to run out.
    EXPECT_LT(t.elapsed(), 2000) << "the read in progress was cut short";
    // The descriptor number is free again: a file opened now may get it.
    QTemporaryDir dir;
    QFile other(dir.filePath("other"));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    // The file is checked only after the thread has stopped; until then a late write to the reused
    // descriptor could still happen.
    EXPECT_TRUE(PoolThread->WaitUntilIdle(5000));
    EXPECT_EQ(TxFrames, tx) << "no frame went out after Disconnect";
    EXPECT_EQ(other.size(), 0) << "no frame went into another file";
}

TEST_F(ConnectionTest, ConnectRightAfterDisconnectKeepsPolling) {
    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    // The 300 ms pause leaves enough time to disconnect and connect again before the thread looks
    // at its stop request.
    Rtu(peer->TerminalPath(), "300");
    Window(3, 0, 10);
    for (int round = 0; round < 3; ++round) {
        form->Connec1->trigger();
        const size_t before = peer->RequestCount();
        ASSERT_TRUE(WaitUntil([&] { return peer->RequestCount() > before; }, 5000)) << round;
        // Now the thread is in its 300 ms scan pause, with the stop pending.
        form->Disconnect1->trigger();
        // Still busy right after Disconnect, which confirms that the stop has not been carried out
        // yet when the next Connect comes.
        ASSERT_FALSE(PoolThread->Idle());
    }
    form->Connec1->trigger();
    // Two further requests are asked for below, since a single one could come from the cycle
    // already under way before the thread parked.
    const size_t before = peer->RequestCount();
    EXPECT_TRUE(WaitUntil([&] { return peer->RequestCount() >= before + 2; }, 5000))
        << "the thread honoured the old stop and parked";
    EXPECT_FALSE(PoolThread->Idle());
    form->Disconnect1->trigger();
}

TEST_F(ConnectionTest, ClosingTheProgramWhileConnectedJoinsTheThreads) {
    auto peer = TModbusPeer::Rtu(1, TwoHundredOfEach);
    peer->Mute(true);
    Rtu(peer->TerminalPath());
    // The muted device never answers, so the thread is inside a read of up to 5 seconds when the
    // form is deleted.
    Set("General", "Timeout", "5000");
    Window(3, 0, 10);
    form->Connec1->trigger();
    ASSERT_TRUE(WaitUntil([&] { return peer->RequestCount() >= 1u; }, 5000));
    QElapsedTimer t;
    t.start();
    delete form;
    // TearDown deletes the form again; with a null pointer that does nothing.
    form = nullptr;
    EXPECT_EQ(PoolThread, nullptr);
    EXPECT_EQ(TrafficLogThread, nullptr);
    // Shorter than the 5000 ms time-out: the destructor has to interrupt the read and not just
    // wait for the thread to return.
    EXPECT_LT(t.elapsed(), 3000);
}

} // namespace
