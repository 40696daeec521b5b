/*
 * Feeds byte chunks to AssembleFrame and checks how it cuts them into Modbus frames. The stream
 * stands in for a socket, while the connection object carries the receive buffer, the packet size,
 * the byte count and the held-back frame from call to call. The table test repeats read events
 * after each arriving chunk until one has to wait or a header is bad, and compares the whole list
 * of outcomes. Two further tests look at connection state that the event list does not show.
 */
#include "FrameAssembly.h"
#include "ModbusFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The bytes a connection holds, arriving in chunks.
class Stream : public TByteStream {
public:
    void Arrive(const Bytes& chunk) { waiting_.insert(waiting_.end(), chunk.begin(), chunk.end()); }
    size_t Waiting() const { return waiting_.size(); }
    // Hands out at most `size` bytes from the front. A peek leaves them waiting, so the next read
    // sees the same bytes again, followed by what has arrived since.
    int Read(uint8_t* into, int size, bool peek) override {
        if (waiting_.empty()) return NothingWaiting;
        const size_t n = std::min(waiting_.size(), static_cast<size_t>(size));
        std::copy_n(waiting_.begin(), n, into);
        if (!peek) waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<long>(n));
        return static_cast<int>(n);
    }

private:
    Bytes waiting_;
};

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Part(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// A and B are 12 bytes long: a 6-byte header, unit, function and 4 data bytes. C has no data and
// is 8 long. The differing low identifier bytes 10, 11 and 12 tell the frames apart in the events.
const Bytes A = Mb(0xA, 1, 3, {0, 0, 0, 1});
const Bytes B = Mb(0xB, 1, 6, {0, 1, 0, 2});
const Bytes C = Mb(0xC, 1, 7, {});
// The longest frame a length field announces, 261 bytes.
const Bytes Longest = Mb(0xD, 1, 16, Bytes(253, 0x11));

struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    bool postpone;
    // What each read event did: "wait" or "wait <peeked>", "bad <peeked>",
    // "held", or "frame <transaction low byte>/<length>".
    std::vector<std::string> events;
    // Counts whole frames taken from the stream, held-back ones included: A, B and C give 12 + 12
    // + 8 = 32. Peeked bytes of an unfinished or bad frame add nothing.
    uint64_t bytesReceived;
};

// A frame is 6 bytes plus its length field, so length 0 is a whole frame of 6. Length bytes 1, 6
// announce 262 and are refused for the high byte. A bad header is reported with all the bytes
// peeked, even those of a good frame behind it: 12 + 12 gives "bad 24".
const Case cases[] = {
    {"whole frame", {A}, false, {"frame 10/12", "wait"}, 12},
    {"split 4 and 8",
     {Part(A, 0, 4), Part(A, 4, 12)},
     false,
     {"wait 4", "frame 10/12", "wait"},
     12},
    {"header alone first",
     {Part(A, 0, 6), Part(A, 6, 12)},
     false,
     {"wait 6", "frame 10/12", "wait"},
     12},
    {"five bytes", {Part(A, 0, 5)}, false, {"wait 5"}, 0},
    {"two joined", {Joined({A, B})}, false, {"frame 10/12", "frame 11/12", "wait"}, 24},
    {"one and a half, then the rest",
     {Joined({A, Part(B, 0, 7)}), Part(B, 7, 12)},
     false,
     {"frame 10/12", "wait 7", "frame 11/12", "wait"},
     24},
    {"header only frame", {Bytes{0, 7, 0, 0, 0, 0}}, false, {"frame 7/6", "wait"}, 6},
    {"longest frame behind more than a buffer",
     {Joined({Longest, Longest, A})},
     false,
     {"frame 13/261", "frame 13/261", "frame 10/12", "wait"},
     534},
    {"bad protocol identifier", {Bytes{0, 5, 0, 1, 0, 2, 1, 0x41, 9, 9}}, false, {"bad 10"}, 0},
    {"length high byte",
     {Joined({Bytes{0, 5, 0, 0, 1, 6, 1, 3, 0, 0, 0, 1}, A})},
     false,
     {"bad 24"},
     0},
    {"bad header after a good frame",
     {Joined({A, Bytes{0, 5, 1, 0, 0, 6}})},
     false,
     {"frame 10/12", "bad 6"},
     12},
    {"bad header ahead of the hold-back",
     {Bytes{0, 5, 0, 1, 0, 6, 1, 3, 0, 0, 0, 1}},
     true,
     {"bad 12"},
     0},
    {"out of synch: each frame answers the one before",
     {A, B, C},
     true,
     {"held", "wait", "frame 10/12", "wait", "frame 11/12", "wait"},
     32},
    {"out of synch: split frames",
     {Part(A, 0, 3), Joined({Part(A, 3, 12), B})},
     true,
     {"wait 3", "held", "frame 10/12", "wait"},
     24},
};

// GoogleTest finds this by argument lookup and prints the name for a failing case; without it the
// struct would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class FrameAssemblyTable : public ::testing::TestWithParam<Case> {};

TEST_P(FrameAssemblyTable, ReadEvents) {
    const Case& c = GetParam();
    TServerConnection connection;
    // Makes the first whole frame the one held back when `postpone` is set. The cases without it
    // expect their first frame to be processed all the same.
    connection.FirstFrame = true;
    Stream stream;
    std::vector<std::string> events;
    bool closed = false;
    for (const Bytes& chunk : c.chunks) {
        if (closed) break;
        stream.Arrive(chunk);
        // Read events until one finds no whole frame; a bad header closes.
        for (;;) {
            const TAssembledFrame f = AssembleFrame(connection, stream, c.postpone);
            if (f.Step == TFrameStep::Wait) {
                // With nothing left waiting, PacketSize still belongs to an earlier frame and says
                // nothing about this event. Only with part of a frame waiting is it the number of
                // bytes peeked.
                events.push_back(stream.Waiting() == 0
                                     ? "wait"
                                     : "wait " + std::to_string(connection.PacketSize));
                break;
            }
            if (f.Step == TFrameStep::BadHeader) {
                events.push_back("bad " + std::to_string(f.Length));
                closed = true;
                break;
            }
            if (f.Step == TFrameStep::HeldBack) {
                events.push_back("held");
                continue;
            }
            // With the hold-back on, both describe the frame released, not the one just read: when
            // the 8 bytes of C arrive, B comes out with 12.
            EXPECT_EQ(connection.PacketSize, f.Length);
            events.push_back("frame " + std::to_string(connection.ReceiveBuffer[1]) + "/" +
                             std::to_string(f.Length));
        }
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(connection.BytesReceived, c.bytesReceived);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameAssemblyTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             std::string n = i.param.name;
                             // Test names may hold only letters, digits and underscores, so "split
                             // 4 and 8" becomes "split_4_and_8". Case names must stay different
                             // after this change.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(FrameAssembly, NothingWaitingLeavesThePacketSizeAsItWas) {
    TServerConnection connection;
    connection.PacketSize = 12;
    Stream stream;
    EXPECT_EQ(AssembleFrame(connection, stream, false).Step, TFrameStep::Wait);
    EXPECT_EQ(connection.PacketSize, 12);
}

// Switched on while a connection is open, the option's first frame of the
// slot is only held back; what was held back before is dropped unanswered.
TEST(FrameAssembly, TheHoldBackSurvivesUntilTheNextFrame) {
    TServerConnection connection;
    Stream stream;
    stream.Arrive(A);
    ASSERT_EQ(AssembleFrame(connection, stream, false).Step, TFrameStep::Process);
    connection.FirstFrame = true;
    stream.Arrive(B);
    EXPECT_EQ(AssembleFrame(connection, stream, true).Step, TFrameStep::HeldBack);
    EXPECT_EQ(connection.PostponedLength, 12);
    EXPECT_EQ(connection.PostponedFrame[1], 0xB);
    stream.Arrive(C);
    const TAssembledFrame f = AssembleFrame(connection, stream, true);
    EXPECT_EQ(f.Step, TFrameStep::Process);
    EXPECT_EQ(f.Length, 12);
    EXPECT_EQ(connection.ReceiveBuffer[1], 0xB);
    // One call did both halves of the exchange: B went to the receive buffer and C, 8 bytes long,
    // took its place in the slot.
    EXPECT_EQ(connection.PostponedLength, 8);
    EXPECT_EQ(connection.PostponedFrame[1], 0xC);
}

} // namespace
