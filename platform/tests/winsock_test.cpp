/*
 * Tests a layer that offers Windows Sockets calls and window-message events on top of POSIX
 * sockets. The fixture starts the layer and registers a handler that records each message in got
 * and then calls the test's onMessage. A typical test takes a connected pair from Accepted, writes
 * on the client end, turns the event loop with WaitUntil or Settle, and counts what was delivered.
 * TearDown closes the sockets listed in clients and sockets, so a test that closes one early also
 * removes or blanks its entry.
 */
#include "winsock.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace winsock;

namespace {

constexpr unsigned WM_TEST = 0x0500;

// One message as the handler saw it, with event and error unpacked from LParam.
struct Delivered {
    SOCKET s;
    int event;
    int error;
};

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Finds the port the system picked for a listener bound to port 0.
uint16_t PortOf(SOCKET s) {
    sockaddr_in a{};
    int len = sizeof a;
    EXPECT_EQ(winsock::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    return ntohs(a.sin_port);
}

// A plain POSIX client, so the layer is seen from outside.
int Dial(uint16_t port) {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(port);
    EXPECT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return c;
}

void Write(int fd, const std::vector<uint8_t>& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; the SIGPIPE sent otherwise
    // would end the test program.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA d;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
        EXPECT_EQ(d.wVersion, MAKEWORD(2, 2));
        SetMessageHandler(&window, WM_TEST, [this](TMessage& m) {
            // Recorded before onMessage runs, so a callback that throws or closes sockets still
            // leaves its message in got.
            got.push_back({static_cast<SOCKET>(m.WParam), WSAGETSELECTEVENT(m.LParam),
                           WSAGETSELECTERROR(m.LParam)});
            if (onMessage) onMessage(m);
        });
    }
    void TearDown() override {
        for (int fd : clients)
            ::close(fd);
        // Closed before WSACleanup ends the layer they belong to. A blanked entry, INVALID_SOCKET,
        // only makes closesocket report an error.
        for (SOCKET s : sockets)
            closesocket(s);
        WSACleanup();
    }

    SOCKET Listener(uint16_t port = 0) {
        SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_NE(s, INVALID_SOCKET);
        sockaddr_in a = Loopback(port);
        EXPECT_EQ(winsock::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(winsock::listen(s, 2), 0);
        sockets.push_back(s);
        return s;
    }
    int Client(uint16_t port) {
        int c = Dial(port);
        clients.push_back(c);
        return c;
    }
    // A connected pair: the accepted end selected for read and close events.
    SOCKET Accepted(int& client) {
        SOCKET l = Listener();
        client = Client(PortOf(l));
        // The listener has not been selected, so it still blocks, and accept returns the
        // connection that Client has just made.
        SOCKET s = winsock::accept(l, nullptr, nullptr);
        EXPECT_NE(s, INVALID_SOCKET);
        sockets.push_back(s);
        // Selecting also makes the socket non-blocking, which is why a later receive with nothing
        // waiting gives WSAEWOULDBLOCK.
        EXPECT_EQ(WSAAsyncSelect(s, &window, WM_TEST, FD_READ | FD_CLOSE), 0);
        return s;
    }
    int Count(int event) {
        int n = 0;
        for (const Delivered& d : got)
            n += d.event == event;
        return n;
    }
    // Serves events for a while, so that anything still to come arrives.
    void Settle(int ms = 150) {
        // The condition is never true, so events are served for the whole time; tests use this to
        // show that no further message comes.
        WaitUntil([] { return false; }, ms);
    }
    // The processor time this thread spends in an event loop left to wait
    // for ms, in milliseconds.
    static double CpuMsOfWaiting(int ms) {
        timespec a{}, b{};
        // This clock stands still while the thread sleeps. A loop that keeps waking for a ready
        // descriptor shows up as a large share of ms, a resting one as almost nothing.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        return (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
    }

    QObject window;
    std::vector<Delivered> got;
    std::function<void(TMessage&)> onMessage;
    std::vector<int> clients;
    std::vector<SOCKET> sockets;
};

TEST_F(WinsockTest, ErrorsAreWindowsSocketsCodes) {
    SOCKET l = Listener();
    uint16_t port = PortOf(l);

    SOCKET dup = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(dup);
    sockaddr_in a = Loopback(port);
    // A live listener holds the port, so the bind must fail, even though binding again after a
    // close has to work, as a later test requires.
    EXPECT_EQ(winsock::bind(dup, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);

    closesocket(l);
    // The listener is the first entry, because Listener added it before dup.
    sockets.erase(sockets.begin());
    SOCKET c = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(c);
    // The address still names the port just closed, where nothing listens any more.
    EXPECT_EQ(winsock::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // A descriptor that is no socket is never closed by closesocket.
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    EXPECT_EQ(closesocket(pipefd[0]), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // The successful close proves that closesocket left the pipe's end open.
    EXPECT_EQ(::close(pipefd[0]), 0);
    ::close(pipefd[1]);

    // Plain numbers pin the Windows values themselves, not just the constants' names.
    EXPECT_EQ(WinSockErrorFromErrno(ETIMEDOUT), 10060);
    EXPECT_EQ(WinSockErrorFromErrno(ECONNRESET), 10054);
}

TEST_F(WinsockTest, SocketsNeedAStartedLayer) {
    WSACleanup(); // the fixture's start
    // Starts and cleanups are counted: the first cleanup matched the fixture's start, so this one
    // has none left to undo.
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
    // One byte has room for the terminator alone, so no host name fits.
    EXPECT_EQ(winsock::gethostname(tiny, sizeof tiny), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    hostent* h = winsock::gethostbyname("127.0.0.1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    const auto* b = reinterpret_cast<const uint8_t*>(h->h_addr_list[0]);
    // The address is in network byte order, so 127 comes first on any machine.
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
    // Reading 0 confirms that the server's close has arrived before the listener is replaced.
    EXPECT_EQ(::recv(c, &b, 1, 0), 0);
    closesocket(l);
    sockets.clear();

    SOCKET again = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(again);
    sockaddr_in a = Loopback(port);
    // The wildcard address includes loopback, so it still overlaps the local address of the old
    // connection.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(winsock::bind(again, reinterpret_cast<sockaddr*>(&a), sizeof a), 0)
        << WSAGetLastError();
    EXPECT_EQ(winsock::listen(again, 2), 0);
}

TEST_F(WinsockTest, AcceptEventsRepeatWhileConnectionsWait) {
    SOCKET l = Listener();
    uint16_t port = PortOf(l);
    ASSERT_EQ(WSAAsyncSelect(l, &window, WM_TEST, FD_ACCEPT), 0);
    // Selecting has made the listener non-blocking, so an empty queue gives an error instead of a
    // wait.
    SOCKET none = winsock::accept(l, nullptr, nullptr);
    EXPECT_EQ(none, INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    Client(port);
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_ACCEPT) == 1; }));
    EXPECT_EQ(got[0].s, l);
    Client(port);
    // Lets the second connection and any message about it arrive, so that the record is cleared of
    // both.
    Settle();
    got.clear();

    // Nothing accepted yet: selecting again reports the waiting connections.
    ASSERT_EQ(WSAAsyncSelect(l, &window, WM_TEST, FD_ACCEPT), 0);
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_ACCEPT) == 1; }));
    Settle();
    // Two connections are waiting, yet one message stands for them until an accept is made.
    EXPECT_EQ(Count(FD_ACCEPT), 1);

    // An accept that leaves one waiting is followed by another event.
    got.clear();
    sockaddr_in peer{};
    int len = sizeof peer;
    SOCKET a1 = winsock::accept(l, reinterpret_cast<sockaddr*>(&peer), &len);
    ASSERT_NE(a1, INVALID_SOCKET);
    sockets.push_back(a1);
    EXPECT_EQ(len, static_cast<int>(sizeof peer));
    EXPECT_STREQ(winsock::inet_ntoa(peer.sin_addr), "127.0.0.1");
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_ACCEPT) == 1; }));

    got.clear();
    SOCKET a2 = winsock::accept(l, nullptr, nullptr);
    ASSERT_NE(a2, INVALID_SOCKET);
    sockets.push_back(a2);
    Settle();
    // The second accept emptied the queue, so no message may follow it.
    EXPECT_EQ(Count(FD_ACCEPT), 0);
}

TEST_F(WinsockTest, PeekDoesNotRepeatReadEventsButPartialReceiveDoes) {
    int c;
    SOCKET s = Accepted(c);
    char buf[64];
    onMessage = [&](TMessage& m) {
        // A peek leaves the bytes where they are. If it renewed the event as a receive does, each
        // message would bring the next without end.
        if (WSAGETSELECTEVENT(m.LParam) == FD_READ) winsock::recv(s, buf, sizeof buf, MSG_PEEK);
    };
    Write(c, {1, 2, 3, 4});
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_READ) == 1; }));
    Settle(300);
    EXPECT_EQ(Count(FD_READ), 1); // the bytes still wait, but nothing new came

    Write(c, {5, 6, 7, 8, 9, 10, 11, 12});
    // New bytes bring a message although the first four have still not been taken.
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_READ) == 2; }));

    // Taking part of what waits brings the next read event by itself.
    int taken = 0;
    onMessage = [&](TMessage& m) {
        if (WSAGETSELECTEVENT(m.LParam) == FD_READ) taken += winsock::recv(s, buf, 5, 0);
    };
    got.clear();
    // Offers the 4 + 8 waiting bytes to the new handler, which has had no message for them yet.
    ASSERT_EQ(WSAAsyncSelect(s, &window, WM_TEST, FD_READ | FD_CLOSE), 0);
    ASSERT_TRUE(WaitUntil([&] { return taken == 12; }));
    Settle();
    // 12 bytes taken 5 at a time need three receives, 5, 5 and 2, and the last leaves nothing to
    // report.
    EXPECT_EQ(Count(FD_READ), 3);
    EXPECT_EQ(winsock::recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // A peek that filled its buffer may not have seen everything; one that
    // saw less than its buffer did.
    for (int peekSize : {4, 64}) {
        taken = 0;
        got.clear();
        onMessage = [&](TMessage& m) {
            if (WSAGETSELECTEVENT(m.LParam) != FD_READ) return;
            winsock::recv(s, buf, peekSize, MSG_PEEK);
            taken += winsock::recv(s, buf, 4, 0);
        };
        Write(c, std::vector<uint8_t>(12, 1));
        ASSERT_TRUE(WaitUntil([&] { return taken == 12; })) << peekSize;
        Settle();
        // Three receives of 4 use up the 12 bytes; the peek before each must neither add a message
        // nor hold one back.
        EXPECT_EQ(Count(FD_READ), 3) << peekSize;
    }
}

// A peer that sends far more than the socket reads ahead, while the program
// only peeks: the socket rests until the program takes bytes, and every byte
// comes through in order once it does.
TEST_F(WinsockTest, AFloodThatIsOnlyPeekedCostsNothingAndLosesNoBytes) {
    int c;
    SOCKET s = Accepted(c);
    // The peer's writes must not block: this thread also has to run the event loop that empties
    // the other end.
    ASSERT_EQ(::fcntl(c, F_SETFL, ::fcntl(c, F_GETFL) | O_NONBLOCK), 0);
    // Small system buffers, so that the peer soon has to wait.
    int small = 32 * 1024;
    ASSERT_EQ(::setsockopt(c, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(winsock::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&small),
                                  sizeof small),
              0);
    constexpr size_t kTotal = 1 << 20;
    std::vector<uint8_t> sent(kTotal);
    // i * 7 alone would repeat every 256 bytes, so the loss of a block of that size would go
    // unseen; i / 251 shifts the pattern along.
    for (size_t i = 0; i < kTotal; ++i)
        sent[i] = static_cast<uint8_t>(i * 7 + i / 251);
    size_t written = 0;
    auto writeMore = [&] {
        while (written < kTotal) {
            ssize_t n = ::send(c, sent.data() + written, kTotal - written, MSG_NOSIGNAL);
            // The buffers are full for now; the next call goes on from written.
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
    };
    char peekBuf[300];
    onMessage = [&](TMessage& m) {
        if (WSAGETSELECTEVENT(m.LParam) == FD_READ)
            winsock::recv(s, peekBuf, sizeof peekBuf, MSG_PEEK);
    };
    // Until the system's buffers and the read-ahead are full.
    size_t before = 0;
    WaitUntil(
        [&] {
            writeMore();
            // A round of 50 ms in which the peer could not place one more byte, after at least one
            // read event, counts as full.
            if (written == before && Count(FD_READ) > 0) return true;
            before = written;
            WaitUntil([] { return false; }, 50);
            return false;
        },
        10000);
    ASSERT_LT(written, kTotal) << "the peer never had to wait";
    const int reads = Count(FD_READ);
    // A loop spinning on the readable socket would use up nearly the whole second.
    EXPECT_LT(CpuMsOfWaiting(1000), 30.0);
    EXPECT_EQ(Count(FD_READ), reads);

    std::vector<uint8_t> taken;
    onMessage = [&](TMessage& m) {
        if (WSAGETSELECTEVENT(m.LParam) != FD_READ) return;
        char buf[4000];
        const int n = winsock::recv(s, buf, sizeof buf, 0);
        // Appended in the order received, so the final comparison covers order as well as
        // completeness.
        if (n > 0) taken.insert(taken.end(), buf, buf + n);
    };
    // Selecting again offers what was read ahead.
    ASSERT_EQ(WSAAsyncSelect(s, &window, WM_TEST, FD_READ | FD_CLOSE), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The rest is written inside the wait, because room appears only while the handler
            // takes bytes on this same thread.
            writeMore();
            return taken.size() == kTotal;
        },
        60000))
        << taken.size();
    EXPECT_TRUE(taken == sent);
}

// Nothing to report must cost nothing: a connection that waits while the
// program does not accept it, and a socket selected before it is connected.
TEST_F(WinsockTest, ASocketWithNothingNewToReportRests) {
    SOCKET l = Listener();
    ASSERT_EQ(WSAAsyncSelect(l, &window, WM_TEST, FD_ACCEPT), 0);
    Client(PortOf(l));
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_ACCEPT) == 1; }));
    SOCKET fresh = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(fresh);
    // Linux reports a hang-up when a stream socket that was never connected is polled. Taken at
    // face value, that would give a false FD_CLOSE or a busy loop.
    ASSERT_EQ(WSAAsyncSelect(fresh, &window, WM_TEST, FD_READ | FD_CLOSE), 0);
    EXPECT_LT(CpuMsOfWaiting(1000), 30.0);
    // The single message is the FD_ACCEPT from before the wait; the fresh socket has sent none.
    ASSERT_EQ(got.size(), 1u);

    // An accept lets the next waiting connection report itself.
    Client(PortOf(l));
    got.clear();
    SOCKET first = winsock::accept(l, nullptr, nullptr);
    ASSERT_NE(first, INVALID_SOCKET);
    sockets.push_back(first);
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_ACCEPT) == 1; }));
    SOCKET second = winsock::accept(l, nullptr, nullptr);
    ASSERT_NE(second, INVALID_SOCKET);
    sockets.push_back(second);

    // Once connected, the fresh socket reports as any other.
    got.clear();
    sockaddr_in a = Loopback(PortOf(l));
    // Selecting made the socket non-blocking, so connect only starts the handshake and reports
    // WSAEWOULDBLOCK.
    EXPECT_EQ(winsock::connect(fresh, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    SOCKET third = INVALID_SOCKET;
    // The listener is non-blocking too, so the accept is tried again until the connection has
    // arrived.
    ASSERT_TRUE(WaitUntil(
        [&] { return (third = winsock::accept(l, nullptr, nullptr)) != INVALID_SOCKET; }));
    sockets.push_back(third);
    ASSERT_EQ(winsock::send(third, "\x05", 1, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_READ) == 1; }));
    // The new connection may also have brought an FD_ACCEPT for the listener, so only read events
    // are checked.
    for (const Delivered& d : got) {
        if (d.event == FD_READ) {
            EXPECT_EQ(d.s, fresh);
        }
    }
}

TEST_F(WinsockTest, CloseComesAfterTheBytesSentBeforeIt) {
    int c;
    SOCKET s = Accepted(c);
    int taken = 0;
    bool closedSeenWithBytesLeft = false;
    onMessage = [&](TMessage& m) {
        char buf[6];
        if (WSAGETSELECTEVENT(m.LParam) == FD_READ) taken += winsock::recv(s, buf, sizeof buf, 0);
        if (WSAGETSELECTEVENT(m.LParam) == FD_CLOSE) closedSeenWithBytesLeft = taken < 18;
    };
    // Data and end of stream go out back to back. The handler needs three receives of 6 for the 18
    // bytes, and FD_CLOSE has to wait for the last.
    Write(c, std::vector<uint8_t>(18, 7));
    ::shutdown(c, SHUT_WR);
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_CLOSE) == 1; }));
    EXPECT_EQ(taken, 18);
    EXPECT_FALSE(closedSeenWithBytesLeft);
    // An orderly end carries error 0, unlike a reset.
    EXPECT_EQ(got.back().error, 0);
    Settle();
    EXPECT_EQ(Count(FD_CLOSE), 1);
}

TEST_F(WinsockTest, CloseAfterAPartialMessageThatIsOnlyPeeked) {
    int c;
    SOCKET s = Accepted(c);
    onMessage = [&](TMessage& m) {
        char buf[16];
        // Nobody ever takes the three bytes, so a close held back until the input is empty would
        // never come; having peeked at all of them must be enough.
        if (WSAGETSELECTEVENT(m.LParam) == FD_READ) winsock::recv(s, buf, sizeof buf, MSG_PEEK);
    };
    Write(c, {0, 1, 0});
    ::shutdown(c, SHUT_WR);
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_CLOSE) == 1; }));
    EXPECT_GE(Count(FD_READ), 1);
}

TEST_F(WinsockTest, ResetIsACloseWithItsError) {
    int c;
    Accepted(c);
    // Lingering switched on with a time of zero makes close send a reset instead of an orderly
    // end.
    linger lg{1, 0};
    ASSERT_EQ(::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0);
    ::close(c);
    clients.clear();
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_CLOSE) == 1; }));
    EXPECT_EQ(got.back().error, WSAECONNRESET);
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
    // The error need not show at the first send, so a few are tried. A SIGPIPE from any of them
    // would end the test program.
    for (int i = 0; i < 5 && rc != SOCKET_ERROR; ++i)
        rc = winsock::send(s, data, sizeof data, 0);
    EXPECT_EQ(rc, SOCKET_ERROR);
    // Linux can report a lost peer as EPIPE as well as ECONNRESET; the caller is to see
    // WSAECONNRESET either way.
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(WinsockTest, MessagesOfAClosedSocketAreNeverDelivered) {
    int c1, c2;
    SOCKET s1 = Accepted(c1);
    SOCKET s2 = Accepted(c2);
    SOCKET reused = INVALID_SOCKET;
    // Whichever socket's event comes first closes the other, whose event is
    // queued by then, and opens a new socket that may get its number.
    onMessage = [&](TMessage& m) {
        if (reused != INVALID_SOCKET) return;
        SOCKET other = static_cast<SOCKET>(m.WParam) == s1 ? s2 : s1;
        closesocket(other);
        // Blanked so that TearDown does not close this number a second time, when it may already
        // belong to the new socket.
        for (SOCKET& x : sockets)
            if (x == other) x = INVALID_SOCKET;
        reused = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockets.push_back(reused);
        // Selected for the same window, message and events, so a leftover message with a reused
        // number would look like one of its own.
        WSAAsyncSelect(reused, &window, WM_TEST, FD_READ | FD_CLOSE);
    };
    Write(c1, {1});
    Write(c2, {2});
    // Both are readable before the first event is handed out.
    pollfd p[2] = {{static_cast<int>(s1), POLLIN, 0}, {static_cast<int>(s2), POLLIN, 0}};
    // poll returns 1 while just one socket is readable, so the loop repeats until both are or a
    // second passes without any. The event loop is not turned here, so no message is handed out
    // yet.
    while (::poll(p, 2, 1000) == 1 && !(p[0].revents && p[1].revents)) {
    }
    ASSERT_TRUE(WaitUntil([&] { return !got.empty(); }));
    Settle();
    // Only the first message arrives: the closed socket's is dropped, and the new socket has
    // nothing to report.
    ASSERT_EQ(got.size(), 1u);
}

TEST_F(WinsockTest, AHandlerThatThrowsHoldsUpNoOtherMessage) {
    int c1, c2;
    SOCKET s1 = Accepted(c1);
    SOCKET s2 = Accepted(c2);
    TakeRecordedBoxes();
    bool thrown = false;
    onMessage = [&](TMessage&) {
        if (thrown) return;
        thrown = true;
        throw Exception("handler failed");
    };
    Write(c1, {1});
    Write(c2, {2});
    pollfd p[2] = {{static_cast<int>(s1), POLLIN, 0}, {static_cast<int>(s2), POLLIN, 0}};
    while (::poll(p, 2, 1000) == 1 && !(p[0].revents && p[1].revents)) {
    }
    // Both messages are recorded, as recording comes before the throw; the second finds thrown set
    // and returns quietly.
    EXPECT_TRUE(WaitUntil([&] { return got.size() == 2; }));
    auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The exception ends in the application's error box, which adds the full stop.
    EXPECT_EQ(boxes[0].text, "handler failed.");
}

TEST_F(WinsockTest, NoDelayOptionReadsBack) {
    int c;
    SOCKET s = Accepted(c);
    for (int want : {1, 0}) {
        int v = want;
        ASSERT_EQ(
            winsock::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&v), sizeof v),
            0);
        // Preset to 2, which is neither value wanted, so a call that writes nothing is noticed.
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

TEST_F(WinsockTest, HandlersOfADestroyedWindowAreForgotten) {
    int c;
    SOCKET s = Accepted(c);
    auto* w = new QObject;
    int calls = 0;
    SetMessageHandler(w, WM_TEST + 1, [&](TMessage&) { ++calls; });
    // A later select replaces the earlier one, so the socket now reports to w and no longer to the
    // fixture's window.
    ASSERT_EQ(WSAAsyncSelect(s, w, WM_TEST + 1, FD_READ), 0);
    delete w;
    Write(c, {1, 2});
    Settle();
    EXPECT_EQ(calls, 0);
    // The fixture's window must stay silent too: the messages may not fall back to the handler
    // selected before.
    EXPECT_TRUE(got.empty());
}

} // namespace

// A listener whose queue is full drops the handshakes of further connects, as
// an address that does not answer does: a blocking connect gives up at its
// bound with a time-out instead of waiting for the system's two minutes.
TEST_F(WinsockTest, BlockingConnectToASilentPeerTimesOutAtItsBound) {
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // On Linux a backlog of 0 still lets one finished connection wait, so the two connects below
    // are enough to fill the queue.
    ASSERT_EQ(::listen(l, 0), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len), 0);
    // A plain descriptor, so it belongs in the list that TearDown closes with ::close.
    clients.push_back(l);
    // Fills the queue; further handshakes go unanswered.
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, as the connect that gets no answer would otherwise hold up the test
        // itself.
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        clients.push_back(c);
    }

    // Returns the limit in force until now, which is put back after the timed connect.
    const int before = SetBlockingConnectLimit(400);
    EXPECT_EQ(before, 21000);
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(s);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(winsock::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    // 380 leaves 20 ms for coarse timers, and 3000 lies far below the usual 21000, so the new
    // limit must have been the one used.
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
    // Succeeds without an accept, because the kernel completes the handshake for the listener.
    EXPECT_EQ(winsock::connect(ok, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
    // A connect with a time limit may need non-blocking mode while it waits; the flag must be gone
    // after a success as well as after a time-out.
    EXPECT_EQ(::fcntl(static_cast<int>(ok), F_GETFL) & O_NONBLOCK, 0);
    // From here on the address in b names a port without a listener, which the last connect needs
    // to be refused.
    closesocket(l2);
    sockets.erase(std::find(sockets.begin(), sockets.end(), l2));
    SOCKET refused = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(refused);
    EXPECT_EQ(winsock::connect(refused, reinterpret_cast<sockaddr*>(&b), sizeof b), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}
