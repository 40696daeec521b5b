// The connection the client window and the register scanner each open to
// another server: a TCP socket with keep-alive switched on or off as asked,
// connected blocking (the socket layer bounds the wait).
#pragma once

#include <QString>

#include <cstdint>

// The connected socket, or -1 with the socket layer's last error telling why;
// a socket that did not connect is closed. A refused keep-alive setting shows
// its message and the attempt goes on.
std::intptr_t OpenOutgoingConnection(const QString& address, int32_t port, bool keepalive);
