#include "winsock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace winsock {

namespace {

thread_local int lastError = 0;
std::atomic<int> startups{0};

bool ToFd(SOCKET s, int& fd) {
    if (s < 0 || s > INT_MAX) {
        lastError = WSAENOTSOCK;
        return false;
    }
    fd = static_cast<int>(s);
    return true;
}

int Fail(int err) {
    lastError = WinSockErrorFromErrno(err);
    return SOCKET_ERROR;
}

bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// SOCK_STREAM, SOCK_DGRAM..., or -1 with errno set when fd is no socket.
int SocketType(int fd) {
    int type = 0;
    socklen_t tl = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tl) != 0) {
        if (errno == EBADF) errno = ENOTSOCK;
        return -1;
    }
    return type;
}

// A call whose outcome is only success or an error.
template <typename Fn> int Call(SOCKET s, Fn fn) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (fn(fd) != 0) return Fail(errno);
    return 0;
}

int BufferedBytesLocked(int fd);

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

// A socket's selection ends with it; a later socket on the same descriptor
// must not inherit it nor receive its messages. Its notifier is off before
// the descriptor closes, and deleted later, as this may run in its own
// notification.
void ForgetLocked(int fd) {
    auto it = selections.find(fd);
    if (it != selections.end()) selections.erase(it);
    auto w = notifiers.find(fd);
    if (w == notifiers.end()) return;
    QSocketNotifier* sn = w->second;
    notifiers.erase(w);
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

// An accept, done or tried, lets the listening socket report the next
// connection that waits.
void AfterAccept(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = selections.find(fd);
    if (it != selections.end() && it->second.listening) ResumeLocked(fd, it->second);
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
    queue.clear();
    handlers.clear();
    delete hub;
    hub = nullptr;
}

thread_local struct {
    std::string name;
    std::vector<in_addr> addrs;
    std::vector<char*> list;
    char* aliases[1] = {nullptr};
    hostent h{};
} hostResult;

} // namespace

int WinSockErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case EPIPE:
    case ECONNRESET:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETOOMANYREFS:
        return WSAETOOMANYREFS;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ELOOP:
        return WSAELOOP;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case ENOTEMPTY:
        return WSAENOTEMPTY;
    case EUSERS:
        return WSAEUSERS;
    case EDQUOT:
        return WSAEDQUOT;
    case ESTALE:
        return WSAESTALE;
    case EREMOTE:
        return WSAEREMOTE;
    default:
        return WSASYSCALLFAILURE;
    }
}

int WSAStartup(uint16_t versionRequested, WSADATA* data) {
    uint8_t major = versionRequested & 0xFF;
    uint8_t minor = versionRequested >> 8;
    if (major < 1) return WSAVERNOTSUPPORTED;
    if (data) {
        data->wHighVersion = MAKEWORD(2, 2);
        data->wVersion =
            (major > 2 || (major == 2 && minor >= 2)) ? MAKEWORD(2, 2) : versionRequested;
    }
    ++startups;
    return 0;
}

int WSACleanup() {
    int n = startups.load();
    while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 0) {
        lastError = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    return 0;
}

int WSAGetLastError() {
    return lastError;
}
void WSASetLastError(int error) {
    lastError = error;
}

SOCKET socket(int af, int type, int protocol) {
    if (startups.load() <= 0) {
        lastError = WSANOTINITIALISED;
        return INVALID_SOCKET;
    }
    int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        Fail(errno);
        return INVALID_SOCKET;
    }
    return fd;
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (!name || namelen < 0) return Fail(EFAULT);
    // Windows lets a server bind its port again while old connections of it
    // linger in TIME_WAIT; Linux needs this option for the same.
    if (SocketType(fd) == SOCK_STREAM) {
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    if (::bind(fd, name, static_cast<socklen_t>(namelen)) != 0) return Fail(errno);
    return 0;
}

int listen(SOCKET s, int backlog) {
    return Call(s, [&](int fd) { return ::listen(fd, backlog); });
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
    int fd;
    if (!ToFd(s, fd)) return INVALID_SOCKET;
    socklen_t len = addrlen ? static_cast<socklen_t>(*addrlen) : 0;
    if (addr && (!addrlen || *addrlen < 0)) {
        Fail(EFAULT);
        return INVALID_SOCKET;
    }
    int c;
    do {
        c = ::accept4(fd, addr, addr ? &len : nullptr, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    int err = errno;
    AfterAccept(fd);
    if (c < 0) {
        Fail(err);
        return INVALID_SOCKET;
    }
    if (addr && addrlen) *addrlen = static_cast<int>(len);
    return c;
}

namespace {

std::atomic<int> blockingConnectLimitMs{21000};

// A blocking connect as Windows does it: Linux would wait for an answer for
// two minutes, Windows gives up after about 21 seconds with a time-out.
int BoundedConnect(int fd, const sockaddr* name, socklen_t namelen) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    if (flags & O_NONBLOCK) return ::connect(fd, name, namelen);
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    int rc = ::connect(fd, name, namelen);
    int err = errno;
    if (rc != 0 && err == EINPROGRESS) {
        using Clock = std::chrono::steady_clock;
        const auto deadline =
            Clock::now() + std::chrono::milliseconds(blockingConnectLimitMs.load());
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                err = ETIMEDOUT;
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) {
                err = errno;
                break;
            }
            if (ready == 0) continue;
            int soError = 0;
            socklen_t len = sizeof soError;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
            err = soError;
            rc = soError == 0 ? 0 : -1;
            break;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    errno = err;
    return rc;
}

} // namespace

int SetBlockingConnectLimit(int milliseconds) {
    return blockingConnectLimitMs.exchange(milliseconds);
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (!name || namelen < 0) return Fail(EFAULT);
    const int rc = BoundedConnect(fd, name, static_cast<socklen_t>(namelen));
    const int err = errno;
    {
        // A socket selected before it connected rested while it was not.
        std::lock_guard<std::mutex> lock(mutex);
        auto it = selections.find(fd);
        if (it != selections.end() && !it->second.listening) ResumeLocked(fd, it->second);
    }
    if (rc != 0)
        return Fail(err == EINPROGRESS ? EWOULDBLOCK
                                       : err); // what Windows reports for a connect under way
    return 0;
}

int recv(SOCKET s, char* buf, int len, int flags) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(EFAULT);
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto b = buffers.find(fd);
        if (b == buffers.end()) {
            auto sel = selections.find(fd);
            if (sel != selections.end() && (sel->second.events & FD_READ))
                b = buffers.emplace(fd, ReceiveBuffer{}).first;
        }
        if (b != buffers.end())
            return BufferedReceiveLocked(fd, b->second, buf, len, (flags & MSG_PEEK) != 0);
    }
    ssize_t n;
    do {
        n = ::recv(fd, buf, static_cast<size_t>(len), flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(errno);
    return static_cast<int>(n);
}

int send(SOCKET s, const char* buf, int len, int flags) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(EFAULT);
    ssize_t n;
    do {
        n = ::send(fd, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(errno);
    return static_cast<int>(n);
}

int closesocket(SOCKET s) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (SocketType(fd) < 0) return Fail(errno);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ForgetLocked(fd);
        buffers.erase(fd);
    }
    if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
    return 0;
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (optlen < 0 || (!optval && optlen > 0)) return Fail(EFAULT);
    if (::setsockopt(fd, level, optname, optval, static_cast<socklen_t>(optlen)) != 0)
        return Fail(errno);
    return 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (!optval || !optlen || *optlen < 0) return Fail(EFAULT);
    socklen_t len = static_cast<socklen_t>(*optlen);
    if (::getsockopt(fd, level, optname, optval, &len) != 0) return Fail(errno);
    *optlen = static_cast<int>(len);
    return 0;
}

int shutdown(SOCKET s, int how) {
    return Call(s, [&](int fd) { return ::shutdown(fd, how); });
}

namespace {
template <typename Fn> int NameCall(SOCKET s, sockaddr* name, int* namelen, Fn fn) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (!name || !namelen || *namelen < 0) return Fail(EFAULT);
    socklen_t len = static_cast<socklen_t>(*namelen);
    if (fn(fd, name, &len) != 0) return Fail(errno);
    *namelen = static_cast<int>(len);
    return 0;
}
} // namespace

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
    return NameCall(s, name, namelen, ::getpeername);
}
int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    return NameCall(s, name, namelen, ::getsockname);
}

char* inet_ntoa(in_addr address) {
    thread_local char text[INET_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) text[0] = '\0';
    return text;
}

int gethostname(char* name, int namelen) {
    if (startups.load() <= 0) {
        lastError = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    if (!name || namelen <= 0) return Fail(EFAULT);
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return Fail(errno);
    size_t n = std::strlen(buf);
    if (n + 1 > static_cast<size_t>(namelen)) return Fail(EFAULT);
    std::memcpy(name, buf, n + 1);
    return 0;
}

hostent* gethostbyname(const char* name) {
    if (startups.load() <= 0) {
        lastError = WSANOTINITIALISED;
        return nullptr;
    }
    if (!name) {
        Fail(EFAULT);
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(name, nullptr, &hints, &res);
    if (rc != 0) {
        switch (rc) {
        case EAI_AGAIN:
            lastError = WSATRY_AGAIN;
            break;
        case EAI_FAIL:
            lastError = WSANO_RECOVERY;
            break;
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
        case EAI_ADDRFAMILY:
            lastError = WSANO_DATA;
            break;
        default:
            lastError = WSAHOST_NOT_FOUND;
            break;
        }
        return nullptr;
    }
    auto& r = hostResult;
    r.name = res->ai_canonname ? res->ai_canonname : name;
    r.addrs.clear();
    for (addrinfo* a = res; a; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        in_addr ad = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
        bool seen = false;
        for (const in_addr& x : r.addrs)
            seen = seen || x.s_addr == ad.s_addr;
        if (!seen) r.addrs.push_back(ad);
    }
    ::freeaddrinfo(res);
    if (r.addrs.empty()) {
        lastError = WSANO_DATA;
        return nullptr;
    }
    r.list.clear();
    for (in_addr& a : r.addrs)
        r.list.push_back(reinterpret_cast<char*>(&a));
    r.list.push_back(nullptr);
    r.h.h_name = r.name.data();
    r.h.h_aliases = r.aliases;
    r.h.h_addrtype = AF_INET;
    r.h.h_length = 4;
    r.h.h_addr_list = r.list.data();
    return &r.h;
}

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
        lastError = WSAEINVAL;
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
    sel = Selection{};
    sel.window = window;
    sel.msg = msg;
    sel.events = events;
    sel.generation = nextGeneration++;
    int acc = 0;
    socklen_t al = sizeof acc;
    sel.listening = ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &acc, &al) == 0 && acc != 0;
    hub->Watch(fd);
    // The system reports what it still holds; what was read ahead is ours to report.
    if ((events & FD_READ) && BufferedBytesLocked(fd) > 0) PostLocked(fd, sel, FD_READ);
    return 0;
}

} // namespace winsock
