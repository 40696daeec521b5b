// Texts of the main window's group "Server", its status panel, its fault-option
// menu states and the tray icon, as plain functions of the server's state.
#pragma once

#include "Frame.h"
#include "ServerConnection.h"

#include <QString>

#include <array>
#include <cstdint>

// The seven display texts of one connection, built from the last query.
struct HeaderFieldTexts {
    QString TransactionID;
    QString ProtocolID;
    QString Length;
    QString UID;
    QString FunctionCode;
    QString StartAddress;
    QString WordCount;

    bool operator==(const HeaderFieldTexts& o) const;
};

HeaderFieldTexts InitialHeaderFieldTexts();
// `request` starts with the Modbus/TCP header; `addressOffset` is the state of
// "Use address offset", which moves only the decimal part of the start address.
HeaderFieldTexts HeaderFieldTextsOf(modbus::FrameReader request, bool addressOffset);

// What the labels of one connection show.
struct ConnectionPanelTexts {
    QString IP, PacketSize, HeaderCheck, Poll, TI, PID, MsgLen, UID, FC, StartAdd, WordCount, Nagle,
        DataRecv, DataSent;
};

ConnectionPanelTexts ConnectionPanelTextsOf(const TServerConnection& c);

// Status panel text for a failed query of connection 1 or 2: the time, the
// connection and its status without the leading "--" that marks an appended
// status.
QString FailedQueryPanelText(const QString& timeText, int connection, const QString& packetStatus);

// What the option labels show besides the server's options.
struct LogAndPortState {
    bool LoggingActive = false;
    uint32_t LoggedPackets = 0;
    int ServerPort = 0;
};

struct OptionPanelTexts {
    QString RetExc, IncorrTI, IncorrPID, IncorrLength, OutOfSynch, AddrOffset, Records, Port;
};

OptionPanelTexts OptionPanelTextsOf(const TServerOptions& options, const LogAndPortState& s);

// A forced exception and the reply-header faults exclude each other: the
// header-fault items are usable only while no exception is forced, and the
// exception submenu only while no header fault is on.
struct FaultMenuEnabling {
    bool HeaderFaults;
    bool ReturnException;
};

FaultMenuEnabling FaultMenuEnablingOf(const TServerOptions& options);

// One tick of the tray timer: what it reads and what it leaves.
struct TrayTickInput {
    QString Caption;
    int PictureIndex = 1;
    std::array<TServerConnection, 2> Connections;
    uint64_t PrevSentTotal = 0;
    bool ErrorSinceLastTick = false;
    int32_t DDEInputPerCent = 0;
    int32_t DDEHoldPerCent = 0;
};

struct TrayTickResult {
    int Interval = 0;
    QString Hint;
    QString Caption;
    int PictureIndex = 1;
    bool RefreshRequested = false;
    uint64_t PrevSentTotal = 0;
};

inline constexpr int TrayAnimationFrames = 12;
inline constexpr int TrayErrorPicture = 13;

bool DDEJobRunning(int32_t inputPerCent, int32_t holdPerCent);
// The caption without the DDE progress tail; a caption that carries no tail is
// returned whole.
QString CaptionWithoutDDETail(const QString& caption);
QString CaptionWithDDETail(const QString& caption, int32_t inputPerCent, int32_t holdPerCent);
TrayTickResult TrayTick(const TrayTickInput& in);
