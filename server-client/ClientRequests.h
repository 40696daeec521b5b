// The client window's poll step without sockets or widgets: which request goes
// next (a pending single request first, else the round over the three address
// lists), its transaction identifier, the run of addresses it covers, its frame
// and the status text it shows.
#pragma once

#include "Frame.h"

#include <QString>

#include <array>
#include <cstdint>

constexpr int32_t NoSingleWrite = 70000;
// The address an exception-status query is given, though it sends none.
constexpr int32_t ExceptionStatusAddress = 123;
constexpr int ClientRequestBufferSize = 515;
constexpr int ClientListSize = 65536;
using TClientRequestBuffer = std::array<uint8_t, ClientRequestBufferSize>;

// The pending single request, filled by the write, mask and exception-status
// windows and taken by the next poll step.
struct TSingleRequest {
    int32_t WriteSingleHoldAddr = NoSingleWrite;
    int32_t WriteSingleHoldValue = 0; // the value, or the AND mask
    int32_t ORmask = 0;
    bool MaskIt = false;
    bool UseFC16_for_single_write = false;
    bool ReadExp = false;
};

// The three address lists: the first Count entries of each are the list,
// ascending; Pos is where the list's next run starts.
struct TClientLists {
    std::array<int32_t, ClientListSize> ReadHoldRegAddr{};
    std::array<int32_t, ClientListSize> ReadInputRegAddr{};
    std::array<int32_t, ClientListSize> WriteHoldRegAddr{};
    int32_t HoldReadCount = 0, InputReadCount = 0, HoldWriteCount = 0;
    int32_t HoldReadPos = 0, InputReadPos = 0, HoldWritePos = 0;
};

// The poll step's own state; the request buffer keeps the last request framed,
// which the reply checks read.
struct TPollState {
    int32_t TransactionCounter = 0;
    int32_t PollPhase = 0;
    int32_t AddressOffset = 0;
    int32_t ReadLimit = 125;
    int32_t WriteLimit = 100;
    TClientRequestBuffer ClientRequestBuffer{};
};

enum : int32_t {
    PhaseHoldRead = 0,
    PhaseInputRead = 1,
    PhaseHoldWrite = 2,
    PhaseSingle = 3,
};

// A run of consecutive addresses First .. First + Count - 1.
struct TRun {
    int32_t First = 0;
    int32_t Count = 0;
    int32_t Last() const { return First + Count - 1; }
};

// The run of at most `limit` consecutive entries from `pos` on; a gap or the
// end of the list ends it. `pos` moves past it, back to 0 at the end.
TRun TakeRun(const int32_t* entries, int32_t count, int32_t& pos, int32_t limit);

struct TPollOptions {
    uint8_t ClientUID = 1;
    bool UseAddressOffset = false;
    bool ForceTI = false;
    bool Connected = false;
};

struct TPollStepResult {
    enum Outcome { Idle, Send, Dropped } What = Idle;
    int Length = 0;         // bytes of the request buffer to send
    bool HasStatus = false; // the status bar shows Status
    QString Status;
};

// One poll step on `state`, which frames the request in its buffer.
TPollStepResult PollStep(TPollState& state, TClientLists& lists, TSingleRequest& single,
                         const uint16_t* HoldReg, const TPollOptions& options);

// The builders, each framing into state.ClientRequestBuffer after the header
// bytes 0-1 and 6 are set; each returns the bytes to send.
int BuildReadRequest(TPollState& state, TClientLists& lists, bool Holding, QString& status);
int BuildWriteRequest(TPollState& state, TClientLists& lists, const uint16_t* HoldReg,
                      QString& status);
int BuildSingleRequest(TPollState& state, TSingleRequest& single);
