// What the socket calls (winsock.cpp) and the event selection behind
// WSAAsyncSelect (winsockselect.cpp) tell each other. Inside the platform
// layer only; the programs use winsock.h.
#pragma once

#include "winsock.h"

namespace winsock::detail {

// false, with WSAENOTSOCK as the last error, when s cannot be a descriptor.
bool ToFd(SOCKET s, int& fd);
// Notes the Windows Sockets code of the errno value as the calling thread's
// last error; returns SOCKET_ERROR.
int Fail(int err);
// SOCK_STREAM, SOCK_DGRAM..., or -1 with errno set when fd is no socket.
int SocketType(int fd);

// A socket selected for read events is read through its read-ahead: true,
// with the receive's result (SOCKET_ERROR with the last error set) in
// `result`; false when the socket is to be read from the system directly.
bool SelectedReceive(int fd, char* buf, int len, bool peek, int& result);
// An accept, done or tried, on a listening socket.
void AfterAccept(int fd);
// A connect, done or under way.
void AfterConnect(int fd);
// A send; `blocked`: the system took fewer bytes than it was offered.
void AfterSend(int fd, bool blocked);
// The socket is about to be closed: its selection and read-ahead end.
void Forget(int fd);

} // namespace winsock::detail
