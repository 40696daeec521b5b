#include "priority.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Nice steps between the classes: each step gives a thread about a quarter
// more or less of the processor than the next.
constexpr int ClassStep = 5;

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

struct State {
    bool started = false;
    int base = 0;       // the nice value of normal: the one the process started with
    int canReturn = -1; // the process may lower its nice value back to base; -1 not yet known
    uint32_t current = NORMAL_PRIORITY_CLASS;
};

State& TheState() {
    static State s;
    return s;
}

int ThreadNice(pid_t tid) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno == 0 ? nice : 0;
}

pid_t ThisThread() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void Start(State& s) {
    if (s.started) return;
    s.started = true;
    s.base = ThreadNice(ThisThread());
}

// Tried on a thread of its own, so that no thread of the program is left
// lowered when the answer is no.
bool MayReturnTo(int base) {
    bool ok = false;
    std::thread probe([&] {
        const id_t self = static_cast<id_t>(ThisThread());
        ok = ::setpriority(PRIO_PROCESS, self, base + 1) == 0 &&
             ::setpriority(PRIO_PROCESS, self, base) == 0;
    });
    probe.join();
    return ok;
}

// Sets every thread of the process to `nice`; false when the system refused
// it for a thread. Threads started meanwhile are taken in a further pass.
bool SetEveryThread(int nice) {
    std::set<long> done;
    for (int pass = 0; pass < 4; ++pass) {
        DIR* tasks = ::opendir("/proc/self/task");
        if (!tasks) return false;
        bool found = false;
        while (const dirent* entry = ::readdir(tasks)) {
            char* end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            if (tid <= 0 || *end || !done.insert(tid).second) continue;
            found = true;
            // A thread that ended meanwhile needs nothing.
            if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && errno != ESRCH) {
                ::closedir(tasks);
                return false;
            }
        }
        ::closedir(tasks);
        if (!found) return true;
    }
    return true;
}

int ClassOffset(uint32_t priorityClass) {
    switch (priorityClass) {
    case BELOW_NORMAL_PRIORITY_CLASS:
        return ClassStep;
    case ABOVE_NORMAL_PRIORITY_CLASS:
        return -ClassStep;
    default:
        return 0;
    }
}

bool KnownClass(uint32_t priorityClass) {
    return priorityClass == NORMAL_PRIORITY_CLASS || priorityClass == BELOW_NORMAL_PRIORITY_CLASS ||
           priorityClass == ABOVE_NORMAL_PRIORITY_CLASS;
}

} // namespace

int PriorityClassNice(uint32_t priorityClass) {
    std::lock_guard<std::mutex> lock(Lock());
    State& s = TheState();
    Start(s);
    const int nice = s.base + ClassOffset(priorityClass);
    return nice < -20 ? -20 : nice > 19 ? 19 : nice;
}

bool SetPriorityClass(uint32_t priorityClass) {
    if (!KnownClass(priorityClass)) return false;
    const int target = PriorityClassNice(priorityClass);
    std::lock_guard<std::mutex> lock(Lock());
    State& s = TheState();
    s.current = priorityClass;
    if (target > s.base) {
        if (s.canReturn < 0) s.canReturn = MayReturnTo(s.base) ? 1 : 0;
        if (s.canReturn == 0) {
            SetEveryThread(s.base);
            return false;
        }
    }
    if (SetEveryThread(target)) return true;
    // Refused, which only a class above normal can be: normal is always
    // reachable, since the process never went where it could not come back.
    SetEveryThread(s.base);
    return false;
}

uint32_t GetPriorityClass() {
    std::lock_guard<std::mutex> lock(Lock());
    return TheState().current;
}
