#include "TrafficLog.h"

#include "sysutils.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TrafficLog;

namespace {

constexpr size_t BufferSize = 513;

// A frame buffer as the server keeps it: the frame's bytes, then what an
// earlier frame left behind (here a fill byte).
struct Buffer {
    std::vector<uint8_t> bytes;
    size_t length;
    Buffer(std::initializer_list<int> frame, uint8_t fill = 0) : bytes(BufferSize, fill) {
        size_t i = 0;
        for (int b : frame)
            bytes[i++] = static_cast<uint8_t>(b);
        length = frame.size();
    }
    modbus::FrameReader View() const { return {bytes.data(), bytes.size()}; }
};

QStringList L(std::initializer_list<const char*> lines) {
    QStringList out;
    for (const char* l : lines)
        out << QString::fromLatin1(l);
    return out;
}

TEST(TrafficLogFile, NameHoldsBothAddressesAndTheClickTime) {
    const QDateTime t(QDate(2026, 12, 21), QTime(9, 5, 7, 42));
    EXPECT_EQ(FileName("/opt/ostrel/", "127.0.0.1", "--", t),
              "/opt/ostrel/Ostrel 127.0.0.1 --  09_05_07_042.log");
    EXPECT_EQ(FileName("/x/", "10.0.0.2", "10.0.0.3",
                       QDateTime(QDate(2026, 1, 1), QTime(23, 59, 59, 999))),
              "/x/Ostrel 10.0.0.2 10.0.0.3  23_59_59_999.log");
}

TEST(TrafficLogFile, HeaderLine) {
    const QDateTime t(QDate(2026, 12, 21), QTime(9, 5, 7));
    const QStringList h = HeaderLines(t, "192.168.1.5", "bench", "127.0.0.1", "--", 1502);
    ASSERT_EQ(h.size(), 2);
    EXPECT_EQ(h[0], DateToStr(t) + " " + TimeToStr(t) +
                        " - - Local 192.168.1.5 (bench) connected to 127.0.0.1 (#1) and -- (#2) "
                        "via port 1502");
    EXPECT_EQ(h[1], "");
    EXPECT_TRUE(HeaderLines(t, "", "", "--", "--", 502)[0].endsWith(
        " - - Local  () connected to -- (#1) and -- (#2) via port 502"));
}

TEST(TrafficLogText, HexBytesAndJoin) {
    const uint8_t b[] = {0x00, 0x0A, 0xFF, 0x7b};
    EXPECT_EQ(HexBytes(modbus::FrameReader(b, 4), 4), "00 0A FF 7B ");
    EXPECT_EQ(HexBytes(modbus::FrameReader(b, 4), 9), "00 0A FF 7B ");
    EXPECT_EQ(HexBytes(modbus::FrameReader(b, 4), 0), "");
    EXPECT_EQ(Joined(L({"a", "", "b "})), "a\r\n\r\nb \r\n");
}

TEST(TrafficLogText, NumbersAtTheirDigitBoundaries) {
    const std::pair<int64_t, const char*> numbers[] = {
        {0, "0"},
        {9, "9"},
        {10, "10"},
        {99999, "99999"},
        {100000, "100000"},
        {999999999, "999999999"},
        {1000000000, "1000000000"},
        {4294967295, "4294967295"},
        {4294967296, "4294967296"},
        {-1, "-1"},
        {-4294967296, "-4294967296"},
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    RecordText text;
    for (const auto& n : numbers) {
        text.Clear();
        text.Add('<').Number(n.first).Add('>');
        EXPECT_EQ(std::string(text.Data(), text.Size()), std::string("<") + n.second + ">")
            << n.second;
    }
}

TEST(TrafficLogText, ExceptionNames) {
    const std::pair<int, const char*> names[] = {
        {1, "Exception 1, Illegal function"},
        {2, "Exception 2, Illegal data address"},
        {3, "Exception 3, Illegal Data Value"},
        {4, "Exception 4, Slave Device Failure"},
        {5, "Exception 5, Acknowledge"},
        {6, "Exception 6, Slave Device Busy"},
        {7, "Exception 7, Negative Acknowledge"},
        {8, "Exception 8, Memory Parity Error"},
        {10, "Exception 10, Gateway Path Unavailable"},
        {11, "Exception 11, Gateway Target Device Failed to Respond"},
        {0, ""},
        {9, ""},
        {12, ""},
    };
    for (const auto& n : names)
        EXPECT_EQ(ExceptionText(n.first), n.second) << n.first;
}

TEST(QueryReading, ByFunctionCode) {
    struct Case {
        Buffer query;
        bool offset;
        QStringList want;
    };
    const Case cases[] = {
        // The quantity is its low byte alone: 0x0102 reads as 2.
        {Buffer({0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 1, 2}), false,
         L({"", "Read holding registers", "Reference: 0. Word count: 2. UID: 1",
            "Register(s): 0 1 "})},
        {Buffer({0, 1, 0, 0, 0, 6, 7, 4, 0xFF, 0xFF, 0, 1}), true,
         L({"", "Read input registers", "Reference: 65536. Word count: 1. UID: 7",
            "Register(s): 65536 "})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 3, 0, 5, 0, 0}), false,
         L({"", "Read holding registers", "Reference: 5. Word count: 0. UID: 1", "Register(s): "})},
        {Buffer({0, 1, 0, 0, 0, 6, 2, 6, 0, 9, 0x12, 0x34}), true,
         L({"", "Write single register", "Reference: 10. UID: 2", "10 <- 4660"})},
        {Buffer({0, 1, 0, 0, 0, 2, 3, 7}), false, L({"", "Read exception status", "UID: 3"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 8, 0, 14, 0xAB, 0x0C}), false,
         L({"", "Diagnostics function from UID 1",
            "Sub-function 14, \"Return Slave Message Count\"", "Data: AB 0C"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 8, 0, 0, 0, 0}), false,
         L({"", "Diagnostics function from UID 1", "Sub-function 0, \"Return Query Data\"",
            "Data: 00 00"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 8, 0, 2, 0, 0}), false,
         L({"", "Diagnostics function from UID 1", "Sub-function 2, \"Return Diagnostic Register\"",
            "Data: 00 00"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 8, 0, 10, 0, 0}), false,
         L({"", "Diagnostics function from UID 1",
            "Sub-function 10, \"Clear Counters and Diagnostic Register\"", "Data: 00 00"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 8, 0, 13, 0, 0}), false,
         L({"", "Diagnostics function from UID 1",
            "Sub-function 13, \"Return Bus Exception Error Count\"", "Data: 00 00"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 8, 0, 15, 0, 0}), false,
         L({"", "Diagnostics function from UID 1",
            "Sub-function 15, \"Return Slave No Response Count\"", "Data: 00 00"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 8, 0, 1, 0, 0}), false,
         L({"", "Diagnostics function from UID 1", "Sub-function 1", "Data: 00 00"})},
        {Buffer({0, 1, 0, 0, 0, 11, 1, 16, 0, 100, 0, 2, 4, 0, 7, 0x01, 0x00}), false,
         L({"", "Write holding registers", "Reference: 100. Word count: 2. UID: 1", "100 <- 7",
            "101 <- 256"})},
        {Buffer({0, 1, 0, 0, 0, 8, 9, 22, 0, 4, 0x00, 0xF2, 0x00, 0x25}), true,
         L({"", "Mask write register from UID 9", "Reference: 5  AND: 0x00F2  OR: 0x0025"})},
        {Buffer({0, 1, 0, 0, 0, 15, 1, 23, 0, 10, 0, 2, 0, 20, 0, 2, 4, 0, 1, 0, 2}), false,
         L({"", "Read/write (holding) registers. UID: 1", "Read reference: 10. Write reference: 20",
            "Registers to read: 10 11 ", "", "Write: Register <- Value:", "20 <- 1", "21 <- 2"})},
        {Buffer({0, 1, 0, 0, 0, 15, 1, 23, 0, 10, 0, 1, 0, 20, 0, 1, 2, 0, 1}), true,
         L({"", "Read/write (holding) registers. UID: 1", "Read reference: 11. Write reference: 21",
            "Registers to read: 11 ", "", "Write: Register <- Value:", "21 <- 1"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 1, 0, 0, 0, 8}), false, L({""})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueryInterpretation(c.query.View(), c.query.length, c.offset), c.want)
            << c.want.join('|').toStdString();
}

// A write quantity that reaches past the frame lists only the values the
// frame holds, never stale bytes behind it nor anything past the buffer.
TEST(QueryReading, WrittenValuesEndWithTheFrame) {
    const Buffer fc16({0, 1, 0, 0, 0, 9, 1, 16, 0, 0, 0, 0xFF, 0xFE, 0, 5, 0}, 0x77);
    EXPECT_EQ(
        QueryInterpretation(fc16.View(), fc16.length, false),
        L({"", "Write holding registers", "Reference: 0. Word count: 255. UID: 1", "0 <- 5"}));

    const Buffer fc23({0, 1, 0, 0, 0, 13, 1, 23, 0, 0, 0, 0, 0, 3, 0, 250, 0xF4, 0, 9, 0}, 0x77);
    EXPECT_EQ(
        QueryInterpretation(fc23.View(), fc23.length, false),
        L({"", "Read/write (holding) registers. UID: 1", "Read reference: 0. Write reference: 3",
           "Registers to read: ", "", "Write: Register <- Value:", "3 <- 9"}));

    // A whole buffer of FC 16: the 250th value would lie at bytes 511-512 and
    // later ones past the end.
    Buffer full({0, 1, 0, 0, 0xFF, 0xFF, 1, 16, 0, 0, 0, 0xFF, 0xFE}, 0x01);
    full.length = BufferSize;
    const QStringList lines = QueryInterpretation(full.View(), full.length, false);
    ASSERT_EQ(lines.size(), 3 + 250);
    EXPECT_EQ(lines.last(), "249 <- 257");
    EXPECT_EQ(QueryInterpretation(full.View(), 100000, false).size(), 3 + 250);
}

struct Tables {
    std::vector<uint16_t> hold = std::vector<uint16_t>(65536);
    std::vector<uint16_t> input = std::vector<uint16_t>(65536);
    Tables() {
        for (size_t i = 0; i < 65536; ++i) {
            hold[i] = static_cast<uint16_t>(i * 3);
            input[i] = static_cast<uint16_t>(i + 7);
        }
    }
    RegisterTables View() const { return RegisterTables{hold.data(), input.data()}; }
};

TEST(ReplyReading, ByFunctionCode) {
    const Tables tables;
    struct Case {
        Buffer query;
        Buffer reply;
        bool offset;
        QStringList want;
    };
    const Case cases[] = {
        {Buffer({0, 1, 0, 0, 0, 6, 1, 3, 0, 10, 0, 2}),
         Buffer({0, 1, 0, 0, 0, 7, 1, 3, 4, 0, 30, 0, 33}), false,
         L({"", "Register : Value", "10 : 30", "11 : 33"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 4, 0, 10, 0, 1}), Buffer({0, 1, 0, 0, 0, 5, 1, 4, 2, 0, 18}),
         true, L({"", "Register : Value", "11 : 18"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 6, 0, 9, 0x12, 0x34}),
         Buffer({0, 1, 0, 0, 0, 6, 1, 6, 0, 9, 0x12, 0x34}), true,
         L({"", "Reference: 10  Value: 4660"})},
        {Buffer({0, 1, 0, 0, 0, 2, 1, 7}), Buffer({0, 1, 0, 0, 0, 3, 1, 7, 0x5A}), false,
         L({"", "Exception status returned: 0x5A (90)"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 8, 0, 14, 0, 0}),
         Buffer({0, 1, 0, 0, 0, 12, 1, 8, 0, 14, 0, 0, 0, 0, 0, 0, 0x01, 0x02}), false,
         L({"", "Diagnostics, sub-function 14", "Data: 00 00 00 00 00 00 01 02 "})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 8, 0, 0, 0xAB, 0xCD}),
         Buffer({0, 1, 0, 0, 0, 6, 1, 8, 0, 0, 0xAB, 0xCD}), false,
         L({"", "Diagnostics, sub-function 0", "Data: AB CD "})},
        {Buffer({0, 1, 0, 0, 0, 9, 1, 16, 0, 100, 0, 1, 2, 0, 7}),
         Buffer({0, 1, 0, 0, 0, 6, 1, 16, 0, 100, 0, 1}), true,
         L({"", "Reference: 101  Word count: 1"})},
        {Buffer({0, 1, 0, 0, 0, 8, 1, 22, 0, 4, 0x00, 0xF2, 0x00, 0x25}),
         Buffer({0, 1, 0, 0, 0, 8, 1, 22, 0, 4, 0x00, 0xF2, 0x00, 0x25}), false,
         L({"", "Reference: 4  AND: 0x00F2  OR: 0x0025h"})},
        {Buffer({0, 1, 0, 0, 0, 13, 1, 23, 0, 1, 0, 2, 0, 1, 0, 1, 2, 0, 9}),
         Buffer({0, 1, 0, 0, 0, 7, 1, 23, 4, 0, 3, 0, 6}), false,
         L({"", "Read: Register : Value", "1 : 3", "2 : 6"})},
        // Exception replies are named by their code, whatever the query was.
        {Buffer({0, 1, 0, 0, 0, 6, 1, 3, 0xFF, 0xFF, 0, 2}), Buffer({0, 1, 0, 0, 0, 3, 1, 0x83, 2}),
         false, L({"", "Exception 2, Illegal data address"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 1, 0, 0, 0, 1}), Buffer({0, 1, 0, 0, 0, 3, 1, 0x81, 1}),
         false, L({"", "Exception 1, Illegal function"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 0x79, 0, 0, 0, 1}), Buffer({0, 1, 0, 0, 0, 3, 1, 0x79, 11}),
         false, L({"", "Exception 11, Gateway Target Device Failed to Respond"})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 0x90, 0, 0, 0, 1}), Buffer({0, 1, 0, 0, 0, 3, 1, 0x10, 1}),
         false, L({""})},
        {Buffer({0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1}), Buffer({0, 1, 0, 0, 0, 3, 1, 0x83, 9}),
         false, L({""})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyInterpretation(c.reply.View(), c.reply.length, c.query.View(), c.offset,
                                      tables.View()),
                  c.want)
            << c.want.join('|').toStdString();
}

// A reply that was never built leaves the reply buffer as the previous reply
// left it: it is not read at all, so a stale read reply cannot send the table
// lookups past the last register.
TEST(ReplyReading, NoReadingOfAReplyNeverBuilt) {
    const Tables tables;
    const Buffer badHeader({0, 1, 0, 1, 0, 6, 1, 3, 0xFF, 0xF0, 0, 0xFF});
    const Buffer stale({0, 1, 0, 0, 0, 7, 1, 3, 4, 0, 0, 0, 0});
    EXPECT_TRUE(
        ReplyInterpretation(stale.View(), 0, badHeader.View(), true, tables.View()).isEmpty());
    // Even a built reply reads no register past the table's end.
    const QStringList lines =
        ReplyInterpretation(stale.View(), stale.length, badHeader.View(), true, tables.View());
    ASSERT_EQ(lines.size(), 2 + 15);
    EXPECT_EQ(lines.last(), "65535 : " + QString::number(tables.hold[65535]));
}

TEST(ReplyReading, DiagnosticsDataEndsWithItsLengthAndTheReply) {
    const Tables tables;
    const Buffer query({0, 1, 0, 0, 0, 6, 1, 8, 0, 2, 0, 0});
    const Buffer shortLength({0, 1, 0, 0, 0, 4, 1, 8, 0, 2, 0xAA, 0xBB}, 0x55);
    EXPECT_EQ(ReplyInterpretation(shortLength.View(), shortLength.length, query.View(), false,
                                  tables.View()),
              L({"", "Diagnostics, sub-function 2", "Data: "}));
    const Buffer longLength({0, 1, 0, 0, 0, 200, 1, 8, 0, 2, 0xAA, 0xBB}, 0x55);
    EXPECT_EQ(ReplyInterpretation(longLength.View(), longLength.length, query.View(), false,
                                  tables.View()),
              L({"", "Diagnostics, sub-function 2", "Data: AA BB "}));
}

TEST(Records, QueryRecordWithAndWithoutReading) {
    const Buffer q({0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 2});
    QueryRecordInput in;
    in.Connection = 2;
    in.Number = 1;
    in.ElapsedMs = 0;
    in.Request = q.View();
    in.Length = q.length;
    in.Interpretive = true;
    in.Interpretation = QueryInterpretation(q.View(), q.length, false);
    EXPECT_EQ(QueryRecordLines(in),
              L({"", "", "#1  0 ms  Connection: 2",
                 "Query: ", "00 01 00 00 00 06 01 03 00 00 00 02 ", "", "Read holding registers",
                 "Reference: 0. Word count: 2. UID: 1", "Register(s): 0 1 ", ""}));
    in.Interpretive = false;
    in.Number = 17;
    in.ElapsedMs = 4294967295u;
    EXPECT_EQ(QueryRecordLines(in), L({"", "", "#17  4294967295 ms  Connection: 2",
                                       "Query: ", "00 01 00 00 00 06 01 03 00 00 00 02 "}));
}

TEST(Records, QueryWithHeaderErrorHasErrorLineAndNoReading) {
    const Buffer q({0, 1, 0, 0, 0, 6, 9, 3, 0, 0, 0, 2});
    QueryRecordInput in;
    in.Connection = 1;
    in.HeaderError = true;
    in.PacketStatus = "--Illegal UID. ";
    in.Number = 3;
    in.ElapsedMs = 250;
    in.Request = q.View();
    in.Length = q.length;
    in.Interpretive = true;
    in.Interpretation = QueryInterpretation(q.View(), q.length, false);
    EXPECT_EQ(QueryRecordLines(in),
              L({"Connection #1, packet error(s): --Illegal UID. ", "", "",
                 "#3  250 ms  Connection: 1", "Query: ", "00 01 00 00 00 06 09 03 00 00 00 02 "}));
}

TEST(Records, ReplyRecords) {
    const Tables tables;
    const Buffer q({0, 1, 0, 0, 0, 6, 1, 3, 0, 1, 0, 1});
    const Buffer r({0, 1, 0, 0, 0, 5, 1, 3, 2, 0, 3});
    ReplyRecordInput in;
    in.Reply = r.View();
    in.Length = r.length;
    in.Interpretive = true;
    in.Interpretation = ReplyInterpretation(r.View(), r.length, q.View(), false, tables.View());
    EXPECT_EQ(ReplyRecordLines(in), L({"Reply: ", "00 01 00 00 00 05 01 03 02 00 03 ", "",
                                       "Register : Value", "1 : 3", ""}));
    in.Interpretive = false;
    EXPECT_EQ(ReplyRecordLines(in), L({"Reply: ", "00 01 00 00 00 05 01 03 02 00 03 "}));
    in.Interpretive = true;
    in.Length = 0;
    in.Interpretation = ReplyInterpretation(r.View(), 0, q.View(), false, tables.View());
    EXPECT_EQ(ReplyRecordLines(in), L({"Reply: ", ""}));
}

} // namespace
