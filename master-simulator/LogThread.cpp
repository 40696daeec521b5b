#include "LogThread.h"

#include "main.h"
#include "sysutils.h"

#include <QByteArray>

#include <algorithm>

#include <unistd.h>

CLogThread::CLogThread() : TThread(true) {}

CLogThread::~CLogThread() { Shutdown(); }

void CLogThread::Hand(int32_t mode, const uint8_t* bytes, int length) {
    std::lock_guard<std::mutex> lock(frameMutex_);
    const int n = std::clamp(length, 0, FrameSlots);
    for (int i = 0; i < n; ++i) FrameBuffer[i] = bytes[i];
    FrameLength = n;
    Mode = mode;
}

void CLogThread::Execute() {
    uint32_t frame[FrameSlots];
    while (!Terminated()) {
        int32_t mode = 0, length = 0;
        {
            std::lock_guard<std::mutex> lock(frameMutex_);
            mode = Mode.exchange(0);
            if (mode) {
                length = FrameLength;
                std::copy(FrameBuffer, FrameBuffer + length, frame);
            }
        }
        if (mode) {
            WriteLine(mode, frame, length);
            continue;
        }
        if (ParkIfRequested()) return;
        SleepInterruptible(1);
    }
}

void CLogThread::WriteLine(int32_t mode, const uint32_t* bytes, int32_t length) {
    const char* tag = mode == 1 ? "tx" : "rx";
    QByteArray line;
    line.reserve(12 + 5 * length);
    line += '<';
    line += tag;
    line += '>';
    for (int i = 0; i < length; ++i) {
        line += "0x";
        line += ByteToHex(static_cast<uint8_t>(bytes[i])).toLatin1();
        line += ' ';
    }
    line += "</";
    line += tag;
    line += ">\r\n";
    const int fd = MainForm ? MainForm->LogFileHandle.load() : -1;
    if (fd >= 0 && ::write(fd, line.constData(), static_cast<size_t>(line.size())) < 0) {
        // A failed write loses the line; the polling must not stop for it.
    }
}

void CLogThread::SuspendAndWait() {
    Suspend();
    while (!Suspended() && !Finished()) Sleep(1);
}

void LogTxFrame(const uint8_t* bytes, int length) {
    if (TrafficLogThread) TrafficLogThread->Hand(1, bytes, length);
}

void LogRxFrame(const uint8_t* bytes, int length) {
    if (TrafficLogThread) TrafficLogThread->Hand(2, bytes, length);
}
