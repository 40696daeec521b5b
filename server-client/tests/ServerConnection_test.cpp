#include "ServerConnection.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerConnection, PollIntervalIsTheLargerOfTheLastTwo) {
    TServerConnection c;
    c.LastRequestTick = 1000;
    c.NoteRequestTime(1100);
    EXPECT_EQ(c.PollInterval, 100u);
    c.NoteRequestTime(1150);
    EXPECT_EQ(c.Elapsed, 50u);
    EXPECT_EQ(c.PollInterval, 100u);
    c.NoteRequestTime(1200);
    EXPECT_EQ(c.PollInterval, 50u);
    // The tick count wraps at 2^32.
    c.LastRequestTick = 0xFFFFFFF0u;
    c.NoteRequestTime(0x10);
    EXPECT_EQ(c.Elapsed, 0x20u);
    EXPECT_EQ(c.PollInterval, 0x32u);
    EXPECT_EQ(c.LastRequestTick, 0x10u);
}

} // namespace
