#include "WinsockFixture.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

TEST_F(WinsockTest, ErrorsAreWindowsSocketsCodes) {
    SOCKET l = Listener();
    uint16_t port = PortOf(l);

    SOCKET dup = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(dup);
    sockaddr_in a = Loopback(port);
    EXPECT_EQ(winsock::bind(dup, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);

    closesocket(l);
    sockets.erase(sockets.begin());
    SOCKET c = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(c);
    EXPECT_EQ(winsock::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // A descriptor that is no socket is never closed by closesocket.
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    EXPECT_EQ(closesocket(pipefd[0]), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(::close(pipefd[0]), 0);
    ::close(pipefd[1]);

    EXPECT_EQ(WinSockErrorFromErrno(ETIMEDOUT), 10060);
    EXPECT_EQ(WinSockErrorFromErrno(ECONNRESET), 10054);
}

TEST_F(WinsockTest, SocketsNeedAStartedLayer) {
    WSACleanup(); // the fixture's start
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    char name[101];
    EXPECT_EQ(winsock::gethostname(name, sizeof name), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA d;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0); // for TearDown's cleanup
}

TEST_F(WinsockTest, HostNameAndLookup) {
    char name[101] = {};
    ASSERT_EQ(winsock::gethostname(name, sizeof name), 0);
    EXPECT_GT(std::strlen(name), 0u);
    char tiny[1];
    EXPECT_EQ(winsock::gethostname(tiny, sizeof tiny), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    hostent* h = winsock::gethostbyname("127.0.0.1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    const auto* b = reinterpret_cast<const uint8_t*>(h->h_addr_list[0]);
    EXPECT_EQ(b[0], 127);
    EXPECT_EQ(b[3], 1);
}

TEST_F(WinsockTest, ListeningAgainRightAfterCloseWorks) {
    SOCKET l = Listener(FreeListenPort());
    uint16_t port = PortOf(l);
    int c = Client(port);
    SOCKET s = winsock::accept(l, nullptr, nullptr);
    ASSERT_NE(s, INVALID_SOCKET);
    closesocket(s); // the server closes first: its end lingers in TIME_WAIT
    char b;
    EXPECT_EQ(::recv(c, &b, 1, 0), 0);
    closesocket(l);
    sockets.clear();

    SOCKET again = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(again);
    sockaddr_in a = Loopback(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(winsock::bind(again, reinterpret_cast<sockaddr*>(&a), sizeof a), 0)
        << WSAGetLastError();
    EXPECT_EQ(winsock::listen(again, 2), 0);
}

TEST_F(WinsockTest, SendingToAPeerThatHasGoneDoesNotKillTheProcess) {
    int c;
    SOCKET s = Accepted(c);
    linger lg{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(c);
    clients.clear();
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_CLOSE) == 1; }));
    char data[100] = {};
    int rc = 0;
    for (int i = 0; i < 5 && rc != SOCKET_ERROR; ++i)
        rc = winsock::send(s, data, sizeof data, 0);
    EXPECT_EQ(rc, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(WinsockTest, NoDelayOptionReadsBack) {
    int c;
    SOCKET s = Accepted(c);
    for (int want : {1, 0}) {
        int v = want;
        ASSERT_EQ(
            winsock::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&v), sizeof v),
            0);
        int back = 2, len = sizeof back;
        ASSERT_EQ(
            winsock::getsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&back), &len),
            0);
        EXPECT_EQ(back, want);
        EXPECT_EQ(len, 4);
    }
    EXPECT_EQ(winsock::setsockopt(INVALID_SOCKET, IPPROTO_TCP, TCP_NODELAY, "x", 4), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// A listener whose queue is full drops the handshakes of further connects, as
// an address that does not answer does: a blocking connect gives up at its
// bound with a time-out instead of waiting for the system's two minutes.
TEST_F(WinsockTest, BlockingConnectToASilentPeerTimesOutAtItsBound) {
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(l, 0), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len), 0);
    clients.push_back(l);
    // Fills the queue; further handshakes go unanswered.
    for (int i = 0; i < 2; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        clients.push_back(c);
    }

    const int before = SetBlockingConnectLimit(400);
    EXPECT_EQ(before, 21000);
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(s);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(winsock::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    EXPECT_GE(t.elapsed(), 380);
    EXPECT_LT(t.elapsed(), 3000);
    SetBlockingConnectLimit(before);
    // The socket is still a blocking one.
    EXPECT_EQ(::fcntl(static_cast<int>(s), F_GETFL) & O_NONBLOCK, 0);

    // A peer that answers is reached well within the bound, and one that
    // refuses is told at once.
    SOCKET l2 = Listener();
    SOCKET ok = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(ok);
    sockaddr_in b = Loopback(PortOf(l2));
    EXPECT_EQ(winsock::connect(ok, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
    EXPECT_EQ(::fcntl(static_cast<int>(ok), F_GETFL) & O_NONBLOCK, 0);
    closesocket(l2);
    sockets.erase(std::find(sockets.begin(), sockets.end(), l2));
    SOCKET refused = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(refused);
    EXPECT_EQ(winsock::connect(refused, reinterpret_cast<sockaddr*>(&b), sizeof b), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

} // namespace
