// Worker threads as the programs use them: created parked, resumed, asked to
// park or to end, and calls that a worker makes on the user-interface thread
// and waits for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Runs fn on the user-interface thread and waits until it has run. Called on
// that thread it runs fn at once. Returns false, without running fn, once
// ShutdownSynchronize has been called, so a worker never waits for a thread
// that has stopped serving calls.
bool Synchronize(const std::function<void()>& fn);
// Carries out the calls waiting for the user-interface thread. The event loop
// does it by itself; a user-interface handler that waits for a worker calls
// it in its wait loop.
void CheckSynchronize();
// Refuses further calls and releases every worker waiting in Synchronize.
void ShutdownSynchronize();
// Undoes ShutdownSynchronize (tests run several programs' lives in a process).
void RestartSynchronize();
bool IsMainThread();

// The scheduling priority of one worker thread, which another thread may
// raise while the worker runs: one level above the priority the worker had
// when it attached, never more however often it is asked for. Raising needs
// a privilege most users lack; without it the worker keeps its priority.
class TThreadPriority {
public:
    // On the worker itself, first thing.
    void Attach();
    // From any thread; a worker not yet attached takes it when it attaches.
    void RaiseAboveNormal();
    bool Raised() const { return raised_.load(); }

private:
    void Apply();

    std::atomic<bool> raised_{false};
    std::atomic<int> normalNice_{0};
    std::atomic<int> threadId_{0};
};

// The calling thread's name, as debuggers and the system's task list show
// it (at most 15 characters are kept).
void SetCurrentThreadName(const char* name);

// How much later than asked the system may end the calling thread's sleeps
// and waits; short pauses want a small slack, the default stretches a
// millisecond by a twentieth.
void SetCurrentThreadTimerSlack(uint32_t nanoseconds);

// A thread whose Execute may be parked and resumed. It is created parked:
// Execute is virtual, so it may only start once the object is whole, at the
// first Resume (a class that runs at once calls Resume at the end of its own
// constructor and is final). Derived classes must call Shutdown() in their
// destructor so that Execute never outlives their members.
class TThread {
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Lets a parked thread go on (or start).
    void Resume();
    // From the thread itself: parks until Resume. From another thread: asks
    // the thread to park at its next ParkIfRequested.
    void Suspend();
    bool Suspended() const { return parked_.load(); }
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    bool Finished() const { return finished_.load(); }
    // Waits until Execute has returned.
    void WaitFor();
    // Terminate, wake and join: safe to call more than once.
    void Shutdown();

protected:
    virtual void Execute() = 0;
    // Parks here if Suspend was asked for from outside; returns Terminated().
    bool ParkIfRequested();
    // Sleeps up to ms milliseconds; Terminate and Resume wake it early.
    void SleepInterruptible(uint32_t ms);

private:
    void Run();
    void Park();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> parked_{false};
    std::atomic<bool> parkRequested_{false};
    bool resumeSignal_ = false;
    bool started_ = false;
    std::thread thread_;
    std::thread::id id_;
};
