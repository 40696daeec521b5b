#include "WinsockFixture.h"

namespace {

using WinsockSelectTest = WinsockTest;

TEST_F(WinsockSelectTest, AcceptEventsRepeatWhileConnectionsWait) {
    SOCKET l = Listener();
    uint16_t port = PortOf(l);
    ASSERT_EQ(WSAAsyncSelect(l, &window, WM_TEST, FD_ACCEPT), 0);
    SOCKET none = winsock::accept(l, nullptr, nullptr);
    EXPECT_EQ(none, INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    Client(port);
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_ACCEPT) == 1; }));
    EXPECT_EQ(got[0].s, l);
    Client(port);
    Settle();
    got.clear();

    // Nothing accepted yet: selecting again reports the waiting connections.
    ASSERT_EQ(WSAAsyncSelect(l, &window, WM_TEST, FD_ACCEPT), 0);
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_ACCEPT) == 1; }));
    Settle();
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
    EXPECT_EQ(Count(FD_ACCEPT), 0);
}

TEST_F(WinsockSelectTest, PeekDoesNotRepeatReadEventsButPartialReceiveDoes) {
    int c;
    SOCKET s = Accepted(c);
    char buf[64];
    onMessage = [&](TMessage& m) {
        if (WSAGETSELECTEVENT(m.LParam) == FD_READ) winsock::recv(s, buf, sizeof buf, MSG_PEEK);
    };
    Write(c, {1, 2, 3, 4});
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_READ) == 1; }));
    Settle(300);
    EXPECT_EQ(Count(FD_READ), 1); // the bytes still wait, but nothing new came

    Write(c, {5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_READ) == 2; }));

    // Taking part of what waits brings the next read event by itself.
    int taken = 0;
    onMessage = [&](TMessage& m) {
        if (WSAGETSELECTEVENT(m.LParam) == FD_READ) taken += winsock::recv(s, buf, 5, 0);
    };
    got.clear();
    ASSERT_EQ(WSAAsyncSelect(s, &window, WM_TEST, FD_READ | FD_CLOSE), 0);
    ASSERT_TRUE(WaitUntil([&] { return taken == 12; }));
    Settle();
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
        EXPECT_EQ(Count(FD_READ), 3) << peekSize;
    }
}

// A peer that sends far more than the socket reads ahead, while the program
// only peeks: the socket rests until the program takes bytes, and every byte
// comes through in order once it does.

TEST_F(WinsockSelectTest, AFloodThatIsOnlyPeekedCostsNothingAndLosesNoBytes) {
    int c;
    SOCKET s = Accepted(c);
    ASSERT_EQ(::fcntl(c, F_SETFL, ::fcntl(c, F_GETFL) | O_NONBLOCK), 0);
    // Small system buffers, so that the peer soon has to wait.
    int small = 32 * 1024;
    ASSERT_EQ(::setsockopt(c, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(winsock::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&small),
                                  sizeof small),
              0);
    constexpr size_t kTotal = 1 << 20;
    std::vector<uint8_t> sent(kTotal);
    for (size_t i = 0; i < kTotal; ++i)
        sent[i] = static_cast<uint8_t>(i * 7 + i / 251);
    size_t written = 0;
    auto writeMore = [&] {
        while (written < kTotal) {
            ssize_t n = ::send(c, sent.data() + written, kTotal - written, MSG_NOSIGNAL);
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
            if (written == before && Count(FD_READ) > 0) return true;
            before = written;
            WaitUntil([] { return false; }, 50);
            return false;
        },
        10000);
    ASSERT_LT(written, kTotal) << "the peer never had to wait";
    const int reads = Count(FD_READ);
    EXPECT_LT(CpuMsOfWaiting(1000), 30.0);
    EXPECT_EQ(Count(FD_READ), reads);

    std::vector<uint8_t> taken;
    onMessage = [&](TMessage& m) {
        if (WSAGETSELECTEVENT(m.LParam) != FD_READ) return;
        char buf[4000];
        const int n = winsock::recv(s, buf, sizeof buf, 0);
        if (n > 0) taken.insert(taken.end(), buf, buf + n);
    };
    // Selecting again offers what was read ahead.
    ASSERT_EQ(WSAAsyncSelect(s, &window, WM_TEST, FD_READ | FD_CLOSE), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            writeMore();
            return taken.size() == kTotal;
        },
        60000))
        << taken.size();
    EXPECT_TRUE(taken == sent);
}

// Nothing to report must cost nothing: a connection that waits while the
// program does not accept it, and a socket selected before it is connected.

TEST_F(WinsockSelectTest, ASocketWithNothingNewToReportRests) {
    SOCKET l = Listener();
    ASSERT_EQ(WSAAsyncSelect(l, &window, WM_TEST, FD_ACCEPT), 0);
    Client(PortOf(l));
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_ACCEPT) == 1; }));
    SOCKET fresh = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockets.push_back(fresh);
    ASSERT_EQ(WSAAsyncSelect(fresh, &window, WM_TEST, FD_READ | FD_CLOSE), 0);
    EXPECT_LT(CpuMsOfWaiting(1000), 30.0);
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
    EXPECT_EQ(winsock::connect(fresh, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    SOCKET third = INVALID_SOCKET;
    ASSERT_TRUE(WaitUntil(
        [&] { return (third = winsock::accept(l, nullptr, nullptr)) != INVALID_SOCKET; }));
    sockets.push_back(third);
    ASSERT_EQ(winsock::send(third, "\x05", 1, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_READ) == 1; }));
    for (const Delivered& d : got) {
        if (d.event == FD_READ) {
            EXPECT_EQ(d.s, fresh);
        }
    }
}

TEST_F(WinsockSelectTest, CloseComesAfterTheBytesSentBeforeIt) {
    int c;
    SOCKET s = Accepted(c);
    int taken = 0;
    bool closedSeenWithBytesLeft = false;
    onMessage = [&](TMessage& m) {
        char buf[6];
        if (WSAGETSELECTEVENT(m.LParam) == FD_READ) taken += winsock::recv(s, buf, sizeof buf, 0);
        if (WSAGETSELECTEVENT(m.LParam) == FD_CLOSE) closedSeenWithBytesLeft = taken < 18;
    };
    Write(c, std::vector<uint8_t>(18, 7));
    ::shutdown(c, SHUT_WR);
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_CLOSE) == 1; }));
    EXPECT_EQ(taken, 18);
    EXPECT_FALSE(closedSeenWithBytesLeft);
    EXPECT_EQ(got.back().error, 0);
    Settle();
    EXPECT_EQ(Count(FD_CLOSE), 1);
}

TEST_F(WinsockSelectTest, CloseAfterAPartialMessageThatIsOnlyPeeked) {
    int c;
    SOCKET s = Accepted(c);
    onMessage = [&](TMessage& m) {
        char buf[16];
        if (WSAGETSELECTEVENT(m.LParam) == FD_READ) winsock::recv(s, buf, sizeof buf, MSG_PEEK);
    };
    Write(c, {0, 1, 0});
    ::shutdown(c, SHUT_WR);
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_CLOSE) == 1; }));
    EXPECT_GE(Count(FD_READ), 1);
}

TEST_F(WinsockSelectTest, ResetIsACloseWithItsError) {
    int c;
    Accepted(c);
    linger lg{1, 0};
    ASSERT_EQ(::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0);
    ::close(c);
    clients.clear();
    ASSERT_TRUE(WaitUntil([&] { return Count(FD_CLOSE) == 1; }));
    EXPECT_EQ(got.back().error, WSAECONNRESET);
}

TEST_F(WinsockSelectTest, MessagesOfAClosedSocketAreNeverDelivered) {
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
        for (SOCKET& x : sockets)
            if (x == other) x = INVALID_SOCKET;
        reused = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockets.push_back(reused);
        WSAAsyncSelect(reused, &window, WM_TEST, FD_READ | FD_CLOSE);
    };
    Write(c1, {1});
    Write(c2, {2});
    // Both are readable before the first event is handed out.
    pollfd p[2] = {{static_cast<int>(s1), POLLIN, 0}, {static_cast<int>(s2), POLLIN, 0}};
    while (::poll(p, 2, 1000) == 1 && !(p[0].revents && p[1].revents)) {
    }
    ASSERT_TRUE(WaitUntil([&] { return !got.empty(); }));
    Settle();
    ASSERT_EQ(got.size(), 1u);
}

TEST_F(WinsockSelectTest, AHandlerThatThrowsHoldsUpNoOtherMessage) {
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
    EXPECT_TRUE(WaitUntil([&] { return got.size() == 2; }));
    auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "handler failed.");
}

TEST_F(WinsockSelectTest, HandlersOfADestroyedWindowAreForgotten) {
    int c;
    SOCKET s = Accepted(c);
    auto* w = new QObject;
    int calls = 0;
    SetMessageHandler(w, WM_TEST + 1, [&](TMessage&) { ++calls; });
    ASSERT_EQ(WSAAsyncSelect(s, w, WM_TEST + 1, FD_READ), 0);
    delete w;
    Write(c, {1, 2});
    Settle();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(got.empty());
}

// A send the system takes only in part owes one FD_WRITE, which comes once
// the peer has read and not before; a send that goes whole owes none.
TEST_F(WinsockSelectTest, AShortSendIsFollowedByOneWriteEventOnceThereIsRoom) {
    int c;
    SOCKET s = Accepted(c);
    ASSERT_EQ(WSAAsyncSelect(s, &window, WM_TEST, FD_READ | FD_WRITE | FD_CLOSE), 0);
    char data[4096] = {};
    ASSERT_EQ(winsock::send(s, data, 100, 0), 100);
    Settle();
    EXPECT_EQ(Count(FD_WRITE), 0);

    int rc = 0;
    while ((rc = winsock::send(s, data, sizeof data, 0)) == static_cast<int>(sizeof data)) {
    }
    if (rc == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    Settle();
    EXPECT_EQ(Count(FD_WRITE), 0);

    char sink[65536];
    ASSERT_TRUE(WaitUntil([&] {
        while (::recv(c, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        return Count(FD_WRITE) > 0;
    }));
    Settle();
    EXPECT_EQ(Count(FD_WRITE), 1);
    EXPECT_EQ(got.back().s, s);
}

} // namespace
