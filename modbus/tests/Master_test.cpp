#include "Crc.h"
#include "Master.h"

#include <gtest/gtest.h>

#include <vector>

using namespace modbus;
using namespace modbus::master;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes WithCrc(Bytes frame) {
    const size_t n = frame.size();
    frame.resize(n + 2);
    AppendCrc(FrameWriter(frame.data(), frame.size()), n);
    return frame;
}

Request Req(uint8_t function, uint16_t address, uint16_t count, uint8_t device = 1) {
    return {static_cast<FunctionCode>(function), device, address, count};
}

FrameReader Of(const Bytes& b) {
    return FrameReader(b.data(), b.size());
}

} // namespace

TEST(MasterRequest, FramedByFunction) {
    struct Case {
        uint8_t function;
        uint16_t address, count;
        std::vector<uint16_t> values;
        Bytes frame;
    } cases[] = {
        {3, 0, 10, {}, {1, 3, 0, 0, 0, 0x0A}},
        {1, 0x1234, 2000, {}, {1, 1, 0x12, 0x34, 0x07, 0xD0}},
        {5, 7, 1, {1}, {1, 5, 0, 7, 0xFF, 0}},
        {5, 7, 1, {0}, {1, 5, 0, 7, 0, 0}},
        {5, 7, 1, {0x8000}, {1, 5, 0, 7, 0xFF, 0}},
        {6, 0xFFFF, 1, {0xBEEF}, {1, 6, 0xFF, 0xFF, 0xBE, 0xEF}},
        // Only a value of exactly 1 switches a coil on.
        {15, 19, 10, {1, 0, 1, 1, 0, 0, 0, 0, 1, 2}, {1, 15, 0, 19, 0, 10, 2, 0x0D, 0x01}},
        {16, 100, 2, {0x1234, 0x5678}, {1, 16, 0, 100, 0, 2, 4, 0x12, 0x34, 0x56, 0x78}},
        {7, 5, 1, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> v = c.values;
        v.resize(16);
        uint8_t buffer[BufferSize];
        const int n =
            BuildRequest(Req(c.function, c.address, c.count), v.data(), FrameWriter(buffer));
        EXPECT_EQ(Bytes(buffer, buffer + n), c.frame) << "function " << int(c.function);
    }
    // A request that would not fit its buffer is refused.
    std::vector<uint16_t> many(200, 1);
    uint8_t small[20];
    EXPECT_EQ(BuildRequest(Req(16, 0, 7), many.data(), FrameWriter(small)), -1);
    EXPECT_EQ(BuildRequest(Req(16, 0, 6), many.data(), FrameWriter(small)), 19);
    EXPECT_EQ(BuildRtuRequest(Req(16, 0, 6), many.data(), FrameWriter(small)), -1);
    EXPECT_EQ(BuildTcpRequest(Req(16, 0, 6), many.data(), FrameWriter(small)), -1);
}

TEST(MasterRequest, RtuWithItsCrcAndTcpWithTransactionZero) {
    uint8_t frame[BufferSize];
    EXPECT_EQ(BuildRtuRequest(Req(3, 0, 10), nullptr, FrameWriter(frame)), 8);
    EXPECT_EQ(Bytes(frame, frame + 8), (Bytes{1, 3, 0, 0, 0, 0x0A, 0xC5, 0xCD}));
    EXPECT_EQ(BuildTcpRequest(Req(3, 0, 10), nullptr, FrameWriter(frame)), 12);
    EXPECT_EQ(Bytes(frame, frame + 12), (Bytes{0, 0, 0, 0, 0, 6, 1, 3, 0, 0, 0, 0x0A}));
    const uint16_t two[] = {0x1234, 0x5678};
    EXPECT_EQ(BuildTcpRequest(Req(16, 100, 2, 9), two, FrameWriter(frame)), 17);
    EXPECT_EQ(Bytes(frame, frame + 17),
              (Bytes{0, 0, 0, 0, 0, 11, 9, 16, 0, 100, 0, 2, 4, 0x12, 0x34, 0x56, 0x78}));
}

TEST(MasterRequest, ExpectedReplyLengths) {
    struct Case {
        uint8_t function;
        uint16_t count;
        int length;
    } cases[] = {{1, 10, 7}, {2, 8, 6}, {2, 9, 7},   {3, 10, 25}, {4, 100, 205},
                 {5, 1, 8},  {6, 1, 8}, {15, 10, 8}, {16, 4, 8},  {7, 1, 0}};
    for (const Case& c : cases) {
        const auto f = static_cast<FunctionCode>(c.function);
        EXPECT_EQ(ExpectedResponseLength(f, c.count), c.length) << int(c.function);
        EXPECT_EQ(ExpectedTcpResponseLength(f, c.count), c.length + 4) << int(c.function);
    }
    EXPECT_EQ(ValueCount(Req(6, 0, 9)), 1);
    EXPECT_EQ(ValueCount(Req(16, 0, 9)), 9);
    EXPECT_EQ(ValueCount(Req(7, 0, 9)), 0);
}

TEST(MasterReply, ChecksSayWhyAReplyFailed) {
    uint16_t v[16] = {};
    EXPECT_EQ(CheckResponse(Req(1, 0, 10), Of({1, 1, 2, 0xA5, 0xFF}), v), ReplyFault::None);
    EXPECT_EQ(std::vector<uint16_t>(v, v + 11),
              (std::vector<uint16_t>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0}));

    // Registers: the byte count, but never more than asked for.
    uint16_t r[4] = {9, 9, 9, 9};
    EXPECT_EQ(CheckResponse(Req(3, 0, 2), Of({1, 3, 6, 0x12, 0x34, 0xAB, 0xCD, 0xEE, 0xFF}), r),
              ReplyFault::None);
    EXPECT_EQ(std::vector<uint16_t>(r, r + 4), (std::vector<uint16_t>{0x1234, 0xABCD, 9, 9}));
    uint16_t s[2] = {7, 7};
    EXPECT_EQ(CheckResponse(Req(4, 0, 2), Of({1, 4, 2, 0x00, 0x05, 0, 0}), s), ReplyFault::None);
    EXPECT_EQ(s[0], 5);
    EXPECT_EQ(s[1], 7);

    const uint16_t one[1] = {1};
    const uint16_t beef[1] = {0xBEEF};
    struct Case {
        const char* what;
        Request request;
        const uint16_t* values;
        Bytes reply;
        ReplyFault fault;
    } cases[] = {
        // A byte count that points past the reply is refused, not read beyond it.
        {"lying byte count",
         Req(3, 0, 100),
         nullptr,
         {1, 3, 0xFE, 0x00, 0x05},
         ReplyFault::ByteCount},
        {"too few coil bytes", Req(1, 0, 17), nullptr, {1, 1, 3, 0xFF, 0xFF}, ReplyFault::TooShort},
        {"one byte", Req(3, 0, 1), nullptr, {1}, ReplyFault::TooShort},
        {"coil echo", Req(5, 7, 1), one, {1, 5, 0, 7, 0xFF, 0}, ReplyFault::None},
        {"coil byte 5", Req(5, 7, 1), one, {1, 5, 0, 7, 0xFF, 1}, ReplyFault::EchoMismatch},
        {"coil address", Req(5, 7, 1), one, {1, 5, 0, 8, 0xFF, 0}, ReplyFault::EchoMismatch},
        {"coil cut short", Req(5, 7, 1), one, {1, 5, 0, 7, 0xFF}, ReplyFault::TooShort},
        {"register echo", Req(6, 9, 1), beef, {1, 6, 0, 9, 0xBE, 0xEF}, ReplyFault::None},
        {"register value", Req(6, 9, 1), beef, {1, 6, 0, 9, 0xBE, 0xEE}, ReplyFault::EchoMismatch},
        {"multiple write", Req(16, 100, 2), beef, {1, 16, 0, 100, 0, 2}, ReplyFault::None},
        {"other device", Req(3, 0, 1), nullptr, {2, 3, 2, 0, 1}, ReplyFault::WrongDevice},
        {"exception", Req(3, 0, 1), nullptr, {1, 0x83, 2}, ReplyFault::ExceptionReply},
        {"other function", Req(3, 0, 1), nullptr, {1, 4, 2, 0, 1}, ReplyFault::WrongFunction},
        {"unknown function", Req(7, 0, 1), nullptr, {1, 7, 0}, ReplyFault::UnknownFunction},
    };
    for (const Case& c : cases) {
        uint16_t buffer[128] = {};
        if (c.values) buffer[0] = c.values[0];
        EXPECT_EQ(CheckResponse(c.request, Of(c.reply), buffer), c.fault) << c.what;
        EXPECT_EQ(ResultOf(c.fault), c.fault == ReplyFault::None ? 0 : 128) << c.what;
    }
}

TEST(MasterReply, RtuAndTcpRepliesByLengthAndCrc) {
    Bytes bad = WithCrc({1, 3, 4, 0, 1, 0, 2});
    bad[3] ^= 1;
    struct Case {
        const char* what;
        bool tcp;
        Bytes received;
        ReplyFault fault;
        int result;
    } cases[] = {
        {"good", false, WithCrc({1, 3, 4, 0x00, 0x2A, 0xFF, 0xFF}), ReplyFault::None, 0},
        {"nothing", false, {}, ReplyFault::NoReply, 129},
        // An exception reply ends the read short of the length expected.
        {"exception", false, WithCrc({1, 0x83, 2}), ReplyFault::TooShort, 128},
        {"bad CRC", false, bad, ReplyFault::Crc, 128},
        {"other device", false, WithCrc({2, 3, 4, 0, 1, 0, 2}), ReplyFault::WrongDevice, 128},
        {"good", true, {0, 0, 0, 0, 0, 7, 1, 3, 4, 0x00, 0x2A, 0xFF, 0xFF}, ReplyFault::None, 0},
        {"nothing", true, {}, ReplyFault::NoReply, 129},
        // Over TCP an exception reply has the wrong length: a time-out.
        {"exception", true, {0, 0, 0, 0, 0, 3, 1, 0x83, 2}, ReplyFault::LengthNotExpected, 129},
        {"header not examined", true, {7, 7, 7, 7, 7, 7, 1, 3, 4, 0, 1, 0, 2}, ReplyFault::None, 0},
        {"other unit", true, {0, 0, 0, 0, 0, 7, 2, 3, 4, 0, 1, 0, 2}, ReplyFault::WrongDevice, 128},
    };
    for (const Case& c : cases) {
        uint16_t v[2] = {5, 5};
        const ReplyFault f = c.tcp ? CheckTcpReply(Req(3, 0, 2), Of(c.received), v)
                                   : CheckRtuReply(Req(3, 0, 2), Of(c.received), v);
        EXPECT_EQ(f, c.fault) << c.what << (c.tcp ? " over TCP" : " over RTU");
        EXPECT_EQ(ResultOf(f), c.result) << c.what;
        if (f != ReplyFault::None) {
            EXPECT_EQ(v[0], 5) << c.what << ": values only change on success";
        }
    }
    uint16_t v[2] = {};
    ASSERT_EQ(CheckRtuReply(Req(3, 0, 2), Of(WithCrc({1, 3, 4, 0x00, 0x2A, 0xFF, 0xFF})), v),
              ReplyFault::None);
    EXPECT_EQ(v[0], 42);
    EXPECT_EQ(v[1], 0xFFFF);
    EXPECT_EQ(ResultOf(ReplyFault::Refused), 128);
}
