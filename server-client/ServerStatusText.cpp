#include "ServerStatusText.h"

#include "ModbusServer.h"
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
    QString Text() const { return QString(reinterpret_cast<const QChar*>(chars_), size_); }

private:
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

QString SentReceivedHint(const TrayTickInput& in) {
    return QStringLiteral("Ostrel - Client #1:[") + in.RemoteIP1 +
           QStringLiteral("]  Client #2:[") + in.RemoteIP2 + QStringLiteral("]. Sent ") +
           QString::number(in.BytesSent1 + in.BytesSent2) + QStringLiteral(" bytes, Received ") +
           QString::number(in.BytesReceived1 + in.BytesReceived2) + QStringLiteral(" bytes");
}

} // namespace

bool HeaderFieldTexts::operator==(const HeaderFieldTexts& o) const {
    return TransactionID == o.TransactionID && ProtocolID == o.ProtocolID && Length == o.Length &&
           UID == o.UID && FunctionCode == o.FunctionCode && StartAddress == o.StartAddress &&
           WordCount == o.WordCount;
}

HeaderFieldTexts InitialHeaderFieldTexts() {
    static const uint8_t zeros[12] = {};
    return HeaderFieldTextsOf(FrameView{zeros, sizeof zeros}, false);
}

HeaderFieldTexts HeaderFieldTextsOf(FrameView r, bool addressOffset) {
    HeaderFieldTexts t;
    t.TransactionID = WordText(r[0], r[1], r.Word(0));
    t.ProtocolID = FieldText().Hex(r[2]).Add(" ").Hex(r[3]).Text();
    t.Length = WordText(r[4], r[5], r.Word(4));
    t.UID = ByteText(r[6]);
    t.FunctionCode = ByteText(r[7]);
    t.StartAddress = WordText(r[8], r[9], r.Word(8) + (addressOffset ? 1u : 0u));
    // A single-register write and a mask write always concern one register,
    // whatever their bytes 10 and 11 hold.
    if (r[7] == 6 || r[7] == 22)
        t.WordCount = QStringLiteral("00 01  (1)");
    else
        t.WordCount = WordText(r[10], r[11], r.Word(10));
    return t;
}

ConnectionPanelTexts ConnectionPanelTextsOf(const ConnectionPanelState& s) {
    ConnectionPanelTexts t;
    t.IP = s.RemoteIP;
    t.PacketSize = QString::number(s.PacketSize);
    t.HeaderCheck = s.PacketStatus;
    if (s.HeaderError) PacketStatusText(psFailed, t.HeaderCheck);
    t.Poll = QString::number(s.PollInterval) + QStringLiteral(" ms");
    t.TI = s.Fields.TransactionID;
    t.PID = s.Fields.ProtocolID;
    t.MsgLen = s.Fields.Length;
    t.UID = s.Fields.UID;
    t.FC = s.Fields.FunctionCode;
    t.StartAdd = s.Fields.StartAddress;
    t.WordCount = s.Fields.WordCount;
    if (!s.SocketOpen)
        t.Nagle = Unknown;
    else
        t.Nagle = s.NagleOff ? QStringLiteral("Disabled") : QStringLiteral("Enabled");
    t.DataRecv = QString::number(s.BytesReceived);
    t.DataSent = QString::number(s.BytesSent);
    return t;
}

QString FailedQueryPanelText(const QString& timeText, int connection, const QString& packetStatus) {
    const QString status = packetStatus.startsWith(Unknown) ? packetStatus.mid(2) : packetStatus;
    return timeText + QStringLiteral(" #") + QString::number(connection) + QStringLiteral(": ") +
           status;
}

OptionPanelTexts OptionPanelTextsOf(const OptionPanelState& s) {
    OptionPanelTexts t;
    if (s.ForceException)
        t.RetExc = QStringLiteral("On ") + IntToHex(StrToIntDef(s.ForcedExceptionCode, 0), 2) +
                   QStringLiteral("  (") + s.ForcedExceptionCode + QLatin1Char(')');
    else
        t.RetExc = OnOff(false);
    t.IncorrTI = OnOff(s.IncorrectTI);
    t.IncorrPID = OnOff(s.IncorrectPID);
    t.IncorrLength = OnOff(s.IncorrectLengthHB);
    t.OutOfSynch = OnOff(s.PostponeReply);
    t.AddrOffset = OnOff(s.AddressOffset);
    t.Records = s.LoggingActive ? QString::number(s.LoggedPackets) : Unknown;
    t.Port = QString::number(s.ServerPort);
    if (!s.Listening) t.Port += QStringLiteral("    DEACTIVE");
    return t;
}

FaultMenuEnabling FaultMenuEnablingOf(bool forceException, bool incorrectTI, bool incorrectPID,
                                      bool incorrectLengthHB) {
    return FaultMenuEnabling{!forceException, !(incorrectTI || incorrectPID || incorrectLengthHB)};
}

bool DDEJobRunning(int32_t inputPerCent, int32_t holdPerCent) {
    auto running = [](int32_t p) { return p >= 1 && p <= 99; };
    return running(inputPerCent) || running(holdPerCent);
}

QString CaptionWithoutDDETail(const QString& caption) {
    const int tail = caption.indexOf(QStringLiteral(" **"));
    return tail < 0 ? caption : caption.left(tail);
}

QString CaptionWithDDETail(const QString& caption, int32_t inputPerCent, int32_t holdPerCent) {
    return CaptionWithoutDDETail(caption) + QStringLiteral(" ** DDE: ") +
           QString::number(inputPerCent) + QLatin1Char('|') + QString::number(holdPerCent) +
           QLatin1Char('%');
}

TrayTickResult TrayTick(const TrayTickInput& in) {
    TrayTickResult r;
    const uint64_t sentTotal = in.BytesSent1 + in.BytesSent2;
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
    if (in.PictureIndex >= TrayAnimationFrames || sentTotal == in.PrevSentTotal)
        r.PictureIndex = 1;
    else
        r.PictureIndex = in.PictureIndex + 1;
    if (in.ErrorSinceLastTick) {
        r.PictureIndex = TrayErrorPicture;
        r.Hint = in.PacketStatus1 + QStringLiteral(" | ") + in.PacketStatus2;
    }
    r.PrevSentTotal = sentTotal;
    return r;
}
