// Running the real main window's server on a port the test chooses, and
// talking to it over loopback from outside.
#pragma once

#include "MainForm.h"
#include "ModbusFrames.h"
#include "RawStream.h"
#include "testsupport.h"

#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

// Before a main window is created: its start-up then listens on a free port
// instead of choosing one of its own.
inline uint16_t UseFreeServerPort() {
    StartupDone = true;
    ServerPort = FreeListenPort();
    return static_cast<uint16_t>(ServerPort);
}

// A shown window's status labels follow the server on a timer of their own;
// once it has run they show what waited for it.
inline void WaitForStatusLabels(TChatForm* form) {
    if (auto* timer = form->findChild<QTimer*>(QStringLiteral("LabelTimer")))
        WaitUntil([timer] { return !timer->isActive(); }, 3000);
}

// A raw TCP client of the server.
class RawClient : public RawStream {
public:
    // `from` is the loopback address to connect from; the server's traffic
    // log names its file after it, so tests that log at once each use their own.
    explicit RawClient(uint16_t port, const char* from = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        connectError_ = connected_ ? 0 : errno;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }

    bool Connected() const { return connected_; }
    int ConnectError() const { return connectError_; }

private:
    bool connected_ = false;
    int connectError_ = 0;
};
