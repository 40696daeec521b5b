#include "StatusLogTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

class MainFormLogTest : public MainFormFixture {
protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        RemoteIP1 = OwnLoopbackAddress();
        form->RecBitBtn->setEnabled(true);
    }
    // The first bytes of the request and of the reply buffer, as the server
    // hands them to the log.
    TExchange Frames(int requestLength, int replyLength) const {
        return {{request.data(), static_cast<size_t>(requestLength)},
                {reply.data(), static_cast<size_t>(replyLength)}};
    }
    TFrameBuffer request{}, reply{};
};

TEST_F(MainFormLogTest, RecordsQueriesAndRepliesUntilStopped) {
    QTest::mouseClick(form->RecBitBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggingActive);
    EXPECT_EQ(form->RecBitBtn->text(), "Stop");
    EXPECT_EQ(form->lblRecords->text(), "0");
    EXPECT_TRUE(TrafficLogName.startsWith(ExeDir() + "Ostrel " + RemoteIP1 + " --  "));
    EXPECT_TRUE(TrafficLogName.endsWith(".log"));
    EXPECT_EQ(TrafficLogName.size(),
              (ExeDir() + "Ostrel " + RemoteIP1 + " --  hh_nn_ss_zzz.log").size());
    QStringList lines = FileLines(TrafficLogName);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(") connected to " + RemoteIP1 + " (#1) and -- (#2) via port " +
                                  QString::number(ServerPort)))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "");

    form->HoldReg[4] = 1234;
    PutFrame(request, {0, 9, 0, 0, 0, 6, 1, 3, 0, 4, 0, 1});
    form->LogPacket(true, Frames(12, 0), 1, false);
    PutFrame(reply, {0, 9, 0, 0, 0, 5, 1, 3, 2, 0x04, 0xD2});
    form->LogPacket(false, Frames(12, 11), 1, false);
    EXPECT_EQ(form->lblRecords->text(), "1");
    form->CheckBoxInterp->setChecked(false);
    ServerConnection(2).PacketStatus = "--Illegal UID. ";
    form->LogPacket(true, Frames(12, 0), 2, true);

    QTest::mouseClick(form->RecBitBtn, Qt::LeftButton);
    EXPECT_FALSE(LoggingActive);
    EXPECT_EQ(form->RecBitBtn->text(), "Start");
    EXPECT_EQ(form->lblRecords->text(), "--");
    lines = FileLines(TrafficLogName).mid(2);
    ASSERT_EQ(lines.size(), 22);
    for (QString& l : lines)
        if (l.startsWith("#2 ")) l.replace(QRegularExpression("  \\d+ ms  "), "  <t> ms  ");
    EXPECT_EQ(lines, QStringList({"",
                                  "",
                                  "#1  0 ms  Connection: 1",
                                  "Query: ",
                                  "00 09 00 00 00 06 01 03 00 04 00 01 ",
                                  "",
                                  "Read holding registers",
                                  "Reference: 4. Word count: 1. UID: 1",
                                  "Register(s): 4 ",
                                  "",
                                  "Reply: ",
                                  "00 09 00 00 00 05 01 03 02 04 D2 ",
                                  "",
                                  "Register : Value",
                                  "4 : 1234",
                                  "",
                                  "Connection #2, packet error(s): --Illegal UID. ",
                                  "",
                                  "",
                                  "#2  <t> ms  Connection: 2",
                                  "Query: ",
                                  "00 09 00 00 00 06 01 03 00 04 00 01 "}));
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

// The bytes of each record as they reach the file, for the readings and
// edge cases the session tests do not send over the wire. Each case is a log
// of its own, so its query is record #1 at 0 ms.
TEST_F(MainFormLogTest, RecordsReachTheFileByteForByte) {
    const auto crlf = [](std::initializer_list<const char*> lines) {
        QByteArray out;
        for (const char* l : lines)
            out += QByteArray(l) + "\r\n";
        return out;
    };
    for (int i = 0; i < 65536; ++i) {
        form->HoldReg[i] = static_cast<uint16_t>(65535 - i);
        form->InputReg[i] = static_cast<uint16_t>(i * 7);
    }
    struct Case {
        std::vector<int> query;
        int queryLength;
        std::vector<int> reply;
        int replyLength;
        bool interpretive, offset, headerError;
        int connection;
        QByteArray want;
    };
    // A query of FC 16 that fills the whole buffer: 250 values fit, the rest of
    // the claimed 255 lie past its end.
    std::vector<int> fullWrite{0, 1, 0, 0, 0xFF, 0xFF, 0, 16, 0xFF, 0, 0, 0xFF, 0xFE};
    fullWrite.resize(request.size(), 0xFF);
    QByteArray fullWriteRecord = crlf({"", "", "#1  0 ms  Connection: 1", "Query: "});
    for (size_t i = 0; i < fullWrite.size(); ++i)
        fullWriteRecord +=
            QByteArray::number(fullWrite[i], 16).rightJustified(2, '0').toUpper() + ' ';
    fullWriteRecord +=
        crlf({"", "", "Write holding registers", "Reference: 65281. Word count: 255. UID: 0"});
    for (int i = 0; i < 250; ++i)
        fullWriteRecord += QByteArray::number(65281 + i) + " <- 65535\r\n";
    fullWriteRecord += crlf({"", "Reply: ", "00 01 00 00 00 06 00 10 FF 00 00 FF ", "",
                             "Reference: 65281  Word count: 255", ""});
    const Case cases[] = {
        {{0, 1, 0, 0, 0, 6, 7, 4, 0xFF, 0xFE, 0, 3},
         12,
         {0, 1, 0, 0, 0, 9, 7, 4, 6, 0xFF, 0xF9, 0, 0, 0, 7},
         15,
         true,
         true,
         false,
         1,
         crlf({"", "", "#1  0 ms  Connection: 1", "Query: ", "00 01 00 00 00 06 07 04 FF FE 00 03 ",
               "", "Read input registers", "Reference: 65535. Word count: 3. UID: 7",
               "Register(s): 65535 65536 65537 ", "",
               "Reply: ", "00 01 00 00 00 09 07 04 06 FF F9 00 00 00 07 ", "", "Register : Value",
               "65535 : 65529", ""})},
        {fullWrite,
         static_cast<int>(fullWrite.size()),
         {0, 1, 0, 0, 0, 6, 0, 16, 0xFF, 0, 0, 0xFF},
         12,
         true,
         true,
         false,
         1,
         fullWriteRecord},
        {{0, 2, 0, 0, 0, 15, 1, 23, 0xFF, 0xFD, 0, 3, 0, 0, 0, 1, 2, 0xAB, 0xCD},
         19,
         {0, 2, 0, 0, 0, 9, 1, 23, 6, 0, 2, 0, 1, 0, 0},
         15,
         true,
         true,
         false,
         2,
         crlf({"",
               "",
               "#1  0 ms  Connection: 2",
               "Query: ",
               "00 02 00 00 00 0F 01 17 FF FD 00 03 00 00 00 01 02 AB CD ",
               "",
               "Read/write (holding) registers. UID: 1",
               "Read reference: 65534. Write reference: 1",
               "Registers to read: 65534 65535 65536 ",
               "",
               "Write: Register <- Value:",
               "1 <- 43981",
               "",
               "Reply: ",
               "00 02 00 00 00 09 01 17 06 00 02 00 01 00 00 ",
               "",
               "Read: Register : Value",
               "65534 : 1",
               "65535 : 0",
               ""})},
        {{0, 3, 0, 0, 0, 6, 255, 8, 0, 10, 0, 0},
         12,
         {0, 3, 0, 0, 0, 6, 255, 8, 0, 10, 0, 0},
         12,
         true,
         false,
         false,
         1,
         crlf({"", "", "#1  0 ms  Connection: 1", "Query: ", "00 03 00 00 00 06 FF 08 00 0A 00 00 ",
               "", "Diagnostics function from UID 255",
               "Sub-function 10, \"Clear Counters and Diagnostic Register\"", "Data: 00 00", "",
               "Reply: ", "00 03 00 00 00 06 FF 08 00 0A 00 00 ", "",
               "Diagnostics, sub-function 10", "Data: 00 00 ", ""})},
        {{0, 4, 0, 0, 0, 6, 1, 0x2B, 0, 0, 0, 1},
         12,
         {0, 4, 0, 0, 0, 3, 1, 0xAB, 11},
         9,
         true,
         false,
         false,
         1,
         crlf({"", "", "#1  0 ms  Connection: 1", "Query: ", "00 04 00 00 00 06 01 2B 00 00 00 01 ",
               "", "", "Reply: ", "00 04 00 00 00 03 01 AB 0B ", "",
               "Exception 11, Gateway Target Device Failed to Respond", ""})},
        {{0, 5, 0, 0, 0, 6, 1, 1, 0, 0, 0, 1},
         12,
         {0, 5, 0, 0, 0, 3, 1, 0x81, 9},
         9,
         true,
         false,
         false,
         1,
         crlf({"", "", "#1  0 ms  Connection: 1", "Query: ", "00 05 00 00 00 06 01 01 00 00 00 01 ",
               "", "", "Reply: ", "00 05 00 00 00 03 01 81 09 ", "", ""})},
        {{0, 6, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1},
         12,
         {0, 6, 0, 0, 0, 5, 1, 3, 2, 0xFF, 0xFF},
         11,
         false,
         false,
         false,
         2,
         crlf({"", "", "#1  0 ms  Connection: 2", "Query: ", "00 06 00 00 00 06 01 03 00 00 00 01 ",
               "Reply: ", "00 06 00 00 00 05 01 03 02 FF FF "})},
        // A bad header is recorded with its errors; its reply was never built.
        {{0, 7, 0, 9, 0, 6, 1, 3, 0, 0, 0, 1},
         12,
         {0, 7, 0, 0, 0, 5, 1, 3, 2, 0, 0},
         0,
         true,
         false,
         true,
         2,
         crlf({"Connection #2, packet error(s): Bad protocol identifier. ", "", "",
               "#1  0 ms  Connection: 2", "Query: ", "00 07 00 09 00 06 01 03 00 00 00 01 ",
               "Reply: ", ""})},
    };
    ServerConnection(2).PacketStatus = "Bad protocol identifier. ";
    for (const Case& c : cases) {
        form->CheckBoxInterp->setChecked(c.interpretive);
        ServerOptions.AddressOffset = c.offset;
        form->RecBitBtnClick();
        ASSERT_TRUE(LoggingActive);
        request.fill(0x5A);
        std::copy(c.query.begin(), c.query.end(), request.begin());
        form->LogPacket(true, Frames(c.queryLength, 0), c.connection, c.headerError);
        reply.fill(0x5A);
        std::copy(c.reply.begin(), c.reply.end(), reply.begin());
        form->LogPacket(false, Frames(c.queryLength, c.replyLength), c.connection, false);
        form->RecBitBtnClick();
        ASSERT_FALSE(LoggingActive);
        QFile f(TrafficLogName);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        QFile::remove(TrafficLogName);
        const qsizetype header = bytes.indexOf("\r\n\r\n");
        ASSERT_GT(header, 0);
        EXPECT_EQ(bytes.mid(header + 4), c.want) << c.want.left(120).toStdString();
    }
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(MainFormLogTest, LogThatCannotBeWrittenIsNotStarted) {
    {
        FileSizeLimit noSpace(0);
        QTest::mouseClick(form->RecBitBtn, Qt::LeftButton);
    }
    EXPECT_FALSE(LoggingActive);
    EXPECT_EQ(form->RecBitBtn->text(), "Start");
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Log file creation or writing to log file failed. Check user privileges.");
    EXPECT_EQ(boxes[0].caption, "File Error");
    EXPECT_EQ(boxes[0].flags & 0xF0, unsigned(MB_ICONWARNING));
}

TEST_F(MainFormLogTest, FullDiskStopsRecordingOnceAndKeepsWholeRecords) {
    QTest::mouseClick(form->RecBitBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggingActive);
    const qint64 headerSize = QFile(TrafficLogName).size();
    PutFrame(request, {0, 1, 0, 0, 0, 6, 1, 6, 0, 4, 0, 9});
    {
        FileSizeLimit full(headerSize + 20);
        form->LogPacket(true, Frames(12, 0), 1, false);
        EXPECT_FALSE(LoggingActive);
        EXPECT_EQ(form->RecBitBtn->text(), "Start");
        EXPECT_EQ(form->lblRecords->text(), "--");
        form->LogPacket(false, Frames(12, 12), 1, false); // as the request goes on to its reply
    }
    ASSERT_TRUE(WaitUntil([] { return !RecordedBoxes().empty(); }, 2000));
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Log -file writing error");
    EXPECT_EQ(boxes[0].caption, "Log error");
    EXPECT_EQ(boxes[0].flags & 0xF0, unsigned(MB_ICONWARNING));
    EXPECT_EQ(QFile(TrafficLogName).size(), headerSize);
}

} // namespace

// Short recorded sessions over loopback with the real window, compared with
// the expected log line by line.
namespace {

class TrafficLogSessionTest : public MainFormFixture {
protected:
    const QByteArray from = OwnLoopbackAddress().toLatin1();
    // Sends a query and waits for its reply of `replyLength` bytes.
    Bytes Ask(RawClient& c, const Bytes& query, size_t replyLength) {
        EXPECT_TRUE(c.Send(query));
        return c.Receive(replyLength);
    }
};

TEST_F(TrafficLogSessionTest, SessionIsRecordedRecordByRecord) {
    form->HoldReg[0] = 0x1234;
    form->HoldReg[1] = 7;
    form->InputReg[5] = 55;
    form->HoldReg[65535] = 0x00A5;
    RawClient one(port, from.constData());
    ASSERT_TRUE(one.Connected());
    ASSERT_TRUE(WaitUntil([&] { return form->RecBitBtn->isEnabled(); }));
    QTest::mouseClick(form->RecBitBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggingActive);
    EXPECT_TRUE(TrafficLogName.startsWith(ExeDir() + "Ostrel " + OwnLoopbackAddress() + " --  "));

    EXPECT_EQ(Ask(one, Mb(1, 1, 3, {0, 0, 0, 2}), 13).size(), 13u);
    EXPECT_EQ(Ask(one, Mb(2, 1, 6, {0, 9, 0x00, 0xFF}), 12).size(), 12u);
    EXPECT_EQ(Ask(one, Mb(3, 1, 16, {0, 100, 0, 2, 4, 0, 1, 0, 2}), 12).size(), 12u);
    EXPECT_EQ(Ask(one, Mb(4, 1, 23, {0, 100, 0, 1, 0, 200, 0, 1, 2, 0x12, 0x34}), 11).size(), 11u);
    EXPECT_EQ(Ask(one, Mb(5, 1, 22, {0, 9, 0x00, 0xF2, 0x00, 0x25}), 14).size(), 14u);
    EXPECT_EQ(Ask(one, Mb(6, 1, 7, {}), 9).size(), 9u);
    EXPECT_EQ(Ask(one, Mb(7, 1, 8, {0, 14, 0, 0}), 18).size(), 18u);
    EXPECT_EQ(Ask(one, Mb(8, 1, 1, {0, 0, 0, 8}), 9).size(), 9u);
    EXPECT_EQ(Ask(one, Mb(9, 1, 3, {0xFF, 0xFF, 0, 2}), 9).size(), 9u);
    EXPECT_EQ(Ask(one, Mb(10, 1, 4, {0, 5, 0, 1}), 11).size(), 11u);

    RawClient two(port, from.constData());
    ASSERT_TRUE(two.Connected());
    ASSERT_TRUE(WaitUntil([&] { return form->CommSocket2 != -1; }));
    form->CheckBoxInterp->setChecked(false);
    EXPECT_EQ(Ask(two, Mb(11, 1, 3, {0, 1, 0, 1}), 11).size(), 11u);
    form->CheckBoxInterp->setChecked(true);
    form->ComboBoxUID->setCurrentText("1");
    ASSERT_TRUE(two.Send(Mb(12, 9, 3, {0, 1, 0, 1})));
    ASSERT_TRUE(WaitUntil([] { return LoggedPackets == 12; }));
    EXPECT_EQ(form->lblRecords->text(), "12");
    EXPECT_TRUE(two.Drain(100).empty());

    QTest::mouseClick(form->RecBitBtn, Qt::LeftButton);
    EXPECT_FALSE(LoggingActive);
    EXPECT_TRUE(TakeRecordedBoxes().empty());

    QStringList lines = FileLines(TrafficLogName);
    ASSERT_FALSE(lines.isEmpty());
    // The time of day and the local host stand as the test machine has them.
    const int local = lines[0].indexOf(" - - Local ");
    ASSERT_GT(local, 0);
    lines[0] = "<time>" + lines[0].mid(local);
    QString host, ip, error;
    if (!GetLocalIP(host, ip, error)) host = ip = QString();
    uint32_t previous = 0;
    for (QString& l : lines) {
        const QRegularExpressionMatch m =
            QRegularExpression("^(#\\d+)  (\\d+) ms  (Connection: \\d)$").match(l);
        if (!m.hasMatch() || m.captured(1) == "#1") continue;
        const uint32_t elapsed = m.captured(2).toUInt();
        EXPECT_GE(elapsed, previous) << l.toStdString();
        previous = elapsed;
        l = m.captured(1) + "  <t> ms  " + m.captured(3);
    }
    const QStringList expected = {
        "<time> - - Local " + ip + " (" + host + ") connected to " + OwnLoopbackAddress() +
            " (#1) and -- (#2) via port " + QString::number(port),
        "",
        "",
        "",
        "#1  0 ms  Connection: 1",
        "Query: ",
        "00 01 00 00 00 06 01 03 00 00 00 02 ",
        "",
        "Read holding registers",
        "Reference: 0. Word count: 2. UID: 1",
        "Register(s): 0 1 ",
        "",
        "Reply: ",
        "00 01 00 00 00 07 01 03 04 12 34 00 07 ",
        "",
        "Register : Value",
        "0 : 4660",
        "1 : 7",
        "",
        "",
        "",
        "#2  <t> ms  Connection: 1",
        "Query: ",
        "00 02 00 00 00 06 01 06 00 09 00 FF ",
        "",
        "Write single register",
        "Reference: 9. UID: 1",
        "9 <- 255",
        "",
        "Reply: ",
        "00 02 00 00 00 06 01 06 00 09 00 FF ",
        "",
        "Reference: 9  Value: 255",
        "",
        "",
        "",
        "#3  <t> ms  Connection: 1",
        "Query: ",
        "00 03 00 00 00 0B 01 10 00 64 00 02 04 00 01 00 02 ",
        "",
        "Write holding registers",
        "Reference: 100. Word count: 2. UID: 1",
        "100 <- 1",
        "101 <- 2",
        "",
        "Reply: ",
        "00 03 00 00 00 06 01 10 00 64 00 02 ",
        "",
        "Reference: 100  Word count: 2",
        "",
        "",
        "",
        "#4  <t> ms  Connection: 1",
        "Query: ",
        "00 04 00 00 00 0D 01 17 00 64 00 01 00 C8 00 01 02 12 34 ",
        "",
        "Read/write (holding) registers. UID: 1",
        "Read reference: 100. Write reference: 200",
        "Registers to read: 100 ",
        "",
        "Write: Register <- Value:",
        "200 <- 4660",
        "",
        "Reply: ",
        "00 04 00 00 00 05 01 17 02 00 01 ",
        "",
        "Read: Register : Value",
        "100 : 1",
        "",
        "",
        "",
        "#5  <t> ms  Connection: 1",
        "Query: ",
        "00 05 00 00 00 08 01 16 00 09 00 F2 00 25 ",
        "",
        "Mask write register from UID 1",
        "Reference: 9  AND: 0x00F2  OR: 0x0025",
        "",
        "Reply: ",
        "00 05 00 00 00 08 01 16 00 09 00 F2 00 25 ",
        "",
        "Reference: 9  AND: 0x00F2  OR: 0x0025h",
        "",
        "",
        "",
        "#6  <t> ms  Connection: 1",
        "Query: ",
        "00 06 00 00 00 02 01 07 ",
        "",
        "Read exception status",
        "UID: 1",
        "",
        "Reply: ",
        "00 06 00 00 00 03 01 07 A5 ",
        "",
        "Exception status returned: 0xA5 (165)",
        "",
        "",
        "",
        "#7  <t> ms  Connection: 1",
        "Query: ",
        "00 07 00 00 00 06 01 08 00 0E 00 00 ",
        "",
        "Diagnostics function from UID 1",
        "Sub-function 14, \"Return Slave Message Count\"",
        "Data: 00 00",
        "",
        "Reply: ",
        "00 07 00 00 00 0C 01 08 00 0E 00 00 00 00 00 00 00 07 ",
        "",
        "Diagnostics, sub-function 14",
        "Data: 00 00 00 00 00 00 00 07 ",
        "",
        "",
        "",
        "#8  <t> ms  Connection: 1",
        "Query: ",
        "00 08 00 00 00 06 01 01 00 00 00 08 ",
        "",
        "",
        "Reply: ",
        "00 08 00 00 00 03 01 81 01 ",
        "",
        "Exception 1, Illegal function",
        "",
        "",
        "",
        "#9  <t> ms  Connection: 1",
        "Query: ",
        "00 09 00 00 00 06 01 03 FF FF 00 02 ",
        "",
        "Read holding registers",
        "Reference: 65535. Word count: 2. UID: 1",
        "Register(s): 65535 65536 ",
        "",
        "Reply: ",
        "00 09 00 00 00 03 01 83 02 ",
        "",
        "Exception 2, Illegal data address",
        "",
        "",
        "",
        "#10  <t> ms  Connection: 1",
        "Query: ",
        "00 0A 00 00 00 06 01 04 00 05 00 01 ",
        "",
        "Read input registers",
        "Reference: 5. Word count: 1. UID: 1",
        "Register(s): 5 ",
        "",
        "Reply: ",
        "00 0A 00 00 00 05 01 04 02 00 37 ",
        "",
        "Register : Value",
        "5 : 55",
        "",
        "",
        "",
        "#11  <t> ms  Connection: 2",
        "Query: ",
        "00 0B 00 00 00 06 01 03 00 01 00 01 ",
        "Reply: ",
        "00 0B 00 00 00 05 01 03 02 00 07 ",
        "Connection #2, packet error(s): --Illegal UID. ",
        "",
        "",
        "#12  <t> ms  Connection: 2",
        "Query: ",
        "00 0C 00 00 00 06 09 03 00 01 00 01 ",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

// Out of step, each query record shows the frame being answered; a frame with
// a bad header is recorded at once with its errors, and the reply that was
// never built gets an empty record without a reading of the stale reply
// buffer, whose register reads would run past the table's end.
TEST_F(TrafficLogSessionTest, HeldBackFramesAndABadHeaderAreRecordedAsAnswered) {
    form->HoldReg[0] = 42;
    RawClient one(port, from.constData());
    ASSERT_TRUE(one.Connected());
    ASSERT_TRUE(WaitUntil([&] { return form->RecBitBtn->isEnabled(); }));
    QTest::mouseClick(form->RecBitBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggingActive);
    form->PostponeReply1->trigger();
    ASSERT_TRUE(ServerOptions.PostponeReply);

    ASSERT_TRUE(one.Send(Mb(1, 1, 3, {0, 0, 0, 1})));
    EXPECT_TRUE(one.Drain(100).empty());
    EXPECT_EQ(LoggedPackets, 0u);
    EXPECT_EQ(Ask(one, Mb(2, 1, 3, {0, 1, 0, 1}), 11), (Bytes{0, 1, 0, 0, 0, 5, 1, 3, 2, 0, 42}));
    const Bytes badHeader{0, 3, 0, 1, 0, 6, 1, 3, 0xFF, 0xF0, 0, 0xFF};
    ASSERT_TRUE(one.Send(badHeader));
    EXPECT_TRUE(one.WaitClosed());
    ASSERT_TRUE(WaitUntil([] { return !LoggingActive; }));
    form->PostponeReply1->trigger();

    QStringList lines = FileLines(TrafficLogName).mid(1);
    for (QString& l : lines)
        if (l.startsWith("#2 ")) l.replace(QRegularExpression("  \\d+ ms  "), "  <t> ms  ");
    const QStringList expected = {
        "",
        "",
        "",
        "#1  0 ms  Connection: 1",
        "Query: ",
        "00 01 00 00 00 06 01 03 00 00 00 01 ",
        "",
        "Read holding registers",
        "Reference: 0. Word count: 1. UID: 1",
        "Register(s): 0 ",
        "",
        "Reply: ",
        "00 01 00 00 00 05 01 03 02 00 2A ",
        "",
        "Register : Value",
        "0 : 42",
        "",
        "Connection #1, packet error(s): Bad protocol identifier. ",
        "",
        "",
        "#2  <t> ms  Connection: 1",
        "Query: ",
        "00 03 00 01 00 06 01 03 FF F0 00 FF ",
        "Reply: ",
        "",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

// The disk fills while a session is recorded: the request being handled is
// still answered, the failure is reported once, recording stops and serving
// goes on; the log keeps every record written before, each whole.
TEST_F(TrafficLogSessionTest, FullDiskStopsTheLogButNotTheServer) {
    RawClient one(port, from.constData());
    ASSERT_TRUE(one.Connected());
    ASSERT_TRUE(WaitUntil([&] { return form->RecBitBtn->isEnabled(); }));
    QTest::mouseClick(form->RecBitBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggingActive);
    EXPECT_EQ(Ask(one, Mb(1, 1, 6, {0, 1, 0, 5}), 12).size(), 12u);
    const QStringList before = FileLines(TrafficLogName);
    {
        FileSizeLimit full(QFile(TrafficLogName).size() + 40);
        EXPECT_EQ(Ask(one, Mb(2, 1, 6, {0, 2, 0, 6}), 12).size(), 12u);
        EXPECT_FALSE(LoggingActive);
        EXPECT_EQ(Ask(one, Mb(3, 1, 6, {0, 3, 0, 7}), 12).size(), 12u);
    }
    ASSERT_TRUE(WaitUntil([] { return !RecordedBoxes().empty(); }, 2000));
    EXPECT_EQ(Ask(one, Mb(4, 1, 3, {0, 1, 0, 3}), 15),
              (Bytes{0, 4, 0, 0, 0, 9, 1, 3, 6, 0, 5, 0, 6, 0, 7}));
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Log -file writing error");
    EXPECT_EQ(boxes[0].caption, "Log error");
    EXPECT_EQ(form->RecBitBtn->text(), "Start");
    EXPECT_TRUE(form->RecBitBtn->isEnabled());
    EXPECT_EQ(FileLines(TrafficLogName), before);
    ASSERT_GE(before.size(), 2);
    EXPECT_EQ(before.last(), "");
    EXPECT_EQ(before[before.size() - 2], "Reference: 1  Value: 5");
}

TEST_F(TrafficLogSessionTest,
       AShownWindowShowsTheRecordCountByItselfAndTheLogsStartAndOptionsAtOnce) {
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->isVisible(); }));
    RawClient one(port, from.constData());
    ASSERT_TRUE(one.Connected());
    ASSERT_TRUE(WaitUntil([&] { return form->RecBitBtn->isEnabled(); }));
    QTest::mouseClick(form->RecBitBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggingActive);
    EXPECT_EQ(form->lblRecords->text(), "0");
    EXPECT_EQ(Ask(one, Mb(1, 1, 3, {0, 0, 0, 2}), 13).size(), 13u);
    EXPECT_EQ(Ask(one, Mb(2, 1, 3, {0, 0, 0, 2}), 13).size(), 13u);
    EXPECT_TRUE(WaitUntil([&] { return form->lblRecords->text() == "2"; }, 2000))
        << form->lblRecords->text().toStdString();

    form->Useaddressoffset1Click();
    EXPECT_EQ(form->lblAddrOffset->text(), "On");
    QTest::mouseClick(form->RecBitBtn, Qt::LeftButton);
    EXPECT_FALSE(LoggingActive);
    EXPECT_EQ(form->lblRecords->text(), "--");
}

} // namespace
