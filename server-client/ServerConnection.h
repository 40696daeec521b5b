// One server connection's state, as connection #1 and #2 each keep it: its
// socket and peer, the bytes it has taken, the frame "Reply Out of Synch"
// holds back, the verdict on its last request, the intervals between its
// queries and what its header display shows. No socket call, no widget.
#pragma once

#include "ModbusServer.h"

#include <QString>

#include <array>
#include <cstdint>

// Where a connection's replies go: the count of the bytes taken (0 while
// there is no room), or -1 once the connection has failed.
class TByteSink {
public:
    virtual ~TByteSink() = default;
    virtual int Write(const uint8_t* bytes, int length) = 0;
};

struct TServerConnection {
    std::intptr_t CommSocket = -1; // -1 = the slot is free
    QString RemoteIP = QStringLiteral("--");
    TFrameBuffer ReceiveBuffer{};
    int32_t PacketSize = 0; // byte count of the last peek or frame
    uint64_t BytesReceived = 0;
    uint64_t BytesSent = 0;
    TFrameBuffer PostponedFrame{};
    int32_t PostponedLength = 0;
    bool FirstFrame = false; // the slot's next frame is only held back
    int32_t IdleTicks = 0;   // seconds since the last query
    bool NagleOff = false;   // TCP_NODELAY as read back from the socket
    QString PacketStatus = QStringLiteral("--");
    bool HeaderError = false;
    uint32_t LastRequestTick = 0;
    uint32_t Elapsed = 0;
    uint32_t PrevInterval = 0;
    uint32_t PollInterval = 0;
    // The header of the last query the display shows, and the address offset
    // then in force: its texts are made only when the labels are set.
    std::array<uint8_t, 12> ShownHeader{};
    bool ShownAddressOffset = false;

    // The part of the last reply the socket has not taken yet. While some is
    // left no further request of the connection is taken, so no more than
    // one reply is ever kept.
    TFrameBuffer UnsentReply{};
    int UnsentFrom = 0;
    int UnsentTo = 0;
    // A connection with a bad header is closed once its reply has gone.
    bool CloseWhenSent = false;

    bool Open() const { return CommSocket != -1; }
    bool ReplyPending() const { return UnsentFrom < UnsentTo; }
    // Hands `sink` what it takes of the reply and keeps the rest; counts the
    // bytes sent. A failed connection keeps nothing: its close follows.
    void SendReply(TByteSink& sink, const uint8_t* reply, int length);
    // Hands `sink` what it takes of the rest kept.
    void SendUnsent(TByteSink& sink);
    void DropUnsent();
    // The poll interval is the larger of the last two intervals between
    // queries (unsigned 32-bit milliseconds).
    void NoteRequestTime(uint32_t now);
    // What closing the connection leaves of its statistics and display.
    void ResetStats(uint32_t now);
};
