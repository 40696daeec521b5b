#include "flashwindow.h"

#include "hook.h"

#include <QApplication>
#include <QWidget>

namespace {

// Long enough to be seen, short enough to be over before the next flash of
// a quick series.
constexpr int FlashMs = 150;

THook<void(QWidget*, bool)>& Hook() {
    static THook<void(QWidget*, bool)> hook;
    return hook;
}

} // namespace

bool FlashWindow(QWidget* window, bool invert) {
    if (!window) return false;
    const bool active = window->isActiveWindow();
    const FlashWindowHook hook = Hook().Get();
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
    return Hook().Set(std::move(hook));
}
