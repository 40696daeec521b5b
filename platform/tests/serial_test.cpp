/*
 * Exercises a serial port layer with Windows-style calls on Linux terminals. Name mapping and flag
 * conversion are tested as plain functions. The rest runs on a pseudo-terminal pair: the port
 * opens the slave by its path, while the test writes and reads the master. Tests that transfer
 * bytes call Open first, which sets the read time-outs, then feed input with Device and check what
 * ReadFile returns and when.
 */
#include "serial.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// COM ports count from 1 and ttyS devices from 0, so COM12 becomes ttyS11. A COM name without a
// usable number, such as COM0 or COMx, is taken as a plain name under /dev.
TEST(SerialPath, PortNamesMapToDevices) {
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"\\\\.\\COM12", "/dev/ttyS11"},
        {"com2", "/dev/ttyS1"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"\\\\.\\/dev/ttyUSB1", "/dev/ttyUSB1"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"COM0", "/dev/COM0"},
        {"COMx", "/dev/COMx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialDevicePath(c.name), c.path) << c.name;
}

// A pseudo-terminal pair: the port under test is the slave, the test plays
// the device on the master side.
class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = QString::fromLocal8Bit(name);
        termios tio{};
        tcgetattr(master, &tio);
        // Raw mode switches off echo, line editing and newline translation, which would change the
        // bytes the tests compare.
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
    }
    void TearDown() override {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
        // A test that closes the master itself sets it to -1, so that it is not closed twice.
        if (master >= 0) close(master);
        close(slave);
    }
    // Changes only the three read time-outs; the write time-outs stay as GetCommTimeouts gave
    // them. A failed assertion leaves this helper, not the test that called it.
    void Open(uint32_t interval, uint32_t multiplier, uint32_t constant) {
        port = CreateFile(path);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        COMMTIMEOUTS t;
        ASSERT_TRUE(GetCommTimeouts(port, t));
        t.ReadIntervalTimeout = interval;
        t.ReadTotalTimeoutMultiplier = multiplier;
        t.ReadTotalTimeoutConstant = constant;
        ASSERT_TRUE(SetCommTimeouts(port, t));
    }
    void Device(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The slave stays open beside the port, so tests can read the terminal's settings without
    // going through the port handle.
    int master = -1, slave = -1;
    QString path;
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(PtyTest, OnlyTerminalsOpenAndOnlyOnce) {
    QTemporaryDir dir;
    const QString file = dir.filePath("not-a-port");
    {
        const int fd = open(file.toLocal8Bit().constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    EXPECT_EQ(CreateFile(file), INVALID_HANDLE_VALUE);
    EXPECT_EQ(SerialLastError(), ENOTTY);
    EXPECT_EQ(CreateFile("/dev/null"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(SerialLastError(), ENOTTY);
    EXPECT_EQ(CreateFile(dir.filePath("absent")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(SerialLastError(), ENOENT);

    port = CreateFile(path);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // The fixture's own slave descriptor was open before the first CreateFile succeeded, so the
    // refusal comes from that call's claim, not from the device merely being open.
    EXPECT_EQ(CreateFile(path), INVALID_HANDLE_VALUE) << "a port in use is not shared";
    ASSERT_TRUE(CloseHandle(port));
    port = CreateFile(path);
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
}

TEST(SerialLine, SettingsGiveTheTerminalFlags) {
    // Every bit in set must be on and every bit in clear off. Mark and space parity both use
    // CMSPAR, with PARODD telling them apart, and 1.5 stop bits become CSTOPB.
    struct Case {
        uint8_t parity, stopBits;
        tcflag_t set, clear;
    } cases[] = {
        {NOPARITY, ONESTOPBIT, 0, PARENB | CSTOPB},
        {ODDPARITY, ONESTOPBIT, PARENB | PARODD, CMSPAR},
        {EVENPARITY, TWOSTOPBITS, PARENB | CSTOPB, PARODD | CMSPAR},
        {MARKPARITY, ONESTOPBIT, PARENB | CMSPAR | PARODD, CSTOPB},
        {SPACEPARITY, ONE5STOPBITS, PARENB | CMSPAR | CSTOPB, PARODD},
    };
    for (const Case& c : cases) {
        DCB dcb;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stopBits;
        termios tio{};
        // Starts from unwanted flags on purpose, to show that bits are cleared as well as set: CS5
        // must give way to CS8, and even and space parity must drop the leftover PARODD.
        tio.c_cflag = CRTSCTS | CS5 | PARODD;
        tio.c_iflag = IXON | INPCK;
        tio.c_lflag = ICANON | ECHO;
        DcbToTermios(dcb, tio);
        EXPECT_EQ(tio.c_cflag & c.set, c.set) << int(c.parity);
        EXPECT_EQ(tio.c_cflag & c.clear, 0u) << int(c.parity);
        EXPECT_EQ(tio.c_cflag & (CSIZE | CRTSCTS | CLOCAL | CREAD), tcflag_t(CS8 | CLOCAL | CREAD));
        EXPECT_EQ(tio.c_iflag & (IXON | INPCK), 0u) << "no flow control, parity not checked";
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    }
}

TEST_F(PtyTest, LineSettingsReachTheTerminal) {
    Open(1, 1, 100);
    DCB dcb;
    ASSERT_TRUE(GetCommState(port, dcb));
    dcb.BaudRate = 9600;
    dcb.Parity = MARKPARITY;
    dcb.StopBits = ONE5STOPBITS;
    dcb.ByteSize = 8;
    EXPECT_TRUE(SetCommState(port, dcb)); // no modem lines on a pty: no error
    termios tio{};
    ASSERT_EQ(tcgetattr(slave, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B9600));
    // What the terminal really holds (a pseudo-terminal forces CS8 and drops
    // PARENB itself; the rest is ours).
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CMSPAR | PARODD), tcflag_t(CSTOPB | CMSPAR | PARODD));
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD | CRTSCTS), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // With VMIN and VTIME both 0 the driver returns at once with whatever is there, so the waiting
    // that ReadFile does is not left to the terminal.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    dcb.Parity = EVENPARITY;
    dcb.StopBits = ONESTOPBIT;
    ASSERT_TRUE(SetCommState(port, dcb));
    ASSERT_EQ(tcgetattr(slave, &tio), 0);
    // Going from mark to even parity and back to one stop bit shows that old flags are removed,
    // not piled up.
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CMSPAR | PARODD), 0u);
    dcb.Parity = MARKPARITY;
    dcb.StopBits = ONE5STOPBITS;
    ASSERT_TRUE(SetCommState(port, dcb));
    DCB back;
    ASSERT_TRUE(GetCommState(port, back));
    EXPECT_EQ(back.Parity, MARKPARITY);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS) << "1.5 is given as 2";
    EXPECT_EQ(back.BaudRate, 9600u);
    // A rate the system does not offer, 0 included, never hangs the line up.
    for (uint32_t rate : {0u, 12345u}) {
        dcb.BaudRate = rate;
        // A termios speed of 0 means hang up, so the rate must be refused before it is applied;
        // terminal and reported state both keep 9600.
        EXPECT_FALSE(SetCommState(port, dcb));
        ASSERT_EQ(tcgetattr(slave, &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600)) << rate;
        GetCommState(port, back);
        EXPECT_EQ(back.BaudRate, 9600u);
    }
}

TEST_F(PtyTest, GapNeverShorterThanAFewCharacters) {
    Open(1, 1, 100);
    struct Case {
        uint32_t rate;
        // Open asks for a gap of 1 ms, which is raised. At 1200 baud four 10-bit characters take
        // 33.3 ms, which 34 covers; at 2400 they take 16.7 ms, and the bound of 20 is the larger.
        uint32_t atLeast;
    } cases[] = {{1200, 34}, {2400, 20}, {9600, 20}, {115200, 20}};
    for (const Case& c : cases) {
        DCB dcb;
        GetCommState(port, dcb);
        dcb.BaudRate = c.rate;
        // The time-outs were set before this rate, so the gap has to follow a later change of
        // rate.
        ASSERT_TRUE(SetCommState(port, dcb));
        EXPECT_GE(EffectiveIntervalMs(port), c.atLeast) << c.rate;
        EXPECT_LT(EffectiveIntervalMs(port), 60u) << c.rate;
    }
}

TEST_F(PtyTest, ReadEndsAtCountAtGapOrAtTotalTime) {
    Open(1, 1, 3000);
    uint8_t buffer[64];
    uint32_t got = 0;
    // At the count: the surplus stays for the next read.
    Device("ABCDEFGH");
    ASSERT_TRUE(ReadFile(port, buffer, 5, &got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "ABCDE");
    ASSERT_TRUE(ReadFile(port, buffer, 3, &got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "FGH");

    // A reply in two bursts a few milliseconds apart is read whole, and a
    // short reply ends at the gap, long before the total time.
    std::thread device([this] {
        // The bursts are 4 ms apart, more than the 1 ms asked for, so one read gets all four bytes
        // only because the gap in effect is longer.
        Device("12");
        usleep(4000);
        Device("34");
    });
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(ReadFile(port, buffer, 25, &got));
    device.join();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "1234");
    // The total time is at least 3000 ms, so ending before 2000 ms means that the gap ended the
    // read.
    EXPECT_LT(t.elapsed(), 2000);

    // Nothing at all: the total time, then success with no byte.
    COMMTIMEOUTS quick{1, 1, 30, 0, 0};
    SetCommTimeouts(port, quick);
    ASSERT_TRUE(ReadFile(port, buffer, 8, &got));
    EXPECT_EQ(got, 0u);
}

TEST_F(PtyTest, WritesReachTheDeviceAndCancelEndsAWait) {
    Open(1, 0, 0); // no total time: only the cancel ends this read
    uint32_t written = 0;
    ASSERT_TRUE(WriteFile(port, "\x01\x03\x00\x00", 4, &written));
    EXPECT_EQ(written, 4u);
    char seen[8] = {};
    ASSERT_EQ(read(master, seen, sizeof seen), 4);
    // The explicit length keeps the zero bytes in the comparison; a C string would end at the
    // first of them.
    EXPECT_EQ(std::string(seen, 4), std::string("\x01\x03\x00\x00", 4));

    std::thread canceller([this] {
        // Gives the main thread time to enter the read, so that the cancel meets a wait.
        usleep(20000);
        CancelIo(port);
    });
    uint8_t buffer[8];
    // Preset to a value no read of 8 bytes can give, so the 0 below must have been written by
    // ReadFile.
    uint32_t got = 99;
    EXPECT_TRUE(ReadFile(port, buffer, 8, &got));
    canceller.join();
    EXPECT_EQ(got, 0u);
    // Comes before the next read so that the cancel does not carry over into it.
    ResetCancel(port);
    COMMTIMEOUTS quick{1, 1, 500, 0, 0};
    SetCommTimeouts(port, quick);
    Device("Z");
    ASSERT_TRUE(ReadFile(port, buffer, 1, &got));
    EXPECT_EQ(got, 1u);
}

TEST_F(PtyTest, PurgeDropsWhatWaitsAndKeepsWhatComesAfter) {
    Open(1, 1, 500);
    Device("late reply");
    int waiting = 0;
    // Bytes written to the master may reach the slave a little later. Purging before all ten have
    // arrived could let the rest turn up in the read below.
    for (int k = 0; k < 200 && waiting < 10; ++k) {
        usleep(1000);
        ioctl(static_cast<int>(port), FIONREAD, &waiting);
    }
    ASSERT_EQ(waiting, 10);
    EXPECT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
    Device("ok");
    uint8_t buffer[16];
    uint32_t got = 0;
    ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "ok");
    EXPECT_FALSE(PurgeComm(12345, PURGE_RXCLEAR));
}

TEST_F(PtyTest, ReadFailsWhenTheDeviceGoesAway) {
    Open(1, 1, 2000);
    close(master);
    master = -1;
    uint8_t buffer[8];
    uint32_t got = 0;
    // Closing the master hangs up the slave. That has to be a failure, unlike a time-out, which
    // succeeds with no byte.
    EXPECT_FALSE(ReadFile(port, buffer, 8, &got));
    EXPECT_FALSE(ReadFile(12345, buffer, 8, &got));
    EXPECT_FALSE(CloseHandle(12345));
}

} // namespace
