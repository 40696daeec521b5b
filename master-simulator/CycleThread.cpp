#include "CycleThread.h"

#include <QElapsedTimer>

TCycleThread::TCycleThread() = default;

void TCycleThread::BeginExecute() {
    priority_.Attach();
}

void TCycleThread::StartCycles() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        StopRequested = 0;
        if (parked_) restart_ = true;
        started_ = true;
    }
    cv_.notify_all();
    Resume();
}

void TCycleThread::RequestStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) StopRequested = 1;
}

bool TCycleThread::Idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A parked thread asked to start again is no longer idle, though it has
    // not woken yet.
    return !started_ || (parked_ && !restart_);
}

bool TCycleThread::WaitUntilIdle(int ms) {
    QElapsedTimer t;
    t.start();
    while (!Idle()) {
        if (t.elapsed() > ms) return false;
        if (IsMainThread()) CheckSynchronize();
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(2), [this] { return parked_; });
    }
    return true;
}

bool TCycleThread::EndOfCycle(const std::function<void()>& beforePark) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!StopRequested) return Terminated();
    if (beforePark) {
        // It may wait for the user-interface thread, which takes this lock
        // for Connect and Disconnect.
        lock.unlock();
        beforePark();
        lock.lock();
        if (!StopRequested) return Terminated();
    }
    StopRequested = 0;
    parked_ = true;
    restart_ = false;
    cv_.notify_all();
    // Terminate does not know this wait: look at it now and then.
    while (!restart_ && !Terminated())
        cv_.wait_for(lock, std::chrono::milliseconds(20));
    restart_ = false;
    parked_ = false;
    return Terminated();
}

void TCycleThread::Stop() {
    Terminate();
    cv_.notify_all();
    WaitFor();
}

void TCycleThread::RaisePriority() {
    priority_.RaiseAboveNormal();
}
