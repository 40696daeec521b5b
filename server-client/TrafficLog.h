// The server's traffic log as text: its file name, its header line and the
// query and reply records with their plain-language reading of the frames.
// Every line of the file ends in CR LF.
#pragma once

#include "FrameView.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace TrafficLog {

inline constexpr char LineEnd[] = "\r\n";

// `exeDir` ends in "/"; a free connection's address is "--".
QString FileName(const QString& exeDir, const QString& remoteIP1, const QString& remoteIP2,
                 const QDateTime& started);

// The header line and the empty line after it.
QStringList HeaderLines(const QDateTime& now, const QString& localIP, const QString& hostName,
                        const QString& remoteIP1, const QString& remoteIP2, int serverPort);

// Each byte as two upper-case hexadecimal digits and a blank.
QString HexBytes(FrameView frame, size_t count);

// The exception's name, or an empty text for a code that has none.
QString ExceptionText(int code);

// The reading of a query. Fixed fields come from the request buffer as it
// stands; the lists of written values end where the frame of `frameLength`
// bytes ends, whatever quantity the frame claims.
QStringList QueryInterpretation(FrameView request, size_t frameLength, bool addressOffset);

// The register tables the reply reading takes its values from (65536 each).
struct RegisterTables {
    const uint16_t* HoldReg = nullptr;
    const uint16_t* InputReg = nullptr;
};

// The reading of a reply of `replyLength` bytes to `request`. A reply that was
// never built (length 0) has no reading.
QStringList ReplyInterpretation(FrameView reply, size_t replyLength, FrameView request,
                                bool addressOffset, const RegisterTables& tables);

struct QueryRecordInput {
    int Connection = 1;
    bool HeaderError = false;
    QString PacketStatus; // the connection's status, written only with HeaderError
    uint32_t Number = 1;
    uint32_t ElapsedMs = 0;
    FrameView Request;
    size_t Length = 0;
    // "Interpretive" is checked; a query that failed its header checks is
    // never read.
    bool Interpretive = false;
    QStringList Interpretation;
};

QStringList QueryRecordLines(const QueryRecordInput& in);

struct ReplyRecordInput {
    FrameView Reply;
    size_t Length = 0;
    bool Interpretive = false;
    QStringList Interpretation; // none for a reply that was never built
};

QStringList ReplyRecordLines(const ReplyRecordInput& in);

// The lines joined, each followed by CR LF.
QString Joined(const QStringList& lines);

} // namespace TrafficLog
