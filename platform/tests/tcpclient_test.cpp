/*
 * Runs a TCP client against real loopback sockets, with the other end played by plain socket
 * calls. Listener gets a free port, and ConnectTo aims the client at it and accepts the peer's
 * end, after which bytes go both ways. One thread can connect first and accept later, because the
 * kernel completes the handshake for a listening socket. Waits and pauses are ended from a second
 * thread through Cancel.
 */
#include "tcpclient.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A listening loopback socket on a port the system picks.
class Listener {
public:
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, which makes bind pick a free one; getsockname then tells which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 4);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    int Accept() { return accept(fd, nullptr, nullptr); }
    int fd;
    uint16_t port;
};

// A client aimed at the listener and connected to it; peer is the
// listener's end.
void ConnectTo(TTcpClient& client, Listener& server, int& peer) {
    client.RemoteHost = "127.0.0.1";
    client.RemotePort = QString::number(server.port);
    // A failed assertion leaves only this helper, and peer then keeps the value the caller gave
    // it.
    ASSERT_TRUE(client.Connect());
    peer = server.Accept();
    ASSERT_GE(peer, 0);
}

TEST(TcpClient, ExchangesBytesWithAPeer) {
    Listener server;
    TTcpClient client;
    int peer = -1;
    ConnectTo(client, server, peer);
    EXPECT_TRUE(client.Connected());

    EXPECT_EQ(client.SendBuf("\x00\x01\x02", 3), 3);
    char in[8] = {};
    ASSERT_EQ(recv(peer, in, sizeof in, 0), 3);
    EXPECT_EQ(in[2], 2);

    EXPECT_FALSE(client.WaitForData(20)) << "nothing sent yet";
    ASSERT_EQ(send(peer, "hello", 5, 0), 5);
    ASSERT_TRUE(client.WaitForData(2000));
    char out[3];
    EXPECT_EQ(client.ReceiveBuf(out, 3), 3); // at most n; the rest waits
    EXPECT_EQ(client.ReceiveBuf(out, 3), 2);
    EXPECT_EQ(std::string(out, 2), "lo");

    close(peer);
    // The end of the stream counts as readable: the wait succeeds and ReceiveBuf gives 0, while -1
    // is the answer once the client is disconnected.
    ASSERT_TRUE(client.WaitForData(2000));
    EXPECT_EQ(client.ReceiveBuf(out, 3), 0) << "the peer has closed";
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.SendBuf("x", 1), -1);
    EXPECT_FALSE(client.WaitForData(10));
    EXPECT_EQ(client.ReceiveBuf(out, 3), -1);
}

TEST(TcpClient, FailedConnectionsAreReported) {
    uint16_t closedPort;
    {
        Listener gone;
        // The listener closes at the end of this block, which leaves a port number that nothing
        // listens on.
        closedPort = gone.port;
    }
    TTcpClient client;
    client.RemoteHost = "127.0.0.1";
    client.RemotePort = QString::number(closedPort);
    EXPECT_FALSE(client.Connect());
    EXPECT_FALSE(client.Connected());
    EXPECT_NE(client.LastError(), 0);
    // Names under .invalid are reserved and never resolve, so this fails in the lookup and not in
    // the connect.
    client.RemoteHost = "host.invalid";
    client.RemotePort = "502";
    EXPECT_FALSE(client.Connect());
    client.RemoteHost = "127.0.0.1";
    client.RemotePort = "not-a-port";
    EXPECT_FALSE(client.Connect());
}

TEST(TcpClient, CancelEndsAWaitUntilTheNextConnect) {
    Listener server;
    TTcpClient client;
    client.RemoteHost = "localhost";
    client.RemotePort = QString::number(server.port);
    ASSERT_TRUE(client.Connect());
    std::thread canceller([&] {
        usleep(20000);
        client.Cancel();
    });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(client.WaitForData(10000));
    canceller.join();
    // Far below the 10 seconds asked for, so the cancel and not the time limit ended the wait.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_FALSE(client.WaitForData(10000)) << "still cancelled";
    ASSERT_TRUE(client.Connect());
    const int peer = server.Accept();
    int old = server.Accept(); // the first connection, closed by Connect
    close(old);
    ASSERT_EQ(send(peer, "x", 1, 0), 1);
    EXPECT_TRUE(client.WaitForData(2000));
    close(peer);
}

TEST(TcpClient, DiscardDropsOnlyWhatWaitsAndAPauseEndsAtCancel) {
    Listener server;
    TTcpClient client;
    int peer = -1;
    ConnectTo(client, server, peer);
    EXPECT_EQ(client.DiscardInput(), 0);
    std::string stale(1500, 's');
    ASSERT_EQ(send(peer, stale.data(), stale.size(), 0), 1500);
    int dropped = 0;
    // TCP may hand over the 1500 bytes in pieces, so the counts are added up until all are
    // dropped; a wait that times out ends the loop.
    while (dropped < 1500 && client.WaitForData(2000))
        dropped += client.DiscardInput();
    EXPECT_EQ(dropped, 1500);
    EXPECT_FALSE(client.WaitForData(20)) << "nothing left";
    ASSERT_EQ(send(peer, "new", 3, 0), 3);
    ASSERT_TRUE(client.WaitForData(2000));
    char in[8] = {};
    EXPECT_EQ(client.ReceiveBuf(in, sizeof in), 3);
    EXPECT_EQ(std::string(in, 3), "new");

    close(peer);
    ASSERT_TRUE(client.WaitForData(2000));
    EXPECT_EQ(client.DiscardInput(), 0) << "a closed peer leaves nothing to drop";
    QElapsedTimer t;
    t.start();
    client.PauseUnlessCancelled(60);
    // 55 instead of 60 leaves room for coarse timers.
    EXPECT_GE(t.elapsed(), 55) << "the pause is not cut short by the readable socket";
    std::thread canceller([&] {
        usleep(20000);
        client.Cancel();
    });
    t.restart();
    client.PauseUnlessCancelled(10000);
    canceller.join();
    EXPECT_LT(t.elapsed(), 5000);
}

} // namespace
