#include "LogThread.h"

#include "TrafficStats.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// Holds writeMutex_ for the user-interface side, ahead of the writer.
class CLogThread::FileTurn {
public:
    explicit FileTurn(CLogThread& log) : log_(log) {
        ++log_.waitingForFile_;
        log_.writeMutex_.lock();
        --log_.waitingForFile_;
    }
    ~FileTurn() { log_.writeMutex_.unlock(); }

private:
    CLogThread& log_;
};

CLogThread::CLogThread(bool createSuspended) {
    if (!createSuspended) Resume();
}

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
    if (!frame || length < 0) length = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return;
        pending_.frames.push_back(
            {sent, static_cast<uint32_t>(pending_.bytes.size()), static_cast<uint32_t>(length)});
        pending_.bytes.insert(pending_.bytes.end(), frame, frame + length);
    }
    cv_.notify_one();
}

int CLogThread::CreateLog(const QString& path) {
    FileTurn turn(*this);
    CloseLocked();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    // Opened without sharing: a log that another program holds is not
    // emptied or mixed into.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    fd_ = fd;
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
    open_ = true;
    return fd;
}

void CLogThread::CloseLog() {
    FileTurn turn(*this);
    CloseLocked();
}

void CLogThread::CloseLocked() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    WritePendingLocked();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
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
        wake_ = true;
    }
    cv_.notify_all();
}

void CLogThread::SetThreadName() {
    pthread_setname_np(pthread_self(), "LogThread");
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
    writing_.clear();
    WriteAll(text_.constData(), static_cast<size_t>(text_.size()));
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

void CLogThread::WriteAll(const char* data, size_t size) {
    if (fd_ < 0) return;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done == size || done == 0) return;
    // A full or failing disk stopped the write inside a line. The lines that
    // did not fit are lost, but the cut one goes too, so that the file stays
    // whole lines and a later line never continues it.
    size_t whole = done;
    while (whole > 0 && data[whole - 1] != '\n')
        --whole;
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0 || ::ftruncate(fd_, end - static_cast<off_t>(done - whole)) != 0) {
        // Cannot be mended: give the file up rather than mix lines into it.
        ::close(fd_);
        fd_ = -1;
    }
}
