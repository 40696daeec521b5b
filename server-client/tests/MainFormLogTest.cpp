#include "StatusLogTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

class MainFormLogTest : public MainFormFixture {
protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        RemoteIP1 = OwnLoopbackAddress();
        form->RecBitBtn->setEnabled(true);
    }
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
    PutFrame(RequestBuffer, {0, 9, 0, 0, 0, 6, 1, 3, 0, 4, 0, 1});
    form->LogPacket(true, 12, 1, false);
    PutFrame(ReplyBuffer, {0, 9, 0, 0, 0, 5, 1, 3, 2, 0x04, 0xD2});
    form->LogPacket(false, 11, 1, false);
    EXPECT_EQ(form->lblRecords->text(), "1");
    form->CheckBoxInterp->setChecked(false);
    PacketStatus2 = "--Illegal UID. ";
    form->LogPacket(true, 12, 2, true);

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
    PutFrame(RequestBuffer, {0, 1, 0, 0, 0, 6, 1, 6, 0, 4, 0, 9});
    {
        FileSizeLimit full(headerSize + 20);
        form->LogPacket(true, 12, 1, false);
        EXPECT_FALSE(LoggingActive);
        EXPECT_EQ(form->RecBitBtn->text(), "Start");
        EXPECT_EQ(form->lblRecords->text(), "--");
        form->LogPacket(false, 12, 1, false); // as the request goes on to its reply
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
