// The Windows Sockets calls the programs make, over POSIX sockets.
//
// Errors are Windows Sockets codes (WSAGetLastError), so the numbers and texts
// the programs show for them hold. Asynchronous selection follows Windows:
// each event arrives as a message at the window given to WSAAsyncSelect, on the
// user-interface thread, one message at a time:
// - FD_READ when new bytes arrive, and again after a receive (not a peek) that
//   leaves bytes behind; a peek alone never makes it fire again, so a socket
//   holding a partial message costs nothing until more bytes come;
// - FD_ACCEPT when a connection waits to be accepted, and again after an
//   accept or a new WSAAsyncSelect that finds another one waiting;
// - FD_CLOSE when the peer has closed (once the bytes it sent before have been
//   read, or a read event has left them where they are) or reset the
//   connection (the error in the high word).
// Messages still queued for a socket are dropped when it is closed or
// selected anew. Sends never raise SIGPIPE; listening sockets may rebind a
// port right after it was closed, as on Windows.
#pragma once

#include <QObject>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>

namespace winsock {

using SOCKET = intptr_t;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

enum : long {
    FD_READ = 0x01,
    FD_WRITE = 0x02,
    FD_OOB = 0x04,
    FD_ACCEPT = 0x08,
    FD_CONNECT = 0x10,
    FD_CLOSE = 0x20,
};

enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETOOMANYREFS = 10059,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAENOTEMPTY = 10066,
    WSAEPROCLIM = 10067,
    WSAEUSERS = 10068,
    WSAEDQUOT = 10069,
    WSAESTALE = 10070,
    WSAEREMOTE = 10071,
    WSASYSNOTREADY = 10091,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSAEDISCON = 10101,
    WSASYSCALLFAILURE = 10107,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// The Windows Sockets code for a POSIX errno value.
int WinSockErrorFromErrno(int err);

struct WSADATA {
    uint16_t wVersion = 0;
    uint16_t wHighVersion = 0;
};

constexpr uint16_t MAKEWORD(uint8_t low, uint8_t high) {
    return static_cast<uint16_t>(low | high << 8);
}

// Each successful start must be matched by one cleanup; sockets and the host
// name calls refuse (WSANOTINITIALISED) while no start is outstanding.
// A cleanup never closes sockets.
int WSAStartup(uint16_t versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
// namelen is in and out, as on Windows; both may be null.
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
// On a blocking socket the connect waits at most the limit (21 s, about what
// Windows waits for an answer) and then fails with WSAETIMEDOUT.
int connect(SOCKET s, const sockaddr* name, int namelen);
// Sets that limit in milliseconds and returns the one before.
int SetBlockingConnectLimit(int milliseconds);
int recv(SOCKET s, char* buf, int len, int flags);
int send(SOCKET s, const char* buf, int len, int flags);
int closesocket(SOCKET s);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int shutdown(SOCKET s, int how);
int getpeername(SOCKET s, sockaddr* name, int* namelen);
int getsockname(SOCKET s, sockaddr* name, int* namelen);

// The address in dotted decimal form. The text lives until this thread's next call.
char* inet_ntoa(in_addr address);

int gethostname(char* name, int namelen);
// IPv4 addresses only. The result lives until this thread's next call.
struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};
hostent* gethostbyname(const char* name);

// A window message as the handlers of a window receive it.
struct TMessage {
    unsigned Msg = 0;
    uintptr_t WParam = 0; // the socket
    intptr_t LParam = 0;  // event in the low word, error in the high word
    intptr_t Result = 0;
};
constexpr int WSAGETSELECTEVENT(intptr_t lParam) {
    return static_cast<int>(lParam & 0xFFFF);
}
constexpr int WSAGETSELECTERROR(intptr_t lParam) {
    return static_cast<int>((lParam >> 16) & 0xFFFF);
}

using TMessageHandler = std::function<void(TMessage&)>;
// The handler of message msg at window; an empty handler removes it. Removed
// by itself when the window is destroyed. User-interface thread only.
void SetMessageHandler(QObject* window, unsigned msg, TMessageHandler handler);

// Makes the socket non-blocking and reports the events as message msg to
// window; events 0 stops reporting. User-interface thread only.
int WSAAsyncSelect(SOCKET s, QObject* window, unsigned msg, long events);

} // namespace winsock
