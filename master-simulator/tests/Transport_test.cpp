#include "Transport.h"

#include "Crc.h"
#include "LogThread.h"
#include "ScriptedSlave.h"
#include "TrafficStats.h"
#include "logfile.h"
#include "tcpclient.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <poll.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes WithCrc(Bytes frame) {
    const size_t n = frame.size();
    frame.resize(n + 2);
    modbus::AppendCrc(modbus::FrameWriter(frame.data(), frame.size()), n);
    return frame;
}

// One transaction over a scripted link, as its result code.
int Transact(uint8_t protocol, const ModbusTransports& t, uint8_t function, uint8_t device,
             uint16_t address, uint16_t count, uint16_t* values, int capacity) {
    const TPollRequest request{static_cast<modbus::FunctionCode>(function), device, address, count};
    return modbus::master::ResultOf(RunModbusTransaction(protocol, t, request, values, capacity));
}

// A scripted peer behind the transaction's transport calls.
struct ScriptedLink {
    Bytes sent;
    Bytes reply; // what the next receive yields
    bool receiveFails = false;
    int receiveCalls = 0, requested = -1;
    ModbusTransports Transports() {
        ModbusTransports t;
        t.SerialSend = [this](const uint8_t* f, int n) { sent.assign(f, f + n); };
        t.SerialReceive = [this](uint8_t* b, int n, int* got) {
            ++receiveCalls;
            requested = n;
            *got = std::min<int>(n, static_cast<int>(reply.size()));
            std::copy(reply.begin(), reply.begin() + *got, b);
            return receiveFails || *got == 0 ? ResultTimeout : ResultSuccess;
        };
        t.TcpSend = t.SerialSend;
        t.TcpReceive = [this](uint8_t* b, int n) {
            ++receiveCalls;
            requested = n;
            if (reply.empty()) return -1;
            const int got = std::min<int>(n, static_cast<int>(reply.size()));
            std::copy(reply.begin(), reply.begin() + got, b);
            return got;
        };
        return t;
    }
};

TEST(ModbusTransaction, RtuRepliesAndFailures) {
    uint16_t values[1100] = {};
    ScriptedLink link;
    link.reply = WithCrc({1, 3, 4, 0x00, 0x2A, 0xFF, 0xFF});
    EXPECT_EQ(Transact(0, link.Transports(), 3, 1, 0, 2, values, 1100), 0);
    EXPECT_EQ(link.sent, WithCrc({1, 3, 0, 0, 0, 2}));
    EXPECT_EQ(link.requested, 9);
    EXPECT_EQ(values[0], 42);
    EXPECT_EQ(values[1], 0xFFFF);

    struct Case {
        const char* what;
        Bytes reply;
        bool fails;
        int result;
    } cases[] = {
        {"exception reply stops short", WithCrc({1, 0x83, 2}), false, 128},
        {"bad CRC",
         [] {
             Bytes b = WithCrc({1, 3, 4, 0, 1, 0, 2});
             b[3] ^= 1;
             return b;
         }(),
         false, 128},
        {"other device", WithCrc({2, 3, 4, 0, 1, 0, 2}), false, 128},
        {"no byte", {}, false, 129},
        {"failed read", WithCrc({1, 3, 4, 0, 1, 0, 2}), true, 129},
    };
    for (const Case& c : cases) {
        uint16_t v[2] = {5, 5};
        ScriptedLink l;
        l.reply = c.reply;
        l.receiveFails = c.fails;
        EXPECT_EQ(Transact(0, l.Transports(), 3, 1, 0, 2, v, 2), c.result) << c.what;
        EXPECT_EQ(v[0], 5) << c.what << ": values only change on success";
    }
}

TEST(ModbusTransaction, TcpFramesAndReplyLength) {
    uint16_t values[2] = {0x1234, 0x5678};
    ScriptedLink link;
    link.reply = {0, 0, 0, 0, 0, 6, 1, 16, 0, 100, 0, 2};
    EXPECT_EQ(Transact(1, link.Transports(), 16, 1, 100, 2, values, 2), 0);
    EXPECT_EQ(link.sent,
              (Bytes{0, 0, 0, 0, 0, 11, 1, 16, 0, 100, 0, 2, 4, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(link.requested, 12);

    uint16_t regs[10] = {};
    ScriptedLink read;
    read.reply = {0, 0, 0, 0, 0, 23, 1, 3, 20};
    for (int i = 0; i < 20; ++i)
        read.reply.push_back(static_cast<uint8_t>(i));
    EXPECT_EQ(Transact(1, read.Transports(), 3, 1, 0, 10, regs, 10), 0);
    EXPECT_EQ(read.sent, (Bytes{0, 0, 0, 0, 0, 6, 1, 3, 0, 0, 0, 0x0A}));
    EXPECT_EQ(read.requested, 29);
    EXPECT_EQ(regs[9], 0x1213);

    ScriptedLink exception;
    exception.reply = {0, 0, 0, 0, 0, 3, 1, 0x83, 2};
    EXPECT_EQ(Transact(1, exception.Transports(), 3, 1, 0, 10, regs, 10), 129);
    ScriptedLink silent;
    EXPECT_EQ(Transact(1, silent.Transports(), 3, 1, 0, 10, regs, 10), 129);
}

TEST(ModbusTransaction, OversizedRequestsAreRefusedBeforeSending) {
    uint16_t values[1100] = {};
    struct Case {
        uint8_t function;
        uint16_t count;
        int capacity;
        bool sent;
    } cases[] = {
        {3, 100, 1100, true}, // the longest read the windows ask for: 205/209 bytes
        {3, 123, 1100, true}, {3, 126, 1100, false}, // its reply would not fit the 256-byte buffer
        {16, 5, 4, false},                           // more values than the caller holds
        {16, 4, 4, true},     {1, 1968, 2000, true}, {1, 1968, 1100, false},
    };
    for (const Case& c : cases)
        for (uint8_t protocol : {0, 1}) {
            ScriptedLink link;
            const int r = Transact(protocol, link.Transports(), c.function, 1, 0, c.count, values,
                                   c.capacity);
            EXPECT_EQ(!link.sent.empty(), c.sent) << int(c.function) << " x" << c.count;
            if (!c.sent) {
                EXPECT_EQ(r, 128);
            }
        }
}

using Answer = ScriptedSlave::Answer;

// The transports opened as Connect opens them, with a transmission log of
// their own, against a slave that misbehaves on cue.
class HostileSlave : public ::testing::Test {
protected:
    void TearDown() override {
        ReleaseTransport();
        log.CloseLog();
    }
    void OpenTcp(uint16_t port, int timeoutMs) {
        ResponseTimeout = timeoutMs;
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = QString::number(port);
        ASSERT_TRUE(client.Connect());
        ASSERT_TRUE(file.Create(dir.filePath("Transmission.log")));
        log.Open(file);
        log.Resume();
        OpenTransport(Link(ProtocolTcp));
    }
    void OpenRtu(const QString& path, int timeoutMs) {
        ResponseTimeout = timeoutMs;
        SerialPortPath = "\\\\.\\" + path;
        SerialBitrate = 115200;
        ASSERT_EQ(OpenSerialPort(), 0);
        ASSERT_TRUE(file.Create(dir.filePath("Transmission.log")));
        log.Open(file);
        log.Resume();
        OpenTransport(Link(ProtocolRtu));
    }
    TTransportLink Link(uint8_t protocol) {
        TTransportLink link;
        link.Protocol = protocol;
        link.TcpClient = &client;
        link.Log = &log;
        return link;
    }
    // A read of 4 holding registers, as the polling thread runs it.
    int Read(uint16_t* values) {
        return ModbusTransaction({modbus::FunctionCode(3), 1, 0, 4}, values, 4);
    }
    // Whether the next read is answered by the reply to the slave's n-th
    // request, read as such.
    ::testing::AssertionResult Sound(int n) {
        uint16_t v[4] = {};
        const int result = Read(v);
        if (result != 0) return ::testing::AssertionFailure() << "read " << n << ": " << result;
        for (uint16_t x : v)
            if (x != n)
                return ::testing::AssertionFailure()
                       << "read " << n << " got the reply to request " << x;
        return ::testing::AssertionSuccess();
    }
    // The received frames in the log, as its lines.
    QString ReceivedLines() {
        log.CloseLog();
        QFile f(dir.filePath("Transmission.log"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QString out;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("<rx>")) out += QString::fromLatin1(line + '\n');
        return out;
    }
    static QString Line(const QByteArray& frame) {
        return QString::fromLatin1(LogLine(false,
                                           reinterpret_cast<const uint8_t*>(frame.constData()),
                                           static_cast<int>(frame.size())));
    }
    QTemporaryDir dir;
    LogFile file;
    CLogThread log;
    TTcpClient client;
};

// Whether bytes wait at fd within 2 s.
bool Waiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 2000) == 1;
}

TEST_F(HostileSlave, TcpPollingIsSoundAgainAfterALateReplyTrailingBytesAndAReset) {
    auto slave = ScriptedSlave::Tcp();
    ASSERT_TRUE(slave);
    slave->LateByMs = 250;
    slave->Script({Answer::OnTime, Answer::Late, Answer::OnTime, Answer::OnTime, Answer::Trailing,
                   Answer::OnTime, Answer::OnTime, Answer::Reset});
    OpenTcp(slave->Port(), 100);
    uint16_t values[4];
    EXPECT_TRUE(Sound(1));
    EXPECT_EQ(Read(values), 129) << "the late reply";
    // It reaches the master before the next request goes out.
    ASSERT_TRUE(slave->WaitForReplies(2));
    ASSERT_TRUE(client.WaitForData(2000));
    EXPECT_TRUE(Sound(3)) << "one late reply costs one transaction";
    EXPECT_TRUE(Sound(4));
    EXPECT_TRUE(Sound(5)) << "the reply before the trailing bytes is whole";
    EXPECT_TRUE(Sound(6));
    EXPECT_TRUE(Sound(7));

    // The reset answers the wait at once, and so does every wait after it.
    const uint32_t rxFrames = RxFrames, rxBytes = RxBytes;
    for (const char* what : {"the reset request", "a request on the lost connection"}) {
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(Read(values), 129) << what;
        EXPECT_GE(t.elapsed(), 95) << what << " takes the time-out";
    }
    EXPECT_EQ(RxFrames, rxFrames) << "\"Responses\" counts no failure";
    EXPECT_EQ(RxBytes, rxBytes);
    EXPECT_EQ(slave->Requests(), 8);

    // Disconnect and Connect.
    ReleaseTransport();
    ASSERT_TRUE(client.Connect());
    OpenTransport(Link(ProtocolTcp));
    EXPECT_TRUE(Sound(9));
    EXPECT_TRUE(Sound(10));

    QString expected;
    for (const ScriptedSlave::Reply& r : slave->Replies())
        if (!r.Late) expected += Line(r.Bytes);
    EXPECT_EQ(ReceivedLines(), expected) << "the log holds the bytes received and no others";
}

TEST_F(HostileSlave, RtuPollingIsSoundAgainAfterALateReplyAndTrailingBytes) {
    auto slave = ScriptedSlave::Rtu();
    ASSERT_TRUE(slave);
    slave->LateByMs = 300; // past the read's 100 ms + 1 ms per byte
    slave->Script({Answer::OnTime, Answer::Late, Answer::OnTime, Answer::Trailing, Answer::OnTime});
    OpenRtu(slave->TerminalPath(), 100);
    uint16_t values[4];
    EXPECT_TRUE(Sound(1));
    EXPECT_EQ(Read(values), 129) << "the late reply";
    ASSERT_TRUE(slave->WaitForReplies(2));
    ASSERT_TRUE(Waiting(static_cast<int>(SerialHandle.load())));
    EXPECT_TRUE(Sound(3)) << "one late reply costs one transaction";
    EXPECT_TRUE(Sound(4)) << "the reply before the trailing bytes is whole";
    EXPECT_TRUE(Sound(5));
    EXPECT_TRUE(Sound(6));

    // A serial time-out is logged as an empty frame; the late reply never.
    QString expected;
    for (const ScriptedSlave::Reply& r : slave->Replies())
        expected += Line(r.Late ? QByteArray() : r.Bytes);
    EXPECT_EQ(ReceivedLines(), expected);
}

} // namespace
