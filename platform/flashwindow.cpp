#include "flashwindow.h"

#include <QApplication>
#include <QWidget>

#include <mutex>

namespace {

// Long enough to be seen, short enough to be over before the next flash of
// a quick series.
constexpr int FlashMs = 150;

std::mutex& HookLock() {
    static std::mutex m;
    return m;
}

FlashWindowHook& Hook() {
    static FlashWindowHook hook;
    return hook;
}

} // namespace

bool FlashWindow(QWidget* window, bool invert) {
    if (!window) return false;
    const bool active = window->isActiveWindow();
    FlashWindowHook hook;
    {
        std::lock_guard<std::mutex> lock(HookLock());
        hook = Hook();
    }
    if (hook)
        hook(window, invert);
    else if (invert)
        QApplication::alert(window->window(), FlashMs);
    return active;
}

QWidget* GetForegroundWindow() {
    return QApplication::activeWindow();
}

FlashWindowHook SetFlashWindowHook(FlashWindowHook hook) {
    std::lock_guard<std::mutex> lock(HookLock());
    FlashWindowHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}
