#include "ServerConnection.h"

void TServerConnection::NoteRequestTime(uint32_t now) {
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
