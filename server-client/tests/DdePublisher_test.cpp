/*
 * Checks the rounding of the publication's progress figure, the reading of poked texts, and the
 * exchange between registers and their DDE items. The first two tests run tables through free
 * functions. The third publishes registers 0 to 9 and talks to them through a client process;
 * values cross between register and item in a periodic pass, so its checks wait for that pass
 * instead of looking at once.
 */
#include "DdePublisher.h"
#include "DdeTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(DdePublisherRules, PerCentRoundsHalvesToEven) {
    struct Case {
        int32_t low, high, at, perCent;
    };
    // The share still to do is rounded and then taken from 100. At 7 of 0..8 it is 12.5, which
    // becomes 12 and leaves 88; rounding halves up would leave 87.
    const Case cases[] = {
        {0, 8, 0, 0},       {0, 8, 8, 100},           {0, 8, 7, 88}, // 12.5 gives 12
        {0, 8, 5, 62},                                               // 37.5 gives 38
        {0, 8, 3, 38},                                               // 62.5 gives 62
        {0, 200, 1, 0},                                              // 99.5 gives 100
        {0, 200, 3, 2},                                              // 98.5 gives 98
        {0, 200, 199, 100},                                          // 0.5 gives 0
        {10, 12, 11, 50},   {0, 65535, 32767, 50},    {0, 65535, 65534, 100},
        {0, 65535, 1, 0},   {65534, 65535, 65534, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DDEJobPerCent(c.low, c.high, c.at), c.perCent)
            << c.low << ".." << c.high << " at " << c.at;
}

TEST(DdePublisherRules, PokedTextsTakenByTheirLow16Bits) {
    struct Case {
        const char* text;
        bool taken;
        uint16_t value;
    };
    const uint16_t present = 5;
    // 70000 is 65536 + 4464, so 4464 remains. A number equal to the present value is not taken,
    // whereas 4294967296 is taken and yields the present value.
    const Case cases[] = {
        {"123", true, 123},
        {"70000", true, 4464},
        {"-1", true, 65535},
        {"$10", true, 16},
        {"x10", true, 16},
        {"0x1F", true, 31},
        {"$FFFFFFFF", true, 65535},
        {"-2147483648", true, 0},
        {"+7", true, 7},
        {" 42\t\r\n", true, 42},
        {"4294967296", true, present}, // a whole number, but past 32 bits
        {"5", false, 0},
        {" 5 ", false, 0},
        {"", false, 0},
        {"  ", false, 0},
        {"1.5", false, 0},
        {"abc", false, 0},
        {"12 3", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        uint16_t value = 0;
        EXPECT_EQ(PokedRegisterValue(QString::fromLatin1(c.text), present, value), c.taken)
            << c.text;
        if (c.taken) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

class DdeExchange : public DdeWindowTest {};

TEST_F(DdeExchange, PokesAndRegisterChangesMeetInEachPass) {
    ASSERT_TRUE(Publish(TfrmDDESelections::InputAndHoldingRange, "0", "9"));
    ASSERT_TRUE(WaitCreated());
    DdeServerItem* r5 = InputTopic()->FindItem("r5");
    ASSERT_NE(r5, nullptr);

    // A register changed by the program reaches its item.
    form->InputReg[5] = 321;
    ProcessRun run;
    ASSERT_TRUE(WaitUntil([&] {
        run = Client({"request", Service() + "|input!r5"});
        return run.out == "321\n";
    }));

    // A poke reaches the register; after the pass the item shows what the
    // register holds.
    struct Poke {
        const char* text;
        uint16_t value;
    };
    // The order matters: a text that is no whole number must leave what an earlier poke stored, so
    // "abc" expects the 65535 of "-1" and "1.5" expects the 9 of " 9 ".
    const Poke pokes[] = {
        {"123", 123}, {"70000", 4464}, {"-1", 65535}, {"abc", 65535},
        {"", 65535},  {"$10", 16},     {" 9 ", 9},    {"1.5", 9},
    };
    for (const Poke& p : pokes) {
        run = Client({"poke", Service(), "input", "R5", QString::fromLatin1(p.text)});
        // The client ends with 0 for "abc" too: its exit code tells that the poke was delivered,
        // not that the text was taken.
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(WaitUntil([&] { return !r5->Poked(); }, 5000)) << p.text;
        EXPECT_EQ(form->InputReg[5], p.value) << p.text;
        EXPECT_EQ(r5->Text(), QString::number(p.value)) << p.text;
    }
    run = Client({"request", Service() + "|input!r5"});
    EXPECT_EQ(run.out, "9\n");

    // A register written in the same period as a poke wins: the poke is lost.
    DdeTopic* topic = HoldingTopic();
    DdeServerItem* h5 = topic->FindItem("r5");
    const auto handler = topic->OnPoke;
    ASSERT_TRUE(handler);
    // Wrapping the handler puts the register write between the poke's arrival and the next pass, a
    // moment the test could not hit reliably from outside.
    topic->OnPoke = [&](DdeServerItem& item) {
        handler(item);
        form->HoldReg[5] = 777; // before any pass has run
    };
    run = Client({"poke", Service(), "holding", "r5", "123"});
    ASSERT_EQ(run.code, 0);
    EXPECT_TRUE(WaitUntil([&] { return h5->Text() == "777"; }));
    EXPECT_EQ(form->HoldReg[5], 777);
    topic->OnPoke = handler;
}

} // namespace
