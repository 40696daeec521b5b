/*
 * Queues frames from the polling thread and turns them into log lines that a separate thread
 * writes to the file. Hand appends to pending_ under mutex_ alone; the writer, or a call that
 * opens or closes the log, swaps that batch into writing_, formats it into text_ and writes it
 * under writeMutex_. Where both locks are held, writeMutex_ is taken first, and keeping that order
 * avoids a deadlock.
 */
#include "LogThread.h"

#include "TrafficStats.h"
#include "logfile.h"

#include <cstring>
#include <thread>

// Holds writeMutex_ for the user-interface side, ahead of the writer.
class CLogThread::FileTurn {
public:
    explicit FileTurn(CLogThread& log) : log_(log) {
        // Raised before the lock is asked for, so that the writer sees the claim and yields, and
        // lowered only once the lock is held.
        ++log_.waitingForFile_;
        log_.writeMutex_.lock();
        --log_.waitingForFile_;
    }
    ~FileTurn() { log_.writeMutex_.unlock(); }

private:
    CLogThread& log_;
};

CLogThread::CLogThread() = default;

CLogThread::~CLogThread() {
    Terminate();
    Shutdown();
    FileTurn turn(*this);
    CloseLocked();
}

void CLogThread::LogTxFrame(const uint8_t* frame, int length) {
    Hand(true, frame, length);
}

void CLogThread::LogRxFrame(const uint8_t* frame, int length) {
    Hand(false, frame, length);
}

void CLogThread::Hand(bool sent, const uint8_t* frame, int length) {
    // While a log is open, a null frame or a negative length is still queued, as an empty frame
    // with a line of its own.
    if (!frame || length < 0) length = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return;
        // The frame's place is kept as an offset because growing bytes may move its storage:
        // frames of 8 and 5 bytes start at 0 and 8.
        pending_.frames.push_back(
            {sent, static_cast<uint32_t>(pending_.bytes.size()), static_cast<uint32_t>(length)});
        pending_.bytes.insert(pending_.bytes.end(), frame, frame + length);
    }
    cv_.notify_one();
}

void CLogThread::Open(LogFile& file) {
    FileTurn turn(*this);
    CloseLocked();
    if (!file.IsOpen()) return;
    file_ = &file;
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
    open_ = true;
}

void CLogThread::CloseLog() {
    FileTurn turn(*this);
    CloseLocked();
}

void CLogThread::CloseLocked() {
    {
        // open_ is cleared before the last write, so no frame can slip in behind it. The lock is
        // released before WritePendingLocked, which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    WritePendingLocked();
    if (file_) file_->Close();
    file_ = nullptr;
}

bool CLogThread::LogOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

void CLogThread::Suspend() {
    TThread::Suspend();
    Wake();
}

void CLogThread::Terminate() {
    TThread::Terminate();
    Wake();
}

void CLogThread::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag outlives the notification, so a wake that arrives while the writer is busy ends
        // its next wait at once.
        wake_ = true;
    }
    cv_.notify_all();
}

void CLogThread::SetThreadName() {
    SetCurrentThreadName("LogThread");
}

void CLogThread::Execute() {
    SetThreadName();
    while (!ParkIfRequested()) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The time limit only matters for a park or end asked for
            // through the base class, which does not wake this wait.
            cv_.wait_for(lock, std::chrono::milliseconds(50),
                         [this] { return !pending_.frames.empty() || wake_; });
            wake_ = false;
        }
        while (waitingForFile_.load() > 0)
            std::this_thread::yield();
        std::lock_guard<std::mutex> w(writeMutex_);
        WritePendingLocked();
    }
}

void CLogThread::WritePendingLocked() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Holding mutex_ for the swap alone keeps Hand from waiting for the disk. writing_ is
        // empty at this point, so pending_ starts out empty again.
        std::swap(writing_, pending_);
    }
    if (writing_.frames.empty()) return;
    text_.clear();
    for (const FrameRef& f : writing_.frames) {
        if (f.sent)
            WriteTxLine(f);
        else
            WriteRxLine(f);
    }
    // The lines are in text_ by now; clearing here gives the next swap an empty batch however the
    // write turns out.
    writing_.clear();
    WriteText();
}

const uint8_t* CLogThread::Bytes(const FrameRef& f) const {
    return f.length ? writing_.bytes.data() + f.offset : nullptr;
}

void CLogThread::WriteTxLine(const FrameRef& f) {
    AppendLogLine(text_, true, Bytes(f), static_cast<int>(f.length));
}

void CLogThread::WriteRxLine(const FrameRef& f) {
    AppendLogLine(text_, false, Bytes(f), static_cast<int>(f.length));
}

void CLogThread::WriteText() {
    if (!file_ || text_.isEmpty()) return;
    const char* p = text_.constData();
    const char* const end = p + text_.size();
    if (file_->Write(p, static_cast<size_t>(end - p))) return;
    // A full or failing disk stopped the batch, which the file took back out
    // whole. The lines that fit go in one by one: only the one that was cut
    // and those after it are lost, and a later line never continues it.
    while (p < end) {
        const void* lineEnd = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const char* next = lineEnd ? static_cast<const char*>(lineEnd) + 1 : end;
        if (!file_->Write(p, static_cast<size_t>(next - p))) return;
        p = next;
    }
}
