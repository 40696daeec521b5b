// The client's poll step: which request goes next and its frame, byte for byte.
#include "ClientRequests.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Two capital digits per byte with single spaces between them, the form the expected steps are
// written in; no space follows the last byte.
std::string Hex(const uint8_t* b, int n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

// Overwrites just the first entries and the count. Entries behind them keep their old addresses,
// so a reader of the list has to go by the count. The addresses must fit in ClientListSize.
void Fill(std::array<int32_t, ClientListSize>& list, int32_t& count,
          const std::vector<int32_t>& addresses) {
    count = static_cast<int32_t>(addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i)
        list[i] = addresses[i];
}

// Both ends are included; a first above last gives an empty list.
std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> v;
    for (int32_t a = first; a <= last; ++a)
        v.push_back(a);
    return v;
}

// Holds everything PollStep works on, so that positions, phase and transaction counter carry over
// from one Step to the next as they do between polls.
struct Poll {
    TPollState state;
    TClientLists lists;
    TSingleRequest single;
    // The size is given in round brackets; in braces 65536 would be taken as an element's value,
    // which does not fit uint16_t.
    std::vector<uint16_t> hold = std::vector<uint16_t>(65536);
    TPollOptions options;
    Poll() {
        options.Connected = true;
        // Each register holds three times its address, cut to 16 bits, so a written value tells
        // which register it came from: 7 gives 0x0015, 30 gives 0x005A and 100 gives 0x012C.
        for (int i = 0; i < 65536; ++i)
            hold[i] = static_cast<uint16_t>(i * 3);
    }
    // The frame sent, or "idle"/"dropped", then " | " and the status text.
    std::string Step() {
        const TPollStepResult r = PollStep(state, lists, single, hold.data(), options);
        if (r.What == TPollStepResult::Idle) return "idle";
        if (r.What == TPollStepResult::Dropped) return "dropped";
        // The result carries just the length; the frame itself is in the state's buffer and has to
        // be read before the next step overwrites it.
        std::string s = Hex(state.ClientRequestBuffer.data(), r.Length);
        if (r.HasStatus) s += " | " + r.Status.toStdString();
        return s;
    }
};

// The setup changes a fresh Poll before the first step; the steps then list the expected results
// in order, each depending on those before it.
struct StepCase {
    const char* name;
    std::function<void(Poll&)> setup;
    std::vector<std::string> steps;
};

class PollSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(PollSteps, FramesAndTexts) {
    Poll p;
    GetParam().setup(p);
    for (size_t i = 0; i < GetParam().steps.size(); ++i)
        EXPECT_EQ(p.Step(), GetParam().steps[i]) << "step " << i + 1;
}

// Frames start with the transaction identifier, two zero bytes, the length of the rest, and the
// unit. A read then has function, address and count, so its length is 6. A list write adds a byte
// count and the values: two registers give 7 + 4 = 11, or 0B.
const StepCase kStepCases[] = {
    {"GapEndsARun",
     [](Poll& p) {
         // The third step shows that the position returns to the head once the last run has been
         // taken.
         Fill(p.lists.ReadHoldRegAddr, p.lists.HoldReadCount, {1, 2, 3, 10});
     },
     {"00 01 00 00 00 06 01 03 00 01 00 03 | TI 1. Read holding registers 1 -> 3. Waiting..",
      "00 02 00 00 00 06 01 03 00 0A 00 01 | TI 2. Read holding register 10. Waiting..",
      "00 03 00 00 00 06 01 03 00 01 00 03 | TI 3. Read holding registers 1 -> 3. Waiting.."}},
    {"ReadLimitSplitsARun",
     [](Poll& p) {
         Fill(p.lists.ReadInputRegAddr, p.lists.InputReadCount, Range(1, 12));
         // Twelve addresses in a row are cut into 5, 5 and 2; the last run ends with the list and
         // is not filled up from its start.
         p.state.ReadLimit = 5;
     },
     {"00 01 00 00 00 06 01 04 00 01 00 05 | TI 1. Read input registers 1 -> 5. Waiting..",
      "00 02 00 00 00 06 01 04 00 06 00 05 | TI 2. Read input registers 6 -> 10. Waiting..",
      "00 03 00 00 00 06 01 04 00 0B 00 02 | TI 3. Read input registers 11 -> 12. Waiting..",
      "00 04 00 00 00 06 01 04 00 01 00 05 | TI 4. Read input registers 1 -> 5. Waiting.."}},
    {"RoundOverAllThreeLists",
     [](Poll& p) {
         Fill(p.lists.ReadHoldRegAddr, p.lists.HoldReadCount, {5});
         Fill(p.lists.ReadInputRegAddr, p.lists.InputReadCount, {100, 101});
         Fill(p.lists.WriteHoldRegAddr, p.lists.HoldWriteCount, {7});
         // The unit has its top bit set, which shows that it passes through as an unsigned byte.
         p.options.ClientUID = 0xFE;
     },
     {"00 01 00 00 00 06 FE 03 00 05 00 01 | TI 1. Read holding register 5. Waiting..",
      "00 02 00 00 00 06 FE 04 00 64 00 02 | TI 2. Read input registers 100 -> 101. Waiting..",
      "00 03 00 00 00 09 FE 10 00 07 00 01 02 00 15 | Write query. Address: 7",
      "00 04 00 00 00 06 FE 03 00 05 00 01 | TI 4. Read holding register 5. Waiting.."}},
    {"WriteListAloneWritesEveryStep",
     [](Poll& p) {
         // 1000 and 1001 follow each other and share a frame; 2000 needs its own. With both read
         // lists empty, no step is spent on them.
         Fill(p.lists.WriteHoldRegAddr, p.lists.HoldWriteCount, {1000, 1001, 2000});
         p.hold[1000] = 0xBEEF;
         p.hold[1001] = 0x0102;
         p.hold[2000] = 0xFFFF;
     },
     {"00 01 00 00 00 0B 01 10 03 E8 00 02 04 BE EF 01 02 | Write query. Addresses: 1000 -> 1001",
      "00 02 00 00 00 09 01 10 07 D0 00 01 02 FF FF | Write query. Address: 2000",
      "00 03 00 00 00 0B 01 10 03 E8 00 02 04 BE EF 01 02 | Write query. Addresses: 1000 -> 1001"}},
    {"HoldingReadAndWriteAlternate",
     [](Poll& p) {
         // The empty input list is passed over within the same step, so there is no idle step
         // between read and write.
         Fill(p.lists.ReadHoldRegAddr, p.lists.HoldReadCount, {20});
         Fill(p.lists.WriteHoldRegAddr, p.lists.HoldWriteCount, {30});
     },
     {"00 01 00 00 00 06 01 03 00 14 00 01 | TI 1. Read holding register 20. Waiting..",
      "00 02 00 00 00 09 01 10 00 1E 00 01 02 00 5A | Write query. Address: 30",
      "00 03 00 00 00 06 01 03 00 14 00 01 | TI 3. Read holding register 20. Waiting.."}},
    {"OffsetLowersTheAddressSentOnly",
     [](Poll& p) {
         Fill(p.lists.ReadHoldRegAddr, p.lists.HoldReadCount, {1});
         Fill(p.lists.WriteHoldRegAddr, p.lists.HoldWriteCount, {100});
         // The frame carries 100 - 1 = 99, or 0x63, while the value still comes from register 100
         // (0x012C) and the status text names the address in the list.
         p.options.UseAddressOffset = true;
     },
     {"00 01 00 00 00 06 01 03 00 00 00 01 | TI 1. Read holding register 1. Waiting..",
      "00 02 00 00 00 09 01 10 00 63 00 01 02 01 2C | Write query. Address: 100"}},
    {"SingleRequestsGoFirstAndTheRoundGoesOn",
     [](Poll& p) {
         Fill(p.lists.ReadHoldRegAddr, p.lists.HoldReadCount, {1});
         Fill(p.lists.ReadInputRegAddr, p.lists.InputReadCount, {2});
         // Starting at the input phase makes it visible that the single write does not use up a
         // turn: the input read follows it, then the holding read.
         p.state.PollPhase = PhaseInputRead;
         p.single.WriteSingleHoldAddr = 0;
         // Both fields are cut to 16 bits: 70000 - 65536 = 4464 is sent as 0x1170, and address 0
         // lowered by the offset becomes 0xFFFF.
         p.single.WriteSingleHoldValue = 70000;
         p.options.UseAddressOffset = true;
     },
     {"00 01 00 00 00 06 01 06 FF FF 11 70",
      "00 02 00 00 00 06 01 04 00 01 00 01 | TI 2. Read input register 2. Waiting..",
      "00 03 00 00 00 06 01 03 00 00 00 01 | TI 3. Read holding register 1. Waiting.."}},
    {"SingleWithAllListsEmptyThenIdle",
     [](Poll& p) {
         p.single.WriteSingleHoldAddr = 40;
         p.single.WriteSingleHoldValue = 0x1234;
         // Selects function 0x10 with a count of 1 and two value bytes instead of function 6. The
         // request is used up by the step that sends it, so the following steps are idle.
         p.single.UseFC16_for_single_write = true;
     },
     {"00 01 00 00 00 09 01 10 00 28 00 01 02 12 34", "idle", "idle"}},
    {"MaskWriteAndExceptionStatus",
     [](Poll& p) {
         p.single.WriteSingleHoldAddr = 65535;
         p.single.MaskIt = true;
         p.single.WriteSingleHoldValue = 0;
         // The OR mask is the last word of the frame, after the address and a zero word, which
         // makes the length 8.
         p.single.ORmask = 0x00FF;
     },
     {"00 01 00 00 00 08 01 16 FF FF 00 00 00 FF", "idle"}},
    {"ExceptionStatusSendsNoAddress",
     [](Poll& p) {
         p.single.WriteSingleHoldAddr = ExceptionStatusAddress;
         // The exception status read takes precedence over the mask flag set below, and its frame
         // ends after the function, hence length 2.
         p.single.ReadExp = true;
         p.single.MaskIt = true;
     },
     {"00 01 00 00 00 02 01 07", "idle"}},
    {"SingleDroppedWhileDisconnected",
     [](Poll& p) {
         Fill(p.lists.ReadHoldRegAddr, p.lists.HoldReadCount, {9});
         p.single.WriteSingleHoldAddr = 9;
         // The flag stays false for both steps. The single request is dropped and gone, but has
         // used up identifier 1; the list read that follows is still built, with identifier 2.
         p.options.Connected = false;
     },
     {"dropped", "00 02 00 00 00 06 01 03 00 09 00 01 | TI 2. Read holding register 9. Waiting.."}},
    {"TransactionIdentifierWrapsAfter65535",
     [](Poll& p) {
         Fill(p.lists.ReadHoldRegAddr, p.lists.HoldReadCount, {1});
         // The counter is raised before it is used, so the first frame carries 65535 and the next
         // wraps to 0.
         p.state.TransactionCounter = 65534;
     },
     {"FF FF 00 00 00 06 01 03 00 01 00 01 | TI 65535. Read holding register 1. Waiting..",
      "00 00 00 00 00 06 01 03 00 01 00 01 | TI 0. Read holding register 1. Waiting..",
      "00 01 00 00 00 06 01 03 00 01 00 01 | TI 1. Read holding register 1. Waiting.."}},
    {"ShorterListRefilledOverALongerOne",
     [](Poll& p) {
         Fill(p.lists.ReadHoldRegAddr, p.lists.HoldReadCount, Range(1, 50));
         // Addresses 5 to 50 are still in the array and would extend the run; the count of 4 is
         // what ends it.
         Fill(p.lists.ReadHoldRegAddr, p.lists.HoldReadCount, Range(1, 4));
     },
     {"00 01 00 00 00 06 01 03 00 01 00 04 | TI 1. Read holding registers 1 -> 4. Waiting.."}},
    {"NothingToSendIsIdle", [](Poll&) {}, {"idle"}},
};

INSTANTIATE_TEST_SUITE_P(Client, PollSteps, ::testing::ValuesIn(kStepCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Forcing puts 0 in the counter itself, not just in the frame, so counting afterwards resumes from
// 0.
TEST(PollStep, ForcedTransactionIdentifierAndCountingOnAfterIt) {
    Poll p;
    Fill(p.lists.ReadHoldRegAddr, p.lists.HoldReadCount, {1});
    // One ordinary step brings the counter to 1, so the zero found later can come from forcing
    // alone.
    p.Step();
    p.options.ForceTI = true;
    p.Step();
    EXPECT_EQ(p.state.ClientRequestBuffer[0] << 8 | p.state.ClientRequestBuffer[1], 0);
    // A second forced step shows that the counter is held at 0 rather than raised each time.
    p.Step();
    EXPECT_EQ(p.state.TransactionCounter, 0);
    p.options.ForceTI = false;
    p.Step();
    EXPECT_EQ(p.state.TransactionCounter, 1);
}

// At 123 registers the frame has 13 bytes before the values and 246 of values, 259 in all. The
// length field leaves out the first six bytes: 253.
TEST(PollStep, LongestWriteFitsTheBuffer) {
    Poll p;
    Fill(p.lists.WriteHoldRegAddr, p.lists.HoldWriteCount, Range(65000, 65535));
    p.state.WriteLimit = 123;
    const TPollStepResult r = PollStep(p.state, p.lists, p.single, p.hold.data(), p.options);
    ASSERT_EQ(r.Length, 259);
    // A reference, so after the loop below the same name shows the last frame written.
    const auto& b = p.state.ClientRequestBuffer;
    EXPECT_EQ(b[5], 253);
    EXPECT_EQ(b[11], 123);
    EXPECT_EQ(b[12], 246);
    // The last value, for register 65122, starts at 13 + 2 * 122 = 257 and fills the frame to its
    // end.
    EXPECT_EQ(b[257] << 8 | b[258], p.hold[65000 + 122]);
    // The last run ends at the table's last register.
    for (int i = 0; i < 4; ++i)
        PollStep(p.state, p.lists, p.single, p.hold.data(), p.options);
    // The list has 536 addresses: four runs of 123 cover 492, and the fifth starts at 65000 + 492
    // = 65492 with the remaining 44.
    EXPECT_EQ(b[8] << 8 | b[9], 65492);
    EXPECT_EQ(b[11], 44);
    EXPECT_EQ(p.lists.HoldWritePos, 0);
}

// The position is both input and output. Below zero, just past the end and far beyond are all
// treated as 0, which matters when a list has become shorter since the last step.
TEST(TakeRun, PositionsOutsideTheListStartAgainAtItsHead) {
    std::array<int32_t, ClientListSize> list{};
    int32_t count = 0;
    Fill(list, count, {3, 4, 5});
    for (int32_t pos : {-1, 3, 70000}) {
        // TakeRun changes the position it is given, so it works on a copy; taking the whole list
        // brings it back to 0, not to 3.
        int32_t p = pos;
        const TRun run = TakeRun(list.data(), count, p, 125);
        EXPECT_EQ(run.First, 3);
        EXPECT_EQ(run.Count, 3);
        EXPECT_EQ(p, 0);
    }
    int32_t p = 0;
    // An empty list yields a run of no registers, whatever its array still holds.
    EXPECT_EQ(TakeRun(list.data(), 0, p, 125).Count, 0);
}

} // namespace
