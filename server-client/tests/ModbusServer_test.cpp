/*
 * Runs single Modbus/TCP frames through ServeRequest from buffers in memory and checks the reply
 * bytes, status text, registers and counters that result. Server keeps what one simulated server
 * carries from frame to frame, and its Serve method takes a frame and gives back what the client
 * would get. Cases builds one table of rows, and RequestTable runs each row on a fresh Server in
 * the order setup, request, comparison, after. The plain tests below cover counters over a series
 * of frames, the log decision and the status texts.
 */
#include "ModbusFrames.h"
#include "ModbusServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// State of one simulated server. Several Serve calls on the same object share its registers,
// options and counters. They share the buffers too, which are not cleared between frames, so a
// setup can leave bytes of an older frame behind.
struct Server {
    // make_unique value-initialises the array, so every register starts at zero; rows that expect
    // an untouched register to read 0 depend on that. At 65536 * 2 bytes a table takes 128 KiB,
    // which stays off the stack this way.
    std::unique_ptr<std::array<uint16_t, 65536>> hold =
        std::make_unique<std::array<uint16_t, 65536>>();
    // Kept apart from hold so that a mix-up shows: the FC4 row puts 0x0A0B in input register 10
    // and 1 in holding register 10, and expects 0x0A0B back.
    std::unique_ptr<std::array<uint16_t, 65536>> input =
        std::make_unique<std::array<uint16_t, 65536>>();
    TServerOptions options;
    // Adds up over Serve calls until sub-function 10 of FC8 clears it. The brace lists in the rows
    // fill it in the order message, exception, no-response.
    TServerCounters counters;
    TFrameBuffer request{};
    TFrameBuffer reply{};
    // Overwritten by each Serve call, as is outcome, so both describe the last frame only.
    TRequestCheck check;
    TReplyOutcome outcome;

    // What the client receives: nothing for a dropped frame or a frame that
    // got no reply.
    std::optional<Bytes> Serve(const Bytes& frame) {
        // Only the first frame.size() bytes change; what an earlier frame or a fill left after
        // them stays. The frame has to fit in the buffer, since std::copy does not check its
        // destination.
        std::copy(frame.begin(), frame.end(), request.begin());
        // The reader gets the frame's length, not the buffer's, so leftover bytes lie outside its
        // range. Rows with missing values rely on this: after FC6 has written 0x5555 to register
        // 7, a frame that stops after the address has to write 0.
        const TServedRequest served = ServeRequest(
            modbus::FrameReader(request.data(), frame.size()), options, {*hold, *input}, counters,
            modbus::FrameWriter(reply.data(), reply.size()));
        check = served.Check;
        outcome = served.Reply;
        // A wrong unit is enough for a drop, whatever length the outcome holds. Length 0 covers
        // frames for the right unit that get no answer, such as FC3 under a bad protocol
        // identifier.
        if (check.WrongUnit || outcome.Length == 0) return std::nullopt;
        // A copy, so the result keeps its bytes when a later call writes into reply.
        return Bytes(reply.begin(), reply.begin() + outcome.Length);
    }
};

// One row of the table. An empty setup or after is skipped, so nullptr may stand for either.
struct Case {
    const char* name;
    std::function<void(Server&)> setup;
    Bytes request;
    // Compared exactly, down to the blank after each sentence. A failure text starts with "--"
    // unless the protocol identifier or the length field's upper byte was bad.
    const char* status;
    // nullopt means that the client must get no frame at all, which is not the same as an
    // exception reply.
    std::optional<Bytes> reply;
    std::function<void(const Server&)> after;
};

std::optional<Bytes> None() {
    return std::nullopt;
}

// Builds the table on the first call and returns the same one afterwards, so the row count and the
// rows fetched by index agree. In replies spelled out as Bytes, the length in bytes 4 and 5 counts
// from the unit identifier on. An exception has length 3: unit, function code plus 0x80, exception
// code. The sum is kept in one byte, so 0x90 comes back as 0x10.
const std::vector<Case>& Cases() {
    // FC22 yields (old AND and-mask) OR (or-mask AND NOT and-mask): 0x0012 AND 0x00F2 is 0x0012,
    // 0x0025 AND 0xFF0D is 0x0005, together 0x0017. FC23 tests both ranges before it writes, so a
    // bad read range leaves the registers alone, and it writes before it reads, so the reply shows
    // the new values. IncorrectTI answers with 0xBABE if the request's identifier ends in 0xAD,
    // otherwise with 0xDEAD.
    static const std::vector<Case> cases = {
        {"FC3 last register", [](Server& s) { (*s.hold)[65535] = 0xBEEF; }, Mb(1, 1, 3, {0xFF, 0xFF, 0, 1}),
         "Passed", Mb(1, 1, 3, {2, 0xBE, 0xEF}), nullptr},
        {"FC3 past the table", nullptr, Mb(2, 1, 3, {0xFF, 0xFF, 0, 2}), "--Illegal data address. ",
         Bytes{0, 2, 0, 0, 0, 3, 1, 0x83, 2}, nullptr},
        {"FC3 quantity 0", nullptr, Mb(3, 1, 3, {0, 0, 0, 0}), "Passed", Mb(3, 1, 3, {0}), nullptr},
        {"FC3 quantity from its low byte", [](Server& s) { (*s.hold)[0] = 0x0102; },
         Mb(4, 1, 3, {0, 0, 0x01, 0x01}), "Passed", Mb(4, 1, 3, {2, 1, 2}), nullptr},
        {"FC3 quantity 130 wraps its byte count",
         [](Server& s) {
             // The byte count is one byte: 130 registers are 260 bytes, and 260 - 256 = 4. So the
             // reply carries only 0x1100 and 0x1101, with a length of 3 + 4 = 7. For 255 registers
             // the count is 510 - 256 = 254, the length 257 wraps to 1, and the reply ends after
             // the unit identifier.
             for (int i = 0; i < 130; ++i) (*s.hold)[i] = static_cast<uint16_t>(0x1100 + i);
         },
         Mb(5, 1, 3, {0, 0, 0, 130}), "Passed", Bytes{0, 5, 0, 0, 0, 7, 1, 3, 4, 0x11, 0, 0x11, 1}, nullptr},
        {"FC3 quantity 255 stays inside the reply buffer", nullptr, Mb(6, 1, 3, {0, 0, 0, 255}), "Passed",
         Bytes{0, 6, 0, 0, 0, 1, 1}, nullptr},
        {"FC4 reads input registers", [](Server& s) { (*s.input)[10] = 0x0A0B; (*s.hold)[10] = 1; },
         Mb(7, 0, 4, {0, 10, 0, 1}), "Passed", Mb(7, 0, 4, {2, 0x0A, 0x0B}), nullptr},
        {"offset: FC3 at 0 reads register 1", [](Server& s) { s.options.AddressOffset = true; (*s.hold)[1] = 77; },
         Mb(8, 1, 3, {0, 0, 0, 1}), "Passed", Mb(8, 1, 3, {2, 0, 77}), nullptr},
        {"offset: FC6 at 9 writes register 10, echoes 9", [](Server& s) { s.options.AddressOffset = true; },
         Mb(9, 1, 6, {0, 9, 0x12, 0x34}), "Passed", Mb(9, 1, 6, {0, 9, 0x12, 0x34}),
         [](const Server& s) {
             // AddressOffset adds one to the address before use, so 9 becomes 10, while the echo
             // keeps the 9 that was sent. The range test applies to the sum: 65535 becomes 65536,
             // which is outside for one register but passes for a quantity of 0.
             EXPECT_EQ((*s.hold)[10], 0x1234);
             // A write to the address as sent, without the offset, would show here.
             EXPECT_EQ((*s.hold)[9], 0);
         }},
        {"offset: FC6 at 65535 is outside", [](Server& s) { s.options.AddressOffset = true; },
         Mb(10, 1, 6, {0xFF, 0xFF, 0, 1}), "--Illegal data address. ", Bytes{0, 10, 0, 0, 0, 3, 1, 0x86, 2},
         [](const Server& s) { EXPECT_EQ((*s.hold)[65535], 0); }},
        {"offset: FC3 at 65535 for none reads nothing", [](Server& s) { s.options.AddressOffset = true; },
         Mb(50, 1, 3, {0xFF, 0xFF, 0, 0}), "Passed", Mb(50, 1, 3, {0}), nullptr},
        {"offset: FC3 at 65535 is outside", [](Server& s) { s.options.AddressOffset = true; },
         Mb(51, 1, 3, {0xFF, 0xFF, 0, 1}), "--Illegal data address. ", Bytes{0, 51, 0, 0, 0, 3, 1, 0x83, 2}, nullptr},
        {"offset: FC16 at 65534 writes the last register", [](Server& s) { s.options.AddressOffset = true; },
         Mb(52, 1, 16, {0xFF, 0xFE, 0, 1, 2, 0xCA, 0xFE}), "Passed", Mb(52, 1, 16, {0xFF, 0xFE, 0, 1}),
         [](const Server& s) { EXPECT_EQ((*s.hold)[65535], 0xCAFE); }},
        {"offset: FC16 at 65535 is outside", [](Server& s) { s.options.AddressOffset = true; },
         Mb(53, 1, 16, {0xFF, 0xFF, 0, 1, 2, 0xCA, 0xFE}), "--Illegal data address. ",
         Bytes{0, 53, 0, 0, 0, 3, 1, 0x90, 2}, nullptr},
        {"FC22 at 65535", [](Server& s) { (*s.hold)[65535] = 0x00FF; }, Mb(54, 1, 22, {0xFF, 0xFF, 0xFF, 0x00, 0, 0x11}),
         "Passed", Mb(54, 1, 22, {0xFF, 0xFF, 0xFF, 0x00, 0, 0x11}),
         [](const Server& s) { EXPECT_EQ((*s.hold)[65535], 0x0011); }},
        {"offset: FC22 at 65535 is outside", [](Server& s) { s.options.AddressOffset = true; },
         Mb(55, 1, 22, {0xFF, 0xFF, 0xFF, 0x00, 0, 0x11}), "--Illegal data address. ",
         Bytes{0, 55, 0, 0, 0, 3, 1, 0x96, 2}, nullptr},
        {"offset: FC23 both ranges at the last register", [](Server& s) { s.options.AddressOffset = true; },
         Mb(56, 1, 23, {0xFF, 0xFE, 0, 1, 0xFF, 0xFE, 0, 1, 2, 0x43, 0x21}), "Passed",
         Mb(56, 1, 23, {2, 0x43, 0x21}), [](const Server& s) { EXPECT_EQ((*s.hold)[65535], 0x4321); }},
        {"offset: FC23 write at 65535 is outside", [](Server& s) { s.options.AddressOffset = true; },
         Mb(57, 1, 23, {0, 0, 0, 1, 0xFF, 0xFF, 0, 1, 2, 0x43, 0x21}), "--Illegal data address for write. ",
         Bytes{0, 57, 0, 0, 0, 3, 1, 0x97, 2}, nullptr},
        {"offset: FC23 read at 65535 is outside", [](Server& s) { s.options.AddressOffset = true; },
         Mb(58, 1, 23, {0xFF, 0xFF, 0, 1, 0, 0, 0, 1, 2, 0x43, 0x21}), "--Illegal data address for read. ",
         Bytes{0, 58, 0, 0, 0, 3, 1, 0x97, 2}, [](const Server& s) { EXPECT_EQ((*s.hold)[1], 0); }},
        {"FC23 read quantity 255 at the table's end sends its byte count's registers",
         [](Server& s) { (*s.hold)[65281 + 126] = 0xABCD; }, Mb(59, 1, 23, {0xFF, 0x01, 0, 255, 0, 0, 0, 0, 0}),
         "Passed",
         [] {
             // Address 0xFF01 is 65281, and 65281 + 255 = 65536, so the range just fits. The byte
             // count wraps from 510 to 254, which is 127 registers, and the length 3 + 254 = 257
             // leaves 1 in its low byte.
             Bytes r{0, 59, 0, 0, 0, 1, 1, 23, 254};
             // Unlike FC3 with the same quantity, the frame goes out in full: nine bytes up to the
             // byte count, then 254 of data. resize fills the data with zeros, as the registers
             // not set hold 0.
             r.resize(9 + 254);
             // The last register sent, number 126 from the start, begins at data byte 2 * 126 =
             // 252, high byte first.
             r[9 + 252] = 0xAB;
             r[9 + 253] = 0xCD;
             return r;
         }(),
         nullptr},
        {"FC6 writes and echoes the register", nullptr, Mb(11, 1, 6, {0, 5, 0xAB, 0xCD}), "Passed",
         Mb(11, 1, 6, {0, 5, 0xAB, 0xCD}), [](const Server& s) { EXPECT_EQ((*s.hold)[5], 0xABCD); }},
        {"FC7 low byte of the last register", [](Server& s) { (*s.hold)[65535] = 0x5A3C; }, Mb(12, 1, 7, {}),
         "Passed", Mb(12, 1, 7, {0x3C}), nullptr},
        {"FC8 sub 0 echoes one data word", nullptr, Mb(13, 1, 8, {0, 0, 0x12, 0x34, 0x56, 0x78}), "Passed",
         Bytes{0, 13, 0, 0, 0, 6, 1, 8, 0, 0, 0x12, 0x34}, nullptr},
        {"FC8 sub 2 returns the diagnostic register", [](Server& s) { (*s.hold)[65534] = 0x0809; },
         Mb(14, 1, 8, {0, 2, 0, 0}), "Passed", Mb(14, 1, 8, {0, 2, 0x08, 0x09}), nullptr},
        {"FC8 sub 10 clears counters and diagnostic register",
         [](Server& s) {
             (*s.hold)[65534] = 9;
             // None is zero, so a counter missed by the clearing would show. The request has
             // itself been counted as a message by then and is wiped with the rest.
             s.counters = {40, 5, 6};
         },
         Mb(15, 1, 8, {0, 10, 0xAA, 0x55}), "Passed", Mb(15, 1, 8, {0, 10, 0xAA, 0x55}),
         [](const Server& s) {
             // The diagnostic register is holding register 65534, the one that sub-function 2
             // returns.
             EXPECT_EQ((*s.hold)[65534], 0);
             EXPECT_EQ(s.counters.MessageCount, 0u);
             EXPECT_EQ(s.counters.ExceptionCount, 0u);
             EXPECT_EQ(s.counters.NoResponseCount, 0u);
             EXPECT_TRUE(s.outcome.CountersCleared);
         }},
        {"FC8 sub 13 exception count in 8 bytes", [](Server& s) { s.counters = {0, 0x0102030405060708ULL, 0}; },
         Mb(16, 1, 8, {0, 13, 0, 0}), "Passed",
         Bytes{0, 16, 0, 0, 0, 12, 1, 8, 0, 13, 1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
        {"FC8 sub 14 counts this very request", [](Server& s) { s.counters = {41, 0, 0}; },
         Mb(17, 1, 8, {0, 14, 0, 0}), "Passed", Bytes{0, 17, 0, 0, 0, 12, 1, 8, 0, 14, 0, 0, 0, 0, 0, 0, 0, 42},
         nullptr},
        {"FC8 sub 15 no-response count", [](Server& s) { s.counters = {0, 0, 3}; }, Mb(18, 1, 8, {0, 15, 0, 0}),
         "Passed", Bytes{0, 18, 0, 0, 0, 12, 1, 8, 0, 15, 0, 0, 0, 0, 0, 0, 0, 3}, nullptr},
        {"FC8 sub 1 is not served", nullptr, Mb(19, 1, 8, {0, 1, 0, 0}), "--Illegal function. ",
         Bytes{0, 19, 0, 0, 0, 3, 1, 0x88, 1}, nullptr},
        {"FC8 sub-function high byte", nullptr, Mb(20, 1, 8, {1, 0, 0, 0}), "--Illegal function. ",
         Bytes{0, 20, 0, 0, 0, 3, 1, 0x88, 1}, nullptr},
        {"FC16 writes its values", nullptr, Mb(21, 1, 16, {0, 100, 0, 2, 4, 0, 1, 0, 2}), "Passed",
         Mb(21, 1, 16, {0, 100, 0, 2}), [](const Server& s) {
             // The request holds start 100, quantity 2, byte count 4 and the values 1 and 2; the
             // reply repeats only start and quantity.
             EXPECT_EQ((*s.hold)[100], 1);
             EXPECT_EQ((*s.hold)[101], 2);
         }},
        {"FC16 switched off changes nothing", [](Server& s) { s.options.FC16 = false; },
         Mb(22, 1, 16, {0, 100, 0, 1, 2, 0, 9}), "--Illegal function. ", Bytes{0, 22, 0, 0, 0, 3, 1, 0x90, 1},
         [](const Server& s) { EXPECT_EQ((*s.hold)[100], 0); }},
        {"FC22 mask write", [](Server& s) { (*s.hold)[4] = 0x0012; }, Mb(23, 1, 22, {0, 4, 0x00, 0xF2, 0x00, 0x25}),
         "Passed", Mb(23, 1, 22, {0, 4, 0x00, 0xF2, 0x00, 0x25}),
         [](const Server& s) { EXPECT_EQ((*s.hold)[4], 0x0017); }},
        {"FC22 mask write high byte kept", [](Server& s) { (*s.hold)[4] = 0x1234; },
         Mb(24, 1, 22, {0, 4, 0xFF, 0x00, 0x00, 0xAB}), "Passed", Mb(24, 1, 22, {0, 4, 0xFF, 0x00, 0x00, 0xAB}),
         [](const Server& s) { EXPECT_EQ((*s.hold)[4], 0x12AB); }},
        {"FC23 writes before it reads", [](Server& s) { (*s.hold)[11] = 0x1111; },
         Mb(25, 1, 23, {0, 10, 0, 3, 0, 11, 0, 2, 4, 0xA0, 0xA1, 0xB0, 0xB1}), "Passed",
         Mb(25, 1, 23, {6, 0, 0, 0xA0, 0xA1, 0xB0, 0xB1}), nullptr},
        {"FC23 write range checked first", nullptr,
         Mb(26, 1, 23, {0, 0, 0, 1, 0xFF, 0xFF, 0, 2, 4, 0, 1, 0, 2}), "--Illegal data address for write. ",
         Bytes{0, 26, 0, 0, 0, 3, 1, 0x97, 2}, [](const Server& s) { EXPECT_EQ((*s.hold)[65535], 0); }},
        {"FC23 read range", nullptr, Mb(27, 1, 23, {0xFF, 0xFF, 0, 2, 0, 0, 0, 1, 2, 0, 1}),
         "--Illegal data address for read. ", Bytes{0, 27, 0, 0, 0, 3, 1, 0x97, 2},
         [](const Server& s) { EXPECT_EQ((*s.hold)[0], 0); }},
        {"forced exception after the function ran",
         [](Server& s) {
             // The forced exception replaces the reply, not the work: register 3 still gets its 9
             // and the status is "Passed", but the client sees function code 0x86 with code 6.
             s.options.ForceException = true;
             s.options.ForcedExceptionCode = 6;
         },
         Mb(28, 1, 6, {0, 3, 0, 9}), "Passed", Bytes{0, 28, 0, 0, 0, 3, 1, 0x86, 6},
         [](const Server& s) {
             EXPECT_EQ((*s.hold)[3], 9);
             EXPECT_EQ(s.counters.ExceptionCount, 1u);
         }},
        {"forced exception after sub-function 10 cleared the counters",
         [](Server& s) {
             s.options.ForceException = true;
             s.options.ForcedExceptionCode = 11;
             // Sub-function 10 clears these first and the forced exception is counted afterwards,
             // which leaves 1. Counting before clearing would leave 0.
             s.counters = {7, 7, 7};
         },
         Mb(29, 1, 8, {0, 10, 0, 0}), "Passed", Bytes{0, 29, 0, 0, 0, 3, 1, 0x88, 11},
         [](const Server& s) {
             EXPECT_EQ(s.counters.MessageCount, 0u);
             EXPECT_EQ(s.counters.ExceptionCount, 1u);
         }},
        {"incorrect TI ending in AD", [](Server& s) { s.options.IncorrectTI = true; }, Mb(0x12AD, 1, 7, {}),
         "Passed", Mb(0xBABE, 1, 7, {0}), nullptr},
        {"incorrect TI 00AD", [](Server& s) { s.options.IncorrectTI = true; }, Mb(0x00AD, 1, 7, {}), "Passed",
         Mb(0xBABE, 1, 7, {0}), nullptr},
        {"incorrect TI otherwise", [](Server& s) { s.options.IncorrectTI = true; }, Mb(0xBABE, 1, 7, {}), "Passed",
         Mb(0xDEAD, 1, 7, {0}), nullptr},
        {"incorrect TI in an exception", [](Server& s) { s.options.IncorrectTI = true; }, Mb(0x0001, 1, 1, {}),
         "--Illegal function. ", Bytes{0xDE, 0xAD, 0, 0, 0, 3, 1, 0x81, 1}, nullptr},
        {"incorrect protocol id", [](Server& s) { s.options.IncorrectPID = true; }, Mb(30, 1, 7, {}), "Passed",
         Bytes{0, 30, 0xAB, 0xCD, 0, 3, 1, 7, 0}, nullptr},
        {"incorrect protocol id not in exceptions", [](Server& s) { s.options.IncorrectPID = true; },
         Mb(31, 1, 3, {0xFF, 0xFF, 0, 9}), "--Illegal data address. ", Bytes{0, 31, 0, 0, 0, 3, 1, 0x83, 2},
         nullptr},
        {"incorrect length high byte", [](Server& s) { s.options.IncorrectLengthHB = true; }, Mb(32, 1, 7, {}),
         "Passed", Bytes{0, 32, 0, 0, 0xEF, 3, 1, 7, 0}, nullptr},
        {"wrong unit identifier", [](Server& s) { s.options.UnitId = 5; }, Mb(33, 0, 3, {0, 0, 0, 1}),
         "--Illegal UID. ", None(), [](const Server& s) {
             // Unit 0 is no exception to the unit check: with UnitId 5 it is dropped and counted
             // as unanswered.
             EXPECT_EQ(s.counters.NoResponseCount, 1u);
             EXPECT_EQ(s.counters.ExceptionCount, 0u);
         }},
        {"wrong unit identifier and function", [](Server& s) { s.options.UnitId = 5; }, Mb(34, 6, 1, {}),
         "--Illegal function. Illegal UID. ", None(), [](const Server& s) {
             EXPECT_EQ(s.counters.NoResponseCount, 1u);
             // The function code is judged although the unit is wrong, so this one frame raises
             // both counters and still nothing is sent.
             EXPECT_EQ(s.counters.ExceptionCount, 1u);
         }},
        {"chosen unit identifier served", [](Server& s) { s.options.UnitId = 5; }, Mb(35, 5, 7, {}), "Passed",
         Mb(35, 5, 7, {0}), nullptr},
        {"FC 0x41", nullptr, Mb(36, 1, 0x41, {}), "--Illegal function. ", Bytes{0, 36, 0, 0, 0, 3, 1, 0xC1, 1},
         nullptr},
        {"FC 0x90", nullptr, Mb(37, 1, 0x90, {}), "--Illegal function. ", Bytes{0, 37, 0, 0, 0, 3, 1, 0x10, 1},
         nullptr},
        {"bad protocol identifier", nullptr, Bytes{0, 38, 0, 1, 0, 6, 1, 3, 0, 0, 0, 1}, "Bad protocol identifier. ",
         None(), nullptr},
        {"bad protocol identifier and length", nullptr, Bytes{0, 39, 1, 0, 0, 9, 1, 3, 0, 0, 0, 1},
         "Bad protocol identifier. Bad message length. ", None(), nullptr},
        {"length high byte", nullptr, Bytes{0, 40, 0, 0, 1, 6, 1, 3, 0, 0, 0, 1},
         "Length field, illegal upper byte. ", None(), nullptr},
        {"protocol identifier and length high byte", nullptr, Bytes{0, 41, 0, 1, 1, 6, 1, 3, 0, 0, 0, 1},
         "Bad protocol identifier. Length field, illegal upper byte. ", None(), nullptr},
        {"bad header with an unserved function", nullptr, Bytes{0, 42, 0, 1, 0, 2, 9, 1},
         "Bad protocol identifier. Illegal function. ", Bytes{0, 42, 0, 1, 0, 3, 9, 0x81, 1}, nullptr},
        {"bad header with a forced exception keeps its header bytes",
         [](Server& s) {
             // Without this option FC3 under a bad header gets no reply. The forced exception is
             // sent and reuses the request's header: the upper length byte stays 2 and only the
             // lower one becomes 3.
             s.options.ForceException = true;
             s.options.ForcedExceptionCode = 4;
         },
         Bytes{0, 43, 0, 0, 2, 6, 1, 3, 0, 0, 0, 1}, "Length field, illegal upper byte. ",
         Bytes{0, 43, 0, 0, 2, 3, 1, 0x83, 4}, nullptr},
        {"length mismatch alone", nullptr, Bytes{0, 44, 0, 0, 0, 7, 1, 3, 0, 0, 0, 1}, "--Bad message length. ",
         None(), nullptr},
        {"header only: function code reads as zero", nullptr, Bytes{0, 45, 0, 0, 0, 0}, "--Illegal function. ",
         Bytes{0, 45, 0, 0, 0, 3, 0, 0x80, 1}, nullptr},
        {"FC6 without its value writes zero, not an older frame's",
         [](Server& s) { s.Serve(Mb(1, 1, 6, {0, 7, 0x55, 0x55})); }, Mb(46, 1, 6, {0, 7}), "Passed",
         Mb(46, 1, 6, {0, 7, 0, 0}), [](const Server& s) { EXPECT_EQ((*s.hold)[7], 0); }},
        {"FC16 short of its values writes zeros",
         [](Server& s) { s.Serve(Mb(1, 1, 16, {0, 50, 0, 2, 4, 9, 9, 9, 9})); }, Mb(47, 1, 16, {0, 50, 0, 2, 4, 0, 1}),
         "Passed", Mb(47, 1, 16, {0, 50, 0, 2}), [](const Server& s) {
             // The setup left 0x0909 in registers 50 and 51. The second frame announces two values
             // but ends after the first, so 51 gets zero in place of the absent value.
             EXPECT_EQ((*s.hold)[50], 1);
             EXPECT_EQ((*s.hold)[51], 0);
         }},
        {"FC16 quantity 250 reads nothing past the buffer",
         [](Server& s) { s.request.fill(0x77); s.reply.fill(0x77); }, Mb(48, 1, 16, {0, 0, 0, 250, 0, 0, 1}),
         "Passed", Mb(48, 1, 16, {0, 0, 0, 250}), [](const Server& s) {
             // The frame carries one value for 250 registers, and a read beyond it would bring the
             // 0x77 filling into a register. The request's byte count of 0 does not hold back the
             // write; the quantity decides.
             EXPECT_EQ((*s.hold)[0], 1);
             // ASSERT leaves the lambda at the first wrong register instead of reporting up to 249
             // of them.
             for (int i = 1; i < 250; ++i) ASSERT_EQ((*s.hold)[i], 0) << i;
         }},
        {"FC23 write quantity 255 reads nothing past the buffer", nullptr,
         Mb(49, 1, 23, {0, 0, 0, 1, 1, 0, 0, 255, 0, 0x12, 0x34}), "Passed", Mb(49, 1, 23, {2, 0, 0}),
         [](const Server& s) {
             // The write address bytes 1 and 0 make 256, where the frame's only value goes. The
             // last of the 255 registers is 256 + 254, and it gets zero.
             EXPECT_EQ((*s.hold)[256], 0x1234);
             EXPECT_EQ((*s.hold)[256 + 254], 0);
         }},
    };
    return cases;
}

class RequestTable : public ::testing::TestWithParam<size_t> {};

TEST_P(RequestTable, ReplyStatusAndTables) {
    const Case& c = Cases()[GetParam()];
    // Adds the row's name to failure messages, including those raised inside after.
    SCOPED_TRACE(c.name);
    Server s;
    // Options must be in place before the request is served. A setup may call Serve itself; the
    // registers and counters it changes then carry over into the request below.
    if (c.setup) c.setup(s);
    std::optional<Bytes> got = s.Serve(c.request);
    EXPECT_EQ(s.check.Status.toStdString(), c.status);
    // Presence is compared by itself, and the bytes only when both sides have some, so a missing
    // reply fails without reading an empty optional.
    EXPECT_EQ(got.has_value(), c.reply.has_value());
    if (got && c.reply) {
        EXPECT_EQ(*got, *c.reply);
    }
    // Runs even when a comparison above has failed, since EXPECT does not leave the test.
    if (c.after) c.after(s);
}

// The range excludes its end, so the indices run from 0 to the last row.
INSTANTIATE_TEST_SUITE_P(Cases, RequestTable, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             std::string n = Cases()[i.param].name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names. isalnum is undefined for negative values other than EOF,
                             // hence the cast.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             // Names must be unique, and replacing characters could make two
                             // alike; the index keeps them apart. The first row becomes
                             // "0_FC3_last_register".
                             return std::to_string(i.param) + "_" + n;
                         });

TEST(ModbusServer, CountersFollowEveryFrame) {
    Server s;
    s.options.UnitId = 3;
    s.Serve(Mb(1, 3, 3, {0, 0, 0, 1}));     // served
    s.Serve(Mb(2, 3, 1, {}));               // illegal function
    s.Serve(Mb(3, 4, 3, {0, 0, 0, 1}));     // dropped: unit
    s.Serve(Bytes{0, 4, 0, 1, 0, 2, 3, 3}); // bad header, no reply
    // Each frame counts as a message, answered or not. The one with the bad header adds nothing to
    // NoResponseCount, which the wrong unit alone has raised.
    EXPECT_EQ(s.counters.MessageCount, 4u);
    EXPECT_EQ(s.counters.ExceptionCount, 1u);
    EXPECT_EQ(s.counters.NoResponseCount, 1u);
    // Sub-function 10 clears them; 14 then sees only itself.
    s.Serve(Mb(5, 3, 8, {0, 10, 0, 0}));
    auto r = s.Serve(Mb(6, 3, 8, {0, 14, 0, 0}));
    ASSERT_TRUE(r);
    // The counter is sent high byte first, so its last byte holds the 1. The 18 bytes are 6 up to
    // the length field, then unit, function code, two for the sub-function and eight for the
    // counter.
    EXPECT_EQ(r->back(), 1);
    EXPECT_EQ(r->size(), 18u);
}

// Bad headers and wrong units are marked; an illegal function or data address, which the client
// learns of through an exception reply, is not.
TEST(ModbusServer, LogMarksOnlyHeaderAndUnitFailures) {
    Server s;
    s.Serve(Bytes{0, 1, 0, 1, 0, 6, 1, 3, 0, 0, 0, 1});
    EXPECT_TRUE(s.check.LogAsPacketError());
    s.Serve(Mb(2, 1, 1, {}));
    EXPECT_FALSE(s.check.LogAsPacketError());
    s.Serve(Mb(3, 1, 3, {0xFF, 0xFF, 0, 2}));
    EXPECT_FALSE(s.check.LogAsPacketError());
    s.options.UnitId = 2;
    s.Serve(Mb(4, 1, 3, {0, 0, 0, 1}));
    EXPECT_TRUE(s.check.LogAsPacketError());
    // The same server with the right unit again: the mark of the frame before must not stick.
    s.Serve(Mb(5, 2, 3, {0, 0, 0, 1}));
    EXPECT_FALSE(s.check.LogAsPacketError());
}

TEST(ModbusServer, EveryStatusCodeHasItsText) {
    // The index is the status code, so the order here must follow the numbering of the codes.
    const char* expected[] = {"--",
                              "Bad protocol identifier",
                              "Length field, illegal upper byte",
                              "Bad message length",
                              "Illegal function",
                              "Illegal UID",
                              "Illegal data address",
                              "Illegal data address for write",
                              "Illegal data address for read",
                              "Passed",
                              "Failed"};
    for (int code = 0; code <= 10; ++code) {
        // Starts as "x" so that a code which leaves the text alone fails the comparison.
        QString t = "x";
        PacketStatusText(code, t);
        EXPECT_EQ(t.toStdString(), expected[code]);
    }
    // Codes just outside 0 to 10 must leave the caller's text as it was.
    QString t = "kept";
    PacketStatusText(11, t);
    PacketStatusText(-1, t);
    EXPECT_EQ(t, "kept");
}

} // namespace
