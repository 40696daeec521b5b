/*
 * Tests worker threads that can be suspended, resumed and shut down, and that run code on the main
 * thread through Synchronize. The main thread must keep serving events while it waits, which
 * WaitUntil does, because a worker stays blocked until its synchronized call has run. Counter's
 * loop counts, synchronizes, parks if asked and sleeps briefly; its atomic members let the main
 * thread watch and steer it.
 */
#include "testsupport.h"
#include "threads.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
class Counter final : public TThread {
public:
    // Resume comes in the constructor's body, after the counters are initialised, so the new
    // thread finds a complete object.
    explicit Counter(bool suspended) {
        if (!suspended) Resume();
    }
    // The thread has to end here, while the members that Execute uses still exist; by the base
    // class destructor they are gone.
    ~Counter() override { Shutdown(); }
    std::atomic<int> loops{0};
    std::atomic<int> synced{0};
    std::atomic<bool> parkAtEnd{false};

protected:
    void Execute() override {
        while (!Terminated()) {
            ++loops;
            Synchronize([this] {
                EXPECT_TRUE(IsMainThread());
                ++synced;
            });
            // The exchange withdraws the request as it reads it, so one request parks the thread
            // once.
            if (parkAtEnd.exchange(false)) Suspend();
            ParkIfRequested();
            SleepInterruptible(1);
        }
    }
};
} // namespace

TEST(TThread, CreatedSuspendedRunsOnlyAfterResume) {
    Counter c(true);
    QThread::msleep(30);
    EXPECT_EQ(c.loops, 0);
    EXPECT_TRUE(c.Suspended());
    c.Resume();
    EXPECT_TRUE(WaitUntil([&] { return c.synced > 3; }));
    EXPECT_GT(c.loops, 0);
}

TEST(TThread, ParksItselfAndOnRequestAndResumes) {
    Counter c(false);
    ASSERT_TRUE(WaitUntil([&] { return c.synced > 1; }));
    c.parkAtEnd = true;
    ASSERT_TRUE(WaitUntil([&] { return c.Suspended(); }));
    const int at = c.loops;
    QThread::msleep(20);
    // Serves any call still queued, so a standing count cannot come from a worker stuck in
    // Synchronize.
    QCoreApplication::processEvents();
    EXPECT_EQ(c.loops, at);
    c.Resume();
    ASSERT_TRUE(WaitUntil([&] { return c.loops > at + 2; }));
    c.Suspend(); // from outside: parks at its next check
    ASSERT_TRUE(WaitUntil([&] { return c.Suspended(); }));
    c.Resume();
    ASSERT_TRUE(WaitUntil([&] { return !c.Suspended() && c.loops > at + 5; }));
}

TEST(TThread, ShutdownFromTheUserInterfaceThreadServesPendingCallsInsteadOfDeadlocking) {
    auto c = std::make_unique<Counter>(false);
    ASSERT_TRUE(WaitUntil([&] { return c->loops > 0; }));
    // No event processing here: the worker is most likely waiting in
    // Synchronize while this thread joins it.
    c->Shutdown();
    EXPECT_TRUE(c->Finished());
}

TEST(Synchronize, RefusedAfterShutdownSoWorkersNeverHang) {
    ShutdownSynchronize();
    std::atomic<int> ran{0};
    std::atomic<bool> result{true};
    std::thread t([&] { result = Synchronize([&] { ++ran; }); });
    // Joining without serving events works only because the call is refused at once.
    t.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(ran, 0);
    // The refusal is not tied to one thread, so it has to be lifted before any later Synchronize.
    RestartSynchronize();
    std::thread t2([&] { result = Synchronize([&] { ++ran; }); });
    ASSERT_TRUE(WaitUntil([&] { return ran == 1; }));
    t2.join();
    EXPECT_TRUE(result);
}

TEST(Synchronize, CarriesTheExceptionBackToTheWorker) {
    std::atomic<bool> caught{false};
    std::thread t([&] {
        try {
            Synchronize([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return caught.load(); }));
    t.join();
}

TEST(ThreadScheduling, TimerSlackAndPriorityAreTheCallingThreadsAlone) {
    const auto slack = [] { return prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL); };
    const int ownSlack = slack();
    // Linux keeps a nice value for each thread, addressed by its thread id; a lower value means a
    // higher priority.
    const int ownNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    TThreadPriority priority;
    int workerSlack = 0, workerNice = 0;
    std::thread worker([&] {
        SetCurrentThreadTimerSlack(1000);
        workerSlack = slack();
        priority.Attach();
        priority.RaiseAboveNormal();
        priority.RaiseAboveNormal();
        workerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    });
    worker.join();
    EXPECT_EQ(workerSlack, 1000);
    EXPECT_EQ(slack(), ownSlack);
    EXPECT_TRUE(priority.Raised());
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), ownNice);
    if (workerNice == ownNice) GTEST_SKIP() << "no privilege to raise a thread's priority";
    EXPECT_EQ(workerNice, ownNice - 1) << "one level, however often asked";
}
