#include "TrafficLog.h"

#include "sysutils.h"

namespace TrafficLog {

namespace {

constexpr size_t RegisterCount = 65536;

QString Num(int64_t v) {
    return QString::number(v);
}

// Every register address from `first`, `count` of them, each followed by a blank.
QString AddressList(uint32_t first, unsigned count) {
    QString out;
    out.reserve(static_cast<int>(count) * 6);
    for (unsigned i = 0; i < count; ++i) {
        out += Num(first + i);
        out += QLatin1Char(' ');
    }
    return out;
}

QString WordHex(FrameView f, size_t i) {
    return ByteToHex(f[i]) + ByteToHex(f[i + 1]);
}

// "address <- value" for each written word that the frame really holds, from
// byte `firstValue` on.
void AppendWrites(QStringList& lines, FrameView request, size_t frameLength, uint32_t address,
                  unsigned count, size_t firstValue) {
    for (unsigned i = 0; i < count; ++i) {
        const size_t at = firstValue + 2 * i;
        if (at + 1 >= frameLength) break;
        lines << Num(address + i) + QStringLiteral(" <- ") + Num(request.Word(at));
    }
}

// "address : value" from a register table, never beyond its last register.
void AppendTableValues(QStringList& lines, const uint16_t* table, uint32_t address,
                       unsigned count) {
    for (unsigned i = 0; i < count && table; ++i) {
        const uint32_t a = address + i;
        if (a >= RegisterCount) break;
        lines << Num(a) + QStringLiteral(" : ") + Num(table[a]);
    }
}

QString DiagnosticsName(int sub) {
    const char* name = nullptr;
    switch (sub) {
    case 0:
        name = "Return Query Data";
        break;
    case 2:
        name = "Return Diagnostic Register";
        break;
    case 10:
        name = "Clear Counters and Diagnostic Register";
        break;
    case 13:
        name = "Return Bus Exception Error Count";
        break;
    case 14:
        name = "Return Slave Message Count";
        break;
    case 15:
        name = "Return Slave No Response Count";
        break;
    default:
        return QString();
    }
    return QStringLiteral(", \"") + QLatin1String(name) + QLatin1Char('"');
}

} // namespace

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
                QStringLiteral(" (#2) via port ") + Num(serverPort),
            QString()};
}

QString HexBytes(FrameView frame, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    if (count > frame.size) count = frame.size;
    QString out(static_cast<int>(count * 3), Qt::Uninitialized);
    QChar* p = out.data();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = frame.data[i];
        *p++ = QLatin1Char(digits[b >> 4]);
        *p++ = QLatin1Char(digits[b & 15]);
        *p++ = QLatin1Char(' ');
    }
    return out;
}

QString ExceptionText(int code) {
    switch (code) {
    case 1:
        return QStringLiteral("Exception 1, Illegal function");
    case 2:
        return QStringLiteral("Exception 2, Illegal data address");
    case 3:
        return QStringLiteral("Exception 3, Illegal Data Value");
    case 4:
        return QStringLiteral("Exception 4, Slave Device Failure");
    case 5:
        return QStringLiteral("Exception 5, Acknowledge");
    case 6:
        return QStringLiteral("Exception 6, Slave Device Busy");
    case 7:
        return QStringLiteral("Exception 7, Negative Acknowledge");
    case 8:
        return QStringLiteral("Exception 8, Memory Parity Error");
    case 10:
        return QStringLiteral("Exception 10, Gateway Path Unavailable");
    case 11:
        return QStringLiteral("Exception 11, Gateway Target Device Failed to Respond");
    default:
        return QString();
    }
}

QStringList QueryInterpretation(FrameView q, size_t frameLength, bool addressOffset) {
    if (frameLength > q.size) frameLength = q.size;
    const unsigned offset = addressOffset ? 1 : 0;
    const uint32_t a = q.Word(8) + offset;
    const unsigned count = q[11];
    const QString uid = Num(q[6]);
    QStringList lines{QString()};
    switch (q[7]) {
    case 3:
    case 4:
        lines << (q[7] == 3 ? QStringLiteral("Read holding registers")
                            : QStringLiteral("Read input registers"))
              << QStringLiteral("Reference: ") + Num(a) + QStringLiteral(". Word count: ") +
                     Num(count) + QStringLiteral(". UID: ") + uid
              << QStringLiteral("Register(s): ") + AddressList(a, count);
        break;
    case 6:
        lines << QStringLiteral("Write single register")
              << QStringLiteral("Reference: ") + Num(a) + QStringLiteral(". UID: ") + uid
              << Num(a) + QStringLiteral(" <- ") + Num(q.Word(10));
        break;
    case 7:
        lines << QStringLiteral("Read exception status") << QStringLiteral("UID: ") + uid;
        break;
    case 8:
        lines << QStringLiteral("Diagnostics function from UID ") + uid
              << QStringLiteral("Sub-function ") + Num(q[9]) + DiagnosticsName(q[9])
              << QStringLiteral("Data: ") + ByteToHex(q[10]) + QLatin1Char(' ') + ByteToHex(q[11]);
        break;
    case 16:
        lines << QStringLiteral("Write holding registers")
              << QStringLiteral("Reference: ") + Num(a) + QStringLiteral(". Word count: ") +
                     Num(count) + QStringLiteral(". UID: ") + uid;
        AppendWrites(lines, q, frameLength, a, count, 13);
        break;
    case 22:
        lines << QStringLiteral("Mask write register from UID ") + uid
              << QStringLiteral("Reference: ") + Num(a) + QStringLiteral("  AND: 0x") +
                     WordHex(q, 10) + QStringLiteral("  OR: 0x") + WordHex(q, 12);
        break;
    case 23: {
        const uint32_t w = q.Word(12) + offset;
        lines << QStringLiteral("Read/write (holding) registers. UID: ") + uid
              << QStringLiteral("Read reference: ") + Num(a) +
                     QStringLiteral(". Write reference: ") + Num(w)
              << QStringLiteral("Registers to read: ") + AddressList(a, count) << QString()
              << QStringLiteral("Write: Register <- Value:");
        AppendWrites(lines, q, frameLength, w, q[15], 17);
        break;
    }
    default:
        break;
    }
    return lines;
}

QStringList ReplyInterpretation(FrameView r, size_t replyLength, FrameView q, bool addressOffset,
                                const RegisterTables& tables) {
    if (replyLength == 0) return {};
    if (replyLength > r.size) replyLength = r.size;
    QStringList lines{QString()};
    if (r[7] >= 121) {
        const QString name = ExceptionText(r[8]);
        if (!name.isEmpty()) lines << name;
        return lines;
    }
    const unsigned offset = addressOffset ? 1 : 0;
    const uint32_t a = q.Word(8) + offset;
    const unsigned count = q[11];
    switch (q[7]) {
    case 3:
    case 4:
        lines << QStringLiteral("Register : Value");
        AppendTableValues(lines, q[7] == 3 ? tables.HoldReg : tables.InputReg, a, count);
        break;
    case 6:
        lines << QStringLiteral("Reference: ") + Num(a) + QStringLiteral("  Value: ") +
                     Num(r.Word(10));
        break;
    case 7:
        lines << QStringLiteral("Exception status returned: 0x") + ByteToHex(r[8]) +
                     QStringLiteral(" (") + Num(r[8]) + QLatin1Char(')');
        break;
    case 8: {
        QString data = QStringLiteral("Data: ");
        for (size_t i = 10; i <= 5u + r[5] && i < replyLength; ++i)
            data += ByteToHex(r[i]) + QLatin1Char(' ');
        lines << QStringLiteral("Diagnostics, sub-function ") + Num(r[9]) << data;
        break;
    }
    case 16:
        lines << QStringLiteral("Reference: ") + Num(r.Word(8) + offset) +
                     QStringLiteral("  Word count: ") + Num(r[11]);
        break;
    case 22:
        lines << QStringLiteral("Reference: ") + Num(a) + QStringLiteral("  AND: 0x") +
                     WordHex(r, 10) + QStringLiteral("  OR: 0x") + WordHex(r, 12) +
                     QLatin1Char('h');
        break;
    case 23:
        lines << QStringLiteral("Read: Register : Value");
        AppendTableValues(lines, tables.HoldReg, a, count);
        break;
    default:
        break;
    }
    return lines;
}

QStringList QueryRecordLines(const QueryRecordInput& in) {
    QStringList lines;
    if (in.HeaderError)
        lines << QStringLiteral("Connection #") + Num(in.Connection) +
                     QStringLiteral(", packet error(s): ") + in.PacketStatus;
    lines << QString() << QString()
          << QLatin1Char('#') + Num(in.Number) + QStringLiteral("  ") + Num(in.ElapsedMs) +
                 QStringLiteral(" ms  Connection: ") + Num(in.Connection)
          << QStringLiteral("Query: ") << HexBytes(in.Request, in.Length);
    if (in.Interpretive && !in.HeaderError) lines << in.Interpretation << QString();
    return lines;
}

QStringList ReplyRecordLines(const ReplyRecordInput& in) {
    QStringList lines{QStringLiteral("Reply: "), HexBytes(in.Reply, in.Length)};
    if (in.Interpretive && !in.Interpretation.isEmpty()) lines << in.Interpretation << QString();
    return lines;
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
