#include "LogThread.h"

#include "main.h"
#include "sysutils.h"

#include <QByteArray>

#include <algorithm>

#include <unistd.h>

CLogThread::CLogThread() : TThread(true) {}

CLogThread::~CLogThread() { Shutdown(); }

void CLogThread::Hand(int32_t mode, const uint8_t* bytes, int length) {
    const int n = std::clamp(length, 0, FrameSlots);
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (frames_.size() < QueueLimit) frames_.push_back(Frame{mode, std::vector<uint8_t>(bytes, bytes + n)});
}

void CLogThread::Execute() {
    while (!Terminated()) {
        Frame frame;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(frameMutex_);
            if (!frames_.empty()) {
                frame = std::move(frames_.front());
                frames_.pop_front();
                have = true;
            }
        }
        if (have) {
            WriteLine(frame);
            continue;
        }
        if (ParkIfRequested()) return;
        SleepInterruptible(1);
    }
}

void CLogThread::WriteLine(const Frame& frame) {
    const char* tag = frame.mode == 1 ? "tx" : "rx";
    QByteArray line;
    line.reserve(12 + 5 * static_cast<int>(frame.bytes.size()));
    line += '<';
    line += tag;
    line += '>';
    for (uint8_t b : frame.bytes) {
        line += "0x";
        line += ByteToHex(b).toLatin1();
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
