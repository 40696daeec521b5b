// The fixture of the socket layer's tests: a started layer, a window whose
// messages are recorded, listeners and plain POSIX clients.
#pragma once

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

#include <cstring>
#include <vector>

using namespace winsock;

constexpr unsigned WM_TEST = 0x0500;

struct Delivered {
    SOCKET s;
    int event;
    int error;
};

inline sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline uint16_t PortOf(SOCKET s) {
    sockaddr_in a{};
    int len = sizeof a;
    EXPECT_EQ(winsock::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    return ntohs(a.sin_port);
}

// A plain POSIX client, so the layer is seen from outside.
inline int Dial(uint16_t port) {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(port);
    EXPECT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return c;
}

inline void Write(int fd, const std::vector<uint8_t>& bytes) {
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
            got.push_back({static_cast<SOCKET>(m.WParam), WSAGETSELECTEVENT(m.LParam),
                           WSAGETSELECTERROR(m.LParam)});
            if (onMessage) onMessage(m);
        });
    }
    void TearDown() override {
        for (int fd : clients)
            ::close(fd);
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
        SOCKET s = winsock::accept(l, nullptr, nullptr);
        EXPECT_NE(s, INVALID_SOCKET);
        sockets.push_back(s);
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
        WaitUntil([] { return false; }, ms);
    }
    // The processor time this thread spends in an event loop left to wait
    // for ms, in milliseconds.
    static double CpuMsOfWaiting(int ms) {
        timespec a{}, b{};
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
