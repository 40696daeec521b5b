// The traffic texts of the status bar and the transmission log's lines.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// A byte count as panel 1 (sent) or panel 2 (received) shows it; the two
// differ only in the blank after " MB" and " GB".
QString ByteSizeText(uint32_t n, bool received);
// Three blanks, kilobytes per second with 3 decimals, " KB/s".
QString ByteRateText(float kbDelta, float tickSeconds);
// Three blanks, frames per second with 2 decimals, "/s".
QString FrameRateText(uint32_t framesDelta, float tickSeconds);

struct TrafficCounters {
    uint32_t TxFrames = 0;
    uint32_t RxFrames = 0;
    uint32_t TxBytes = 0;
    uint32_t RxBytes = 0;
};

struct TrafficPanelTexts {
    QString Tx;        // panel 1
    QString Rx;        // panel 2
    QString Requests;  // panel 3
    QString Responses; // panel 4
};

// What the statistics timer keeps from one tick to the next. The counters
// wrap at 2^32; every difference is taken modulo 2^32, so rates stay right
// across the wrap.
struct TrafficStatistics {
    uint32_t PrevTxFrames = 0;
    uint32_t PrevRxFrames = 0;
    uint32_t TxBytesNow = 0;
    uint32_t RxBytesNow = 0;
    uint32_t PrevTxBytes = 0;
    uint32_t PrevRxBytes = 0;
    float TxKBDelta = 0;
    float RxKBDelta = 0;
    float TickSeconds = 0;
    QString TxRateText;
    QString RxRateText;
    QString RequestRateText;
    QString ResponseRateText;

    // One tick of a timer whose interval is intervalMs; rates divide by that
    // nominal interval, not by the time that really passed.
    TrafficPanelTexts Tick(const TrafficCounters& now, int intervalMs);
};

// One line of the transmission log: "<tx>0x01 0x03 </tx>" and CR LF.
QByteArray LogLine(bool sent, const uint8_t* frame, int length);
// Appends the line to out without building it separately.
void AppendLogLine(QByteArray& out, bool sent, const uint8_t* frame, int length);
