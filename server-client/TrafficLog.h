// The server's traffic log as text: its file name, its header line and the
// query and reply records with their plain-language reading of the frames.
// Every line of the file ends in CR LF.
#pragma once

#include "Frame.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace TrafficLog {

inline constexpr char LineEnd[] = "\r\n";

// The bytes of one record, built in place as they go to the file. Every text
// of the log's own is ASCII; a text from elsewhere is encoded as the file is.
class RecordText {
public:
    // Empties it and keeps its room for the next record.
    void Clear() { size_ = 0; }
    RecordText& Add(std::string_view text) {
        if (!text.empty()) std::memcpy(Room(text.size()), text.data(), text.size());
        return *this;
    }
    RecordText& Add(char c) {
        *Room(1) = c;
        return *this;
    }
    RecordText& Encoded(const QString& text);
    RecordText& Number(int64_t value);
    // Two upper-case hexadecimal digits.
    RecordText& Hex(uint8_t value) {
        char* p = Room(2);
        p[0] = HexDigits[value >> 4];
        p[1] = HexDigits[value & 15];
        return *this;
    }
    // The first `count` bytes of the frame, each as two digits and a blank.
    RecordText& HexBytes(modbus::FrameReader frame, size_t count);
    RecordText& EndLine() { return Add(std::string_view(LineEnd, 2)); }
    // Each line followed by CR LF.
    RecordText& Lines(const QStringList& lines);

    const char* Data() const { return room_.data(); }
    size_t Size() const { return size_; }
    // The lines again, without their ends.
    QStringList ToLines() const;

private:
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    // `count` bytes more at the end, to be filled in.
    char* Room(size_t count) {
        if (room_.size() - size_ < count) Grow(count);
        char* p = room_.data() + size_;
        size_ += count;
        return p;
    }
    void Grow(size_t count);

    std::string room_; // all of it usable; the text is its first size_ bytes
    size_t size_ = 0;
};

// `exeDir` ends in "/"; a free connection's address is "--".
QString FileName(const QString& exeDir, const QString& remoteIP1, const QString& remoteIP2,
                 const QDateTime& started);

// The header line and the empty line after it.
QStringList HeaderLines(const QDateTime& now, const QString& localIP, const QString& hostName,
                        const QString& remoteIP1, const QString& remoteIP2, int serverPort);

// Each byte as two upper-case hexadecimal digits and a blank.
QString HexBytes(modbus::FrameReader frame, size_t count);

// The exception's name, or an empty text for a code that has none.
QString ExceptionText(int code);

// The reading of a query. Fixed fields come from the request buffer as it
// stands; the lists of written values end where the frame of `frameLength`
// bytes ends, whatever quantity the frame claims.
QStringList QueryInterpretation(modbus::FrameReader request, size_t frameLength,
                                bool addressOffset);
void AppendQueryInterpretation(RecordText& out, modbus::FrameReader request, size_t frameLength,
                               bool addressOffset);

// The register tables the reply reading takes its values from (65536 each).
struct RegisterTables {
    const uint16_t* HoldReg = nullptr;
    const uint16_t* InputReg = nullptr;
};

// The reading of a reply of `replyLength` bytes to `request`. A reply that was
// never built (length 0) has no reading.
QStringList ReplyInterpretation(modbus::FrameReader reply, size_t replyLength,
                                modbus::FrameReader request, bool addressOffset,
                                const RegisterTables& tables);
void AppendReplyInterpretation(RecordText& out, modbus::FrameReader reply, size_t replyLength,
                               modbus::FrameReader request, bool addressOffset,
                               const RegisterTables& tables);

struct QueryRecordInput {
    int Connection = 1;
    bool HeaderError = false;
    QString PacketStatus; // the connection's status, written only with HeaderError
    uint32_t Number = 1;
    uint32_t ElapsedMs = 0;
    modbus::FrameReader Request;
    size_t Length = 0;
    // "Interpretive" is checked; a query that failed its header checks is
    // never read.
    bool Interpretive = false;
    QStringList Interpretation;
};

QStringList QueryRecordLines(const QueryRecordInput& in);

// Everything of a query record before its reading.
void AppendQueryRecordHead(RecordText& out, const QueryRecordInput& in);

// The query record, its reading added by `appendReading(out)` where it has
// one (in.Interpretation is left aside).
template <typename AppendReading>
void AppendQueryRecord(RecordText& out, const QueryRecordInput& in, AppendReading&& appendReading) {
    AppendQueryRecordHead(out, in);
    if (!in.Interpretive || in.HeaderError) return;
    appendReading(out);
    out.EndLine();
}

struct ReplyRecordInput {
    modbus::FrameReader Reply;
    size_t Length = 0;
    bool Interpretive = false;
    QStringList Interpretation; // none for a reply that was never built
};

QStringList ReplyRecordLines(const ReplyRecordInput& in);

// The reply record, its reading added by `appendReading(out)`; a reading that
// adds nothing leaves the record without one.
template <typename AppendReading>
void AppendReplyRecord(RecordText& out, const ReplyRecordInput& in, AppendReading&& appendReading) {
    out.Add("Reply: ").EndLine().HexBytes(in.Reply, in.Length).EndLine();
    if (!in.Interpretive) return;
    const size_t before = out.Size();
    appendReading(out);
    if (out.Size() != before) out.EndLine();
}

// The lines joined, each followed by CR LF.
QString Joined(const QStringList& lines);

} // namespace TrafficLog
