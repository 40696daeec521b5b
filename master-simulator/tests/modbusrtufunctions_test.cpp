/*
 * Checks the Modbus protocol layer from the bottom up: the CRC, the request frames, the expected
 * reply lengths, the validation of replies and finally whole transactions. The lower tests work on
 * plain byte arrays without CRC or TCP header, which the transaction adds and removes.
 * Transactions run against ScriptedLink, which records what was sent and plays back a prepared
 * reply, so no port or socket is needed. A result of 0 means success, 128 a refused request or
 * reply and 129 a failed or incomplete receive.
 */
#include "Modbusrtufunctions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Works on its own copy of the frame. The length is taken before the resize, since the CRC covers
// only the original bytes and AppendCrc needs the two extra ones as room to write.
Bytes WithCrc(Bytes frame) {
    int n = static_cast<int>(frame.size());
    frame.resize(frame.size() + 2);
    AppendCrc(frame.data(), n);
    return frame;
}

TEST(ModbusCrc, StandardCheckValueAndFrames) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ModbusCrc16(check, 9), 0x4B37);
    // The CRC travels low byte first, so C5 CD on the wire is the value 0xCDC5.
    EXPECT_EQ(WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}),
              (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    const Bytes framed = WithCrc({0x11, 0x10, 0x00, 0x01, 0x00, 0x02});
    // Running the CRC over a frame that includes its own CRC yields 0, which holds only with this
    // byte order.
    EXPECT_EQ(ModbusCrc16(framed.data(), static_cast<int>(framed.size())), 0);
    EXPECT_EQ(HighByte(0x1234), 0x12);
    EXPECT_EQ(LowByte(0x1234), 0x34);
}

TEST(ModbusFraming, RequestsByFunction) {
    // Coils are packed lowest bit first. In the function 15 case the first eight values set bits
    // 0, 2 and 3, giving 0x0D; the ninth sets bit 0 of the next byte, and the tenth, a 2, sets
    // nothing, giving 0x01. Function 5 differs: there 0x8000 also switches the coil on. Function 7
    // is not supported and yields a length of 0.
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
        // Gives cases with few or no values a real array to point to.
        v.resize(16);
        uint8_t buffer[ModbusBufferSize];
        const int n =
            BuildRequest(1, c.function, c.address, c.count, v.data(), buffer, sizeof buffer);
        EXPECT_EQ(Bytes(buffer, buffer + n), c.frame) << "function " << int(c.function);
    }
    // A request that would not fit its buffer is refused.
    std::vector<uint16_t> many(200, 1);
    uint8_t small[20];
    // Seven registers need 7 + 14 = 21 bytes and do not fit in 20, while six need 7 + 12 = 19 and
    // do. The CRC is not part of this count.
    EXPECT_EQ(BuildRequest(1, 16, 0, 7, many.data(), small, sizeof small), -1);
    EXPECT_EQ(BuildRequest(1, 16, 0, 6, many.data(), small, sizeof small), 19);
}

// The lengths include the CRC. Ten coils take 3 + 2 + 2 = 7 bytes, because a started group of
// eight fills a whole byte; ten registers take 3 + 20 + 2 = 25. Write replies have 8 bytes
// whatever the count, and an unsupported function gives 0.
TEST(ModbusFraming, ExpectedReplyLengths) {
    struct Case {
        uint8_t function;
        uint16_t count;
        int length;
    } cases[] = {{1, 10, 7}, {2, 8, 6}, {2, 9, 7},   {3, 10, 25}, {4, 100, 205},
                 {5, 1, 8},  {6, 1, 8}, {15, 10, 8}, {16, 4, 8},  {7, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ExpectedResponseLength(c.function, c.count), c.length) << int(c.function);
}

TEST(ModbusFraming, ReplyChecks) {
    uint16_t v[16] = {};
    // 0xA5 read from the lowest bit gives 1, 0, 1, 0, 0, 1, 0, 1. Ten coils were asked for, so
    // only two bits of 0xFF are used and the eleventh value stays 0.
    const Bytes coils{1, 1, 2, 0xA5, 0xFF};
    EXPECT_EQ(CheckResponse(1, 1, 0, 10, v, coils.data(), 5), 0);
    EXPECT_EQ(std::vector<uint16_t>(v, v + 11),
              (std::vector<uint16_t>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0}));

    // Registers: the byte count, but never more than asked for.
    uint16_t r[4] = {9, 9, 9, 9};
    const Bytes regs{1, 3, 6, 0x12, 0x34, 0xAB, 0xCD, 0xEE, 0xFF};
    EXPECT_EQ(CheckResponse(1, 3, 0, 2, r, regs.data(), 9), 0);
    EXPECT_EQ(std::vector<uint16_t>(r, r + 4), (std::vector<uint16_t>{0x1234, 0xABCD, 9, 9}));
    // The reply carries one register where two were asked for; it is accepted, and the second
    // value keeps its old content.
    const Bytes shortCount{1, 4, 2, 0x00, 0x05, 0, 0};
    uint16_t s[2] = {7, 7};
    EXPECT_EQ(CheckResponse(1, 4, 0, 2, s, shortCount.data(), 7), 0);
    EXPECT_EQ(s[0], 5);
    EXPECT_EQ(s[1], 7);
    // A byte count that points past the reply is refused, not read beyond it.
    const Bytes lying{1, 3, 0xFE, 0x00, 0x05};
    EXPECT_EQ(CheckResponse(1, 3, 0, 100, r, lying.data(), 5), 128);

    uint16_t one[1] = {1};
    // A single write is confirmed by an echo, so both the address and the value must match the
    // request; a coil value of 1 appears as FF 00.
    const Bytes coilEcho{1, 5, 0, 7, 0xFF, 0};
    EXPECT_EQ(CheckResponse(1, 5, 7, 1, one, coilEcho.data(), 6), 0);
    const Bytes coilBad{1, 5, 0, 7, 0xFF, 1};
    EXPECT_EQ(CheckResponse(1, 5, 7, 1, one, coilBad.data(), 6), 128);
    const Bytes coilAddr{1, 5, 0, 8, 0xFF, 0};
    EXPECT_EQ(CheckResponse(1, 5, 7, 1, one, coilAddr.data(), 6), 128);

    uint16_t w[1] = {0xBEEF};
    const Bytes regEcho{1, 6, 0, 9, 0xBE, 0xEF};
    EXPECT_EQ(CheckResponse(1, 6, 9, 1, w, regEcho.data(), 6), 0);
    const Bytes regBad{1, 6, 0, 9, 0xBE, 0xEE};
    EXPECT_EQ(CheckResponse(1, 6, 9, 1, w, regBad.data(), 6), 128);

    const Bytes multi{1, 16, 0, 100, 0, 2};
    EXPECT_EQ(CheckResponse(1, 16, 100, 2, w, multi.data(), 6), 0);
    const Bytes otherDevice{2, 3, 2, 0, 1};
    EXPECT_EQ(CheckResponse(1, 3, 0, 1, r, otherDevice.data(), 5), 128);
    // An exception reply has the top bit of the function code set, so 0x83 does not match the
    // requested 3.
    const Bytes exception{1, 0x83, 2};
    EXPECT_EQ(CheckResponse(1, 3, 0, 1, r, exception.data(), 3), 128);
    const Bytes unknown{1, 7, 0};
    EXPECT_EQ(CheckResponse(1, 7, 0, 1, r, unknown.data(), 3), 128);
}

// A scripted peer behind the transaction's transport calls.
struct ScriptedLink {
    // Holds the most recent frame only, since a send replaces the content.
    Bytes sent;
    Bytes reply; // what the next receive yields
    bool receiveFails = false;
    int receiveCalls = 0, requested = -1;
    // The returned functions capture this object, so it must outlive them and stay where it is.
    // The reply is not used up: another receive would start from its first byte again.
    ModbusTransports Transports() {
        ModbusTransports t;
        t.SerialSend = [this](const uint8_t* f, int n) { sent.assign(f, f + n); };
        t.SerialReceive = [this](uint8_t* b, int n, int* got) {
            ++receiveCalls;
            requested = n;
            *got = std::min<int>(n, static_cast<int>(reply.size()));
            std::copy(reply.begin(), reply.begin() + *got, b);
            // With receiveFails set, the bytes are still delivered but a timeout is reported, so a
            // caller that ignored the result would take them as a good reply. The TCP receive does
            // not look at this flag.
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
    EXPECT_EQ(RunModbusTransaction(0, link.Transports(), 3, 1, 0, 2, values, 1100), 0);
    EXPECT_EQ(link.sent, WithCrc({1, 3, 0, 0, 0, 2}));
    // 3 header bytes, 4 data bytes and 2 CRC bytes.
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
             // Changes a data byte after the CRC was added, so the frame is well formed except for
             // its checksum.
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
        EXPECT_EQ(RunModbusTransaction(0, l.Transports(), 3, 1, 0, 2, v, 2), c.result) << c.what;
        EXPECT_EQ(v[0], 5) << c.what << ": values only change on success";
    }
}

TEST(ModbusTransaction, TcpFramesAndReplyLength) {
    uint16_t values[2] = {0x1234, 0x5678};
    ScriptedLink link;
    link.reply = {0, 0, 0, 0, 0, 6, 1, 16, 0, 100, 0, 2};
    EXPECT_EQ(RunModbusTransaction(1, link.Transports(), 16, 1, 100, 2, values, 2), 0);
    // The sixth byte counts what follows it: 1 + 1 + 2 + 2 + 1 + 4 = 11. TCP frames carry no CRC.
    EXPECT_EQ(link.sent,
              (Bytes{0, 0, 0, 0, 0, 11, 1, 16, 0, 100, 0, 2, 4, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(link.requested, 12);

    uint16_t regs[10] = {};
    ScriptedLink read;
    read.reply = {0, 0, 0, 0, 0, 23, 1, 3, 20};
    for (int i = 0; i < 20; ++i)
        read.reply.push_back(static_cast<uint8_t>(i));
    EXPECT_EQ(RunModbusTransaction(1, read.Transports(), 3, 1, 0, 10, regs, 10), 0);
    EXPECT_EQ(read.sent, (Bytes{0, 0, 0, 0, 0, 6, 1, 3, 0, 0, 0, 0x0A}));
    // 6 header bytes, then 3 + 20 for ten registers.
    EXPECT_EQ(read.requested, 29);
    EXPECT_EQ(regs[9], 0x1213);

    // Here 9 bytes arrive where 29 are expected, and the short reply counts as a failed receive
    // with 129, whereas over serial an exception reply gives 128.
    ScriptedLink exception;
    exception.reply = {0, 0, 0, 0, 0, 3, 1, 0x83, 2};
    EXPECT_EQ(RunModbusTransaction(1, exception.Transports(), 3, 1, 0, 10, regs, 10), 129);
    ScriptedLink silent;
    EXPECT_EQ(RunModbusTransaction(1, silent.Transports(), 3, 1, 0, 10, regs, 10), 129);
}

TEST(ModbusTransaction, OversizedRequestsAreRefusedBeforeSending) {
    uint16_t values[1100] = {};
    // A read of 123 registers needs 251 bytes over serial and 255 over TCP, while 126 would need
    // 257 and 261. The 1968 coils need no more room than 123 registers, but each takes one entry
    // in the value array, so a capacity of 1100 is too small.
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
            const int r = RunModbusTransaction(protocol, link.Transports(), c.function, 1, 0,
                                               c.count, values, c.capacity);
            // The link has no reply, so a request that does go out ends in a failed receive; its
            // result is therefore not compared.
            EXPECT_EQ(!link.sent.empty(), c.sent) << int(c.function) << " x" << c.count;
            if (!c.sent) {
                EXPECT_EQ(r, 128);
            }
        }
}

} // namespace
