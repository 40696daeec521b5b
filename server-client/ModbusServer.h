// The Modbus/TCP server's handling of one request, apart from any socket or
// window: the header, function and address checks with their status texts,
// the function carried out on the register tables, the reply with the fault
// options applied, and the counters that function code 8 reports.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

constexpr int FrameBufferSize = 513;
using TFrameBuffer = std::array<uint8_t, FrameBufferSize>;
// The longest frame a connection takes: the length field's low byte + 6.
constexpr int MaxRequestFrame = 255 + 6;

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

struct TServerOptions {
    // The check marks of the function-code switches.
    bool FC3 = true, FC4 = true, FC6 = true, FC7 = true, FC8 = true, FC16 = true, FC22 = true,
         FC23 = true;
    bool IncorrectTI = false;
    bool IncorrectPID = false;
    bool IncorrectLengthHB = false;
    bool ForceException = false;
    int ForcedExceptionCode = 0;
    bool AddressOffset = false;
    int UnitId = 0; // 0 serves every unit identifier

    bool Serves(uint8_t functionCode) const;
};

struct TServerCounters {
    uint64_t MessageCount = 0;
    uint64_t ExceptionCount = 0;
    uint64_t NoResponseCount = 0;
};

struct TRegisterTables {
    std::array<uint16_t, 65536>& HoldReg;
    std::array<uint16_t, 65536>& InputReg;
};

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
    int Length = 0; // bytes of ReplyBuffer to send; 0 = no reply
    bool IsException = false;
    // Diagnostics sub-function 10 ran: the connections' byte counts are to be
    // cleared as well.
    bool CountersCleared = false;
};

// Copies the frame into the request buffer. The bytes after it read as zero,
// so a field the frame lacks never takes a value from an earlier frame.
void CopyRequest(const uint8_t* frame, int length, TFrameBuffer& RequestBuffer);

// Counts the message, then runs the header and function checks, and the
// address checks while those passed.
TRequestCheck CheckRequest(const TFrameBuffer& RequestBuffer, int length,
                           const TServerOptions& options, TServerCounters& counters);

// Carries out the function (only when the checks passed) and builds the reply,
// or the exception reply over it for an illegal function or address or while
// an exception is forced; counts the exception replies.
TReplyOutcome BuildReply(const TFrameBuffer& RequestBuffer, const TRequestCheck& check,
                         const TServerOptions& options, TRegisterTables tables,
                         TServerCounters& counters, TFrameBuffer& ReplyBuffer);

// The poll interval shown for a connection: the larger of the last two
// intervals between its queries (unsigned 32-bit milliseconds).
void NoteRequestTime(uint32_t now, uint32_t& LastRequestTick, uint32_t& Elapsed,
                     uint32_t& PrevInterval, uint32_t& PollInterval);
