#include "ServerConnection.h"

#include <gtest/gtest.h>

#include <vector>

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

// Takes at most `room` bytes a call, or fails.
struct Sink : TByteSink {
    int room = 0;
    bool failed = false;
    std::vector<uint8_t> got;
    int Write(const uint8_t* bytes, int length) override {
        if (failed) return -1;
        const int n = std::min(room, length);
        got.insert(got.end(), bytes, bytes + n);
        return n;
    }
};

TEST(ServerConnection, AReplyTheSocketCannotTakeWholeIsKeptUntilItHasGone) {
    std::vector<uint8_t> reply(259);
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<uint8_t>(i * 7);
    TServerConnection c;
    Sink sink;
    sink.room = 100;
    c.SendReply(sink, reply.data(), static_cast<int>(reply.size()));
    EXPECT_TRUE(c.ReplyPending());
    EXPECT_EQ(c.BytesSent, 100u);
    sink.room = 0;
    c.SendUnsent(sink);
    EXPECT_TRUE(c.ReplyPending());
    sink.room = 100;
    c.SendUnsent(sink);
    c.SendUnsent(sink);
    EXPECT_FALSE(c.ReplyPending());
    EXPECT_EQ(sink.got, reply);
    EXPECT_EQ(c.BytesSent, 259u);
    c.SendUnsent(sink);
    EXPECT_EQ(sink.got.size(), 259u);

    // A failed connection keeps nothing and counts nothing.
    sink.room = 10;
    c.SendReply(sink, reply.data(), static_cast<int>(reply.size()));
    c.CloseWhenSent = true;
    sink.failed = true;
    c.SendUnsent(sink);
    EXPECT_FALSE(c.ReplyPending());
    EXPECT_FALSE(c.CloseWhenSent);
    EXPECT_EQ(c.BytesSent, 269u);
}

} // namespace
