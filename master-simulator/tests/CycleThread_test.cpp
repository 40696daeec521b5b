/*
 * Drives two small worker threads through start, stop and idle to check when TCycleThread counts
 * as idle and how far it raises its priority. Finisher counts its end-of-cycle work, and the test
 * thread compares that count after each wait. Cycler publishes its kernel thread id in an atomic,
 * which the test polls for before it reads the nice value from outside.
 */
#include "CycleThread.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

class Cycler : public TCycleThread {
public:
    // Stops here and not in a base destructor, because by then Tid and this Execute are gone while
    // the thread could still be using them.
    ~Cycler() override { Stop(); }
    std::atomic<int> Tid{0};

protected:
    void Execute() override {
        BeginExecute();
        Tid = static_cast<int>(syscall(SYS_gettid));
        while (!Terminated()) {
            SleepInterruptible(5);
            if (EndOfCycle()) return;
        }
    }
};

// Parks only after its last work of the cycle is done, however late in the
// cycle the stop came.
class Finisher : public TCycleThread {
public:
    ~Finisher() override { Stop(); }
    std::atomic<int> Finished{0};
    std::atomic<bool> IdleWhileFinishing{false};

protected:
    void Execute() override {
        while (!Terminated()) {
            if (EndOfCycle([this] {
                    if (Idle()) IdleWhileFinishing = true;
                    ++Finished;
                }))
                return;
        }
    }
};

TEST(CycleThread, TheLastWorkOfACycleIsDoneBeforeTheThreadIsIdle) {
    Finisher t;
    for (int round = 1; round <= 3; ++round) {
        t.StartCycles();
        t.RequestStop();
        ASSERT_TRUE(t.WaitUntilIdle(5000));
        // One start and stop gives one run of the callback, so the count equals the round: 1, 2,
        // 3.
        EXPECT_EQ(round, t.Finished.load());
    }
    EXPECT_FALSE(t.IdleWhileFinishing.load());
}

// On Linux a thread id given to PRIO_PROCESS yields that thread's own nice value. A lower value
// means a higher priority, so one level above 0 reads as -1.
int Nice(int tid) {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}
int OwnTid() {
    return static_cast<int>(syscall(SYS_gettid));
}

TEST(CycleThread, PriorityGoesOneLevelAboveNormalHoweverOftenRaised) {
    const int normal = Nice(OwnTid());
    Cycler running;
    running.StartCycles();
    ASSERT_TRUE(WaitUntil([&] { return running.Tid.load() != 0; }));
    ASSERT_EQ(Nice(running.Tid), normal);
    running.RaisePriority();
    if (Nice(running.Tid) == normal) GTEST_SKIP() << "no privilege to raise a thread's priority";
    // One Connect after another must not climb a level each time.
    for (int i = 0; i < 3; ++i)
        running.RaisePriority();
    EXPECT_EQ(Nice(running.Tid), normal - 1);

    // Raised before the thread first runs: it starts at that level.
    Cycler later;
    later.RaisePriority();
    later.RaisePriority();
    later.StartCycles();
    ASSERT_TRUE(WaitUntil([&] { return later.Tid.load() != 0; }));
    EXPECT_EQ(Nice(later.Tid), normal - 1);
}

} // namespace
