/*
 * Turns signals into a call on the Qt event loop: the signal handler writes a byte to a pipe, and
 * a socket notifier on its read end runs the stored function.
 */
#include "termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int wakeFd[2] = {-1, -1};

void Wake(int) {
    // The signal may interrupt code about to read errno, so write must not change it.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd[1], &byte, 1);
    errno = saved;
}

std::function<void()>& Handler() {
    static std::function<void()> handler;
    return handler;
}

} // namespace

void OnTerminationRequest(std::function<void()> handler) {
    Handler() = std::move(handler);
    // With the pipe in place, a later call only swaps the handler.
    if (wakeFd[0] >= 0) return;
    if (::pipe2(wakeFd, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier =
        new QSocketNotifier(wakeFd[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char bytes[16];
        // Emptied first, so signals that pile up lead to one call.
        while (::read(wakeFd[0], bytes, sizeof bytes) > 0) {
        }
        if (Handler()) Handler()();
    });
    struct sigaction action {};
    action.sa_handler = Wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}
