/*
 * Lets worker threads run closures on the application's main thread and gives them a start, park
 * and end protocol. Synchronize queues a call, posts a queued CheckSynchronize to the event loop
 * and sleeps until the call is marked done or cancelled. Each TThread runs Execute on its own
 * std::thread, steered by flags that its mutex and condition variable tie together. WaitFor joins
 * the two halves: on the main thread it keeps serving queued calls while the worker finishes.
 */
#include "threads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <deque>
#include <memory>

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One queued call, shared by the waiting worker and the thread that serves it, so it lives until
// both have let go.
struct SyncCall {
    std::function<void()> fn;
    bool done = false;
    bool cancelled = false;
    std::exception_ptr error;
};

struct SyncQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<SyncCall>> pending;
    bool shutdown = false;
};

SyncQueue& Queue() {
    static SyncQueue q;
    return q;
}

} // namespace

bool IsMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool Synchronize(const std::function<void()>& fn) {
    if (IsMainThread()) {
        fn();
        return true;
    }
    SyncQueue& q = Queue();
    auto call = std::make_shared<SyncCall>();
    call->fn = fn;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.shutdown || !QCoreApplication::instance()) return false;
        q.pending.push_back(call);
    }
    // Posted after the lock is released. One CheckSynchronize drains the whole queue, so with
    // three calls queued the first event may run them all and the other two find it empty.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { CheckSynchronize(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(q.mutex);
    q.cv.wait(lock, [&] { return call->done || call->cancelled; });
    if (call->error) std::rethrow_exception(call->error);
    return call->done;
}

void CheckSynchronize() {
    SyncQueue& q = Queue();
    for (;;) {
        std::shared_ptr<SyncCall> call;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.pending.empty()) return;
            call = q.pending.front();
            q.pending.pop_front();
        }
        // The queue's mutex is not held while fn runs, so other workers can queue calls meanwhile.
        try {
            call->fn();
        } catch (...) {
            // The worker that asked gets the exception, as the runtime did.
            call->error = std::current_exception();
        }
        {
            // The error is stored before done is set under the mutex, so a waiter that sees done
            // also sees the error.
            std::lock_guard<std::mutex> lock(q.mutex);
            call->done = true;
        }
        q.cv.notify_all();
    }
}

void ShutdownSynchronize() {
    SyncQueue& q = Queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.shutdown = true;
        // Only calls still queued are cancelled; one already taken by CheckSynchronize runs to its
        // end and its caller gets true.
        for (auto& c : q.pending)
            c->cancelled = true;
        q.pending.clear();
    }
    q.cv.notify_all();
}

void RestartSynchronize() {
    SyncQueue& q = Queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.shutdown = false;
}

TThread::TThread() {
    thread_ = std::thread([this] { Run(); });
}

TThread::~TThread() {
    Shutdown();
}

void TThread::Run() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        id_ = std::this_thread::get_id();
        // A Resume that came before the thread got here has left its signal set, so the thread
        // does not park at all.
        if (!resumeSignal_) {
            parked_ = true;
            cv_.wait(lock, [this] { return resumeSignal_ || terminated_; });
            parked_ = false;
        }
        resumeSignal_ = false;
        started_ = true;
    }
    // Terminate also ends the first wait; a thread never resumed then skips Execute but still
    // counts as finished.
    if (!terminated_) Execute();
    finished_ = true;
    cv_.notify_all();
}

void TThread::Park() {
    std::unique_lock<std::mutex> lock(mutex_);
    parkRequested_ = false;
    if (resumeSignal_) { // a Resume already came in after the request
        resumeSignal_ = false;
        return;
    }
    parked_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return resumeSignal_ || terminated_; });
    resumeSignal_ = false;
    parked_ = false;
}

void TThread::Resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        resumeSignal_ = true;
        parkRequested_ = false;
    }
    cv_.notify_all();
}

void TThread::Suspend() {
    if (std::this_thread::get_id() == thread_.get_id()) {
        {
            // Drops a signal left by an earlier Resume, which would otherwise make Park return at
            // once.
            std::lock_guard<std::mutex> lock(mutex_);
            resumeSignal_ = false;
        }
        Park();
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        resumeSignal_ = false;
        parkRequested_ = true;
    }
}

bool TThread::ParkIfRequested() {
    if (parkRequested_) Park();
    return terminated_;
}

void TThread::SleepInterruptible(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms),
                 [this] { return terminated_.load() || parkRequested_.load(); });
}

void TThread::Terminate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        terminated_ = true;
    }
    cv_.notify_all();
}

void TThread::WaitFor() {
    // Returns at once when the thread is already joined, which makes a second Shutdown harmless,
    // or when the worker waits for itself, as a self-join cannot succeed.
    if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) return;
    if (IsMainThread()) {
        // A worker may be waiting in Synchronize for this very thread: keep
        // serving its calls until it has finished.
        std::unique_lock<std::mutex> lock(mutex_);
        while (!finished_) {
            // Unlocked while serving, as a served call may itself use Resume or Terminate on this
            // object, and they take the same mutex. The 2 ms limit below brings the loop back for
            // new calls, which do not signal cv_.
            lock.unlock();
            CheckSynchronize();
            lock.lock();
            cv_.wait_for(lock, std::chrono::milliseconds(2), [this] { return finished_.load(); });
        }
    }
    thread_.join();
}

void TThread::Shutdown() {
    Terminate();
    WaitFor();
}

void TThreadPriority::Attach() {
    const int id = static_cast<int>(syscall(SYS_gettid));
    normalNice_ = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    // Stored after the nice value, since a nonzero id tells RaiseAboveNormal that Apply can run.
    // Each side sets its own flag before testing the other's, so a raise during attaching is not
    // lost.
    threadId_ = id;
    if (raised_) Apply();
}

void TThreadPriority::RaiseAboveNormal() {
    raised_ = true;
    if (threadId_) Apply();
}

// Counts from the stored value, not the current one, so repeats do not add up: from 0, two raises
// both ask for -1.
void TThreadPriority::Apply() {
    // A lower nice value is a higher priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(threadId_.load()), normalNice_.load() - 1);
}

void SetCurrentThreadTimerSlack(uint32_t nanoseconds) {
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(nanoseconds), 0UL, 0UL, 0UL);
}

void SetCurrentThreadName(const char* name) {
    pthread_setname_np(pthread_self(), name);
}
