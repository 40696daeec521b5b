/*
 * Turns traffic counters into status texts and frames into hexadecimal log lines. Tick subtracts
 * the counters kept from its previous call, formats totals and rates through the text functions,
 * and keeps the new counters. It must run once per timer interval, since an extra call would split
 * the difference between two ticks.
 */
#include "TrafficStats.h"

#include "floattext.h"

namespace {

const QString kRatePrefix = QStringLiteral("   ");

} // namespace

QString ByteSizeText(uint32_t n, bool received) {
    constexpr uint32_t KB = 1024;
    constexpr uint32_t MB = KB * 1024;
    constexpr uint32_t GB = MB * 1024;
    if (n < KB) return QString::number(n) + QStringLiteral(" B ");
    if (n < MB) return FloatToStrF(n / 1024.0, ffFixed, 7, 2) + QStringLiteral(" KB ");
    const QString tail = received ? QString() : QStringLiteral(" ");
    // Dividing by the integer MB would drop the decimals: 1.5 MB would show as 1.
    if (n < GB) return FloatToStrF(n / double(MB), ffFixed, 7, 2) + QStringLiteral(" MB") + tail;
    return FloatToStrF(n / double(GB), ffFixed, 7, 2) + QStringLiteral(" GB") + tail;
}

// The quotients are taken in double precision: the single-precision inputs
// were divided at the runtime's wider precision, not rounded to single first.
QString ByteRateText(float kbDelta, float tickSeconds) {
    return kRatePrefix + FloatToStrF(double(kbDelta) / double(tickSeconds), ffFixed, 7, 3) +
           QStringLiteral(" KB/s");
}

QString FrameRateText(uint32_t framesDelta, float tickSeconds) {
    return kRatePrefix + FloatToStrF(double(framesDelta) / double(tickSeconds), ffFixed, 7, 2) +
           QStringLiteral("/s");
}

TrafficPanelTexts TrafficStatistics::Tick(const TrafficCounters& now, int intervalMs) {
    RxBytesNow = now.RxBytes;
    TxBytesNow = now.TxBytes;
    // Unsigned subtraction survives the wrap: from 4294967290 to 10 gives 16 bytes. On the first
    // tick the previous value is 0, so the whole count is the difference.
    RxKBDelta = static_cast<float>(static_cast<uint32_t>(RxBytesNow - PrevRxBytes)) / 1024.0f;
    TxKBDelta = static_cast<float>(static_cast<uint32_t>(TxBytesNow - PrevTxBytes)) / 1024.0f;
    // Divides every rate below, so intervalMs must not be 0.
    TickSeconds = static_cast<float>(intervalMs) * 0.001f;
    TxRateText = ByteRateText(TxKBDelta, TickSeconds);
    RxRateText = ByteRateText(RxKBDelta, TickSeconds);
    // Stored only after the differences are taken; earlier, both byte rates would be 0.
    PrevTxBytes = TxBytesNow;
    PrevRxBytes = RxBytesNow;

    TrafficPanelTexts out;
    out.Tx = QStringLiteral("Tx : ") + ByteSizeText(now.TxBytes, false) + TxRateText;
    out.Rx = QStringLiteral("Rx : ") + ByteSizeText(now.RxBytes, true) + RxRateText;

    RequestRateText = FrameRateText(now.TxFrames - PrevTxFrames, TickSeconds);
    ResponseRateText = FrameRateText(now.RxFrames - PrevRxFrames, TickSeconds);
    out.Requests = QStringLiteral("Requests : ") + QString::number(now.TxFrames) + RequestRateText;
    out.Responses =
        QStringLiteral("Responses : ") + QString::number(now.RxFrames) + ResponseRateText;
    PrevTxFrames = now.TxFrames;
    PrevRxFrames = now.RxFrames;
    return out;
}

// A length of 0 or less writes just the two tags and the line end.
void AppendLogLine(QByteArray& out, bool sent, const uint8_t* frame, int length) {
    static const char hex[] = "0123456789ABCDEF";
    out += sent ? "<tx>" : "<rx>";
    for (int i = 0; i < length; ++i) {
        // The byte 0x3A becomes "0x3A ". The array has no terminating zero, hence the explicit
        // size in append.
        const char b[5] = {'0', 'x', hex[frame[i] >> 4], hex[frame[i] & 0x0F], ' '};
        out.append(b, sizeof b);
    }
    out += sent ? "</tx>\r\n" : "</rx>\r\n";
}

QByteArray LogLine(bool sent, const uint8_t* frame, int length) {
    QByteArray out;
    // Tags and line end take 11 bytes and each frame byte 5, so a two-byte frame needs 21 of the
    // 23 reserved.
    out.reserve(13 + 5 * (length > 0 ? length : 0));
    AppendLogLine(out, sent, frame, length);
    return out;
}
