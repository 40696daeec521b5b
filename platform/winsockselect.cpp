// Event selection: what WSAAsyncSelect reports, as window messages on the
// user-interface thread, over a notifier per selected socket and the bytes
// read ahead of the program.
#include "winsock.h"

#include "winsockselect.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace winsock {

using detail::Fail;
using detail::SocketType;
using detail::ToFd;

namespace {

bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// What WSAAsyncSelect asked for on one socket, and which of its messages are
// queued. A new selection or a close gets a new generation, which voids the
// messages still queued for the old one.
struct Selection {
    QPointer<QObject> window;
    unsigned msg = 0;
    long events = 0;
    uint64_t generation = 0;
    bool listening = false;
    bool readQueued = false;
    bool acceptQueued = false;
    bool closeQueued = false;
    bool closeDelivered = false;
    bool peerClosed = false;
    bool writeQueued = false;
    // A send could not hand the system everything: FD_WRITE is owed once the
    // socket takes bytes again.
    bool writeOwed = false;
    // The socket's notifier is off: its read-ahead is full, a connection waits
    // that the program has not accepted, it has ended, or it is not connected.
    bool paused = false;
};

// A byte that growing the buffer leaves uninitialised: the system's read
// overwrites it, and zeroing the room of every read first cost more than the
// read itself.
struct RawByte {
    char value;
    RawByte() {}
};

// Bytes of a selected socket read from the system ahead of the program, as
// the Windows stack holds them: a peek and the receive after it then cost no
// system call at all. Kept across selections, dropped at the close.
struct ReceiveBuffer {
    std::vector<RawByte> bytes;
    bool drained = false; // the last read from the system left nothing there
    bool eof = false;
    int error = 0;
};

// A flooding peer is read no further than this while the program only peeks.
constexpr size_t kReadAhead = 64 * 1024;
constexpr size_t kFill = 4096;

struct Queued {
    int fd;
    uint64_t generation;
    long event;
    int error;
};

class Hub;

std::mutex mutex; // guards everything below
std::unordered_map<int, Selection> selections;
std::unordered_map<int, ReceiveBuffer> buffers;
// One per selected socket; created, switched and deleted on the UI thread only.
std::unordered_map<int, QSocketNotifier*> notifiers;
// One per socket that has owed FD_WRITE; likewise.
std::unordered_map<int, QSocketNotifier*> writeNotifiers;
std::deque<Queued> queue;
uint64_t nextGeneration = 1;
Hub* hub = nullptr;

std::map<std::pair<QObject*, unsigned>, TMessageHandler> handlers; // UI thread only

const QEvent::Type deliverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Queues a message; `wake` posts the event that hands it out (a notification
// hands out what it queued itself).
void PostLocked(int fd, Selection& sel, long event, int error = 0, bool wake = true);

// Appends up to `room` bytes from the system and notes whether it has more.
// An error other than "nothing there" is returned, not kept.
int ReadMoreLocked(int fd, ReceiveBuffer& rb, size_t room) {
    const size_t old = rb.bytes.size();
    rb.bytes.resize(old + room);
    ssize_t n;
    do {
        n = ::recv(fd, &rb.bytes[old].value, room, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    rb.bytes.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n > 0) {
        // A short read took all there was; bytes still there would bring
        // the notifier round again.
        rb.drained = static_cast<size_t>(n) < room;
    } else if (n == 0) {
        rb.eof = rb.drained = true;
    } else if (err == EAGAIN || err == EWOULDBLOCK) {
        rb.drained = true;
    } else {
        return err;
    }
    return 0;
}

// Reads what the system holds, up to the read-ahead's bound.
int FillLocked(int fd, ReceiveBuffer& rb) {
    while (rb.bytes.size() < kReadAhead) {
        const size_t old = rb.bytes.size();
        const int err = ReadMoreLocked(fd, rb, std::min(kReadAhead - old, std::max(kFill, old)));
        if (err || rb.drained) return err;
    }
    return 0;
}

void ResumeLocked(int fd, Selection& sel);

// Lives on the user-interface thread: turns the readiness of each selected
// socket (its own level-triggered notifier) into queued messages, and hands
// them out one per posted event so they interleave with the rest of the queue.
class Hub : public QObject {
public:
    void Watch(int fd) {
        QSocketNotifier*& sn = notifiers[fd];
        if (sn) {
            // A condition that still holds fires the notifier again.
            sn->setEnabled(true);
            return;
        }
        sn = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QSocketNotifier* self = sn;
        QObject::connect(sn, &QSocketNotifier::activated, this,
                         [this, fd, self] { Notified(fd, self); });
    }

    // Until the socket takes bytes again; then FD_WRITE, once.
    void WatchWrite(int fd) {
        QSocketNotifier*& sn = writeNotifiers[fd];
        if (sn) {
            sn->setEnabled(true);
            return;
        }
        sn = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        QSocketNotifier* self = sn;
        QObject::connect(sn, &QSocketNotifier::activated, this, [fd, self] { Writable(fd, self); });
    }

    void Wake() { QCoreApplication::postEvent(this, new QEvent(deliverEvent)); }

protected:
    bool event(QEvent* e) override {
        if (e->type() != deliverEvent) return QObject::event(e);
        DeliverOne();
        return true;
    }

private:
    // Messages queued here are handed out here, one after the other, which
    // spares a round through the event queue per message; what their
    // handlers queue in turn waits for its own posted event.
    void Notified(int fd, QSocketNotifier* sn) {
        size_t queued;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto w = notifiers.find(fd);
            auto it = selections.find(fd);
            if (w == notifiers.end() || w->second != sn || it == selections.end()) {
                sn->setEnabled(false);
                return;
            }
            if (!Ready(fd, it->second)) {
                sn->setEnabled(false);
                it->second.paused = true;
            }
            queued = queue.size();
        }
        for (size_t i = 0; i < queued; ++i) {
            try {
                DeliverOne();
            } catch (...) {
                // The application shows what a handler threw; the messages
                // still to come here get their events as any others do.
                for (size_t rest = i + 1; rest < queued; ++rest)
                    Wake();
                throw;
            }
        }
    }

    static void Writable(int fd, QSocketNotifier* sn) {
        sn->setEnabled(false);
        std::lock_guard<std::mutex> lock(mutex);
        auto w = writeNotifiers.find(fd);
        auto it = selections.find(fd);
        if (w == writeNotifiers.end() || w->second != sn || it == selections.end()) return;
        Selection& sel = it->second;
        if (!sel.writeOwed) return;
        sel.writeOwed = false;
        if ((sel.events & FD_WRITE) && !sel.writeQueued) PostLocked(fd, sel, FD_WRITE);
    }

    // Queues what the socket's state calls for; false when its notifier
    // must rest, as it would fire again at once for the same state.
    static bool Ready(int fd, Selection& sel) {
        if (sel.listening) {
            if ((sel.events & FD_ACCEPT) && !sel.acceptQueued)
                PostLocked(fd, sel, FD_ACCEPT, 0, false);
            return false; // until the program accepts or selects again
        }
        ReceiveBuffer& rb = buffers[fd];
        const size_t before = rb.bytes.size();
        int err = rb.error;
        if (!err && !rb.eof) err = FillLocked(fd, rb);
        // Never connected: the system reports a hang-up, but nothing happened.
        if (err == ENOTCONN) return false;
        const bool added = rb.bytes.size() > before;
        const bool reads = (sel.events & FD_READ) != 0;
        if (err) {
            // The close reports the error; later receives see the end.
            if (!rb.error) rb.eof = rb.drained = true;
            if (added && reads && !sel.readQueued) PostLocked(fd, sel, FD_READ, 0, false);
            sel.peerClosed = true;
            if ((sel.events & FD_CLOSE) && !sel.closeQueued && !sel.closeDelivered)
                PostLocked(fd, sel, FD_CLOSE, WinSockErrorFromErrno(err), false);
            return false;
        }
        if (rb.eof) {
            if (sel.peerClosed) return false;
            sel.peerClosed = true;
            // The bytes sent before the close are offered first; the close
            // follows the read event that leaves nothing further queued.
            const bool pending = !rb.bytes.empty();
            if (pending && reads && !sel.readQueued) PostLocked(fd, sel, FD_READ, 0, false);
            if (!pending || !reads) CloseAfterReadLocked(fd, sel, false);
            return false;
        }
        if (added && reads && !sel.readQueued) PostLocked(fd, sel, FD_READ, 0, false);
        return rb.bytes.size() < kReadAhead;
    }

    static void CloseAfterReadLocked(int fd, Selection& sel, bool wake) {
        if (sel.peerClosed && !sel.readQueued && (sel.events & FD_CLOSE) && !sel.closeQueued &&
            !sel.closeDelivered)
            PostLocked(fd, sel, FD_CLOSE, 0, wake);
    }

    void DeliverOne() {
        Queued q;
        QPointer<QObject> window;
        unsigned msg;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (queue.empty()) return;
            q = queue.front();
            queue.pop_front();
            auto it = selections.find(q.fd);
            if (it == selections.end() || it->second.generation != q.generation) return;
            Selection& sel = it->second;
            if (q.event == FD_READ) sel.readQueued = false;
            if (q.event == FD_ACCEPT) sel.acceptQueued = false;
            if (q.event == FD_WRITE) sel.writeQueued = false;
            if (q.event == FD_CLOSE) {
                sel.closeQueued = false;
                sel.closeDelivered = true;
            }
            window = sel.window;
            msg = sel.msg;
        }
        // After a read event whose handler left nothing queued, a close that
        // came meanwhile is reported; also when the handler throws.
        struct AfterRead {
            const Queued& q;
            ~AfterRead() {
                if (q.event != FD_READ) return;
                std::lock_guard<std::mutex> lock(mutex);
                auto it = selections.find(q.fd);
                if (it != selections.end() && it->second.generation == q.generation)
                    CloseAfterReadLocked(q.fd, it->second, true);
            }
        } after{q};
        if (!window) return;
        auto h = handlers.find({window.data(), msg});
        if (h == handlers.end() || !h->second) return;
        TMessageHandler handler = h->second; // the handler may replace itself
        TMessage m;
        m.Msg = msg;
        m.WParam = static_cast<uintptr_t>(q.fd);
        m.LParam = static_cast<intptr_t>(q.event | (static_cast<long>(q.error & 0xFFFF) << 16));
        handler(m);
    }
};

void PostLocked(int fd, Selection& sel, long event, int error, bool wake) {
    if (event == FD_READ) sel.readQueued = true;
    if (event == FD_ACCEPT) sel.acceptQueued = true;
    if (event == FD_WRITE) sel.writeQueued = true;
    if (event == FD_CLOSE) sel.closeQueued = true;
    queue.push_back({fd, sel.generation, event, error});
    if (hub && wake) hub->Wake();
}

// Switches a socket's notifier on again; from another thread the UI thread
// does it, if the socket is still the one selected then.
void ResumeLocked(int fd, Selection& sel) {
    if (!sel.paused) return;
    sel.paused = false;
    auto w = notifiers.find(fd);
    if (w == notifiers.end()) return;
    QSocketNotifier* sn = w->second;
    if (IsUiThread()) {
        sn->setEnabled(true);
        return;
    }
    QMetaObject::invokeMethod(
        sn,
        [fd, sn] {
            std::lock_guard<std::mutex> lock(mutex);
            auto now = notifiers.find(fd);
            auto it = selections.find(fd);
            if (now != notifiers.end() && now->second == sn && it != selections.end() &&
                !it->second.paused)
                sn->setEnabled(true);
        },
        Qt::QueuedConnection);
}

// The socket's write notifier watches for room; from another thread the UI
// thread switches it on, if the socket is still the one selected then.
void OweWriteLocked(int fd, Selection& sel) {
    sel.writeOwed = true;
    if (IsUiThread()) {
        hub->WatchWrite(fd);
        return;
    }
    const uint64_t generation = sel.generation;
    QMetaObject::invokeMethod(
        hub,
        [fd, generation] {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = selections.find(fd);
            if (hub && it != selections.end() && it->second.generation == generation &&
                it->second.writeOwed)
                hub->WatchWrite(fd);
        },
        Qt::QueuedConnection);
}

// A socket's selection ends with it; a later socket on the same descriptor
// must not inherit it nor receive its messages. Its notifier is off before
// the descriptor closes, and deleted later, as this may run in its own
// notification.
void DropNotifierLocked(std::unordered_map<int, QSocketNotifier*>& of, int fd) {
    auto w = of.find(fd);
    if (w == of.end()) return;
    QSocketNotifier* sn = w->second;
    of.erase(w);
    if (IsUiThread()) {
        sn->setEnabled(false);
        sn->deleteLater();
    } else {
        QMetaObject::invokeMethod(
            sn,
            [sn] {
                sn->setEnabled(false);
                sn->deleteLater();
            },
            Qt::QueuedConnection);
    }
}

void ForgetLocked(int fd) {
    auto it = selections.find(fd);
    if (it != selections.end()) selections.erase(it);
    DropNotifierLocked(notifiers, fd);
    DropNotifierLocked(writeNotifiers, fd);
}

// Up to `len` bytes from the socket's buffer. The system is asked for more
// only when the buffer holds fewer than asked for and either is empty or the
// last read may have left some there: the socket's notifier reads whatever
// arrives, so a buffer that took all there was needs no second look.
int BufferedReceiveLocked(int fd, ReceiveBuffer& rb, char* buf, int len, bool peek) {
    const size_t wanted = static_cast<size_t>(len);
    if (rb.bytes.size() < wanted && rb.bytes.size() < kReadAhead && !rb.eof && rb.error == 0 &&
        (rb.bytes.empty() || !rb.drained)) {
        rb.error =
            ReadMoreLocked(fd, rb, std::min(std::max(wanted, kFill), kReadAhead) - rb.bytes.size());
    }
    if (rb.bytes.empty()) {
        if (rb.eof) return 0;
        const int err = rb.error ? rb.error : EWOULDBLOCK;
        if (!peek) rb.error = 0;
        return Fail(err);
    }
    const size_t n = std::min(wanted, rb.bytes.size());
    std::memcpy(buf, &rb.bytes.front().value, n);
    if (!peek) {
        rb.bytes.erase(rb.bytes.begin(), rb.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        // Bytes left, or possibly left in the system: another read event,
        // as on Windows; bytes arriving later wake the notifier.
        auto it = selections.find(fd);
        if (it != selections.end()) {
            Selection& sel = it->second;
            if ((sel.events & FD_READ) && !sel.readQueued && (!rb.bytes.empty() || !rb.drained))
                PostLocked(fd, sel, FD_READ);
            if (!sel.listening && !rb.eof && rb.error == 0) ResumeLocked(fd, sel);
        }
    }
    return static_cast<int>(n);
}

int BufferedBytesLocked(int fd) {
    auto it = buffers.find(fd);
    return it == buffers.end() ? 0 : static_cast<int>(it->second.bytes.size());
}

void DestroyHub() {
    std::lock_guard<std::mutex> lock(mutex);
    selections.clear();
    buffers.clear();
    notifiers.clear(); // the hub's children
    writeNotifiers.clear();
    queue.clear();
    handlers.clear();
    delete hub;
    hub = nullptr;
}

} // namespace

namespace detail {

bool SelectedReceive(int fd, char* buf, int len, bool peek, int& result) {
    std::lock_guard<std::mutex> lock(mutex);
    auto b = buffers.find(fd);
    if (b == buffers.end()) {
        auto sel = selections.find(fd);
        if (sel == selections.end() || !(sel->second.events & FD_READ)) return false;
        b = buffers.emplace(fd, ReceiveBuffer{}).first;
    }
    result = BufferedReceiveLocked(fd, b->second, buf, len, peek);
    return true;
}

// An accept, done or tried, lets the listening socket report the next
// connection that waits.
void AfterAccept(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = selections.find(fd);
    if (it != selections.end() && it->second.listening) ResumeLocked(fd, it->second);
}

// A socket selected before it connected rested while it was not.
void AfterConnect(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = selections.find(fd);
    if (it != selections.end() && !it->second.listening) ResumeLocked(fd, it->second);
}

void AfterSend(int fd, bool blocked) {
    if (!blocked) return;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = selections.find(fd);
    if (it == selections.end() || !(it->second.events & FD_WRITE) || !hub) return;
    OweWriteLocked(fd, it->second);
}

void Forget(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    ForgetLocked(fd);
    buffers.erase(fd);
}

} // namespace detail

void SetMessageHandler(QObject* window, unsigned msg, TMessageHandler handler) {
    if (!window || !IsUiThread()) return;
    auto key = std::make_pair(window, msg);
    if (!handler) {
        handlers.erase(key);
        return;
    }
    bool known = false;
    for (const auto& h : handlers)
        known = known || h.first.first == window;
    handlers[key] = std::move(handler);
    if (!known) {
        QObject::connect(window, &QObject::destroyed, [window] {
            for (auto it = handlers.begin(); it != handlers.end();)
                it = it->first.first == window ? handlers.erase(it) : std::next(it);
        });
    }
}

int WSAAsyncSelect(SOCKET s, QObject* window, unsigned msg, long events) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (!IsUiThread()) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    if (SocketType(fd) < 0) return Fail(errno);
    if (events != 0 && !window) return Fail(EINVAL);
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0) return Fail(errno);

    std::lock_guard<std::mutex> lock(mutex);
    if (!hub) {
        hub = new Hub;
        qAddPostRoutine(DestroyHub);
    }
    if (events == 0) {
        ForgetLocked(fd);
        return 0;
    }
    Selection& sel = selections[fd];
    const bool writeOwed = sel.writeOwed;
    sel = Selection{};
    sel.window = window;
    sel.msg = msg;
    sel.events = events;
    sel.generation = nextGeneration++;
    int acc = 0;
    socklen_t al = sizeof acc;
    sel.listening = ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &acc, &al) == 0 && acc != 0;
    hub->Watch(fd);
    // A send that could not go whole before is still owed its FD_WRITE.
    if (writeOwed && (events & FD_WRITE)) OweWriteLocked(fd, sel);
    // The system reports what it still holds; what was read ahead is ours to report.
    if ((events & FD_READ) && BufferedBytesLocked(fd) > 0) PostLocked(fd, sel, FD_READ);
    return 0;
}

} // namespace winsock
