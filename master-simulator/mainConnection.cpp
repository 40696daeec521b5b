// Connect and Disconnect, and the four transports the transaction uses.
#include "main.h"

#include "LogThread.h"
#include "ModbusThread.h"
#include "Modbusrtufunctions.h"
#include "Settings.h"
#include "inifile.h"
#include "sysutils.h"
#include "tcpclient.h"
#include "threads.h"

#include <QAction>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
// call. Disconnect closes the gate, cuts a wait in progress short and takes
// the mutex before it closes anything, so no call ever reaches a descriptor
// that has been closed (and perhaps reused for another file).
std::mutex transportMutex;
std::atomic<bool> transportOpen{false};
bool connected = false;
// Raised at every Connect and Disconnect; a "TIMEOUT" text posted by the
// polling thread is shown only if no Connect or Disconnect came in between.
std::atomic<uint32_t> connectionGeneration{0};

uint32_t NonNegative(int32_t ms) {
    return static_cast<uint32_t>(std::max<int32_t>(ms, 0));
}

void ShowTimeoutText() {
    TMainForm* frame = MainForm;
    if (!frame) return;
    const uint32_t generation = connectionGeneration.load();
    QMetaObject::invokeMethod(
        frame,
        [generation] {
            if (MainForm && connected && connectionGeneration.load() == generation)
                MainForm->SetStatusPanel(0, QStringLiteral("TIMEOUT"));
        },
        Qt::QueuedConnection);
}

// Takes the transport away from the polling thread and closes it.
void ReleaseTransport() {
    transportOpen = false;
    if (const HANDLE h = SerialHandle.load(); h != INVALID_HANDLE_VALUE) CancelIo(h);
    if (MainForm && MainForm->TcpClient) MainForm->TcpClient->Cancel();
    std::lock_guard<std::mutex> lock(transportMutex);
    if (MainForm && MainForm->TcpClient) MainForm->TcpClient->Disconnect();
    CloseSerialPort();
}

// Everything handed over so far is written out first; the log is never
// closed in the middle of a line.
void CloseLogFile() {
    if (TrafficLogThread) TrafficLogThread->CloseLog();
    if (MainForm) MainForm->LogFileHandle = -1;
}

// "Transmission.log" in the working directory, emptied, held by this
// process alone; -1 when that cannot be had (the frames then go unlogged).
int CreateLogFile() {
    return TrafficLogThread ? TrafficLogThread->CreateLog(QStringLiteral("Transmission.log")) : -1;
}

} // namespace

int32_t BaudRateFromText(const QString& text) {
    const int32_t rate = StrToInt(text);
    for (int32_t listed : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        if (rate == listed) return rate;
    return 0;
}

int32_t ParityFromText(const QString& text) {
    const char* names[] = {"NONE", "ODD", "EVEN", "MARK", "SPACE"};
    for (int32_t i = 0; i < 5; ++i)
        if (text == QLatin1String(names[i])) return i;
    return 0;
}

int32_t StopBitsFromText(const QString& text) {
    if (text == QLatin1String("1.5")) return 1;
    if (text == QLatin1String("2")) return 2;
    return 0;
}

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

void SerialSend(const uint8_t* frame, int length) {
    std::lock_guard<std::mutex> lock(transportMutex);
    if (!transportOpen || length < 0) return;
    uint32_t written = 0;
    WriteFile(SerialHandle.load(), frame, static_cast<uint32_t>(length), &written);
    LogTxFrame(frame, static_cast<int>(written));
    TxBytes += written;
    ++TxFrames;
}

int SerialReceive(uint8_t* buffer, int n, int* received) {
    *received = 0;
    bool noByte = false;
    {
        std::lock_guard<std::mutex> lock(transportMutex);
        if (!transportOpen || n < 0) return ResultTimeout;
        uint32_t got = 0;
        const bool ok = ReadFile(SerialHandle.load(), buffer, static_cast<uint32_t>(n), &got);
        LogRxFrame(buffer, static_cast<int>(got));
        if (ok && got > 0) {
            RxBytes += got;
            ++RxFrames;
            *received = static_cast<int>(got);
            return ResultSuccess;
        }
        noByte = ok && transportOpen;
    }
    // Not for a read that Disconnect cut short, nor for a failed read.
    if (noByte) ShowTimeoutText();
    return ResultTimeout;
}

void TcpSend(const uint8_t* frame, int length) {
    std::lock_guard<std::mutex> lock(transportMutex);
    if (!transportOpen || length < 0 || !MainForm) return;
    MainForm->TcpClient->SendBuf(frame, length);
    LogTxFrame(frame, length);
    TxBytes += static_cast<uint32_t>(length);
    ++TxFrames;
}

int TcpReceive(uint8_t* buffer, int n) {
    std::lock_guard<std::mutex> lock(transportMutex);
    if (!transportOpen || n <= 0 || !MainForm) return -1;
    TTcpClient* client = MainForm->TcpClient;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(NonNegative(ResponseTimeout));
    const auto msLeft = [&] {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                   .count()));
    };
    if (!client->WaitForData(msLeft())) return -1;
    int got = client->ReceiveBuf(buffer, n);
    if (got == 0) return -1; // the peer has closed
    if (got < 0) {
        LogRxFrame(buffer, 0);
        ++RxFrames;
        return -1;
    }
    // A reply may come in several segments: read on until the length its
    // header gives (at most n) or the time-out.
    for (;;) {
        int want = n;
        if (got >= 6) want = std::min(n, 6 + (buffer[4] << 8 | buffer[5]));
        if (got >= want || !client->WaitForData(msLeft())) break;
        const int more = client->ReceiveBuf(buffer + got, n - got);
        if (more <= 0) break;
        got += more;
    }
    LogRxFrame(buffer, got);
    RxBytes += static_cast<uint32_t>(got);
    ++RxFrames;
    return got;
}

int ModbusTransaction(uint8_t function, uint8_t device, uint16_t address, uint16_t count,
                      uint16_t* values, int valuesCapacity,
                      const std::function<void()>& whileWaiting) {
    static const ModbusTransports transports{SerialSend, SerialReceive, TcpSend, TcpReceive,
                                             [] { Sleep(1); }};
    const uint8_t protocol = MainForm ? MainForm->ProtocolKind.load() : 0;
    if (!whileWaiting)
        return RunModbusTransaction(protocol, transports, function, device, address, count, values,
                                    valuesCapacity);
    ModbusTransports waiting = transports;
    waiting.WaitAfterTcpSend = [&whileWaiting] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        whileWaiting();
        std::this_thread::sleep_until(end);
    };
    return RunModbusTransaction(protocol, waiting, function, device, address, count, values,
                                valuesCapacity);
}

bool TMainForm::Connected() const {
    return connected;
}

void TMainForm::Connect1Click() {
    if (connected) return;
    TIniFile ini(SettingsFilePath());
    const QString protocol = ini.ReadString("Protocol", "Protocol", "ModbusRTU");
    if (protocol == QLatin1String("ModbusRTU"))
        ProtocolKind = 0;
    else if (protocol == QLatin1String("ModbusTCP"))
        ProtocolKind = 1;

    // Every number is converted before anything is opened, so a setting that
    // is not a whole number stops Connect with nothing left half open.
    bool opened = false;
    QString panel;
    int32_t scanRate = 0;
    if (ProtocolKind == 0) {
        const QString port = ini.ReadString("RTUPortSettings", "Port", "COM1");
        SerialPortPath = QStringLiteral("\\\\.\\") + port;
        SerialBitrate = BaudRateFromText(ini.ReadString("RTUPortSettings", "Bitrate", "115200"));
        SerialParity = ParityFromText(ini.ReadString("RTUPortSettings", "Parity", "NONE"));
        SerialStopBits = StopBitsFromText(ini.ReadString("RTUPortSettings", "StopBits", "1"));
        ResponseTimeout = StrToInt(ini.ReadString("General", "Timeout", "1000"));
        const int32_t delay = StrToInt(ini.ReadString("General", "DelayBetweenPolls", "5"));
        scanRate = StrToInt(ini.ReadString("General", "ScanRate", "1000"));
        if (OpenSerialPort() == 0) {
            opened = true;
            PoolThread->PollDelayMs = delay;
            panel = port + QLatin1Char(' ') + QString::number(SerialBitrate);
        }
    } else {
        TcpClient->RemoteHost = ini.ReadString("TCPPortSettings", "IPAddress", "127.0.0.1");
        TcpClient->RemotePort = ini.ReadString("TCPPortSettings", "TCPPort", "502");
        ResponseTimeout = StrToInt(ini.ReadString("General", "Timeout", "1000"));
        scanRate = StrToInt(ini.ReadString("General", "ScanRate", "1000"));
        // A failed connection shows later, as time-outs of every poll.
        TcpClient->Connect();
        PoolThread->RaisePriority();
        opened = true;
        panel = TcpClient->RemoteHost + QLatin1Char(':') + TcpClient->RemotePort;
    }
    ScanRateMs = scanRate;

    // The log comes before the polling, so that every frame is logged. A log
    // left open by a Connect whose port failed to open is closed first.
    CloseLogFile();
    LogFileHandle = CreateLogFile();
    TrafficLogThread->Resume();

    if (!opened) return;
    if (const HANDLE h = SerialHandle.load(); h != INVALID_HANDLE_VALUE) ResetCancel(h);
    ++connectionGeneration;
    connected = true;
    transportOpen = true;
    PoolThread->StartCycles();
    SetStatusPanel(0, panel);
    SetConnectedCommands(true);
}

void TMainForm::Disconnect1Click() {
    if (!connected) return;
    PoolThread->RequestStop();
    ReleaseTransport();
    TrafficLogThread->Suspend();
    ++connectionGeneration;
    connected = false;
    SetConnectedCommands(false);
    SetStatusPanel(0, QStringLiteral("Not connected"));
    CloseLogFile();
}

// At exit: the transport is taken away first so that the polling thread's
// wait ends, then both threads are joined, then the files close.
void ShutdownConnection() {
    if (PoolThread) PoolThread->RequestStop();
    ReleaseTransport();
    if (PoolThread) PoolThread->Stop();
    connected = false;
    if (TrafficLogThread) TrafficLogThread->Shutdown();
    CloseLogFile();
}
