// A function that answers in place of the desktop (a box, a flash, a file
// dialog), so that tests see and answer what the programs ask without a
// screen. Set and read from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

template <typename Signature> class THook {
public:
    using Function = std::function<Signature>;
    // An empty function gives the desktop back. Returns the previous one.
    Function Set(Function hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        Function previous = std::move(hook_);
        hook_ = std::move(hook);
        return previous;
    }
    Function Get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return hook_;
    }

private:
    mutable std::mutex mutex_;
    Function hook_;
};
