#include "priority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Each case runs in a child process of its own, since a class changes every
// thread of the process and an unprivileged one cannot undo all of it. The
// child's exit code is the number of the first check that failed.
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A few threads besides the calling one, each telling its id and waiting.
class Threads {
public:
    Threads() {
        for (int i = 0; i < 3; ++i)
            threads_.emplace_back([this] {
                {
                    std::lock_guard<std::mutex> lock(m_);
                    ids_.push_back(static_cast<pid_t>(syscall(SYS_gettid)));
                }
                while (!stop_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        while (true) {
            std::lock_guard<std::mutex> lock(m_);
            if (ids_.size() == threads_.size()) break;
        }
        ids_.push_back(static_cast<pid_t>(syscall(SYS_gettid)));
    }
    ~Threads() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    // Every thread has this nice value.
    bool AllAt(int nice) {
        std::lock_guard<std::mutex> lock(m_);
        for (const pid_t id : ids_)
            if (getpriority(PRIO_PROCESS, static_cast<id_t>(id)) != nice) return false;
        return true;
    }

private:
    std::mutex m_;
    std::vector<pid_t> ids_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
};

// The step each check of a case takes, and the nice value it must leave.
struct Step {
    uint32_t priorityClass;
    bool applied;
    int niceFromBase;
};

int RunSteps(const std::vector<Step>& steps) {
    const int base = getpriority(PRIO_PROCESS, 0);
    Threads threads;
    int check = 1;
    for (const Step& s : steps) {
        if (SetPriorityClass(s.priorityClass) != s.applied) return check;
        if (GetPriorityClass() != s.priorityClass) return check + 1;
        if (!threads.AllAt(base + s.niceFromBase)) return check + 2;
        check += 3;
    }
    return 0;
}

// An ordinary user: no privilege, and a nice limit of `niceLimit`.
bool BecomeOrdinaryUser(rlim_t niceLimit) {
    if (geteuid() == 0) {
        const rlimit limit{niceLimit, niceLimit};
        return setrlimit(RLIMIT_NICE, &limit) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_max < niceLimit) return false;
    limit.rlim_cur = niceLimit;
    return setrlimit(RLIMIT_NICE, &limit) == 0;
}

bool Privileged() {
    return InChild([] { return setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) - 1); }) ==
           0;
}

TEST(PriorityTest, ClassesApplyToEveryThreadWhereAllowed) {
    if (!Privileged()) GTEST_SKIP() << "the system lets this user raise no priority";
    EXPECT_EQ(InChild([] {
                  return RunSteps({{BELOW_NORMAL_PRIORITY_CLASS, true, 5},
                                   {ABOVE_NORMAL_PRIORITY_CLASS, true, -5},
                                   {NORMAL_PRIORITY_CLASS, true, 0},
                                   {BELOW_NORMAL_PRIORITY_CLASS, true, 5},
                                   {NORMAL_PRIORITY_CLASS, true, 0}});
              }),
              0);
}

// Below normal would be for good where the process could not come back: it
// stays at normal, and an above-normal class that is refused leaves it there.
TEST(PriorityTest, UnprivilegedProcessIsNeverStuckBelowWhatItAsks) {
    EXPECT_EQ(InChild([] {
                  if (!BecomeOrdinaryUser(0)) return 99;
                  return RunSteps({{BELOW_NORMAL_PRIORITY_CLASS, false, 0},
                                   {NORMAL_PRIORITY_CLASS, true, 0},
                                   {ABOVE_NORMAL_PRIORITY_CLASS, false, 0},
                                   {BELOW_NORMAL_PRIORITY_CLASS, false, 0}});
              }),
              0);
}

// A nice limit that allows the way back to normal, and no further.
TEST(PriorityTest, NiceLimitDecidesWhatIsTaken) {
    const int base = getpriority(PRIO_PROCESS, 0);
    const int code = InChild([base] {
        if (!BecomeOrdinaryUser(static_cast<rlim_t>(20 - base))) return 99;
        return RunSteps({{BELOW_NORMAL_PRIORITY_CLASS, true, 5},
                         {NORMAL_PRIORITY_CLASS, true, 0},
                         {ABOVE_NORMAL_PRIORITY_CLASS, false, 0},
                         {BELOW_NORMAL_PRIORITY_CLASS, true, 5},
                         {ABOVE_NORMAL_PRIORITY_CLASS, false, 0}});
    });
    if (code == 99) GTEST_SKIP() << "the nice limit cannot be raised here";
    EXPECT_EQ(code, 0);
}

TEST(PriorityTest, UnknownClassIsRefused) {
    EXPECT_EQ(InChild([] {
                  if (SetPriorityClass(0x80)) return 1; // a class the programs never ask for
                  return GetPriorityClass() == NORMAL_PRIORITY_CLASS ? 0 : 2;
              }),
              0);
}

} // namespace
