// A blocking TCP client in the shape the master simulator's transports use:
// host and port as texts, connect, disconnect, send, wait for readable data,
// one receive. One thread uses the connection at a time; Cancel may be called
// from any thread to cut a wait short.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

class TTcpClient {
public:
    TTcpClient();
    ~TTcpClient();
    TTcpClient(const TTcpClient&) = delete;
    TTcpClient& operator=(const TTcpClient&) = delete;

    QString RemoteHost;
    QString RemotePort;
    // Milliseconds a connect may take before it is given up.
    int ConnectTimeoutMs = 3000;

    // Closes any previous connection, then connects. False when the host
    // cannot be resolved or reached within ConnectTimeoutMs.
    bool Connect();
    void Disconnect();
    bool Connected() const { return fd_.load() >= 0; }

    // Sends the whole buffer (never raising SIGPIPE); returns the bytes sent
    // or -1 on an error or without a connection.
    int SendBuf(const void* data, int length);
    // True when data (or the peer's close) can be read within ms
    // milliseconds; false on time-out, without a connection or after Cancel.
    bool WaitForData(int ms);
    // One receive of at most length bytes: the count, 0 when the peer has
    // closed, -1 on an error.
    int ReceiveBuf(void* data, int length);
    // Drops the bytes already waiting to be received, without waiting for
    // more; returns how many were dropped.
    int DiscardInput();
    // Waits ms milliseconds unless Cancel cuts the wait short: for a
    // connection that is gone, whose socket reports readable at once.
    void PauseUnlessCancelled(int ms);
    // Wakes a WaitForData in progress, which then reports no data. The next
    // Connect clears it.
    void Cancel();

    // The local error code of the last failed call (errno).
    int LastError() const { return lastError_; }

private:
    std::atomic<int> fd_{-1};
    int wakeFd_ = -1; // eventfd that Cancel signals
    std::atomic<bool> cancelled_{false};
    int lastError_ = 0;
};
