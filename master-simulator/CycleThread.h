// A worker that runs in cycles and can be stopped at the end of one and
// started again, without a lost start or a lost stop whatever the timing of
// Connect and Disconnect.
#pragma once

#include "threads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class TCycleThread : public TThread {
public:
    TCycleThread(); // created parked

    // Set by RequestStop; the thread clears it when it parks at a cycle's end.
    std::atomic<uint8_t> StopRequested{0};

    // Connect: starts the first cycle, wakes a thread parked after a stop, or
    // withdraws a stop the thread has not yet reached, so that it goes on.
    void StartCycles();
    // Disconnect: asks the thread to park at the end of its current cycle.
    void RequestStop();
    // True before the first start and while parked after a stop.
    bool Idle() const;
    // Waits up to ms for the thread to be idle, serving synchronized calls.
    bool WaitUntilIdle(int ms);
    // Wakes and joins the thread (at exit).
    void Stop();

    // One level above normal, for the rest of the run.
    void RaisePriority();
    bool PriorityRaised() const { return priority_.Raised(); }

protected:
    // Call at the end of each cycle: parks when a stop was asked for and
    // returns Terminated() once woken. beforePark runs once a stop is seen,
    // before the thread counts as idle; a start asked for meanwhile
    // withdraws the stop.
    bool EndOfCycle(const std::function<void()>& beforePark = {});
    // Call first in Execute.
    void BeginExecute();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool started_ = false;
    bool parked_ = false;
    bool restart_ = false;
    TThreadPriority priority_;
};
