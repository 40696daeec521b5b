// Texts of the main window's group "Server", its status panel, its fault-option
// menu states and the tray icon, as plain functions of the server's state.
#pragma once

#include "FrameView.h"

#include <QString>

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
HeaderFieldTexts HeaderFieldTextsOf(FrameView request, bool addressOffset);

// What the labels of one connection show.
struct ConnectionPanelState {
    QString RemoteIP;
    uint32_t PacketSize = 0;
    bool HeaderError = false;
    QString PacketStatus;
    uint32_t PollInterval = 0;
    HeaderFieldTexts Fields;
    bool SocketOpen = false;
    bool NagleOff = false;
    uint64_t BytesReceived = 0;
    uint64_t BytesSent = 0;
};

struct ConnectionPanelTexts {
    QString IP, PacketSize, HeaderCheck, Poll, TI, PID, MsgLen, UID, FC, StartAdd, WordCount, Nagle,
        DataRecv, DataSent;
};

ConnectionPanelTexts ConnectionPanelTextsOf(const ConnectionPanelState& s);

// Status panel text for a failed query of connection 1 or 2: the time, the
// connection and its status without the leading "--" that marks an appended
// status.
QString FailedQueryPanelText(const QString& timeText, int connection, const QString& packetStatus);

struct OptionPanelState {
    bool ForceException = false;
    QString ForcedExceptionCode; // decimal text, "1" to "8", "10" or "11"
    bool IncorrectTI = false;
    bool IncorrectPID = false;
    bool IncorrectLengthHB = false;
    bool PostponeReply = false;
    bool AddressOffset = false;
    bool LoggingActive = false;
    uint32_t LoggedPackets = 0;
    int ServerPort = 0;
    bool Listening = false;
};

struct OptionPanelTexts {
    QString RetExc, IncorrTI, IncorrPID, IncorrLength, OutOfSynch, AddrOffset, Records, Port;
};

OptionPanelTexts OptionPanelTextsOf(const OptionPanelState& s);

// A forced exception and the reply-header faults exclude each other: the
// header-fault items are usable only while no exception is forced, and the
// exception submenu only while no header fault is on.
struct FaultMenuEnabling {
    bool HeaderFaults;
    bool ReturnException;
};

FaultMenuEnabling FaultMenuEnablingOf(bool forceException, bool incorrectTI, bool incorrectPID,
                                      bool incorrectLengthHB);

// One tick of the tray timer: what it reads and what it leaves.
struct TrayTickInput {
    QString Caption;
    int PictureIndex = 1;
    QString RemoteIP1, RemoteIP2;
    QString PacketStatus1, PacketStatus2;
    uint64_t BytesSent1 = 0, BytesSent2 = 0;
    uint64_t BytesReceived1 = 0, BytesReceived2 = 0;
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
