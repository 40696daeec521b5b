// The client's replies: what is taken off the stream, the checks against the
// last request with their event texts, and where read values go.
#include "ClientReplies.h"

#include "ModbusFrames.h"
#include "testsupport.h"
#include "winsock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using modbus::FrameReader;

namespace {

// Every frame the checks see is wrapped here with its full size, so the number of bytes received
// is the length of the vector given.
FrameReader Reader(const Bytes& b) {
    return FrameReader(b.data(), b.size());
}

// A read of ten holding registers at 100, transaction 7, unit 1.
const Bytes kRequest = Mb(7, 1, 3, {0, 100, 0, 10});

// The expected transaction identifier is read from the request's first two bytes, high byte first,
// so it agrees with the request by construction: kRequest starts 0, 7 and gives 7. A case gets a
// mismatch by changing the reply. The unit is fixed at 1, and a request must hold at least two
// bytes.
TReplyContext Context(const Bytes& reply, const Bytes& request = kRequest) {
    TReplyContext c;
    c.Reply = Reader(reply);
    c.Request = Reader(request);
    c.TransactionCounter = request[0] << 8 | request[1];
    c.ClientUID = 1;
    return c;
}

// Builds the data part of a read reply: the byte count, then n registers whose high byte is i and
// low byte 0x10 + i. Register 1 is therefore 0x0111, and swapped bytes or a shifted position show
// up in the value. The count has to fit one byte, so n may be at most 127; the largest used here
// is 125, which gives 250.
Bytes Registers(int n) {
    Bytes b{static_cast<uint8_t>(2 * n)};
    for (int i = 0; i < n; ++i) {
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(static_cast<uint8_t>(0x10 + i));
    }
    return b;
}

// Takes the frame by value, so shared constants such as kReply11 stay as they are when a case
// spoils one byte. The index must lie inside the frame.
Bytes With(Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
}

// One reply checked against kRequest. An accepted reply has no lines, an error one, an exception
// several.
struct CheckCase {
    const char* name;
    Bytes reply;
    int code;
    std::vector<std::string> lines; // the error line, or the exception's lines
};

class ReplyChecks : public ::testing::TestWithParam<CheckCase> {};

// Depends on the order of the rc codes: rcTransaction to rcFunction are the errors with a single
// line, and those from rcException03 on are exceptions. An accepted code meets neither condition
// and leaves the lines empty. A new code has to be placed in the matching range or its text goes
// unchecked.
TEST_P(ReplyChecks, CodeAndEventLines) {
    const CheckCase& k = GetParam();
    const TReplyContext c = Context(k.reply);
    // The status starts with a text of its own so that the last check can tell whether CheckReply
    // touched it. Among these cases it changes for rcException07 alone.
    QString name, detail, status = QStringLiteral("Waiting...");
    const int code = CheckReply(c, name, detail, status);
    EXPECT_EQ(code, k.code);
    std::vector<std::string> lines;
    if (code >= rcTransaction && code <= rcFunction)
        lines.push_back(ReplyErrorLine(code, c).toStdString());
    else if (code >= rcException03)
        for (const QString& l : ExceptionLines(c.Reply, name, detail))
            lines.push_back(l.toStdString());
    EXPECT_EQ(lines, k.lines);
    EXPECT_EQ(status, code == rcException07 ? "Failed" : "Waiting...");
}

// Lengths count the whole frame. In LengthField, ten registers make 8 + 21 = 29 bytes, while the
// altered header defines 6 + 20 = 26. A frame can also agree with its header and still fail: 7
// bytes received and 7 defined leave no room for a function code. Exceptions are exempt from the
// comparison, as the nine-byte reply whose header defines 15 shows. Function 0x85 is reported as
// unknown, not as an exception.
const CheckCase kCheckCases[] = {
    {"ReadAccepted", Mb(7, 1, 3, Registers(10)), rcAccepted, {}},
    {"WriteEchoAccepted", Mb(7, 1, 16, {0, 100, 0, 10}), rcAccepted, {}},
    {"OtherReadFunctionAccepted", Mb(7, 1, 4, Registers(2)), rcAccepted, {}},
    {"LateReply",
     Mb(6, 1, 3, Registers(10)),
     rcTransaction,
     {"Incorrect TI. Expected: 7. Received: 6"}},
    {"ProtocolIdentifier",
     With(Mb(7, 1, 3, Registers(10)), 3, 1),
     rcHeader,
     {"Header error. Received: 0/1/0"}},
    {"LengthField",
     With(Mb(7, 1, 3, Registers(10)), 5, 20),
     rcLength,
     {"Packet length error. Received: 29. Defined: 26"}},
    {"ShorterThanAHeader",
     {0, 7, 0, 0, 0, 1, 1},
     rcLength,
     {"Packet length error. Received: 7. Defined: 7"}},
    {"ReadWithoutByteCount",
     {0, 7, 0, 0, 0, 2, 1, 3},
     rcLength,
     {"Packet length error. Received: 8. Defined: 8"}},
    {"WriteEchoCutShort",
     {0, 7, 0, 0, 0, 3, 1, 6, 0},
     rcLength,
     {"Packet length error. Received: 9. Defined: 9"}},
    {"ExceptionWithoutItsCode",
     {0, 7, 0, 0, 0, 2, 1, 0x83},
     rcLength,
     {"Packet length error. Received: 8. Defined: 8"}},
    {"ExceptionLengthNotChecked",
     {0, 7, 0, 0, 0, 9, 1, 0x83, 2},
     rcException03,
     {"Exception. FC: 0x83 Code: 2", "ILLEGAL DATA ADDRESS", "Reference: 100, word count: 10"}},
    {"UnitIdentifier", Mb(7, 2, 3, Registers(10)), rcUnit, {"Incorrect UID. Received: 2"}},
    {"UnknownFunction", Mb(7, 1, 0x85, {1}), rcFunction, {"Data discarded. Unknown function. 133"}},
    {"InputReadException",
     Mb(7, 1, 0x84, {4}),
     rcException04,
     {"Exception. FC: 0x84 Code: 4", "SLAVE DEVICE FAILURE", "Reference: 100, word count: 10"}},
    {"WriteException",
     Mb(7, 1, 0x90, {11}),
     rcException16,
     {"Exception. FC: 0x90 Code: 11", "GATEWAY TARGET DEVICE FAILED TO RESPOND",
      "Reference: 100, word count: 10"}},
    {"MaskException",
     Mb(7, 1, 0x96, {9}),
     rcException22,
     {"Exception. FC: 0x96 Code: 9", "Unknown exception code 9", "Reference: 100"}},
    {"SingleWriteException",
     Mb(7, 1, 0x86, {1}),
     rcException06,
     {"Exception. FC: 0x86 Code: 1", "ILLEGAL FUNCTION", "Reference: 100"}},
    {"ExceptionStatusException",
     Mb(7, 1, 0x87, {6}),
     rcException07,
     {"Exception. FC: 0x87 Code: 6", "SLAVE DEVICE BUSY", "Read exception status from UID 1"}},
};

// The case name becomes part of the test name, so it must be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Client, ReplyChecks, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// These are plain tests without a parameter; GoogleTest lists the table's cases under the prefix
// Client/, so both can share the suite name.
TEST(ReplyChecks, AcceptedTextAndTheFirstFailingCheckWins) {
    const Bytes reply = Mb(7, 1, 3, Registers(10));
    EXPECT_EQ(AcceptedText(Context(reply)), "TI: 7/7  29 bytes received");
    // A late reply with a bad header and another unit is reported as late.
    QString name, detail, status;
    // Four things are wrong at once: transaction 3 instead of 7, unit 9 instead of 1, byte 2
    // spoils the protocol identifier and byte 5 sets the length to 0. The result pins the
    // transaction check ahead of the others.
    EXPECT_EQ(CheckReply(Context(With(With(Mb(3, 9, 3, Registers(1)), 2, 1), 5, 0)), name, detail,
                         status),
              rcTransaction);
}

// The offset is added to the address in the request to find the first table index; the count is in
// registers, not bytes.
struct StoreCase {
    const char* name;
    Bytes request;
    Bytes reply;
    int32_t offset;
    int32_t first, count;
};

class ReadReplyStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(ReadReplyStore, Bounds) {
    const StoreCase& k = GetParam();
    const TStoreRange r = ReadReplyRange(Context(k.reply, k.request), k.offset);
    EXPECT_EQ(r.First, k.first);
    EXPECT_EQ(r.Count, k.count);
}

// Replaces the claimed byte count but leaves the registers sent alone, so that a reply can claim
// more or less than it carries.
Bytes ByteCount(uint8_t count, int registersSent) {
    Bytes b = Registers(registersSent);
    b[0] = count;
    return b;
}

const StoreCase kStoreCases[] = {
    {"AsAsked", kRequest, Mb(7, 1, 3, Registers(10)), 0, 100, 10},
    {"MoreThanAsked", kRequest, Mb(7, 1, 3, ByteCount(250, 125)), 0, 100, 10},
    {"FewerThanAsked", kRequest, Mb(7, 1, 3, ByteCount(6, 3)), 0, 100, 3},
    {"OddCountFiveHalvesToEven", kRequest, Mb(7, 1, 3, ByteCount(5, 3)), 0, 100, 2},
    {"OddCountSevenHalvesToEven", kRequest, Mb(7, 1, 3, ByteCount(7, 4)), 0, 100, 4},
    {"OddCountOne", kRequest, Mb(7, 1, 3, ByteCount(1, 1)), 0, 100, 0},
    {"ClaimsMoreThanArrived", kRequest, Mb(7, 1, 3, ByteCount(20, 3)), 0, 100, 3},
    {"HalfARegisterArrived", kRequest, Mb(7, 1, 3, {4, 1, 2, 3}), 0, 100, 1},
    {"OffsetGivesBackTheListAddress", Mb(7, 1, 3, {0, 99, 0, 2}), Mb(7, 1, 3, Registers(2)), 1, 100,
     2},
    {"NothingBeyondTheLastRegister", Mb(7, 1, 3, {0xFF, 0xFF, 0, 1}), Mb(7, 1, 3, Registers(2)), 0,
     65535, 1},
    {"NothingPastTheTable", Mb(7, 1, 3, {0xFF, 0xFF, 0, 1}), Mb(7, 1, 3, Registers(1)), 1, 65536,
     0},
};

INSTANTIATE_TEST_SUITE_P(Client, ReadReplyStore, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadReplyStore, ValuesHighByteFirstAtTheirAddresses) {
    // The table covers all 65536 addresses and is filled with a marker, so a write outside the
    // range can be seen at its neighbours.
    std::vector<uint16_t> table(65536, 0xAAAA);
    // The reply carries three registers and the request asked for two, so the third must not reach
    // address 102.
    StoreReadReply(Context(Mb(7, 1, 3, Registers(3)), Mb(7, 1, 3, {0, 100, 0, 2})), 0,
                   table.data());
    EXPECT_EQ(table[99], 0xAAAA);
    EXPECT_EQ(table[100], 0x0010);
    EXPECT_EQ(table[101], 0x0111);
    EXPECT_EQ(table[102], 0xAAAA);
}

// One state of the reply buffer and the result of the peek. The buffer may hold more bytes than
// were peeked, and those must not influence the decision.
struct TakeCase {
    const char* name;
    Bytes buffer;  // what the reply buffer holds
    int peeked;    // how many of them the peek returned, or -1
    int lastError; // after a failed peek
    TReplyTake::Action what;
    int length;
};

class ReplyTaking : public ::testing::TestWithParam<TakeCase> {};

TEST_P(ReplyTaking, FromWhatThePeekFound) {
    const TakeCase& k = GetParam();
    // A failed peek returns -1, which would turn into a huge size as size_t; the reader is given
    // an empty view instead, while TakeReply still gets the -1 itself.
    const TReplyTake t =
        TakeReply(FrameReader(k.buffer.data(), static_cast<size_t>(std::max(k.peeked, 0))),
                  k.peeked, k.lastError);
    EXPECT_EQ(t.What, k.what);
    // Waiting takes nothing off the stream, so the length has no meaning then and is not compared.
    if (k.what != TReplyTake::Wait) {
        EXPECT_EQ(t.Length, k.length);
    }
    if (k.what == TReplyTake::SocketError) {
        EXPECT_EQ(t.Error, k.lastError);
    }
}

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Seven header bytes, the function, the byte count and one register make 11, and the length field
// holds 5, as 6 + 5 = 11.
const Bytes kReply11 = Mb(7, 1, 3, Registers(1));
// Bytes of an earlier reply after the four that arrived.
const Bytes kStale = {0, 8, 0, 0, 9, 9, 9, 9};

// Wait leaves the bytes for a later peek, Frame takes exactly one reply even when two are joined,
// and All gives up on the framing. A high length byte of 1 would define 6 + 0x0105 = 267 bytes and
// is not waited for. A wrong protocol identifier is noticed with its first byte, before the length
// has arrived. With four bytes peeked, the stale 9, 9 behind them must not be read as a length.
const TakeCase kTakeCases[] = {
    {"PeerClosed", {}, 0, 0, TReplyTake::Wait, 0},
    {"NothingThere", {}, -1, winsock::WSAEWOULDBLOCK, TReplyTake::Wait, 0},
    {"PeekFailed", {}, -1, winsock::WSAECONNRESET, TReplyTake::SocketError, 513},
    {"FourBytesOverAnEarlierReply", kStale, 4, 0, TReplyTake::Wait, 0},
    {"HeaderWithoutTheRest", kReply11, 6, 0, TReplyTake::Wait, 0},
    {"OneByteShort", kReply11, 10, 0, TReplyTake::Wait, 0},
    {"Whole", kReply11, 11, 0, TReplyTake::Frame, 11},
    {"TwoJoined", Joined(kReply11, kReply11), 22, 0, TReplyTake::Frame, 11},
    {"LengthHighByte", With(kReply11, 4, 1), 11, 0, TReplyTake::All, 513},
    {"ProtocolIdentifierAtOnce", {0, 7, 1}, 3, 0, TReplyTake::All, 513},
};

INSTANTIATE_TEST_SUITE_P(Client, ReplyTaking, ::testing::ValuesIn(kTakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 10005 lies between listed codes and still gets the fallback text, so being inside the range is
// not enough.
TEST(SocketErrorText, ListedAndUnlisted) {
    const std::pair<int, const char*> cases[] = {
        {10004, "Interrupted function call."},
        {10054, "Connection reset by peer."},
        {10060, "Connection timed out."},
        {10101, "Graceful shutdown in progress."},
        {11004, "Valid name, no data record of requested type."},
        {12345, "Errorcode 12345 is not listed."},
        {10005, "Errorcode 10005 is not listed."},
    };
    for (const auto& [code, text] : cases) {
        // A fresh string for each code keeps the text of the previous pass from satisfying the
        // check.
        QString t;
        SocketErrorText(code, t);
        EXPECT_EQ(t, text) << code;
    }
}

Bytes Tid(uint16_t t) {
    return Mb(t, 1, 3, Registers(1));
}

// With counted identifiers a reply is matched by its number, so a late one is ignored however many
// requests have gone out.
TEST(ReplyChain, OnlyTheReplyToTheLastRequestMovesTheCycleOn) {
    TReplyChain chain;
    chain.Sent(1, false);
    EXPECT_TRUE(chain.Replied(Reader(Tid(1))));

    // Sent at a monitor expiry while 7 was unanswered; 7 then comes late.
    chain.Sent(7, false);
    chain.MonitorExpired();
    chain.Sent(8, false);
    EXPECT_FALSE(chain.Replied(Reader(Tid(7))));
    EXPECT_TRUE(chain.Replied(Reader(Tid(8))));
    chain.Sent(9, false);
    EXPECT_TRUE(chain.Replied(Reader(Tid(9))));

    // A request lost for good leaves nothing behind.
    chain.Sent(10, false);
    chain.MonitorExpired();
    chain.Sent(11, false);
    EXPECT_TRUE(chain.Replied(Reader(Tid(11))));
    // One byte is too short to hold a transaction identifier, so it cannot answer anything.
    EXPECT_FALSE(chain.Replied(Reader({0})));
}

// Forced requests all carry identifier 0, so a reply cannot be assigned to one of them. What
// decides is the number still unanswered: after two sends the first reply leaves one open and
// returns false, the second leaves none and returns true.
TEST(ReplyChain, ForcedIdentifiersMoveOnOnceNoneIsUnanswered) {
    TReplyChain chain;
    // Late: the first of two replies does not move the cycle on.
    chain.Sent(0, true);
    chain.MonitorExpired();
    chain.Sent(0, true);
    EXPECT_FALSE(chain.Replied(Reader(Tid(0))));
    EXPECT_TRUE(chain.Replied(Reader(Tid(0))));

    // Lost: the second expiry gives it up.
    chain.Sent(0, true);
    chain.MonitorExpired();
    chain.Sent(0, true);
    EXPECT_FALSE(chain.Replied(Reader(Tid(0))));
    // Without this second expiry the lost request would still be counted, and the single reply
    // below would not move the cycle on.
    chain.MonitorExpired();
    chain.Sent(0, true);
    EXPECT_TRUE(chain.Replied(Reader(Tid(0))));
    EXPECT_EQ(chain.Unanswered(), 0);
}

} // namespace
