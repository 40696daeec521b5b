// The socket calls themselves; what is selected for events goes through
// winsockselect.cpp.
#include "winsock.h"

#include "winsockselect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace winsock {

namespace {

thread_local int lastError = 0;
std::atomic<int> startups{0};

} // namespace

namespace detail {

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

int SocketType(int fd) {
    int type = 0;
    socklen_t tl = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tl) != 0) {
        if (errno == EBADF) errno = ENOTSOCK;
        return -1;
    }
    return type;
}

} // namespace detail

using detail::Fail;
using detail::SocketType;
using detail::ToFd;

namespace {

// A call whose outcome is only success or an error.
template <typename Fn> int Call(SOCKET s, Fn fn) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (fn(fd) != 0) return Fail(errno);
    return 0;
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
    detail::AfterAccept(fd);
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
    detail::AfterConnect(fd);
    if (rc != 0)
        return Fail(err == EINPROGRESS ? EWOULDBLOCK
                                       : err); // what Windows reports for a connect under way
    return 0;
}

int recv(SOCKET s, char* buf, int len, int flags) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(EFAULT);
    int result;
    if (detail::SelectedReceive(fd, buf, len, (flags & MSG_PEEK) != 0, result)) return result;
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
    const int err = errno;
    detail::AfterSend(fd, n < static_cast<ssize_t>(len) &&
                              (n >= 0 || err == EAGAIN || err == EWOULDBLOCK));
    if (n < 0) return Fail(err);
    return static_cast<int>(n);
}

int closesocket(SOCKET s) {
    int fd;
    if (!ToFd(s, fd)) return SOCKET_ERROR;
    if (SocketType(fd) < 0) return Fail(errno);
    detail::Forget(fd);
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

} // namespace winsock
