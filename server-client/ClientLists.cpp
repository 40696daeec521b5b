#include "ClientLists.h"

#include "MainForm.h"

#include <algorithm>
#include <vector>

namespace {

bool IsListAddress(int32_t address) {
    return address >= ListAddressLow && address <= ListAddressHigh;
}

void SetBit(const TAddressList& list, int32_t address, bool on) {
    if (!list.Flags || !IsListAddress(address)) return;
    uint8_t& byte = list.Flags[address];
    byte = on ? static_cast<uint8_t>(byte | list.Bit) : static_cast<uint8_t>(byte & ~list.Bit);
}

// The count as the arrays can hold it, whatever was stored.
int32_t CountOf(const TAddressList& list) {
    return std::clamp(list.Count, 0, ListAddressHigh);
}

} // namespace

uint8_t FlagBitOf(TListKind kind) {
    switch (kind) {
    case TListKind::HoldRead:
        return RW_HOLD_READ;
    case TListKind::InputRead:
        return RW_INPUT_READ;
    case TListKind::HoldWrite:
        break;
    }
    return RW_HOLD_WRITE;
}

TAddressList ListOf(TClientLists& lists, TListKind kind, uint8_t* flags) {
    switch (kind) {
    case TListKind::HoldRead:
        return {lists.ReadHoldRegAddr.data(), lists.HoldReadCount, lists.HoldReadPos, RW_HOLD_READ,
                flags};
    case TListKind::InputRead:
        return {lists.ReadInputRegAddr.data(), lists.InputReadCount, lists.InputReadPos,
                RW_INPUT_READ, flags};
    case TListKind::HoldWrite:
        break;
    }
    return {lists.WriteHoldRegAddr.data(), lists.HoldWriteCount, lists.HoldWritePos, RW_HOLD_WRITE,
            flags};
}

int32_t FindAddress(const TAddressList& list, int32_t address) {
    const int32_t* begin = list.Entries;
    const int32_t* end = begin + CountOf(list);
    const int32_t* at = std::lower_bound(begin, end, address);
    return at != end && *at == address ? static_cast<int32_t>(at - begin) : -1;
}

TAddOutcome AddAddress(TAddressList list, int32_t address) {
    TAddOutcome outcome;
    list.Pos = 0;
    if (!IsListAddress(address)) return outcome;
    const int32_t count = CountOf(list);
    int32_t* end = list.Entries + count;
    int32_t* at = std::upper_bound(list.Entries, end, address);
    outcome.Index = static_cast<int32_t>(at - list.Entries);
    if (at != list.Entries && at[-1] == address) {
        --outcome.Index;
        return outcome;
    }
    // Distinct addresses of 1..65535 always leave room for one more.
    std::move_backward(at, end, end + 1);
    *at = address;
    list.Count = count + 1;
    SetBit(list, address, true);
    outcome.Added = true;
    return outcome;
}

bool RemoveAt(TAddressList list, int32_t index) {
    const int32_t count = CountOf(list);
    if (index < 0 || index >= count) return false;
    const int32_t address = list.Entries[index];
    std::move(list.Entries + index + 1, list.Entries + count, list.Entries + index);
    list.Count = count - 1;
    list.Pos = 0;
    SetBit(list, address, false);
    return true;
}

void EditSeries(TAddressList list, int32_t from, int32_t to, bool remove) {
    from = std::max(from, ListAddressLow);
    to = std::min(to, ListAddressHigh);
    const int32_t count = CountOf(list);
    list.Pos = 0;
    if (from > to) return;
    const int32_t* begin = list.Entries;
    const int32_t* end = begin + count;
    const int32_t* low = std::lower_bound(begin, end, from);
    const int32_t* high = std::upper_bound(low, end, to);
    if (remove) {
        for (const int32_t* e = low; e != high; ++e)
            SetBit(list, *e, false);
        std::move(high, end, list.Entries + (low - begin));
        list.Count = count - static_cast<int32_t>(high - low);
        return;
    }
    // Entries below the range stay where they are; the range and the entries
    // above it follow, which never exceeds 65535 distinct addresses.
    std::vector<int32_t> above(high, end);
    int32_t* out = list.Entries + (low - begin);
    for (int32_t a = from; a <= to; ++a) {
        *out++ = a;
        SetBit(list, a, true);
    }
    // Bounded even for a list that broke its order elsewhere.
    const size_t room = static_cast<size_t>(list.Entries + ClientListSize - out);
    out = std::copy_n(above.begin(), std::min(above.size(), room), out);
    list.Count = static_cast<int32_t>(out - list.Entries);
}

void ClearList(TAddressList list) {
    const int32_t count = CountOf(list);
    for (int32_t i = 0; i < count; ++i)
        SetBit(list, list.Entries[i], false);
    list.Count = 0;
    list.Pos = 0;
}
