/*
 * Turns server state that is passed in into label texts, menu states and tray data, and remembers
 * nothing between calls. HeaderFieldTextsOf formats a query header, and ConnectionPanelTextsOf
 * builds on it for a whole connection. TrayTick compares the bytes sent with the total of the tick
 * before, so its animation works only if the returned picture index, caption and total come back
 * as the next input.
 */
#include "ServerStatusText.h"

#include "Tcp.h"
#include "sysutils.h"

namespace {

const QString Unknown = QStringLiteral("--");

QString OnOff(bool on) {
    return on ? QStringLiteral("On") : QStringLiteral("Off");
}

// The header texts are rebuilt for every request served, so each is written
// into one buffer and allocated once rather than joined from pieces.
class FieldText {
public:
    // The high four bits come first: 0x3F gives "3F".
    FieldText& Hex(uint8_t b) {
        static const char digits[] = "0123456789ABCDEF";
        chars_[size_++] = digits[b >> 4];
        chars_[size_++] = digits[b & 15];
        return *this;
    }
    FieldText& Add(const char* text) {
        while (*text)
            chars_[size_++] = static_cast<unsigned char>(*text++);
        return *this;
    }
    // Digits come out lowest first and are then copied backwards: 502 yields 2, 0, 5 and is
    // written "502". The do loop makes 0 print as "0", and ten places hold the largest 32-bit
    // number.
    FieldText& Decimal(unsigned value) {
        char16_t reversed[10];
        int n = 0;
        do {
            reversed[n++] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        } while (value);
        while (n)
            chars_[size_++] = reversed[--n];
        return *this;
    }
    // QString copies the characters here, so the text outlives the temporary FieldText it came
    // from.
    QString Text() const { return QString(reinterpret_cast<const QChar*>(chars_), size_); }

private:
    // The pieces of one text must fit in 32 characters together; a word text such as "FF FF
    // (65535)" takes 14.
    char16_t chars_[32];
    int size_ = 0;
};

// "hh ll  (value)": both bytes as received, then the decimal value.
QString WordText(uint8_t high, uint8_t low, unsigned value) {
    return FieldText().Hex(high).Add(" ").Hex(low).Add("  (").Decimal(value).Add(")").Text();
}

QString ByteText(uint8_t b) {
    return FieldText().Hex(b).Add("     (").Decimal(b).Add(")").Text();
}

uint64_t SentTotal(const TrayTickInput& in) {
    return in.Connections[0].BytesSent + in.Connections[1].BytesSent;
}

QString SentReceivedHint(const TrayTickInput& in) {
    const TServerConnection& c1 = in.Connections[0];
    const TServerConnection& c2 = in.Connections[1];
    return QStringLiteral("Ostrel - Client #1:[") + c1.RemoteIP + QStringLiteral("]  Client #2:[") +
           c2.RemoteIP + QStringLiteral("]. Sent ") + QString::number(SentTotal(in)) +
           QStringLiteral(" bytes, Received ") +
           QString::number(c1.BytesReceived + c2.BytesReceived) + QStringLiteral(" bytes");
}

} // namespace

// A field added to the struct has to be compared here too, or a change in it alone would count as
// no change.
bool HeaderFieldTexts::operator==(const HeaderFieldTexts& o) const {
    return TransactionID == o.TransactionID && ProtocolID == o.ProtocolID && Length == o.Length &&
           UID == o.UID && FunctionCode == o.FunctionCode && StartAddress == o.StartAddress &&
           WordCount == o.WordCount;
}

HeaderFieldTexts InitialHeaderFieldTexts() {
    // An empty reader takes the same path as a real query, so the first texts have the same layout
    // as later ones.
    return HeaderFieldTextsOf({}, false);
}

HeaderFieldTexts HeaderFieldTextsOf(modbus::FrameReader r, bool addressOffset) {
    namespace tcp = modbus::tcp;
    using modbus::FunctionCode;
    const modbus::server::Request request{r};
    // The two bytes of a field as received, and its decimal value.
    const auto word = [&r](int at, unsigned value) { return WordText(r[at], r[at + 1], value); };
    HeaderFieldTexts t;
    t.TransactionID = word(tcp::TransactionAt, r.Word(tcp::TransactionAt));
    t.ProtocolID = FieldText().Hex(r[tcp::ProtocolAt]).Add(" ").Hex(r[tcp::ProtocolAt + 1]).Text();
    t.Length = word(tcp::LengthAt, r.Word(tcp::LengthAt));
    t.UID = ByteText(request.Unit());
    t.FunctionCode = ByteText(request.Function());
    // The hexadecimal bytes stay as received while the decimal part moves: address bytes 00 6B
    // read "(107)", or "(108)" with the offset on.
    t.StartAddress = word(tcp::DataAt, request.Address() + (addressOffset ? 1u : 0u));
    // A single-register write and a mask write always concern one register,
    // whatever their bytes 10 and 11 hold.
    if (request.Is(FunctionCode::WriteSingleRegister) ||
        request.Is(FunctionCode::MaskWriteRegister))
        t.WordCount = QStringLiteral("00 01  (1)");
    else
        t.WordCount = word(tcp::DataAt + 2, r.Word(tcp::DataAt + 2));
    return t;
}

ConnectionPanelTexts ConnectionPanelTextsOf(const TServerConnection& c) {
    // ShownHeader's 12 bytes just reach the word count in bytes 10 and 11.
    const HeaderFieldTexts fields = HeaderFieldTextsOf(
        modbus::FrameReader(c.ShownHeader.data(), c.ShownHeader.size()), c.ShownAddressOffset);
    ConnectionPanelTexts t;
    t.IP = c.RemoteIP;
    t.PacketSize = QString::number(static_cast<uint32_t>(c.PacketSize));
    t.HeaderCheck = c.PacketStatus;
    // This works on the copy in `t`; the connection's own PacketStatus stays as it was.
    if (c.HeaderError) PacketStatusText(psFailed, t.HeaderCheck);
    t.Poll = QString::number(c.PollInterval) + QStringLiteral(" ms");
    t.TI = fields.TransactionID;
    t.PID = fields.ProtocolID;
    t.MsgLen = fields.Length;
    t.UID = fields.UID;
    t.FC = fields.FunctionCode;
    t.StartAdd = fields.StartAddress;
    t.WordCount = fields.WordCount;
    // NagleOff was read from a socket, so it says nothing once the slot is free.
    if (!c.Open())
        t.Nagle = Unknown;
    else
        t.Nagle = c.NagleOff ? QStringLiteral("Disabled") : QStringLiteral("Enabled");
    t.DataRecv = QString::number(c.BytesReceived);
    t.DataSent = QString::number(c.BytesSent);
    return t;
}

QString FailedQueryPanelText(const QString& timeText, int connection, const QString& packetStatus) {
    // The 2 is the length of Unknown and must follow it if that text changes. A status of just
    // "--" leaves nothing after the colon.
    const QString status = packetStatus.startsWith(Unknown) ? packetStatus.mid(2) : packetStatus;
    return timeText + QStringLiteral(" #") + QString::number(connection) + QStringLiteral(": ") +
           status;
}

OptionPanelTexts OptionPanelTextsOf(const TServerOptions& o, const LogAndPortState& s) {
    OptionPanelTexts t;
    // Code 2 shows as "On 02  (2)".
    if (o.ForceException)
        t.RetExc = QStringLiteral("On ") + IntToHex(o.ForcedExceptionCode, 2) +
                   QStringLiteral("  (") + QString::number(o.ForcedExceptionCode) +
                   QLatin1Char(')');
    else
        t.RetExc = OnOff(false);
    t.IncorrTI = OnOff(o.IncorrectTI);
    t.IncorrPID = OnOff(o.IncorrectPID);
    t.IncorrLength = OnOff(o.IncorrectLengthHB);
    t.OutOfSynch = OnOff(o.PostponeReply);
    t.AddrOffset = OnOff(o.AddressOffset);
    // While logging is off the count is not shown at all, even if LoggedPackets is above zero.
    t.Records = s.LoggingActive ? QString::number(s.LoggedPackets) : Unknown;
    t.Port = QString::number(s.ServerPort);
    if (!o.Listening) t.Port += QStringLiteral("    DEACTIVE");
    return t;
}

FaultMenuEnabling FaultMenuEnablingOf(const TServerOptions& o) {
    // The values fill the struct by position: HeaderFaults first, then ReturnException. With a
    // forced exception and no header fault the result is {false, true}; with neither, both menus
    // are usable.
    return FaultMenuEnabling{!o.ForceException,
                             !(o.IncorrectTI || o.IncorrectPID || o.IncorrectLengthHB)};
}

bool DDEJobRunning(int32_t inputPerCent, int32_t holdPerCent) {
    // Both 0 and 100 count as idle, so a finished job ends the fast ticks and loses its caption
    // tail.
    auto running = [](int32_t p) { return p >= 1 && p <= 99; };
    return running(inputPerCent) || running(holdPerCent);
}

QString CaptionWithoutDDETail(const QString& caption) {
    // The cut is made at the first " **", so the rest of the caption must not contain that
    // sequence itself.
    const int tail = caption.indexOf(QStringLiteral(" **"));
    return tail < 0 ? caption : caption.left(tail);
}

QString CaptionWithDDETail(const QString& caption, int32_t inputPerCent, int32_t holdPerCent) {
    // The old tail goes first, otherwise one more would be added at each tick: "A ** DDE: 10|0%"
    // becomes "A ** DDE: 20|0%".
    return CaptionWithoutDDETail(caption) + QStringLiteral(" ** DDE: ") +
           QString::number(inputPerCent) + QLatin1Char('|') + QString::number(holdPerCent) +
           QLatin1Char('%');
}

TrayTickResult TrayTick(const TrayTickInput& in) {
    TrayTickResult r;
    const uint64_t sentTotal = SentTotal(in);
    if (DDEJobRunning(in.DDEInputPerCent, in.DDEHoldPerCent)) {
        r.Interval = 1000;
        r.Hint = SentReceivedHint(in) + QStringLiteral(". DDE: Input ") +
                 QString::number(in.DDEInputPerCent) + QStringLiteral("% / Holding ") +
                 QString::number(in.DDEHoldPerCent) + QLatin1Char('%');
        r.RefreshRequested = true;
        r.Caption = CaptionWithDDETail(in.Caption, in.DDEInputPerCent, in.DDEHoldPerCent);
    } else {
        r.Interval = 3000;
        r.Caption = CaptionWithoutDDETail(in.Caption);
        r.Hint = SentReceivedHint(in);
    }
    // Pictures run from 1 to 12 while the sent total changes and fall back to 1 when it stands
    // still. The error picture, 13, also leads back to 1. The test is for a difference, so a total
    // that drops because a connection's statistics were reset counts as movement too.
    if (in.PictureIndex >= TrayAnimationFrames || sentTotal == in.PrevSentTotal)
        r.PictureIndex = 1;
    else
        r.PictureIndex = in.PictureIndex + 1;
    // This comes last because an error overrides the picture and hint chosen above, DDE progress
    // included. Interval and caption stay.
    if (in.ErrorSinceLastTick) {
        r.PictureIndex = TrayErrorPicture;
        r.Hint =
            in.Connections[0].PacketStatus + QStringLiteral(" | ") + in.Connections[1].PacketStatus;
    }
    // The total is stored after an error as well, so the next tick compares with this one.
    r.PrevSentTotal = sentTotal;
    return r;
}
