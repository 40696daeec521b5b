// Edits of the client's three address lists without widgets. Each list is kept
// ascending, without repeats, every address from 1 to 65535, and mirrored by
// its own bit in the main window's flag table; an edit changes that bit only,
// so the other lists' bits and the DDE marks in the same bytes stay.
#pragma once

#include "ClientRequests.h"

#include <cstdint>

enum class TListKind { HoldRead, InputRead, HoldWrite };

// The lowest and highest address a list may hold.
constexpr int32_t ListAddressLow = 1;
constexpr int32_t ListAddressHigh = 65535;

// One list of TClientLists with its count, position and flag bit.
struct TAddressList {
    int32_t* Entries;
    int32_t& Count;
    int32_t& Pos;
    uint8_t Bit;
    // The flag table, one byte per address; null when there is none.
    uint8_t* Flags;

    int32_t At(int32_t index) const { return Entries[index]; }
};

TAddressList ListOf(TClientLists& lists, TListKind kind, uint8_t* flags);
uint8_t FlagBitOf(TListKind kind);

// The index of `address` in the list, or -1.
int32_t FindAddress(const TAddressList& list, int32_t address);

struct TAddOutcome {
    bool Added = false; // false: the list held it already
    int32_t Index = -1; // where it stands in the list
};

// Inserts an address from 1 to 65535 in order and sets its bit; the position
// returns to 0 either way.
TAddOutcome AddAddress(TAddressList list, int32_t address);

// Takes out the entry at `index` and clears its bit; false (and nothing
// changed) when there is no such entry.
bool RemoveAt(TAddressList list, int32_t index);

// The union of the list and from..to (both within 1..65535, from <= to), or,
// with remove, the list without them; bits follow, the position returns to 0.
void EditSeries(TAddressList list, int32_t from, int32_t to, bool remove);

// Empties the list and clears the bit of every address it held.
void ClearList(TAddressList list);
