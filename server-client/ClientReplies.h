// The client window's replies without sockets or widgets: how much of what
// waits on the socket is one reply, the checks of a reply against the last
// request framed with their event texts, where a read reply's values go, the
// texts of socket errors, and which replies move a monitored poll cycle on.
#pragma once

#include "Frame.h"

#include <QString>
#include <QStringList>

#include <cstdint>

constexpr int ClientReplyBufferSize = 513;

// What to do with the bytes a peek found.
struct TReplyTake {
    enum Action {
        Wait,        // a reply that has not fully arrived: look again at the next notice
        Frame,       // take exactly Length bytes: one whole reply
        All,         // no length to go by: take what waits, up to the buffer
        SocketError, // the peek failed: list the error, then take what waits
    } What = Wait;
    int Length = 0;
    int Error = 0; // SocketError: the Windows Sockets code
};
// `peeked` holds the bytes the peek returned (none when it failed);
// `peekResult` is its result and `lastError` the socket error after it.
TReplyTake TakeReply(modbus::FrameReader peeked, int peekResult, int lastError);

enum : int {
    rcAccepted = 0,
    rcTransaction = 1,
    rcHeader = 2,
    rcLength = 3,
    rcUnit = 4,
    rcFunction = 5,
    rcException03 = 6,
    rcException04 = 7,
    rcException16 = 8,
    rcException22 = 9,
    rcException06 = 10,
    rcException07 = 11,
};

// The reply's bytes and the request it is checked against.
struct TReplyContext {
    modbus::FrameReader Reply;
    modbus::FrameReader Request; // the last request framed
    int32_t TransactionCounter = 0;
    int32_t ClientUID = 1;
};

// ReplyCheckCode of the reply. The exception codes 6 to 11 fill
// ExceptionName and ExceptionDetail, code 11 also ReturnedExpStatus.
int CheckReply(const TReplyContext& c, QString& ExceptionName, QString& ExceptionDetail,
               QString& ReturnedExpStatus);

// The line an error code 1 to 5 is listed with.
QString ReplyErrorLine(int code, const TReplyContext& c);
// The lines of an exception entry (codes 6 to 11), after its "Event #" line.
QStringList ExceptionLines(modbus::FrameReader reply, const QString& ExceptionName,
                           const QString& ExceptionDetail);
QString ClientExceptionName(int code);
// The status-bar text of an accepted reply.
QString AcceptedText(const TReplyContext& c);

// Where an accepted read reply's values go: Count registers from First on.
struct TStoreRange {
    int32_t First = 0;
    int32_t Count = 0;
};
// Half the byte count with halves to even, no more than the request asked
// for, than whole registers arrived, or than the table holds.
TStoreRange ReadReplyRange(const TReplyContext& c, int32_t AddressOffset);
// Stores the reply's values into `table` (65536 registers).
void StoreReadReply(const TReplyContext& c, int32_t AddressOffset, uint16_t* table);

void SocketErrorText(int Code, QString& Text);

// Which replies move the immediate and wait-after cycles on. Only the reply to
// the last request sent does, so that a request sent beside the chain (at a
// monitor expiry, a single request, a mode chosen while one is unanswered)
// never leaves two requests on their way for good. With the transaction
// identifier forced to 0 replies cannot be told apart: then the chain moves on
// once none is unanswered, and a request still unanswered at the second
// monitor expiry after it was sent counts as lost.
class TReplyChain {
public:
    void Reset();
    void Sent(uint16_t transaction, bool forcedZero);
    void MonitorExpired();
    // A reply has been taken; true when it moves the cycle on.
    bool Replied(modbus::FrameReader reply);
    int Unanswered() const { return recent_ + older_; }

private:
    uint16_t last_ = 0;
    bool any_ = false;
    bool forced_ = false;
    int recent_ = 0; // sent since the last monitor expiry
    int older_ = 0;  // unanswered at the last expiry
};
