#include "Crc.h"

#include <gtest/gtest.h>

#include <vector>

using namespace modbus;

TEST(ModbusCrc, StandardCheckValueAndFrames) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ModbusCrc16(FrameReader(check)), 0x4B37);
    uint8_t frame[8] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    EXPECT_EQ(AppendCrc(FrameWriter(frame), 6), 8u);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 8),
              (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    uint8_t other[8] = {0x11, 0x10, 0x00, 0x01, 0x00, 0x02};
    AppendCrc(FrameWriter(other), 6);
    EXPECT_EQ(ModbusCrc16(FrameReader(other)), 0);
    // A CRC with no room after the frame is not written past the buffer.
    uint8_t full[3] = {1, 2, 3};
    EXPECT_EQ(AppendCrc(FrameWriter(full, 2), 2), 4u);
    EXPECT_EQ(full[2], 3);
    EXPECT_EQ(HighByte(0x1234), 0x12);
    EXPECT_EQ(LowByte(0x1234), 0x34);
}
