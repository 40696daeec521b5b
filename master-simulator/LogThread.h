// The transmission log: every frame the transports send or receive becomes
// one line of "Transmission.log", written by a thread of its own so that the
// polling thread never waits for the disk.
#pragma once

#include "threads.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class LogFile;

class CLogThread final : public TThread {
public:
    CLogThread(); // created parked
    ~CLogThread() override;

    // Polling thread: hand a frame over and return at once. Frames are queued
    // whole and in order, however fast they come; while no log is open they
    // are not kept.
    void LogTxFrame(const uint8_t* frame, int length);
    void LogRxFrame(const uint8_t* frame, int length);

    // User-interface thread. The frames handed over from now on are written
    // to `file`, which the caller has created and keeps; a log still open is
    // written out and closed first. A file that is not open keeps nothing.
    void Open(LogFile& file);
    // Writes out every frame handed over so far, then closes the file. Never
    // closes in the middle of a line, and works whether the thread runs or is
    // parked.
    void CloseLog();
    bool LogOpen() const;

    // As TThread's, and they wake the thread from its wait for frames.
    void Suspend();
    void Terminate();

protected:
    void Execute() override;

private:
    struct FrameRef {
        bool sent;
        uint32_t offset;
        uint32_t length;
    };
    struct Batch {
        std::vector<FrameRef> frames;
        std::vector<uint8_t> bytes;
        void clear() {
            frames.clear();
            bytes.clear();
        }
    };

    void SetThreadName();
    void Hand(bool sent, const uint8_t* frame, int length);
    void Wake();
    // Callers hold writeMutex_, which keeps lines in order and whole.
    void WritePendingLocked();
    void CloseLocked();
    const uint8_t* Bytes(const FrameRef& f) const;
    void WriteTxLine(const FrameRef& f);
    void WriteRxLine(const FrameRef& f);
    void WriteText();

    mutable std::mutex mutex_; // guards pending_, open_ and wake_
    std::condition_variable cv_;
    Batch pending_;
    bool open_ = false;
    bool wake_ = false;

    std::mutex writeMutex_; // guards the file and what is being written
    // Opening and closing wait for writeMutex_ while frames keep coming; the
    // writer steps back for them, as a plain mutex would let it win forever.
    std::atomic<int> waitingForFile_{0};
    class FileTurn;
    LogFile* file_ = nullptr;
    Batch writing_;
    QByteArray text_;
};
