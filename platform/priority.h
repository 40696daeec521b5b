// The priority class of the program's own process, as Windows keeps it: one
// class for every thread. Each class is a nice value relative to the one the
// process started with, set on every thread, since Linux keeps a nice value
// per thread.
//
// An unprivileged process may raise its nice value but not lower it again.
// So a class below normal is taken only where the process could come back to
// normal afterwards, and a class above normal only where the system allows
// it; otherwise the process stays at normal. A refusal is not an error.
#pragma once

#include <cstdint>

enum : uint32_t {
    NORMAL_PRIORITY_CLASS = 0x20,
    BELOW_NORMAL_PRIORITY_CLASS = 0x4000,
    ABOVE_NORMAL_PRIORITY_CLASS = 0x8000,
};

// False for an unknown class, and where the system gave normal in place of
// the class asked for.
bool SetPriorityClass(uint32_t priorityClass);
// The class last set; normal before the first.
uint32_t GetPriorityClass();
// The nice value a class stands for in this process.
int PriorityClassNice(uint32_t priorityClass);
