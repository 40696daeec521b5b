// The list edits on their own: order, repeats, series merged and taken out,
// and each edit's flag bit, with every other bit of the bytes left alone.
#include "ClientLists.h"
#include "MainForm.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct ListFixture {
    std::unique_ptr<TClientLists> lists = std::make_unique<TClientLists>();
    std::array<uint8_t, RegisterCount> flags{};

    TAddressList List(TListKind kind) { return ListOf(*lists, kind, flags.data()); }
    std::vector<int32_t> Entries(TListKind kind) {
        TAddressList l = List(kind);
        return std::vector<int32_t>(l.Entries, l.Entries + l.Count);
    }
    void Fill(TListKind kind, const std::vector<int32_t>& addresses) {
        for (int32_t a : addresses)
            AddAddress(List(kind), a);
    }
};

struct EditCase {
    const char* name;
    std::vector<int32_t> before;
    // Applied to the holding read list.
    std::function<void(TAddressList)> edit;
    std::vector<int32_t> after;
};

TEST(ListEdits, EditsKeepTheListAscendingAndItsBitsExact) {
    const EditCase cases[] = {
        {"AddInAnyOrder",
         {},
         [](TAddressList l) {
             for (int32_t a : {20, 10, 30})
                 AddAddress(l, a);
         },
         {10, 20, 30}},
        {"AddTwice", {5, 9}, [](TAddressList l) { AddAddress(l, 9); }, {5, 9}},
        {"AddOutOfRange",
         {5},
         [](TAddressList l) {
             AddAddress(l, 0);
             AddAddress(l, 65536);
             AddAddress(l, -1);
         },
         {5}},
        {"AddLast", {1, 2}, [](TAddressList l) { AddAddress(l, 65535); }, {1, 2, 65535}},
        {"RemoveFirst", {5, 10, 15}, [](TAddressList l) { RemoveAt(l, 0); }, {10, 15}},
        {"SeriesMerged",
         {5, 10, 15, 25},
         [](TAddressList l) { EditSeries(l, 8, 12, false); },
         {5, 8, 9, 10, 11, 12, 15, 25}},
        {"SeriesTakenOut",
         {5, 10, 15, 25},
         [](TAddressList l) { EditSeries(l, 10, 20, true); },
         {5, 25}},
        {"SeriesOutOfNothing",
         {5, 25},
         [](TAddressList l) { EditSeries(l, 10, 20, true); },
         {5, 25}},
        {"Cleared", {5, 10, 65535}, [](TAddressList l) { ClearList(l); }, {}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        ListFixture f;
        f.Fill(TListKind::HoldRead, c.before);
        // Every other bit set everywhere, as other lists and DDE may have them.
        for (int a = 0; a < RegisterCount; ++a)
            f.flags[a] |= RW_HOLD_WRITE | RW_INPUT_READ | RW_INPUT_DDE | RW_HOLD_DDE;
        f.lists->HoldReadPos = 1;
        c.edit(f.List(TListKind::HoldRead));
        EXPECT_EQ(f.Entries(TListKind::HoldRead), c.after);
        EXPECT_EQ(f.lists->HoldReadPos, 0);
        std::vector<int32_t> marked;
        for (int a = 0; a < RegisterCount; ++a) {
            if (f.flags[a] & RW_HOLD_READ) marked.push_back(a);
            EXPECT_EQ(f.flags[a] & ~RW_HOLD_READ,
                      RW_HOLD_WRITE | RW_INPUT_READ | RW_INPUT_DDE | RW_HOLD_DDE)
                << a;
        }
        EXPECT_EQ(marked, c.after);
    }
}

TEST(ListEdits, RemovingNoEntryChangesNothing) {
    ListFixture f;
    f.Fill(TListKind::HoldRead, {5});
    f.lists->HoldReadPos = 1;
    EXPECT_FALSE(RemoveAt(f.List(TListKind::HoldRead), 1));
    EXPECT_FALSE(RemoveAt(f.List(TListKind::HoldRead), -1));
    EXPECT_EQ(f.Entries(TListKind::HoldRead), std::vector<int32_t>{5});
    EXPECT_EQ(f.lists->HoldReadPos, 1);
    EXPECT_EQ(f.flags[5], RW_HOLD_READ);
}

TEST(ListEdits, AddTellsWhereTheAddressStands) {
    ListFixture f;
    f.Fill(TListKind::HoldWrite, {10, 30});
    const TAddOutcome added = AddAddress(f.List(TListKind::HoldWrite), 20);
    EXPECT_TRUE(added.Added);
    EXPECT_EQ(added.Index, 1);
    const TAddOutcome again = AddAddress(f.List(TListKind::HoldWrite), 30);
    EXPECT_FALSE(again.Added);
    EXPECT_EQ(again.Index, 2);
    EXPECT_EQ(FindAddress(f.List(TListKind::HoldWrite), 20), 1);
    EXPECT_EQ(FindAddress(f.List(TListKind::HoldWrite), 21), -1);
    EXPECT_EQ(f.flags[20], RW_HOLD_WRITE);
}

TEST(ListEdits, AWholeRangeNeverGrowsPast65535) {
    ListFixture f;
    EditSeries(f.List(TListKind::InputRead), 1, 65535, false);
    EXPECT_EQ(f.lists->InputReadCount, 65535);
    EditSeries(f.List(TListKind::InputRead), 1, 65535, false);
    EditSeries(f.List(TListKind::InputRead), 100, 200, false);
    AddAddress(f.List(TListKind::InputRead), 7);
    ASSERT_EQ(f.lists->InputReadCount, 65535);
    for (int32_t i = 0; i < 65535; ++i)
        ASSERT_EQ(f.lists->ReadInputRegAddr[i], i + 1);
    EXPECT_EQ(f.flags[0], 0);
    EXPECT_EQ(f.flags[65535], RW_INPUT_READ);

    EditSeries(f.List(TListKind::InputRead), 2, 65534, true);
    EXPECT_EQ(f.Entries(TListKind::InputRead), (std::vector<int32_t>{1, 65535}));
    EXPECT_EQ(f.flags[2], 0);
    EXPECT_EQ(f.flags[1], RW_INPUT_READ);
}

TEST(ListEdits, EachListHasItsOwnBit) {
    ListFixture f;
    AddAddress(f.List(TListKind::HoldRead), 3);
    AddAddress(f.List(TListKind::InputRead), 3);
    AddAddress(f.List(TListKind::HoldWrite), 3);
    EXPECT_EQ(f.flags[3], RW_HOLD_READ | RW_INPUT_READ | RW_HOLD_WRITE);
    ClearList(f.List(TListKind::InputRead));
    EXPECT_EQ(f.flags[3], RW_HOLD_READ | RW_HOLD_WRITE);
    RemoveAt(f.List(TListKind::HoldWrite), 0);
    EXPECT_EQ(f.flags[3], RW_HOLD_READ);
    EXPECT_EQ(f.Entries(TListKind::HoldRead), (std::vector<int32_t>{3}));
}

} // namespace
