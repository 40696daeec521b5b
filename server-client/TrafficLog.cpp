#include "TrafficLog.h"

#include "sysutils.h"

#include <algorithm>

namespace TrafficLog {

namespace {

constexpr size_t RegisterCount = 65536;

// Every register address from `first`, `count` of them, each followed by a blank.
void AddressList(RecordText& out, uint32_t first, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        out.Number(first + i).Add(' ');
}

void WordHex(RecordText& out, FrameView f, size_t i) {
    out.Hex(f[i]).Hex(f[i + 1]);
}

// "address <- value" for each written word that the frame really holds, from
// byte `firstValue` on.
void AppendWrites(RecordText& out, FrameView request, size_t frameLength, uint32_t address,
                  unsigned count, size_t firstValue) {
    for (unsigned i = 0; i < count; ++i) {
        const size_t at = firstValue + 2 * i;
        if (at + 1 >= frameLength) break;
        out.Number(address + i).Add(" <- ").Number(request.Word(at)).EndLine();
    }
}

// "address : value" from a register table, never beyond its last register.
void AppendTableValues(RecordText& out, const uint16_t* table, uint32_t address, unsigned count) {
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

const char* ExceptionName(int code) {
    switch (code) {
    case 1:
        return "Exception 1, Illegal function";
    case 2:
        return "Exception 2, Illegal data address";
    case 3:
        return "Exception 3, Illegal Data Value";
    case 4:
        return "Exception 4, Slave Device Failure";
    case 5:
        return "Exception 5, Acknowledge";
    case 6:
        return "Exception 6, Slave Device Busy";
    case 7:
        return "Exception 7, Negative Acknowledge";
    case 8:
        return "Exception 8, Memory Parity Error";
    case 10:
        return "Exception 10, Gateway Path Unavailable";
    case 11:
        return "Exception 11, Gateway Target Device Failed to Respond";
    default:
        return nullptr;
    }
}

} // namespace

RecordText& RecordText::Encoded(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    return Add(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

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
    size_t length = 1;
    for (uint64_t power = 10; length < 10 && small >= power; power *= 10)
        ++length;
    Digits(small, Room(length) + length);
    return *this;
}

RecordText& RecordText::HexBytes(FrameView frame, size_t count) {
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

QString HexBytes(FrameView frame, size_t count) {
    RecordText out;
    out.HexBytes(frame, count);
    return QString::fromLatin1(out.Data(), static_cast<qsizetype>(out.Size()));
}

QString ExceptionText(int code) {
    return QString::fromLatin1(ExceptionName(code));
}

QStringList QueryInterpretation(FrameView q, size_t frameLength, bool addressOffset) {
    RecordText out;
    AppendQueryInterpretation(out, q, frameLength, addressOffset);
    return out.ToLines();
}

void AppendQueryInterpretation(RecordText& out, FrameView q, size_t frameLength,
                               bool addressOffset) {
    if (frameLength > q.size) frameLength = q.size;
    const unsigned offset = addressOffset ? 1 : 0;
    const uint32_t a = q.Word(8) + offset;
    const unsigned count = q[11];
    const uint8_t uid = q[6];
    out.EndLine();
    switch (q[7]) {
    case 3:
    case 4:
        out.Add(q[7] == 3 ? "Read holding registers" : "Read input registers").EndLine();
        out.Add("Reference: ")
            .Number(a)
            .Add(". Word count: ")
            .Number(count)
            .Add(". UID: ")
            .Number(uid)
            .EndLine();
        out.Add("Register(s): ");
        AddressList(out, a, count);
        out.EndLine();
        break;
    case 6:
        out.Add("Write single register").EndLine();
        out.Add("Reference: ").Number(a).Add(". UID: ").Number(uid).EndLine();
        out.Number(a).Add(" <- ").Number(q.Word(10)).EndLine();
        break;
    case 7:
        out.Add("Read exception status").EndLine();
        out.Add("UID: ").Number(uid).EndLine();
        break;
    case 8: {
        out.Add("Diagnostics function from UID ").Number(uid).EndLine();
        out.Add("Sub-function ").Number(q[9]);
        if (const char* name = DiagnosticsName(q[9])) out.Add(", \"").Add(name).Add('"');
        out.EndLine();
        out.Add("Data: ").Hex(q[10]).Add(' ').Hex(q[11]).EndLine();
        break;
    }
    case 16:
        out.Add("Write holding registers").EndLine();
        out.Add("Reference: ")
            .Number(a)
            .Add(". Word count: ")
            .Number(count)
            .Add(". UID: ")
            .Number(uid)
            .EndLine();
        AppendWrites(out, q, frameLength, a, count, 13);
        break;
    case 22:
        out.Add("Mask write register from UID ").Number(uid).EndLine();
        out.Add("Reference: ").Number(a).Add("  AND: 0x");
        WordHex(out, q, 10);
        out.Add("  OR: 0x");
        WordHex(out, q, 12);
        out.EndLine();
        break;
    case 23: {
        const uint32_t w = q.Word(12) + offset;
        out.Add("Read/write (holding) registers. UID: ").Number(uid).EndLine();
        out.Add("Read reference: ").Number(a).Add(". Write reference: ").Number(w).EndLine();
        out.Add("Registers to read: ");
        AddressList(out, a, count);
        out.EndLine().EndLine();
        out.Add("Write: Register <- Value:").EndLine();
        AppendWrites(out, q, frameLength, w, q[15], 17);
        break;
    }
    default:
        break;
    }
}

QStringList ReplyInterpretation(FrameView r, size_t replyLength, FrameView q, bool addressOffset,
                                const RegisterTables& tables) {
    RecordText out;
    AppendReplyInterpretation(out, r, replyLength, q, addressOffset, tables);
    return out.ToLines();
}

void AppendReplyInterpretation(RecordText& out, FrameView r, size_t replyLength, FrameView q,
                               bool addressOffset, const RegisterTables& tables) {
    if (replyLength == 0) return;
    if (replyLength > r.size) replyLength = r.size;
    out.EndLine();
    if (r[7] >= 121) {
        if (const char* name = ExceptionName(r[8])) out.Add(name).EndLine();
        return;
    }
    const unsigned offset = addressOffset ? 1 : 0;
    const uint32_t a = q.Word(8) + offset;
    const unsigned count = q[11];
    switch (q[7]) {
    case 3:
    case 4:
        out.Add("Register : Value").EndLine();
        AppendTableValues(out, q[7] == 3 ? tables.HoldReg : tables.InputReg, a, count);
        break;
    case 6:
        out.Add("Reference: ").Number(a).Add("  Value: ").Number(r.Word(10)).EndLine();
        break;
    case 7:
        out.Add("Exception status returned: 0x")
            .Hex(r[8])
            .Add(" (")
            .Number(r[8])
            .Add(')')
            .EndLine();
        break;
    case 8:
        out.Add("Diagnostics, sub-function ").Number(r[9]).EndLine();
        out.Add("Data: ");
        for (size_t i = 10; i <= 5u + r[5] && i < replyLength; ++i)
            out.Hex(r[i]).Add(' ');
        out.EndLine();
        break;
    case 16:
        out.Add("Reference: ")
            .Number(r.Word(8) + offset)
            .Add("  Word count: ")
            .Number(r[11])
            .EndLine();
        break;
    case 22:
        out.Add("Reference: ").Number(a).Add("  AND: 0x");
        WordHex(out, r, 10);
        out.Add("  OR: 0x");
        WordHex(out, r, 12);
        out.Add('h').EndLine();
        break;
    case 23:
        out.Add("Read: Register : Value").EndLine();
        AppendTableValues(out, tables.HoldReg, a, count);
        break;
    default:
        break;
    }
}

void AppendQueryRecordHead(RecordText& out, const QueryRecordInput& in) {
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
    for (const QString& line : lines) {
        out += line;
        out += QLatin1String(LineEnd);
    }
    return out;
}

} // namespace TrafficLog
