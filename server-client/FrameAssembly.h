// How a read event takes one frame off a server connection: a peek at what
// waits (at most a frame buffer), the header gate, the length the header
// announces, the receive of exactly that frame, and the hold-back of "Reply
// Out of Synch". It reads through a stream, so that it needs no socket.
#pragma once

#include "ServerConnection.h"

class TByteStream {
public:
    // What Read returns when nothing waits: no result to show.
    static constexpr int NothingWaiting = -2;

    virtual ~TByteStream() = default;
    // Up to `size` bytes into `into`, left waiting by a peek; the count, 0 at
    // the end of the stream, -1 after an error, or NothingWaiting.
    virtual int Read(uint8_t* into, int size, bool peek) = 0;
};

enum class TFrameStep {
    Wait,      // no whole frame yet: whatever waits stays in the stream
    BadHeader, // a protocol identifier or length high byte that is not zero:
               // the peeked bytes are processed at once and never taken off
    HeldBack,  // a frame was taken off and only held back
    Process,   // a frame lies in the receive buffer to be processed
};

struct TAssembledFrame {
    TFrameStep Step = TFrameStep::Wait;
    int Length = 0; // the bytes to process, from the start of ReceiveBuffer
};

// Reads into the connection's ReceiveBuffer and notes PacketSize,
// BytesReceived and the held-back frame.
TAssembledFrame AssembleFrame(TServerConnection& connection, TByteStream& stream,
                              bool postponeReply);
