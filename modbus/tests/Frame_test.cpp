#include "Frame.h"
#include "Modbus.h"
#include "Tcp.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace modbus;

TEST(FrameReader, BytesPastTheFrameReadAsZero) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56};
    const FrameReader r(bytes);
    EXPECT_EQ(r.Word(0), 0x1234);
    EXPECT_EQ(r.Word(2), 0x5600);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(r.From(2).Word(0), 0x5600);
    EXPECT_EQ(r.From(5).size, 0u);
    EXPECT_EQ(r.First(1).Word(0), 0x1200);
}

TEST(FrameWriter, WritesPastTheBufferAreDropped) {
    uint8_t bytes[4] = {};
    FrameWriter w(bytes, 3);
    w.SetWord(2, 0xBEEF);
    w.Set(100, 1);
    EXPECT_EQ(bytes[2], 0xBE);
    EXPECT_EQ(bytes[3], 0);
}

TEST(ModbusNames, EveryCodeUsedHasANameAndNoOtherDoes) {
    int functions = 0, exceptions = 0;
    for (int b = 0; b < 256; ++b) {
        functions += IsKnownFunction(static_cast<uint8_t>(b));
        exceptions += IsKnownException(static_cast<uint8_t>(b));
    }
    EXPECT_EQ(functions, 12);
    EXPECT_EQ(exceptions, 10);
    EXPECT_STREQ(Name(ExceptionCode::GatewayPathUnavailable), "Gateway Path Unavailable");
    EXPECT_EQ(Name(static_cast<ExceptionCode>(9)), nullptr);
}

TEST(TcpHeader, ReadsWritesAndChecksTheSevenBytes) {
    uint8_t bytes[7] = {};
    tcp::WriteHeader(FrameWriter(bytes, sizeof bytes), tcp::HeaderFor(0xBEEF, 0x11, 5));
    const uint8_t expected[7] = {0xBE, 0xEF, 0, 0, 0, 6, 0x11};
    EXPECT_TRUE(std::equal(bytes, bytes + 7, expected));
    const tcp::Header h = tcp::ReadHeader(FrameReader(bytes));
    EXPECT_EQ(h.Transaction, 0xBEEF);
    EXPECT_EQ(h.FrameLength(), 12);
    EXPECT_EQ(h.Unit, 0x11);
    EXPECT_EQ(tcp::CheckHeader(FrameReader(bytes)), tcp::HeaderFault::None);
    // A header cut short reads its missing bytes as zero.
    EXPECT_EQ(tcp::ReadHeader(FrameReader(bytes, 5)).Length, 0);

    const struct {
        uint8_t pidHi, pidLo, lenHi;
        tcp::HeaderFault fault;
    } cases[] = {
        {0, 1, 0, tcp::HeaderFault::ProtocolNotZero},
        {0xAB, 0, 1, tcp::HeaderFault::ProtocolNotZero},
        {0, 0, 1, tcp::HeaderFault::LengthHighByteNotZero},
    };
    for (const auto& c : cases) {
        uint8_t b[7] = {0, 1, c.pidHi, c.pidLo, c.lenHi, 6, 1};
        EXPECT_EQ(tcp::CheckHeader(FrameReader(b)), c.fault);
    }
}
