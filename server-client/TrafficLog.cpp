/*
 * Turns Modbus/TCP queries and replies into the text of a traffic log. A RecordText buffer
 * collects a record: its head and hex dump go in first, then a callback appends the reading of the
 * frame. Both readings switch on the request's function code, since a reply to a read names no
 * addresses of its own. The QStringList variants of records and readings run the same appending
 * code and split the result at its line ends, so both forms carry the same text.
 */
#include "TrafficLog.h"

#include "Server.h"
#include "Tcp.h"
#include "sysutils.h"

#include <algorithm>

namespace TrafficLog {

namespace {

using modbus::ExceptionCode;
using modbus::FunctionCode;
using modbus::server::Request;
namespace tcp = modbus::tcp;

constexpr size_t RegisterCount = 65536;
// FC 6 value, FC 8 data, FC 22 masks: the data after the first word.
constexpr int DataWordAt = tcp::DataAt + 2;

// Every register address from `first`, `count` of them, each followed by a blank.
void AddressList(RecordText& out, uint32_t first, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        out.Number(first + i).Add(' ');
}

void ReferenceLine(RecordText& out, uint32_t first, unsigned count, int uid) {
    out.Add("Reference: ")
        .Number(first)
        .Add(". Word count: ")
        .Number(count)
        .Add(". UID: ")
        .Number(uid)
        .EndLine();
}

void WordHex(RecordText& out, modbus::FrameReader f, size_t i) {
    out.Hex(f[i]).Hex(f[i + 1]);
}

// "address <- value" for each written word that the frame really holds, from
// byte `firstValue` on.
void AppendWrites(RecordText& out, modbus::FrameReader request, size_t frameLength,
                  uint32_t address, unsigned count, size_t firstValue) {
    // The count is what the frame claims; the bytes present decide how many lines come out. With
    // firstValue 13, a count of 3 and a 16-byte frame, word 0 fills bytes 13 and 14 and is
    // written, while word 1 would need byte 16, so the list stops after one line.
    for (unsigned i = 0; i < count; ++i) {
        const size_t at = firstValue + 2 * i;
        if (at + 1 >= frameLength) break;
        out.Number(address + i).Add(" <- ").Number(request.Word(at)).EndLine();
    }
}

// "address : value" from a register table, never beyond its last register.
void AppendTableValues(RecordText& out, const uint16_t* table, uint32_t address, unsigned count) {
    // A null table gives no lines. The printed number is also the index, so request address 65535
    // with the offset on becomes 65536 and ends the list.
    for (unsigned i = 0; i < count && table; ++i) {
        const uint32_t a = address + i;
        if (a >= RegisterCount) break;
        out.Number(a).Add(" : ").Number(table[a]).EndLine();
    }
}

const char* DiagnosticsName(int sub) {
    switch (sub) {
    case 0:
        return "Return Query Data";
    case 2:
        return "Return Diagnostic Register";
    case 10:
        return "Clear Counters and Diagnostic Register";
    case 13:
        return "Return Bus Exception Error Count";
    case 14:
        return "Return Slave Message Count";
    case 15:
        return "Return Slave No Response Count";
    default:
        return nullptr;
    }
}

// Codes without a case leave the switch and give null. Test for that before adding the name to a
// RecordText, because a string_view cannot be built from a null pointer.
const char* ExceptionName(int code) {
    switch (static_cast<ExceptionCode>(code)) {
    case ExceptionCode::IllegalFunction:
        return "Exception 1, Illegal function";
    case ExceptionCode::IllegalDataAddress:
        return "Exception 2, Illegal data address";
    case ExceptionCode::IllegalDataValue:
        return "Exception 3, Illegal Data Value";
    case ExceptionCode::SlaveDeviceFailure:
        return "Exception 4, Slave Device Failure";
    case ExceptionCode::Acknowledge:
        return "Exception 5, Acknowledge";
    case ExceptionCode::SlaveDeviceBusy:
        return "Exception 6, Slave Device Busy";
    case ExceptionCode::NegativeAcknowledge:
        return "Exception 7, Negative Acknowledge";
    case ExceptionCode::MemoryParityError:
        return "Exception 8, Memory Parity Error";
    case ExceptionCode::GatewayPathUnavailable:
        return "Exception 10, Gateway Path Unavailable";
    case ExceptionCode::GatewayTargetFailedToRespond:
        return "Exception 11, Gateway Target Device Failed to Respond";
    }
    return nullptr;
}

} // namespace

RecordText& RecordText::Encoded(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    return Add(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// Doubling keeps many small additions cheap; a larger need is met exactly, so 1000 bytes used of
// 1024 and 3000 more give 4000. The string may move, so a pointer from Room holds only until the
// next call that asks for room.
void RecordText::Grow(size_t count) {
    room_.resize(std::max({2 * room_.size(), size_ + count, size_t{1024}}));
}

namespace {

// The decimal digits of `value`, ending at `end`; returns where they start.
template <typename Unsigned> char* Digits(Unsigned value, char* end) {
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

} // namespace

RecordText& RecordText::Number(int64_t value) {
    if (value < 0) Add('-');
    // Negated as an unsigned number, because -value would overflow for INT64_MIN. For -5 the cast
    // gives 2^64 - 5, and 0 minus that wraps round to 5.
    const uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (magnitude > UINT32_MAX) {
        char digits[20];
        char* const end = digits + sizeof digits;
        const char* const p = Digits(magnitude, end);
        return Add(std::string_view(p, static_cast<size_t>(end - p)));
    }
    // Every number of a record but the very largest fits 32 bits, whose
    // arithmetic is the cheaper; its digits go straight to their place.
    const auto small = static_cast<uint32_t>(magnitude);
    // Digits fills backwards from the end, so the length must be known first. For 1234 the powers
    // 10, 100 and 1000 raise it to 4, and 10000 stops the loop.
    size_t length = 1;
    for (uint64_t power = 10; length < 10 && small >= power; power *= 10)
        ++length;
    Digits(small, Room(length) + length);
    return *this;
}

RecordText& RecordText::HexBytes(modbus::FrameReader frame, size_t count) {
    // Cut before room is taken, because Room counts all it hands out as text and the loop must
    // fill every byte of it.
    if (count > frame.size) count = frame.size;
    char* p = Room(3 * count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = frame.data[i];
        *p++ = HexDigits[b >> 4];
        *p++ = HexDigits[b & 15];
        *p++ = ' ';
    }
    return *this;
}

RecordText& RecordText::Lines(const QStringList& lines) {
    for (const QString& line : lines)
        Encoded(line).EndLine();
    return *this;
}

QStringList RecordText::ToLines() const {
    QStringList lines;
    const std::string_view text(room_.data(), size_);
    size_t from = 0;
    // Only text closed by a line end becomes a line; anything after the last one is left out. Two
    // line ends in a row give an empty entry, so blank lines survive.
    for (size_t end; (end = text.find(LineEnd, from)) != std::string_view::npos; from = end + 2)
        lines << QString::fromLocal8Bit(text.data() + from, static_cast<qsizetype>(end - from));
    return lines;
}

QString FileName(const QString& exeDir, const QString& remoteIP1, const QString& remoteIP2,
                 const QDateTime& started) {
    return exeDir + QStringLiteral("Ostrel ") + remoteIP1 + QLatin1Char(' ') + remoteIP2 +
           QStringLiteral("  ") + FormatDateTime(QStringLiteral("hh_nn_ss_zzz"), started) +
           QStringLiteral(".log");
}

QStringList HeaderLines(const QDateTime& now, const QString& localIP, const QString& hostName,
                        const QString& remoteIP1, const QString& remoteIP2, int serverPort) {
    return {DateToStr(now) + QLatin1Char(' ') + TimeToStr(now) + QStringLiteral(" - - Local ") +
                localIP + QStringLiteral(" (") + hostName + QStringLiteral(") connected to ") +
                remoteIP1 + QStringLiteral(" (#1) and ") + remoteIP2 +
                QStringLiteral(" (#2) via port ") + QString::number(serverPort),
            QString()};
}

QString HexBytes(modbus::FrameReader frame, size_t count) {
    RecordText out;
    out.HexBytes(frame, count);
    return QString::fromLatin1(out.Data(), static_cast<qsizetype>(out.Size()));
}

QString ExceptionText(int code) {
    return QString::fromLatin1(ExceptionName(code));
}

QStringList QueryInterpretation(modbus::FrameReader q, size_t frameLength, bool addressOffset) {
    RecordText out;
    AppendQueryInterpretation(out, q, frameLength, addressOffset);
    return out.ToLines();
}

void AppendQueryInterpretation(RecordText& out, modbus::FrameReader q, size_t frameLength,
                               bool addressOffset) {
    // Cut to the buffer so that AppendWrites reads no value word past it. The fixed fields below
    // do not look at this length.
    if (frameLength > q.size) frameLength = q.size;
    const Request request{q};
    // Shifts the printed addresses by one: request address 0 shows as 1. The sum is kept in 32
    // bits, so 65535 becomes 65536 and does not wrap to 0.
    const unsigned offset = addressOffset ? 1 : 0;
    const uint32_t a = request.Address() + offset;
    const unsigned count = request.Quantity();
    const uint8_t uid = request.Unit();
    // Added before the switch, so a function code without a case still leaves this blank line as
    // its whole reading.
    out.EndLine();
    switch (static_cast<FunctionCode>(request.Function())) {
    case FunctionCode::ReadHoldingRegisters:
    case FunctionCode::ReadInputRegisters:
        out.Add(request.Is(FunctionCode::ReadHoldingRegisters) ? "Read holding registers"
                                                               : "Read input registers")
            .EndLine();
        ReferenceLine(out, a, count, uid);
        out.Add("Register(s): ");
        AddressList(out, a, count);
        out.EndLine();
        break;
    case FunctionCode::WriteSingleRegister:
        out.Add("Write single register").EndLine();
        out.Add("Reference: ").Number(a).Add(". UID: ").Number(uid).EndLine();
        out.Number(a).Add(" <- ").Number(request.Value()).EndLine();
        break;
    case FunctionCode::ReadExceptionStatus:
        out.Add("Read exception status").EndLine();
        out.Add("UID: ").Number(uid).EndLine();
        break;
    // The braces keep `sub` local to this case; without them the later case labels would jump past
    // its initialisation, which C++ rejects.
    case FunctionCode::Diagnostics: {
        const uint8_t sub = request.SubFunction();
        out.Add("Diagnostics function from UID ").Number(uid).EndLine();
        out.Add("Sub-function ").Number(sub);
        if (const char* name = DiagnosticsName(sub)) out.Add(", \"").Add(name).Add('"');
        out.EndLine();
        out.Add("Data: ").Hex(q[DataWordAt]).Add(' ').Hex(q[DataWordAt + 1]).EndLine();
        break;
    }
    case FunctionCode::WriteMultipleRegisters:
        out.Add("Write holding registers").EndLine();
        ReferenceLine(out, a, count, uid);
        // The claimed count is passed on and AppendWrites stops at the end of the frame, so the
        // reference line may name more words than the lines that follow.
        AppendWrites(out, q, frameLength, a, count, Request::MultipleValuesAt);
        break;
    case FunctionCode::MaskWriteRegister:
        out.Add("Mask write register from UID ").Number(uid).EndLine();
        out.Add("Reference: ").Number(a).Add("  AND: 0x");
        // The AND mask comes first and the OR mask two bytes later. A normal reply echoes the
        // request, so the reply reading uses the same positions.
        WordHex(out, q, DataWordAt);
        out.Add("  OR: 0x");
        WordHex(out, q, DataWordAt + 2);
        out.EndLine();
        break;
    case FunctionCode::ReadWriteMultipleRegisters: {
        // The offset applies to both address ranges; `a` and `count` describe the read alone.
        const uint32_t w = request.WriteAddress() + offset;
        out.Add("Read/write (holding) registers. UID: ").Number(uid).EndLine();
        out.Add("Read reference: ").Number(a).Add(". Write reference: ").Number(w).EndLine();
        out.Add("Registers to read: ");
        AddressList(out, a, count);
        out.EndLine().EndLine();
        out.Add("Write: Register <- Value:").EndLine();
        AppendWrites(out, q, frameLength, w, request.WriteQuantity(), Request::ReadWriteValuesAt);
        break;
    }
    default:
        break;
    }
}

QStringList ReplyInterpretation(modbus::FrameReader r, size_t replyLength, modbus::FrameReader q,
                                bool addressOffset, const RegisterTables& tables) {
    RecordText out;
    AppendReplyInterpretation(out, r, replyLength, q, addressOffset, tables);
    return out.ToLines();
}

void AppendReplyInterpretation(RecordText& out, modbus::FrameReader r, size_t replyLength,
                               modbus::FrameReader q, bool addressOffset,
                               const RegisterTables& tables) {
    // Must come before the blank line: AppendReplyRecord compares the buffer's size around the
    // reading and closes it with a line end only when something was added.
    if (replyLength == 0) return;
    if (replyLength > r.size) replyLength = r.size;
    out.EndLine();
    // What the log takes for an exception reply.
    if (r[tcp::FunctionAt] >= 121) {
        // The byte after the function code holds the exception code. A code without a name leaves
        // just the blank line, and the return keeps the request's layout from being applied to a
        // reply that has no such fields.
        if (const char* name = ExceptionName(r[tcp::DataAt])) out.Add(name).EndLine();
        return;
    }
    const Request request{q};
    const unsigned offset = addressOffset ? 1 : 0;
    const uint32_t a = request.Address() + offset;
    const unsigned count = request.Quantity();
    switch (static_cast<FunctionCode>(request.Function())) {
    case FunctionCode::ReadHoldingRegisters:
    case FunctionCode::ReadInputRegisters:
        out.Add("Register : Value").EndLine();
        // The values come from the register tables as they are at this moment, not from the
        // reply's bytes, so the reading matches the reply only while those registers are
        // unchanged.
        AppendTableValues(
            out, request.Is(FunctionCode::ReadHoldingRegisters) ? tables.HoldReg : tables.InputReg,
            a, count);
        break;
    case FunctionCode::WriteSingleRegister:
        out.Add("Reference: ").Number(a).Add("  Value: ").Number(r.Word(DataWordAt)).EndLine();
        break;
    case FunctionCode::ReadExceptionStatus:
        out.Add("Exception status returned: 0x")
            .Hex(r[tcp::DataAt])
            .Add(" (")
            .Number(r[tcp::DataAt])
            .Add(')')
            .EndLine();
        break;
    case FunctionCode::Diagnostics: {
        out.Add("Diagnostics, sub-function ").Number(r[tcp::DataAt + 1]).EndLine();
        out.Add("Data: ");
        // The data the length field counts, as far as the reply reaches.
        const size_t end = tcp::PrefixSize + r[tcp::LengthAt + 1];
        // Only the low byte of the length field is used. With a six-byte prefix and a length of 6,
        // `end` is 12, so data starting at byte 10 gives two bytes. The second test stops the list
        // when the field claims more than the reply holds.
        for (size_t i = DataWordAt; i < end && i < replyLength; ++i)
            out.Hex(r[i]).Add(' ');
        out.EndLine();
        break;
    }
    case FunctionCode::WriteMultipleRegisters:
        out.Add("Reference: ")
            .Number(r.Word(tcp::DataAt) + offset)
            .Add("  Word count: ")
            .Number(r[tcp::DataAt + 3])
            .EndLine();
        break;
    case FunctionCode::MaskWriteRegister:
        out.Add("Reference: ").Number(a).Add("  AND: 0x");
        WordHex(out, r, DataWordAt);
        out.Add("  OR: 0x");
        WordHex(out, r, DataWordAt + 2);
        out.Add('h').EndLine();
        break;
    case FunctionCode::ReadWriteMultipleRegisters:
        out.Add("Read: Register : Value").EndLine();
        AppendTableValues(out, tables.HoldReg, a, count);
        break;
    default:
        break;
    }
}

void AppendQueryRecordHead(RecordText& out, const QueryRecordInput& in) {
    // The error line goes ahead of the two blank lines, so it stands above the numbered line of
    // the query it belongs to.
    if (in.HeaderError)
        out.Add("Connection #")
            .Number(in.Connection)
            .Add(", packet error(s): ")
            .Encoded(in.PacketStatus)
            .EndLine();
    out.EndLine().EndLine();
    out.Add('#')
        .Number(in.Number)
        .Add("  ")
        .Number(in.ElapsedMs)
        .Add(" ms  Connection: ")
        .Number(in.Connection)
        .EndLine();
    out.Add("Query: ").EndLine().HexBytes(in.Request, in.Length).EndLine();
}

QStringList QueryRecordLines(const QueryRecordInput& in) {
    RecordText out;
    // Feeds ready-made lines through the template that also serves direct appending. The lambda
    // may hold `in` by reference because it runs before this function returns.
    AppendQueryRecord(out, in, [&in](RecordText& o) { o.Lines(in.Interpretation); });
    return out.ToLines();
}

QStringList ReplyRecordLines(const ReplyRecordInput& in) {
    RecordText out;
    AppendReplyRecord(out, in, [&in](RecordText& o) { o.Lines(in.Interpretation); });
    return out.ToLines();
}

QString Joined(const QStringList& lines) {
    QString out;
    // The reverse of ToLines: the last line gets its line end too, so texts joined one after
    // another do not run together. An empty list gives an empty text.
    for (const QString& line : lines) {
        out += line;
        out += QLatin1String(LineEnd);
    }
    return out;
}

} // namespace TrafficLog
