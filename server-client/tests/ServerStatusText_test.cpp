#include "ServerStatusText.h"
#include "TrayPictures.h"

#include <QStringList>

#include "testsupport.h"

#include <gtest/gtest.h>

#include <vector>

void PrintTo(const HeaderFieldTexts& t, std::ostream* os) {
    *os << '['
        << QStringList{t.TransactionID, t.ProtocolID,   t.Length,   t.UID,
                       t.FunctionCode,  t.StartAddress, t.WordCount}
               .join('|')
               .toStdString()
        << ']';
}

namespace {

std::vector<uint8_t> Frame(std::initializer_list<int> bytes) {
    std::vector<uint8_t> f;
    for (int b : bytes)
        f.push_back(static_cast<uint8_t>(b));
    return f;
}

modbus::FrameReader View(const std::vector<uint8_t>& f) {
    return {f.data(), f.size()};
}

TEST(HeaderFieldTexts, InitialTextsAreThoseOfAnEmptyBuffer) {
    const HeaderFieldTexts t = InitialHeaderFieldTexts();
    EXPECT_EQ(t, (HeaderFieldTexts{"00 00  (0)", "00 00", "00 00  (0)", "00     (0)", "00     (0)",
                                   "00 00  (0)", "00 00  (0)"}));
    const std::vector<uint8_t> zeros(513, 0);
    EXPECT_EQ(HeaderFieldTextsOf(View(zeros), false), t);
}

TEST(HeaderFieldTexts, FieldsOfQueries) {
    struct Case {
        std::vector<uint8_t> frame;
        bool offset;
        HeaderFieldTexts want;
    };
    const Case cases[] = {
        {Frame({0x01, 0x02, 0, 0, 0, 6, 0x11, 3, 0x12, 0x34, 0x01, 0x02}),
         false,
         {"01 02  (258)", "00 00", "00 06  (6)", "11     (17)", "03     (3)", "12 34  (4660)",
          "01 02  (258)"}},
        // The offset moves the decimal part only; the bytes stay as received.
        {Frame({0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1}),
         true,
         {"00 01  (1)", "00 00", "00 06  (6)", "01     (1)", "03     (3)", "00 00  (1)",
          "00 01  (1)"}},
        {Frame({0xFF, 0xFF, 0xAB, 0xCD, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         true,
         {"FF FF  (65535)", "AB CD", "EF FF  (61439)", "FF     (255)", "FF     (255)",
          "FF FF  (65536)", "FF FF  (65535)"}},
        // One register for a single write and a mask write, whatever bytes 10-11 hold.
        {Frame({0, 0, 0, 0, 0, 6, 1, 6, 0, 9, 0xBE, 0xEF}),
         false,
         {"00 00  (0)", "00 00", "00 06  (6)", "01     (1)", "06     (6)", "00 09  (9)",
          "00 01  (1)"}},
        {Frame({0, 0, 0, 0, 0, 8, 1, 22, 0, 9, 0x00, 0xF2, 0, 0x25}),
         false,
         {"00 00  (0)", "00 00", "00 08  (8)", "01     (1)", "16     (22)", "00 09  (9)",
          "00 01  (1)"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeaderFieldTextsOf(View(c.frame), c.offset), c.want);
    }
}

TEST(HeaderFieldTexts, ShortBufferReadsNothingBeyondIt) {
    const std::vector<uint8_t> f = Frame({0, 7, 0, 0, 0, 2, 1, 3});
    const HeaderFieldTexts t = HeaderFieldTextsOf(View(f), false);
    EXPECT_EQ(t.TransactionID, "00 07  (7)");
    EXPECT_EQ(t.StartAddress, "00 00  (0)");
    EXPECT_EQ(t.WordCount, "00 00  (0)");
}

TEST(ConnectionPanel, BeforeAnyConnection) {
    const TServerConnection s;
    const ConnectionPanelTexts t = ConnectionPanelTextsOf(s);
    EXPECT_EQ(t.IP, "--");
    EXPECT_EQ(t.Nagle, "--");
    EXPECT_EQ(t.HeaderCheck, "--");
    EXPECT_EQ(t.DataRecv, "0");
    EXPECT_EQ(t.DataSent, "0");
    EXPECT_EQ(t.Poll, "0 ms");
    EXPECT_EQ(t.PacketSize, "0");
    EXPECT_EQ(t.TI, "00 00  (0)");
    EXPECT_EQ(t.PID, "00 00");
    EXPECT_EQ(t.UID, "00     (0)");
    EXPECT_EQ(t.FC, "00     (0)");
}

TEST(ConnectionPanel, OpenConnectionStates) {
    TServerConnection s;
    s.RemoteIP = "127.0.0.1";
    s.CommSocket = 7;
    s.PacketSize = 12;
    s.PollInterval = 1234;
    s.PacketStatus = "Passed";
    s.BytesReceived = 4294967296ull + 5;
    s.BytesSent = 18446744073709551615ull;
    s.ShownHeader = {0x01, 0x02, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
    s.ShownAddressOffset = true;
    ConnectionPanelTexts t = ConnectionPanelTextsOf(s);
    EXPECT_EQ(t.TI, "01 02  (258)");
    EXPECT_EQ(t.StartAdd, "00 00  (1)");
    EXPECT_EQ(t.IP, "127.0.0.1");
    EXPECT_EQ(t.Nagle, "Enabled");
    EXPECT_EQ(t.HeaderCheck, "Passed");
    EXPECT_EQ(t.PacketSize, "12");
    EXPECT_EQ(t.Poll, "1234 ms");
    EXPECT_EQ(t.DataRecv, "4294967301");
    EXPECT_EQ(t.DataSent, "18446744073709551615");
    s.NagleOff = true;
    s.HeaderError = true;
    s.PacketStatus = "--Illegal function. ";
    t = ConnectionPanelTextsOf(s);
    EXPECT_EQ(t.Nagle, "Disabled");
    EXPECT_EQ(t.HeaderCheck, "Failed");
}

TEST(FailedQueryPanelText, DropsOnlyALeadingAppendMark) {
    EXPECT_EQ(FailedQueryPanelText("10:11:12", 1, "--Bad message length. "),
              "10:11:12 #1: Bad message length. ");
    EXPECT_EQ(FailedQueryPanelText("10:11:12", 2, "Bad protocol identifier. Bad message length. "),
              "10:11:12 #2: Bad protocol identifier. Bad message length. ");
    EXPECT_EQ(FailedQueryPanelText("t", 1, "--"), "t #1: ");
}

TEST(OptionPanel, Texts) {
    TServerOptions o;
    LogAndPortState s;
    s.ServerPort = 502;
    OptionPanelTexts t = OptionPanelTextsOf(o, s);
    EXPECT_EQ(t.RetExc, "Off");
    EXPECT_EQ(t.IncorrTI, "Off");
    EXPECT_EQ(t.IncorrPID, "Off");
    EXPECT_EQ(t.IncorrLength, "Off");
    EXPECT_EQ(t.OutOfSynch, "Off");
    EXPECT_EQ(t.AddrOffset, "Off");
    EXPECT_EQ(t.Records, "--");
    EXPECT_EQ(t.Port, "502");

    o.ForceException = true;
    o.ForcedExceptionCode = 10;
    o.IncorrectTI = o.IncorrectPID = o.IncorrectLengthHB = true;
    o.PostponeReply = o.AddressOffset = true;
    o.Listening = false;
    s = LogAndPortState{true, 4000000000u, 1501};
    t = OptionPanelTextsOf(o, s);
    EXPECT_EQ(t.RetExc, "On 0A  (10)");
    EXPECT_EQ(t.IncorrTI, "On");
    EXPECT_EQ(t.IncorrPID, "On");
    EXPECT_EQ(t.IncorrLength, "On");
    EXPECT_EQ(t.OutOfSynch, "On");
    EXPECT_EQ(t.AddrOffset, "On");
    EXPECT_EQ(t.Records, "4000000000");
    EXPECT_EQ(t.Port, "1501    DEACTIVE");

    o.ForcedExceptionCode = 1;
    EXPECT_EQ(OptionPanelTextsOf(o, s).RetExc, "On 01  (1)");
    o.ForcedExceptionCode = 11;
    EXPECT_EQ(OptionPanelTextsOf(o, s).RetExc, "On 0B  (11)");
}

TEST(FaultMenu, ForcedExceptionAndHeaderFaultsExcludeEachOther) {
    struct Case {
        bool force, ti, pid, len;
        bool headerFaults, returnException;
    };
    const Case cases[] = {
        {false, false, false, false, true, true}, {true, false, false, false, false, true},
        {false, true, false, false, true, false}, {false, false, true, false, true, false},
        {false, false, false, true, true, false}, {false, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        TServerOptions o;
        o.ForceException = c.force;
        o.IncorrectTI = c.ti;
        o.IncorrectPID = c.pid;
        o.IncorrectLengthHB = c.len;
        const FaultMenuEnabling e = FaultMenuEnablingOf(o);
        EXPECT_EQ(e.HeaderFaults, c.headerFaults);
        EXPECT_EQ(e.ReturnException, c.returnException);
    }
}

TEST(DDECaption, TailIsAddedReplacedAndRemoved) {
    const QString base = "Ostrel - Modbus/TCP server at [10.0.0.1]";
    const QString running = CaptionWithDDETail(base, 37, 0);
    EXPECT_EQ(running, base + " ** DDE: 37|0%");
    EXPECT_EQ(CaptionWithDDETail(running, 38, 5), base + " ** DDE: 38|5%");
    EXPECT_EQ(CaptionWithoutDDETail(running), base);
    EXPECT_EQ(CaptionWithoutDDETail(base), base);
    // A star that is not the tail's marker leaves the caption whole.
    EXPECT_EQ(CaptionWithoutDDETail("Ostrel - [host*name]"), "Ostrel - [host*name]");
    EXPECT_EQ(CaptionWithDDETail("a*b", 1, 2), "a*b ** DDE: 1|2%");
}

TEST(DDEJob, RunsBetweenOneAndNinetyNine) {
    EXPECT_FALSE(DDEJobRunning(0, 0));
    EXPECT_FALSE(DDEJobRunning(100, 0));
    EXPECT_FALSE(DDEJobRunning(100, 100));
    EXPECT_TRUE(DDEJobRunning(1, 0));
    EXPECT_TRUE(DDEJobRunning(100, 99));
}

TrayTickInput Idle() {
    TrayTickInput in;
    in.Caption = "Ostrel - Modbus/TCP server at [10.0.0.1]";
    in.Connections[0].RemoteIP = "127.0.0.1";
    in.Connections[1].RemoteIP = "--";
    in.Connections[0].PacketStatus = "Passed";
    in.Connections[1].PacketStatus = "--";
    return in;
}

TEST(TrayTick, HintWithoutAndWithDDEJob) {
    TrayTickInput in = Idle();
    in.Connections[0].BytesSent = 4294967295ull;
    in.Connections[1].BytesSent = 2;
    in.Connections[0].BytesReceived = 10;
    in.Connections[1].BytesReceived = 20;
    TrayTickResult r = TrayTick(in);
    EXPECT_EQ(r.Interval, 3000);
    EXPECT_EQ(r.Hint, "Ostrel - Client #1:[127.0.0.1]  Client #2:[--]. Sent 4294967297 bytes, "
                      "Received 30 bytes");
    EXPECT_EQ(r.Caption, in.Caption);
    EXPECT_FALSE(r.RefreshRequested);
    EXPECT_EQ(r.PrevSentTotal, 4294967297ull);

    in.DDEInputPerCent = 37;
    r = TrayTick(in);
    EXPECT_EQ(r.Interval, 1000);
    EXPECT_EQ(r.Hint, "Ostrel - Client #1:[127.0.0.1]  Client #2:[--]. Sent 4294967297 bytes, "
                      "Received 30 bytes. DDE: Input 37% / Holding 0%");
    EXPECT_EQ(r.Caption, in.Caption + " ** DDE: 37|0%");
    EXPECT_TRUE(r.RefreshRequested);

    in.Caption = r.Caption;
    in.DDEInputPerCent = 100;
    r = TrayTick(in);
    EXPECT_EQ(r.Caption, "Ostrel - Modbus/TCP server at [10.0.0.1]");
    EXPECT_EQ(r.Interval, 3000);
}

TEST(TrayTick, AnimationRunsWithTrafficAndRestsWhenIdle) {
    TrayTickInput in = Idle();
    std::vector<int> seen;
    for (int tick = 0; tick < 14; ++tick) {
        in.Connections[0].BytesSent += 12; // traffic before every tick
        const TrayTickResult r = TrayTick(in);
        seen.push_back(r.PictureIndex);
        in.PictureIndex = r.PictureIndex;
        in.PrevSentTotal = r.PrevSentTotal;
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3}));
    const TrayTickResult idle = TrayTick(in);
    EXPECT_EQ(idle.PictureIndex, 1);
}

TEST(TrayTick, ErrorPictureThenBackToTheFirstFrame) {
    TrayTickInput in = Idle();
    in.PictureIndex = 5;
    in.Connections[0].BytesSent = 9;
    in.ErrorSinceLastTick = true;
    in.Connections[0].PacketStatus = "--Illegal function. ";
    in.DDEInputPerCent = 50; // the error hint wins over the DDE hint too
    TrayTickResult r = TrayTick(in);
    EXPECT_EQ(r.PictureIndex, 13);
    EXPECT_EQ(r.Hint, "--Illegal function.  | --");
    EXPECT_EQ(r.Caption, in.Caption + " ** DDE: 50|0%");

    in.PictureIndex = r.PictureIndex;
    in.PrevSentTotal = r.PrevSentTotal;
    in.ErrorSinceLastTick = false;
    in.Connections[0].BytesSent += 9;
    r = TrayTick(in);
    EXPECT_EQ(r.PictureIndex, 1);
}

TEST(TrayPictures, FourteenDistinctPicturesOfSixteenPixels) {
    std::vector<QImage> images;
    for (int i = 0; i < TrayPictureCount; ++i) {
        images.push_back(TrayPictureImage(i));
        EXPECT_EQ(images.back().size(), QSize(16, 16));
    }
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images[i], images[j]) << i << " and " << j;
    const QVector<QIcon> list = TrayImageList();
    ASSERT_EQ(list.size(), TrayPictureCount);
    for (const QIcon& icon : list)
        EXPECT_FALSE(icon.isNull());
}

} // namespace
