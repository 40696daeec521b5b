#include "ClientReplies.h"

#include "Modbus.h"
#include "Tcp.h"
#include "sysutils.h"
#include "winsock.h"

#include <algorithm>

using modbus::FrameReader;
using modbus::FunctionCode;
namespace tcp = modbus::tcp;

namespace {

constexpr int32_t TableSize = 65536;

constexpr uint8_t ExceptionOf(FunctionCode f) {
    return static_cast<uint8_t>(modbus::Byte(f) | modbus::ExceptionFlag);
}

// The fewest bytes a reply with this function code needs before anything is
// read from it: the byte count, status or exception code, or the echoed
// address and value. Nothing is decided on bytes that did not arrive.
int MinimumLength(uint8_t function) {
    switch (function) {
    case modbus::Byte(FunctionCode::ReadHoldingRegisters):
    case modbus::Byte(FunctionCode::ReadInputRegisters):
    case modbus::Byte(FunctionCode::ReadExceptionStatus):
    case ExceptionOf(FunctionCode::ReadHoldingRegisters):
    case ExceptionOf(FunctionCode::ReadInputRegisters):
    case ExceptionOf(FunctionCode::WriteMultipleRegisters):
    case ExceptionOf(FunctionCode::MaskWriteRegister):
    case ExceptionOf(FunctionCode::WriteSingleRegister):
    case ExceptionOf(FunctionCode::ReadExceptionStatus):
        return tcp::DataAt + 1;
    case modbus::Byte(FunctionCode::WriteSingleRegister):
    case modbus::Byte(FunctionCode::WriteMultipleRegisters):
    case modbus::Byte(FunctionCode::MaskWriteRegister):
        return tcp::DataAt + 4;
    default:
        return tcp::HeaderSize + 1;
    }
}

QString Num(int64_t v) {
    return QString::number(v);
}

} // namespace

TReplyTake TakeReply(FrameReader peeked, int peekResult, int lastError) {
    TReplyTake t;
    if (tcp::CheckHeader(peeked) != tcp::HeaderFault::None) {
        t.What = TReplyTake::All;
        t.Length = ClientReplyBufferSize;
        return t;
    }
    if (peekResult < tcp::PrefixSize) {
        if (peekResult != winsock::SOCKET_ERROR || lastError == winsock::WSAEWOULDBLOCK) return t;
        t.What = TReplyTake::SocketError;
        t.Length = ClientReplyBufferSize;
        t.Error = lastError;
        return t;
    }
    const int whole = tcp::ReadHeader(peeked).FrameLength();
    if (peekResult < whole) return t;
    t.What = TReplyTake::Frame;
    t.Length = whole;
    return t;
}

int CheckReply(const TReplyContext& c, QString& ExceptionName, QString& ExceptionDetail,
               QString& ReturnedExpStatus) {
    const FrameReader& r = c.Reply;
    const int length = static_cast<int>(r.size);
    if (length < tcp::HeaderSize + 1) return rcLength;
    const tcp::Header h = tcp::ReadHeader(r);
    if (h.Transaction != c.TransactionCounter) return rcTransaction;
    if (tcp::CheckHeader(r) != tcp::HeaderFault::None) return rcHeader;
    const uint8_t function = r[tcp::FunctionAt];
    if ((length != h.FrameLength() && function < modbus::ExceptionFlag) ||
        length < MinimumLength(function))
        return rcLength;
    if (h.Unit != c.ClientUID) return rcUnit;

    const QString reference = QStringLiteral("Reference: ") + Num(c.Request.Word(tcp::DataAt));
    int code;
    switch (function) {
    case modbus::Byte(FunctionCode::ReadHoldingRegisters):
    case modbus::Byte(FunctionCode::ReadInputRegisters):
    case modbus::Byte(FunctionCode::WriteSingleRegister):
    case modbus::Byte(FunctionCode::ReadExceptionStatus):
    case modbus::Byte(FunctionCode::WriteMultipleRegisters):
    case modbus::Byte(FunctionCode::MaskWriteRegister):
        return rcAccepted;
    case ExceptionOf(FunctionCode::ReadHoldingRegisters):
    case ExceptionOf(FunctionCode::ReadInputRegisters):
    case ExceptionOf(FunctionCode::WriteMultipleRegisters):
        code = function == ExceptionOf(FunctionCode::ReadHoldingRegisters) ? rcException03
               : function == ExceptionOf(FunctionCode::ReadInputRegisters) ? rcException04
                                                                           : rcException16;
        ExceptionDetail =
            reference + QStringLiteral(", word count: ") + Num(c.Request[tcp::DataAt + 3]);
        break;
    case ExceptionOf(FunctionCode::MaskWriteRegister):
    case ExceptionOf(FunctionCode::WriteSingleRegister):
        code = function == ExceptionOf(FunctionCode::MaskWriteRegister) ? rcException22
                                                                        : rcException06;
        ExceptionDetail = reference;
        break;
    case ExceptionOf(FunctionCode::ReadExceptionStatus):
        code = rcException07;
        ExceptionDetail =
            QStringLiteral("Read exception status from UID ") + Num(c.Request[tcp::UnitAt]);
        ReturnedExpStatus = QStringLiteral("Failed");
        break;
    default:
        return rcFunction;
    }
    ExceptionName = ClientExceptionName(r[tcp::DataAt]);
    return code;
}

QString ClientExceptionName(int code) {
    switch (code) {
    case 1:
        return QStringLiteral("ILLEGAL FUNCTION");
    case 2:
        return QStringLiteral("ILLEGAL DATA ADDRESS");
    case 3:
        return QStringLiteral("ILLEGAL DATA VALUE");
    case 4:
        return QStringLiteral("SLAVE DEVICE FAILURE");
    case 5:
        return QStringLiteral("ACKNOWLEDGE");
    case 6:
        return QStringLiteral("SLAVE DEVICE BUSY");
    case 7:
        return QStringLiteral("NEGATIVE ACKNOWLEDGE");
    case 8:
        return QStringLiteral("MEMORY PARITY ERROR");
    case 10:
        return QStringLiteral("GATEWAY PATH UNAVAILABLE");
    case 11:
        return QStringLiteral("GATEWAY TARGET DEVICE FAILED TO RESPOND");
    default:
        return QStringLiteral("Unknown exception code ") + Num(code);
    }
}

QString ReplyErrorLine(int code, const TReplyContext& c) {
    const FrameReader& r = c.Reply;
    switch (code) {
    case rcTransaction:
        return QStringLiteral("Incorrect TI. Expected: ") + Num(c.TransactionCounter) +
               QStringLiteral(". Received: ") + Num(r.Word(tcp::TransactionAt));
    case rcHeader:
        return QStringLiteral("Header error. Received: ") + Num(r[2]) + QLatin1Char('/') +
               Num(r[3]) + QLatin1Char('/') + Num(r[4]);
    case rcLength:
        return QStringLiteral("Packet length error. Received: ") + Num(static_cast<int>(r.size)) +
               QStringLiteral(". Defined: ") + Num(r[5] + tcp::PrefixSize);
    case rcUnit:
        return QStringLiteral("Incorrect UID. Received: ") + Num(r[tcp::UnitAt]);
    case rcFunction:
        return QStringLiteral("Data discarded. Unknown function. ") + Num(r[tcp::FunctionAt]);
    default:
        return QString();
    }
}

QStringList ExceptionLines(FrameReader reply, const QString& ExceptionName,
                           const QString& ExceptionDetail) {
    return {QStringLiteral("Exception. FC: 0x") + ByteToHex(reply[tcp::FunctionAt]) +
                QStringLiteral(" Code: ") + Num(reply[tcp::DataAt]),
            ExceptionName, ExceptionDetail};
}

QString AcceptedText(const TReplyContext& c) {
    return QStringLiteral("TI: ") + Num(c.TransactionCounter) + QLatin1Char('/') +
           Num(c.Reply.Word(tcp::TransactionAt)) + QStringLiteral("  ") +
           Num(static_cast<int>(c.Reply.size)) + QStringLiteral(" bytes received");
}

TStoreRange ReadReplyRange(const TReplyContext& c, int32_t AddressOffset) {
    TStoreRange range;
    range.First = c.Request.Word(tcp::DataAt) + AddressOffset;
    const int half = c.Reply[tcp::DataAt] >> 1;
    const int odd = c.Reply[tcp::DataAt] & 1;
    int32_t count = odd && (half & 1) ? half + 1 : half;
    count = std::min<int32_t>(count, c.Request[tcp::DataAt + 3]);
    const int32_t received = (static_cast<int32_t>(c.Reply.size) - (tcp::DataAt + 1)) / 2;
    count = std::min(count, std::max(received, 0));
    count = std::min(count, std::max(TableSize - range.First, 0));
    range.Count = std::max(count, 0);
    return range;
}

void StoreReadReply(const TReplyContext& c, int32_t AddressOffset, uint16_t* table) {
    const TStoreRange range = ReadReplyRange(c, AddressOffset);
    for (int32_t k = 0; k < range.Count; ++k)
        table[range.First + k] = c.Reply.Word(tcp::DataAt + 1 + 2 * k);
}

void SocketErrorText(int Code, QString& Text) {
    struct Entry {
        int code;
        const char* text;
    };
    static const Entry texts[] = {
        {10004, "Interrupted function call."},
        {10009, "File handle is not valid."},
        {10013, "Permission denied."},
        {10014, "Bad address."},
        {10022, "Invalid argument."},
        {10024, "Too many open files."},
        {10035, "Resource temporarily unavailable."},
        {10036, "Operation now in progress."},
        {10037, "Operation already in progress."},
        {10038, "Socket operation on nonsocket."},
        {10039, "Destination address required."},
        {10040, "Message too long."},
        {10041, "Protocol wrong type for socket."},
        {10042, "Bad protocol option."},
        {10043, "Protocol not supported."},
        {10044, "Socket type not supported."},
        {10045, "Operation not supported."},
        {10046, "Protocol family not supported."},
        {10047, "Address family not supported by protocol family."},
        {10048, "Address already in use."},
        {10049, "Cannot assign requested address."},
        {10050, "Network is down."},
        {10051, "Network is unreachable."},
        {10052, "Network dropped connection on reset."},
        {10053, "Software caused connection abort."},
        {10054, "Connection reset by peer."},
        {10055, "No buffer space available."},
        {10056, "Socket is already connected."},
        {10057, "Socket is not connected."},
        {10058, "Cannot send after socket shutdown."},
        {10059, "Too many references."},
        {10060, "Connection timed out."},
        {10061, "Connection refused."},
        {10062, "Cannot translate name."},
        {10063, "Name too long."},
        {10064, "Host is down."},
        {10065, "No route to host."},
        {10066, "Directory not empty."},
        {10067, "Too many processes."},
        {10068, "User quota exceeded."},
        {10069, "Disk quota exceeded."},
        {10070, "Stale file handle reference."},
        {10071, "Item is remote."},
        {10091, "Network subsystem is unavailable."},
        {10092, "Winsock.dll version out of range."},
        {10093, "Successful WSAStartup not yet performed."},
        {10101, "Graceful shutdown in progress."},
        {11001, "Host not found."},
        {11002, "Nonauthoritative host not found."},
        {11003, "This is a nonrecoverable error."},
        {11004, "Valid name, no data record of requested type."},
    };
    for (const Entry& e : texts) {
        if (e.code == Code) {
            Text = QLatin1String(e.text);
            return;
        }
    }
    Text = QStringLiteral("Errorcode ") + Num(Code) + QStringLiteral(" is not listed.");
}

void TReplyChain::Reset() {
    *this = TReplyChain();
}

void TReplyChain::Sent(uint16_t transaction, bool forcedZero) {
    last_ = transaction;
    any_ = true;
    forced_ = forcedZero;
    ++recent_;
}

void TReplyChain::MonitorExpired() {
    older_ = recent_;
    recent_ = 0;
}

bool TReplyChain::Replied(FrameReader reply) {
    if (recent_ > 0)
        --recent_;
    else if (older_ > 0)
        --older_;
    if (!any_ || !reply.Has(tcp::TransactionAt + 2) || reply.Word(tcp::TransactionAt) != last_)
        return false;
    if (forced_) return recent_ + older_ == 0;
    recent_ = older_ = 0;
    return true;
}
