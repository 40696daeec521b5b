#include "Transport.h"

#include "LogThread.h"
#include "Tcp.h"
#include "sysutils.h"
#include "tcpclient.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using modbus::FrameReader;
using modbus::FrameWriter;
using modbus::master::ReplyFault;

QString SerialPortPath;
std::atomic<HANDLE> SerialHandle{INVALID_HANDLE_VALUE};
DCB SerialDcb;
COMMTIMEOUTS SerialTimeouts;
int32_t SerialBitrate = 0;
int32_t SerialParity = 0;
int32_t SerialStopBits = 0;
std::atomic<int32_t> ResponseTimeout{0};
std::atomic<uint32_t> TxFrames{0};
std::atomic<uint32_t> RxFrames{0};
std::atomic<uint32_t> TxBytes{0};
std::atomic<uint32_t> RxBytes{0};

namespace {

// The polling thread holds transportMutex for the length of one transport
// call. ReleaseTransport closes the gate, cuts a wait in progress short and
// takes the mutex before it closes anything, so no call ever reaches a
// descriptor that has been closed (and perhaps reused for another file).
std::mutex transportMutex;
std::atomic<bool> transportOpen{false};
// Written under transportMutex, the copies before the gate opens: a wait is
// cut short without the mutex, which the waiting call holds.
TTransportLink link;
std::atomic<uint8_t> linkProtocol{ProtocolRtu};
std::atomic<TTcpClient*> linkClient{nullptr};

uint32_t NonNegative(int32_t ms) {
    return static_cast<uint32_t>(std::max<int32_t>(ms, 0));
}

// A serial line that is gone fails every read at once; ReleaseTransport ends
// the pause that stands in for the read's time-out.
std::mutex releaseMutex;
std::condition_variable released;

void PauseUntilReleased(std::chrono::steady_clock::time_point end) {
    std::unique_lock<std::mutex> lock(releaseMutex);
    released.wait_until(lock, end, [] { return !transportOpen.load(); });
}

} // namespace

int OpenSerialPort() {
    const HANDLE h = CreateFile(SerialPortPath);
    if (h == INVALID_HANDLE_VALUE) {
        MessageBox(nullptr, QStringLiteral("Port opening error!"),
                   QStringLiteral("Port opening error!"), MB_OK);
        return -1;
    }
    GetCommState(h, SerialDcb);
    SerialDcb.DCBlength = sizeof(DCB);
    SerialDcb.BaudRate = static_cast<uint32_t>(SerialBitrate);
    SerialDcb.Parity = static_cast<uint8_t>(SerialParity);
    SerialDcb.StopBits = static_cast<uint8_t>(SerialStopBits);
    SerialDcb.ByteSize = 8;
    SerialDcb.fBinary = 1;
    SerialDcb.fParity = 0;
    SerialDcb.fDtrControl = DTR_CONTROL_DISABLE;
    SerialDcb.fRtsControl = RTS_CONTROL_DISABLE;
    SetCommState(h, SerialDcb);
    GetCommTimeouts(h, SerialTimeouts);
    SerialTimeouts.ReadIntervalTimeout = 1;
    SerialTimeouts.ReadTotalTimeoutMultiplier = 1;
    SerialTimeouts.ReadTotalTimeoutConstant = NonNegative(ResponseTimeout.load());
    SetCommTimeouts(h, SerialTimeouts);
    SerialHandle = h;
    return 0;
}

void CloseSerialPort() {
    const HANDLE h = SerialHandle.exchange(INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

void OpenTransport(const TTransportLink& opened) {
    std::lock_guard<std::mutex> lock(transportMutex);
    link = opened;
    linkProtocol = opened.Protocol;
    linkClient = opened.TcpClient;
    if (const HANDLE h = SerialHandle.load(); h != INVALID_HANDLE_VALUE) ResetCancel(h);
    transportOpen = true;
}

void ReleaseTransport() {
    transportOpen = false;
    { const std::lock_guard<std::mutex> wake(releaseMutex); }
    released.notify_all();
    if (const HANDLE h = SerialHandle.load(); h != INVALID_HANDLE_VALUE) CancelIo(h);
    // The client outlives every link: Connect's frame owns it.
    if (TTcpClient* client = linkClient.load()) client->Cancel();
    std::lock_guard<std::mutex> lock(transportMutex);
    if (link.TcpClient) link.TcpClient->Disconnect();
    CloseSerialPort();
    link = TTransportLink();
    linkClient = nullptr;
}

void SerialSend(const uint8_t* frame, int length) {
    std::lock_guard<std::mutex> lock(transportMutex);
    if (!transportOpen || length < 0) return;
    // Whatever a late or overlong reply left behind would be read as the
    // start of this request's reply, and of every one after it.
    PurgeComm(SerialHandle.load(), PURGE_RXCLEAR);
    uint32_t written = 0;
    WriteFile(SerialHandle.load(), frame, static_cast<uint32_t>(length), &written);
    if (link.Log) link.Log->LogTxFrame(frame, static_cast<int>(written));
    TxBytes += written;
    ++TxFrames;
}

int SerialReceive(uint8_t* buffer, int n, int* received) {
    *received = 0;
    std::function<void()> timedOut;
    const auto start = std::chrono::steady_clock::now();
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(transportMutex);
        if (!transportOpen || n < 0) return ResultTimeout;
        uint32_t got = 0;
        const bool ok = ReadFile(SerialHandle.load(), buffer, static_cast<uint32_t>(n), &got);
        if (link.Log) link.Log->LogRxFrame(buffer, static_cast<int>(got));
        if (ok && got > 0) {
            RxBytes += got;
            ++RxFrames;
            *received = static_cast<int>(got);
            return ResultSuccess;
        }
        // Not for a read that Disconnect cut short, nor for a failed read.
        if (ok && transportOpen) timedOut = link.SerialTimedOut;
        failed = !ok && transportOpen;
    }
    if (timedOut) timedOut();
    // A line that was hung up (the device or its adapter gone) fails each read
    // at once. Its transaction takes the read's time-out all the same, as a
    // silent device's would, and never less than an empty cycle's pause: with
    // a scan rate of 0 the polling would otherwise spin a core.
    if (failed)
        PauseUntilReleased(
            start + std::chrono::milliseconds(std::max<uint64_t>(
                        uint64_t(NonNegative(ResponseTimeout)) + uint64_t(n), IdleCyclePauseMs)));
    return ResultTimeout;
}

void TcpSend(const uint8_t* frame, int length) {
    std::lock_guard<std::mutex> lock(transportMutex);
    if (!transportOpen || length < 0 || !link.TcpClient) return;
    // Every request carries transaction identifier 0: nothing but this tells
    // a late reply, or the surplus of an overlong one, from this one's.
    link.TcpClient->DiscardInput();
    link.TcpClient->SendBuf(frame, length);
    if (link.Log) link.Log->LogTxFrame(frame, length);
    TxBytes += static_cast<uint32_t>(length);
    ++TxFrames;
}

int TcpReceive(uint8_t* buffer, int n) {
    std::lock_guard<std::mutex> lock(transportMutex);
    if (!transportOpen || n <= 0) return -1;
    TTcpClient* client = link.TcpClient;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(NonNegative(ResponseTimeout));
    const auto msUntil = [](Clock::time_point t) {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count()));
    };
    const auto msLeft = [&] { return msUntil(deadline); };
    // A connection that is gone (or was never made) answers every wait at
    // once. Its transaction takes the time-out all the same, as a silent
    // device's would, and never less than an empty cycle's pause: with a scan
    // rate of 0 the polling would otherwise spin a core.
    const auto lost = [&] {
        if (client)
            client->PauseUnlessCancelled(
                msUntil(std::max(deadline, start + std::chrono::milliseconds(IdleCyclePauseMs))));
        return -1;
    };
    if (!client || !client->Connected()) return lost();
    if (!client->WaitForData(msLeft())) return -1;
    // A close or reset of the peer delivers no byte: nothing is logged or counted.
    int got = client->ReceiveBuf(buffer, n);
    if (got <= 0) return lost();
    // A reply may come in several segments: read on until the length its
    // header gives (at most n) or the time-out.
    for (;;) {
        int want = n;
        if (got >= modbus::tcp::PrefixSize)
            want = std::min(n, modbus::tcp::ReadHeader(FrameReader(buffer, got)).FrameLength());
        if (got >= want || !client->WaitForData(msLeft())) break;
        const int more = client->ReceiveBuf(buffer + got, n - got);
        if (more <= 0) break;
        got += more;
    }
    if (link.Log) link.Log->LogRxFrame(buffer, got);
    RxBytes += static_cast<uint32_t>(got);
    ++RxFrames;
    return got;
}

ReplyFault RunModbusTransaction(uint8_t protocol, const ModbusTransports& transports,
                                const TPollRequest& request, uint16_t* values, int valuesCapacity) {
    using namespace modbus::master;
    const int longestReply = protocol == ProtocolRtu
                                 ? ExpectedResponseLength(request.Function, request.Count)
                                 : ExpectedTcpResponseLength(request.Function, request.Count);
    if (ValueCount(request) > valuesCapacity || longestReply > BufferSize)
        return ReplyFault::Refused;
    uint8_t frame[BufferSize] = {};
    uint8_t reply[BufferSize] = {};
    if (protocol == ProtocolRtu) {
        const int length = BuildRtuRequest(request, values, FrameWriter(frame));
        if (length < 0) return ReplyFault::Refused;
        transports.SerialSend(frame, length);
        int received = 0;
        if (transports.SerialReceive(reply, longestReply, &received) != ResultSuccess)
            return ReplyFault::NoReply;
        return CheckRtuReply(request, FrameReader(reply, static_cast<size_t>(received)), values);
    }
    const int length = BuildTcpRequest(request, values, FrameWriter(frame));
    if (length < 0) return ReplyFault::Refused;
    transports.TcpSend(frame, length);
    if (transports.WaitAfterTcpSend) transports.WaitAfterTcpSend();
    const int received = transports.TcpReceive(reply, longestReply);
    return CheckTcpReply(request, FrameReader(reply, static_cast<size_t>(std::max(received, 0))),
                         values);
}

int ModbusTransaction(const TPollRequest& request, uint16_t* values, int valuesCapacity,
                      const std::function<void()>& whileWaiting) {
    static const ModbusTransports transports{SerialSend, SerialReceive, TcpSend, TcpReceive,
                                             [] { Sleep(1); }};
    const uint8_t protocol = linkProtocol.load();
    if (!whileWaiting)
        return ResultOf(
            RunModbusTransaction(protocol, transports, request, values, valuesCapacity));
    ModbusTransports waiting = transports;
    waiting.WaitAfterTcpSend = [&whileWaiting] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        whileWaiting();
        std::this_thread::sleep_until(end);
    };
    return ResultOf(RunModbusTransaction(protocol, waiting, request, values, valuesCapacity));
}
