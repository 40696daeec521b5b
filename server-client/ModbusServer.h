// The Modbus/TCP server's own rules over what modbus/ serves: the function
// codes and the unit identifier it answers, the status text of each request,
// the fault options applied to its replies, and the counters function code 8
// reports. No socket, no window.
#pragma once

#include "Frame.h"
#include "Server.h"

#include <QString>

#include <array>
#include <cstdint>

constexpr int FrameBufferSize = 513;
using TFrameBuffer = std::array<uint8_t, FrameBufferSize>;

enum PacketStatusCode : int {
    psNone = 0,
    psBadProtocolId = 1,
    psLengthUpperByte = 2,
    psBadLength = 3,
    psIllegalFunction = 4,
    psIllegalUid = 5,
    psIllegalAddress = 6,
    psIllegalWriteAddress = 7,
    psIllegalReadAddress = 8,
    psPassed = 9,
    psFailed = 10,
};

// Any other code leaves Text as it is.
void PacketStatusText(int Code, QString& Text);

// The server's options. The menu handlers set them; the server, the status
// labels and the traffic log read them, and the menu check marks show them.
struct TServerOptions {
    // "Active MB Functions".
    bool FC3 = true, FC4 = true, FC6 = true, FC7 = true, FC8 = true, FC16 = true, FC22 = true,
         FC23 = true;
    bool IncorrectTI = false;
    bool IncorrectPID = false;
    bool IncorrectLengthHB = false;
    bool ForceException = false;
    int ForcedExceptionCode = 0; // 1 to 8, 10 or 11 once an exception was chosen
    bool AddressOffset = false;  // every address of a request is increased by 1
    bool PostponeReply = false;  // "Reply Out of Synch"
    bool Listening = true;       // "Monitor Port"
    int UnitId = 0;              // 0 serves every unit identifier

    bool Serves(uint8_t functionCode) const;
    int Offset() const { return AddressOffset ? 1 : 0; }
};

using TServerCounters = modbus::server::Counters;
using TRegisterTables = modbus::server::Tables;

// The verdict of the checks on one request.
struct TRequestCheck {
    QString Status; // the connection's status text
    bool Ok = true;
    bool IllegalFunction = false;
    bool IllegalAddress = false;
    bool WrongUnit = false;
    // What the traffic log marks as a packet error: a failed header or unit
    // identifier check, not an illegal function or address.
    bool LogAsPacketError() const { return !Ok && !IllegalFunction && !IllegalAddress; }
};

struct TReplyOutcome {
    int Length = 0; // bytes of the reply to send; 0 = no reply
    bool IsException = false;
    // Diagnostics sub-function 10 ran: the connections' byte counts are to be
    // cleared as well.
    bool CountersCleared = false;
};

struct TServedRequest {
    TRequestCheck Check;
    TReplyOutcome Reply;
};

// One request, in the server's order: it is counted, checked (the header and
// function checks, then the address checks while those passed), carried out
// on the tables when the checks passed, and its reply built into `reply`
// with the fault options applied, or the exception reply over it for an
// illegal function or address or while an exception is forced.
TServedRequest ServeRequest(modbus::FrameReader request, const TServerOptions& options,
                            TRegisterTables tables, TServerCounters& counters,
                            modbus::FrameWriter reply);
