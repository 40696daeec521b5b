/*
 * Keeps one connection's byte counts, poll timing and the rest of a reply the sink could not take.
 * SendReply stores that rest and SendUnsent moves UnsentFrom towards UnsentTo; equal indexes mean
 * nothing waits.
 */
#include "ServerConnection.h"

#include <algorithm>

void TServerConnection::NoteRequestTime(uint32_t now) {
    // Unsigned subtraction survives the tick counter's wrap: 5 - 4294967290 gives 11.
    Elapsed = now - LastRequestTick;
    PollInterval = Elapsed > PrevInterval ? Elapsed : PrevInterval;
    PrevInterval = Elapsed;
    LastRequestTick = now;
}

void TServerConnection::ResetStats(uint32_t now) {
    PacketStatusText(psNone, PacketStatus);
    RemoteIP = QStringLiteral("--");
    BytesSent = 0;
    BytesReceived = 0;
    LastRequestTick = now;
    ShownHeader = {};
    ShownAddressOffset = false;
    PollInterval = 0;
    PacketSize = 0;
}

void TServerConnection::SendReply(TByteSink& sink, const uint8_t* reply, int length) {
    // This also clears CloseWhenSent, so a caller that wants the close must set the flag after
    // SendReply.
    DropUnsent();
    length = std::clamp(length, 0, FrameBufferSize);
    if (length == 0) return;
    const int taken = sink.Write(reply, length);
    if (taken < 0) return;
    const int sent = std::min(taken, length);
    BytesSent += static_cast<uint64_t>(sent);
    // With 100 bytes offered and 60 taken, 40 move to the buffer's start.
    std::copy(reply + sent, reply + length, UnsentReply.begin());
    UnsentTo = length - sent;
}

void TServerConnection::SendUnsent(TByteSink& sink) {
    if (!ReplyPending()) return;
    const int taken = sink.Write(UnsentReply.data() + UnsentFrom, UnsentTo - UnsentFrom);
    if (taken < 0) {
        DropUnsent();
        return;
    }
    const int sent = std::min(taken, UnsentTo - UnsentFrom);
    BytesSent += static_cast<uint64_t>(sent);
    UnsentFrom += sent;
}

void TServerConnection::DropUnsent() {
    UnsentFrom = UnsentTo = 0;
    CloseWhenSent = false;
}
