// Connect and Disconnect: the settings read, the transport opened and closed,
// the polling and log threads started and stopped.
#include "main.h"

#include "LogThread.h"
#include "ModbusThread.h"
#include "Settings.h"
#include "Transport.h"
#include "inifile.h"
#include "sysutils.h"
#include "tcpclient.h"

#include <QAction>
#include <QMetaObject>

namespace {

bool connected = false;
// Raised at every Connect and Disconnect; a "TIMEOUT" text posted by the
// polling thread is shown only if no Connect or Disconnect came in between.
std::atomic<uint32_t> connectionGeneration{0};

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

// Everything handed over so far is written out first; the log is never
// closed in the middle of a line.
void CloseLogFile() {
    if (TrafficLogThread) TrafficLogThread->CloseLog();
    if (MainForm) MainForm->LogFileHandle.Close();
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

bool TMainForm::Connected() const {
    return connected;
}

void TMainForm::Connect1Click() {
    if (connected) return;
    TIniFile ini(SettingsFilePath());
    const QString protocol = ini.ReadString("Protocol", "Protocol", "ModbusRTU");
    if (protocol == QLatin1String("ModbusRTU"))
        ProtocolKind = ProtocolRtu;
    else if (protocol == QLatin1String("ModbusTCP"))
        ProtocolKind = ProtocolTcp;

    // Every number is converted before anything is opened, so a setting that
    // is not a whole number stops Connect with nothing left half open. Its
    // box is shown here: an exception must not unwind through Qt's event
    // dispatch.
    QString port;
    int32_t delay = 0;
    int32_t scanRate = 0;
    try {
        if (ProtocolKind == ProtocolRtu) {
            port = ini.ReadString("RTUPortSettings", "Port", "COM1");
            SerialPortPath = QStringLiteral("\\\\.\\") + port;
            SerialBitrate =
                BaudRateFromText(ini.ReadString("RTUPortSettings", "Bitrate", "115200"));
            SerialParity = ParityFromText(ini.ReadString("RTUPortSettings", "Parity", "NONE"));
            SerialStopBits = StopBitsFromText(ini.ReadString("RTUPortSettings", "StopBits", "1"));
            ResponseTimeout = StrToInt(ini.ReadString("General", "Timeout", "1000"));
            delay = StrToInt(ini.ReadString("General", "DelayBetweenPolls", "5"));
        } else {
            TcpClient->RemoteHost = ini.ReadString("TCPPortSettings", "IPAddress", "127.0.0.1");
            TcpClient->RemotePort = ini.ReadString("TCPPortSettings", "TCPPort", "502");
            ResponseTimeout = StrToInt(ini.ReadString("General", "Timeout", "1000"));
        }
        scanRate = StrToInt(ini.ReadString("General", "ScanRate", "1000"));
    } catch (const EConvertError&) {
        if (TApplication* app = Application()) app->HandleException();
        return;
    }

    bool opened = false;
    QString panel;
    if (ProtocolKind == ProtocolRtu) {
        if (OpenSerialPort() == 0) {
            opened = true;
            PoolThread->PollDelayMs = delay;
            panel = port + QLatin1Char(' ') + QString::number(SerialBitrate);
        }
    } else {
        // A failed connection shows later, as time-outs of every poll.
        TcpClient->Connect();
        PoolThread->RaisePriority();
        opened = true;
        panel = TcpClient->RemoteHost + QLatin1Char(':') + TcpClient->RemotePort;
    }
    ScanRateMs = scanRate;

    // The log comes before the polling, so that every frame is logged. A log
    // left open by a Connect whose port failed to open is closed first.
    // "Transmission.log" in the working directory is emptied and held by this
    // process alone; when that cannot be had, the frames go unlogged.
    CloseLogFile();
    if (LogFileHandle.Create(QStringLiteral("Transmission.log"), LogFile::Sharing::Exclusive))
        TrafficLogThread->Open(LogFileHandle);
    TrafficLogThread->Resume();

    if (!opened) return;
    ++connectionGeneration;
    connected = true;
    TTransportLink link;
    link.Protocol = ProtocolKind;
    link.TcpClient = TcpClient;
    link.Log = TrafficLogThread;
    link.SerialTimedOut = ShowTimeoutText;
    OpenTransport(link);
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
