#include "OutgoingConnection.h"

#include "sysutils.h"
#include "winsock.h"

#include <arpa/inet.h>

using winsock::INVALID_SOCKET;
using winsock::SOCKET_ERROR;

std::intptr_t OpenOutgoingConnection(const QString& address, int32_t port, bool keepalive) {
    const winsock::SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return INVALID_SOCKET;
    const int32_t option = keepalive ? 8 : 0;
    if (winsock::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&option),
                            sizeof option) == SOCKET_ERROR)
        ShowMessage(keepalive ? QStringLiteral("Activating Keepalive failed")
                              : QStringLiteral("Deactivating Keepalive failed"));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    bool connected = false;
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr) == 1)
        connected =
            winsock::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != SOCKET_ERROR;
    else
        winsock::WSASetLastError(winsock::WSAEINVAL);
    if (connected) return s;
    const int error = winsock::WSAGetLastError();
    winsock::closesocket(s);
    winsock::WSASetLastError(error);
    return INVALID_SOCKET;
}
