#include "Frame.h"
#include "Modbus.h"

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
    EXPECT_EQ(functions, 11);
    EXPECT_EQ(exceptions, 10);
    EXPECT_STREQ(Name(ExceptionCode::GatewayPathUnavailable), "Gateway Path Unavailable");
    EXPECT_EQ(Name(static_cast<ExceptionCode>(9)), nullptr);
}
