// The master's link to its devices: the serial port and the TCP connection
// that Connect opens, the four transports that carry one frame each over
// them, the traffic counters, and the transaction that runs one request and
// its reply. The transports run on the polling thread; Connect and Disconnect
// open and close their gate on the user-interface thread.
#pragma once

#include "Master.h"
#include "serial.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class CLogThread;
class TTcpClient;

using modbus::master::ResultInvalidResponse;
using modbus::master::ResultSuccess;
using modbus::master::ResultTimeout;
using TPollRequest = modbus::master::Request;

// The values of TMainForm::ProtocolKind.
enum : uint8_t { ProtocolRtu = 0, ProtocolTcp = 1 };

// Set by Connect on the user-interface thread, used by the transports.
extern QString SerialPortPath;
extern std::atomic<HANDLE> SerialHandle; // INVALID_HANDLE_VALUE while closed
extern DCB SerialDcb;
extern COMMTIMEOUTS SerialTimeouts;
extern int32_t SerialBitrate;
extern int32_t SerialParity;
extern int32_t SerialStopBits;
extern std::atomic<int32_t> ResponseTimeout; // ms
// Traffic counters: written only by the transports, never reset, wrapping.
extern std::atomic<uint32_t> TxFrames;
extern std::atomic<uint32_t> RxFrames;
extern std::atomic<uint32_t> TxBytes;
extern std::atomic<uint32_t> RxBytes;

// The pause of a poll cycle that had nothing to send, and the least a
// transaction on a lost TCP connection takes: with a scan rate of 0, neither
// may spin a core. Short, since a window opened meanwhile waits this long for
// its first read.
constexpr uint32_t IdleCyclePauseMs = 10;

// 0, or -1 after the "Port opening error!" box.
int OpenSerialPort();
void CloseSerialPort();

// What Connect hands the transports.
struct TTransportLink {
    uint8_t Protocol = ProtocolRtu;
    TTcpClient* TcpClient = nullptr;
    // Every frame sent or received is handed to it.
    CLogThread* Log = nullptr;
    // Run on the polling thread after a serial read that brought no byte.
    std::function<void()> SerialTimedOut;
};
// Connect: the transports use the link from now on.
void OpenTransport(const TTransportLink& link);
// Disconnect and exit: closes the gate, cuts a wait in progress short, then
// closes the port and the connection. No transport call reaches them once
// this has returned, so a descriptor number the system hands out again is
// never written.
void ReleaseTransport();

// The transports (polling thread). A transport that Disconnect has taken
// away fails at once, as a time-out. Each send first drops the bytes still
// waiting from an earlier exchange.
void SerialSend(const uint8_t* frame, int length);
// 0 when bytes arrived (*received of them), 129 when none did or the read failed.
int SerialReceive(uint8_t* buffer, int n, int* received);
void TcpSend(const uint8_t* frame, int length);
// The bytes of one reply (at most n), or -1 when none came; on a lost
// connection only after the time-out.
int TcpReceive(uint8_t* buffer, int n);

// What a transaction needs of the transports.
struct ModbusTransports {
    std::function<void(const uint8_t*, int)> SerialSend;
    // Returns 0 or ResultTimeout; *received is the number of bytes read.
    std::function<int(uint8_t*, int, int*)> SerialReceive;
    std::function<void(const uint8_t*, int)> TcpSend;
    // Returns the bytes received (at most n) or -1.
    std::function<int(uint8_t*, int)> TcpReceive;
    std::function<void()> WaitAfterTcpSend;
};

// One transaction over the given transports. values holds valuesCapacity
// entries; a request whose values it cannot hold, or whose request or reply
// would not fit a frame buffer, is refused before anything is sent.
modbus::master::ReplyFault RunModbusTransaction(uint8_t protocol,
                                                const ModbusTransports& transports,
                                                const TPollRequest& request, uint16_t* values,
                                                int valuesCapacity);
// The same over the program's transports and the protocol Connect opened;
// returns 0, 128 or 129. Only the polling thread calls it. whileWaiting, when
// given, runs inside the wait after a TCP request, which still lasts 1 ms
// from the send however long whileWaiting takes; it is not run for RTU.
int ModbusTransaction(const TPollRequest& request, uint16_t* values, int valuesCapacity,
                      const std::function<void()>& whileWaiting = {});
