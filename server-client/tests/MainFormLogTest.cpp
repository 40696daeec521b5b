#include "StatusLogTestSupport.h"

#include <QCheckBox>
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
        // The limit holds only inside these braces, so it is gone before the checks. With no byte
        // allowed, the header cannot be written and the recording must not begin.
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
    // The mask picks the icon out of the message box flags.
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
