// The Modbus/TCP server of the main window: the listening socket, the two
// connections with their framing, idle release and Nagle switch, request
// processing with its fault options, and the local address lookup.
#include "MainForm.h"

#include "sysutils.h"
#include "winsock.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <arpa/inet.h>

#include <utility>

using winsock::INVALID_SOCKET;
using winsock::SOCKET;
using winsock::SOCKET_ERROR;
using winsock::TMessage;

std::intptr_t ListenSocket = -1;
QString RemoteIP1 = QStringLiteral("--"), RemoteIP2 = QStringLiteral("--");
TFrameBuffer ReceiveBuffer1{}, ReceiveBuffer2{};
int32_t PacketSize1 = 0, PacketSize2 = 0;
uint64_t BytesReceived1 = 0, BytesReceived2 = 0;
uint64_t BytesSent1 = 0, BytesSent2 = 0;
TFrameBuffer PostponedFrame1{}, PostponedFrame2{};
int32_t PostponedLength1 = 0, PostponedLength2 = 0;
bool FirstFrame1 = false, FirstFrame2 = false;
int32_t IdleTicks1 = 0, IdleTicks2 = 0;
bool NagleOff1 = false, NagleOff2 = false;
QString PacketStatus1 = QStringLiteral("--"), PacketStatus2 = QStringLiteral("--");
bool HeaderError1 = false, HeaderError2 = false;
uint32_t LastRequestTick1 = 0, LastRequestTick2 = 0;
uint32_t Elapsed1 = 0, Elapsed2 = 0;
uint32_t PrevInterval1 = 0, PrevInterval2 = 0;
uint32_t PollInterval1 = 0, PollInterval2 = 0;
TFrameBuffer RequestBuffer{}, ReplyBuffer{};
TServerCounters ServerCounters;
bool IncorrectTI = false, IncorrectPID = false, IncorrectLengthHB = false;
bool ForceException = false;
QString ForcedExceptionCode;
bool PostponeReply = false;

namespace {

// One server connection's state and controls, so both slots share one code path.
struct Slot {
    std::intptr_t& CommSocket;
    QString& RemoteIP;
    TFrameBuffer& ReceiveBuffer;
    int32_t& PacketSize;
    uint64_t& BytesReceived;
    uint64_t& BytesSent;
    TFrameBuffer& PostponedFrame;
    int32_t& PostponedLength;
    bool& FirstFrame;
    int32_t& IdleTicks;
    bool& NagleOff;
    QString& PacketStatus;
    bool& HeaderError;
    uint32_t& LastRequestTick;
    uint32_t& Elapsed;
    uint32_t& PrevInterval;
    uint32_t& PollInterval;
    QAction* mConnection;
    QTimer* tmrMonitorSock;
    unsigned Message;
};

Slot SlotOf(TChatForm& f, int n) {
    if (n == 2)
        return {f.CommSocket2,  RemoteIP2,        ReceiveBuffer2,    PacketSize2,
                BytesReceived2, BytesSent2,       PostponedFrame2,   PostponedLength2,
                FirstFrame2,    IdleTicks2,       NagleOff2,         PacketStatus2,
                HeaderError2,   LastRequestTick2, Elapsed2,          PrevInterval2,
                PollInterval2,  f.mConnection2,   f.tmrMonitorSock2, WM_SERVERSOCKET2};
    return {f.CommSocket1, RemoteIP1,       ReceiveBuffer1,   PacketSize1,       BytesReceived1,
            BytesSent1,    PostponedFrame1, PostponedLength1, FirstFrame1,       IdleTicks1,
            NagleOff1,     PacketStatus1,   HeaderError1,     LastRequestTick1,  Elapsed1,
            PrevInterval1, PollInterval1,   f.mConnection1,   f.tmrMonitorSock1, WM_SERVERSOCKET1};
}

void CloseSocket(std::intptr_t& s) {
    if (s != INVALID_SOCKET) winsock::closesocket(s);
    s = INVALID_SOCKET;
}

QString ErrorCodeText() {
    return IntToStr(winsock::WSAGetLastError());
}

// Closing a socket with unread bytes resets the connection, which can destroy
// a reply still on its way; sending our FIN first and reading what is left
// lets the reply reach the client.
void CloseAfterReply(std::intptr_t& s) {
    if (s == INVALID_SOCKET) return;
    winsock::shutdown(s, SHUT_WR);
    char scratch[FrameBufferSize];
    for (int i = 0; i < 64 && winsock::recv(s, scratch, sizeof scratch, 0) > 0; ++i) {
    }
}

} // namespace

EWinSockException::EWinSockException() : Exception(IntToStr(winsock::WSAGetLastError())) {}

bool GetLocalIP(QString& HostName, QString& IPText, QString& ErrorText) {
    winsock::WSADATA data;
    if (winsock::WSAStartup(winsock::MAKEWORD(2, 2), &data) != 0) {
        ErrorText = QStringLiteral("Winsock is not responding.\"");
        return false;
    }
    bool result = false;
    IPText.clear();
    char name[101] = {};
    if (winsock::gethostname(name, sizeof name) == SOCKET_ERROR) {
        switch (winsock::WSAGetLastError()) {
        case winsock::WSAEINPROGRESS:
            ErrorText = QStringLiteral("WSAEInProgress");
            break;
        case winsock::WSAENETDOWN:
            ErrorText = QStringLiteral("WSAENetDown");
            break;
        case winsock::WSANOTINITIALISED:
            ErrorText = QStringLiteral("WSANotInitialised");
            break;
        default:
            break;
        }
    } else {
        HostName = QString::fromLocal8Bit(name);
        const winsock::hostent* host = winsock::gethostbyname(name);
        if (host && host->h_addr_list && host->h_addr_list[0]) {
            QStringList parts;
            const auto* bytes = reinterpret_cast<const uint8_t*>(host->h_addr_list[0]);
            for (int i = 0; i < host->h_length; ++i)
                parts << QString::number(bytes[i]);
            IPText = parts.join(QLatin1Char('.'));
            result = true;
        } else {
            ErrorText = QStringLiteral("No address for host ") + HostName;
        }
    }
    winsock::WSACleanup();
    return result;
}

std::intptr_t TChatForm::CreateListenSocket() {
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw EWinSockException();
    auto fail = [&s] {
        EWinSockException e;
        const int err = winsock::WSAGetLastError();
        winsock::closesocket(s);
        winsock::WSASetLastError(err);
        throw e;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(ServerPort));
    if (winsock::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
        fail();
    if (winsock::listen(s, 2) == SOCKET_ERROR) fail();
    return s;
}

void TChatForm::SelectAcceptEvents(std::intptr_t Socket) {
    if (winsock::WSAAsyncSelect(Socket, this, WM_SERVERACCEPT, winsock::FD_ACCEPT) ==
        SOCKET_ERROR) {
        EWinSockException e;
        const int err = winsock::WSAGetLastError();
        winsock::closesocket(Socket);
        if (ListenSocket == Socket) ListenSocket = INVALID_SOCKET;
        winsock::WSASetLastError(err);
        throw e;
    }
}

bool TChatForm::InitServerSocket() {
    winsock::SetMessageHandler(this, WM_SERVERACCEPT, [this](TMessage& m) { AcceptConnection(m); });
    winsock::SetMessageHandler(this, WM_SERVERSOCKET1, [this](TMessage& m) { Socket1Event(m); });
    winsock::SetMessageHandler(this, WM_SERVERSOCKET2, [this](TMessage& m) { Socket2Event(m); });

    CommSocket1 = INVALID_SOCKET;
    CommSocket2 = INVALID_SOCKET;
    winsock::WSADATA data;
    winsock::WSAStartup(winsock::MAKEWORD(2, 2), &data);
    try {
        ListenSocket = CreateListenSocket();
        SelectAcceptEvents(ListenSocket);
        return true;
    } catch (const EWinSockException&) {
        ShowMessage(
            QStringLiteral(
                "Socket initialisation failed. Possible reason: Port 502 already used by other "
                "application. Errorcode: ") +
            ErrorCodeText());
        return false;
    }
}

void TChatForm::CloseSocketLayer() {
    // What the system did for the original at exit: no socket outlives it.
    CloseSocket(CommSocket1);
    CloseSocket(CommSocket2);
    CloseSocket(ListenSocket);
    CloseSocket(ClientSocket);
    winsock::WSACleanup();
}

void TChatForm::AcceptConnection(TMessage&) {
    int n;
    if (CommSocket1 == INVALID_SOCKET)
        n = 1;
    else if (CommSocket2 == INVALID_SOCKET)
        n = 2;
    else
        return; // waits in the listen queue until a slot frees
    Slot c = SlotOf(*this, n);
    sockaddr_in peer{};
    int length = sizeof peer;
    c.CommSocket = winsock::accept(ListenSocket, reinterpret_cast<sockaddr*>(&peer), &length);
    if (c.CommSocket != INVALID_SOCKET) {
        winsock::WSAAsyncSelect(c.CommSocket, this, c.Message,
                                winsock::FD_READ | winsock::FD_ACCEPT | winsock::FD_CLOSE);
        c.RemoteIP = QString::fromLatin1(inet_ntoa(peer.sin_addr));
        // The first poll interval counts from the accept.
        c.LastRequestTick = GetTickCount();
        c.PrevInterval = 0;
        c.mConnection->setEnabled(true);
        c.IdleTicks = 0;
        if (ReleaseIdleConnections) c.tmrMonitorSock->start();
    }
    UpdateServerPanel(0);
    RecBitBtn->setEnabled(true);
    SetMyPriority();
}

void TChatForm::Socket1Event(TMessage& Message) {
    SocketEvent(1, Message);
}
void TChatForm::Socket2Event(TMessage& Message) {
    SocketEvent(2, Message);
}

void TChatForm::SocketEvent(int n, TMessage& Message) {
    if (winsock::WSAGETSELECTEVENT(Message.LParam) == winsock::FD_CLOSE) {
        DisconnectSock(n);
        return;
    }
    Slot c = SlotOf(*this, n);
    char* buffer = reinterpret_cast<char*>(c.ReceiveBuffer.data());
    const int peeked = winsock::recv(c.CommSocket, buffer, FrameBufferSize, MSG_PEEK);
    // A read event whose bytes an earlier event already took finds nothing;
    // that is no result to show.
    if (peeked == SOCKET_ERROR && winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK) return;
    c.PacketSize = peeked;
    if (c.PacketSize < 6) return;

    if (c.ReceiveBuffer[2] != 0 || c.ReceiveBuffer[3] != 0 || c.ReceiveBuffer[4] != 0) {
        ProcessRequest(n, c.PacketSize);
        const QString status = c.PacketStatus;
        CloseAfterReply(c.CommSocket);
        DisconnectSock(n);
        StatusBar->Panels[1]->setText(TimeToStr(QDateTime::currentDateTime()) +
                                      (n == 1 ? QStringLiteral(" #1: Disconnecting: ")
                                              : QStringLiteral(" #2: Disconnecting: ")) +
                                      status);
        return;
    }

    const int need = c.ReceiveBuffer[5] + 6;
    if (c.PacketSize < need) return;
    const int count = winsock::recv(c.CommSocket, buffer, need, 0);
    if (count <= 0) return;
    c.PacketSize = count;
    c.BytesReceived += static_cast<uint64_t>(count);

    if (!PostponeReply) {
        ProcessRequest(n, count);
    } else {
        c.PacketSize = c.PostponedLength;
        c.PostponedLength = count;
        std::swap(c.ReceiveBuffer, c.PostponedFrame);
        if (c.FirstFrame)
            c.FirstFrame = false;
        else
            ProcessRequest(n, c.PacketSize);
    }
    UpdateServerPanel(n);
}

TServerOptions TChatForm::ServerOptions() const {
    TServerOptions o;
    o.FC3 = FC31->isChecked();
    o.FC4 = FC41->isChecked();
    o.FC6 = FC61->isChecked();
    o.FC7 = FC71->isChecked();
    o.FC8 = FC81->isChecked();
    o.FC16 = FC161->isChecked();
    o.FC22 = FC221->isChecked();
    o.FC23 = FC231->isChecked();
    o.IncorrectTI = IncorrectTI;
    o.IncorrectPID = IncorrectPID;
    o.IncorrectLengthHB = IncorrectLengthHB;
    o.ForceException = ForceException;
    o.ForcedExceptionCode = StrToIntDef(ForcedExceptionCode, 0);
    o.AddressOffset = CheckBoxOffset->isChecked();
    const QString uid = ComboBoxUID->currentText();
    o.UnitId = uid == QLatin1String("0") ? 0 : StrToIntDef(uid, -1);
    return o;
}

void TChatForm::ProcessRequest(int Connection, int Length) {
    if (CommSocket1 == INVALID_SOCKET && CommSocket2 == INVALID_SOCKET) {
        ShowMessage(QStringLiteral("Not connected."));
        return;
    }
    Slot c = SlotOf(*this, Connection);
    c.IdleTicks = 0;
    NoteRequestTime(GetTickCount(), c.LastRequestTick, c.Elapsed, c.PrevInterval, c.PollInterval);
    CopyRequest(c.ReceiveBuffer.data(), Length, RequestBuffer);
    PacketStatusText(psNone, PacketStatus1);
    PacketStatusText(psNone, PacketStatus2);

    const TServerOptions options = ServerOptions();
    const TRequestCheck check = CheckRequest(RequestBuffer, Length, options, ServerCounters);
    c.PacketStatus = check.Status;
    ErrorSinceLastTick = !check.Ok;
    c.HeaderError = !check.Ok;
    if (LoggingActive) LogPacket(true, Length, Connection, check.LogAsPacketError());

    const TReplyOutcome reply =
        BuildReply(RequestBuffer, check, options, {HoldReg, InputReg}, ServerCounters, ReplyBuffer);
    if (reply.CountersCleared) {
        BytesSent1 = BytesReceived1 = BytesSent2 = BytesReceived2 = 0;
        PrevSentTotal = 0;
    }
    if (check.WrongUnit) return;

    if (LoggingActive) LogPacket(false, reply.Length, Connection, false);
    if (reply.Length > 0)
        winsock::send(c.CommSocket, reinterpret_cast<const char*>(ReplyBuffer.data()), reply.Length,
                      0);
    c.BytesSent += static_cast<uint64_t>(reply.Length);
    FormatHeaderFields(Connection);
}

void TChatForm::DisconnectSock(int Connection) {
    if (Connection == 1 || Connection == 2) {
        Slot c = SlotOf(*this, Connection);
        CloseSocket(c.CommSocket);
        c.mConnection->setEnabled(false);
        c.mConnection->setChecked(false);
        c.NagleOff = false;
        c.RemoteIP = QStringLiteral("--");
        c.PacketSize = 0;
        c.HeaderError = false;
        UpdateServerPanel(Connection);
        ResetConnectionStats(Connection);
        c.FirstFrame = true;
        c.tmrMonitorSock->stop();
        // A client that came while both slots were taken waits in the listen
        // queue; selecting again reports it now that a slot is free.
        if (ListenSocket != INVALID_SOCKET)
            winsock::WSAAsyncSelect(ListenSocket, this, WM_SERVERACCEPT, winsock::FD_ACCEPT);
    } else if (Connection == 3 || Connection == 4) {
        CloseSocket(CommSocket1);
        CloseSocket(CommSocket2);
        CloseSocket(ListenSocket);
        for (QAction* item : {mConnection1, mConnection2}) {
            item->setEnabled(false);
            item->setChecked(false);
        }
        NagleOff1 = NagleOff2 = false;
        HeaderError1 = HeaderError2 = false;
        if (Connection == 3) {
            ListenSocket = CreateListenSocket();
            SelectAcceptEvents(ListenSocket);
        }
        RemoteIP1 = RemoteIP2 = QStringLiteral("--");
        PacketSize1 = PacketSize2 = 0;
        FirstFrame1 = FirstFrame2 = true;
        tmrMonitorSock1->stop();
        tmrMonitorSock2->stop();
    }
    if (CommSocket1 == INVALID_SOCKET && CommSocket2 == INVALID_SOCKET) {
        if (LoggingActive) RecBitBtnClick();
        RecBitBtn->setEnabled(false);
        UpdateServerPanel(0);
    }
    RefreshValueList();
    SetMyPriority();
}

void TChatForm::IdleTick(int Connection) {
    Slot c = SlotOf(*this, Connection);
    if (c.IdleTicks <= 60)
        ++c.IdleTicks;
    else
        DisconnectSock(Connection);
}

void TChatForm::tmrMonitorSock1Timer() {
    IdleTick(1);
}
void TChatForm::tmrMonitorSock2Timer() {
    IdleTick(2);
}

void TChatForm::menuFreeSocketClick() {
    ReleaseIdleConnections = ToggleCheck(menuFreeSocket);
    if (ReleaseIdleConnections) {
        IdleTicks1 = 0;
        IdleTicks2 = 0;
        if (CommSocket1 != INVALID_SOCKET) tmrMonitorSock1->start();
        if (CommSocket2 != INVALID_SOCKET) tmrMonitorSock2->start();
    } else {
        tmrMonitorSock1->stop();
        tmrMonitorSock2->stop();
    }
}

void TChatForm::NagleClick(int Connection) {
    Slot c = SlotOf(*this, Connection);
    int value = ToggleCheck(c.mConnection) ? 1 : 0;
    if (winsock::setsockopt(c.CommSocket, IPPROTO_TCP, TCP_NODELAY,
                            reinterpret_cast<const char*>(&value), sizeof value) == SOCKET_ERROR)
        ShowMessage((Connection == 1
                         ? QStringLiteral("Socket error returned when disabling Nagle algorithm. "
                                          "Errorcode: ")
                         : QStringLiteral("Socket error returned when disabling Nagle's "
                                          "algorithm. Errorcode: ")) +
                    ErrorCodeText());
    int back = 2;
    int length = sizeof back;
    if (winsock::getsockopt(c.CommSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&back),
                            &length) == SOCKET_ERROR)
        ShowMessage(
            QStringLiteral("Socket error returned when requesting Nagle's status. Errorcode: ") +
            ErrorCodeText());
    c.NagleOff = back == 1;
    c.mConnection->setChecked(c.NagleOff);
    UpdateServerPanel(Connection);
}

void TChatForm::mConnection1Click() {
    NagleClick(1);
}
void TChatForm::mConnection2Click() {
    NagleClick(2);
}

void TChatForm::ListenClick() {
    const bool on = ToggleCheck(Listen);
    Changeport1->setEnabled(on);
    if (!on) {
        DisconnectSock(4);
    } else {
        InitServerSocket();
        UpdateServerPanel(0);
    }
}

bool TChatForm::ToggleCheck(QAction* item) {
    if (sender() != item) item->setChecked(!item->isChecked());
    return item->isChecked();
}

void TChatForm::FC31Click() {
    ToggleCheck(FC31);
}
void TChatForm::FC41Click() {
    ToggleCheck(FC41);
}
void TChatForm::FC61Click() {
    ToggleCheck(FC61);
}
void TChatForm::FC161Click() {
    ToggleCheck(FC161);
}
void TChatForm::FC221Click() {
    ToggleCheck(FC221);
}
void TChatForm::FC231Click() {
    ToggleCheck(FC231);
}

void TChatForm::FC71Click() {
    if (!ToggleCheck(FC71)) return;
    if (Showregistersathex->isChecked()) {
        ShowMessage(QStringLiteral(
            "Exception status returned by this function is low byte of holding register "
            "0xFFFF."));
        VLEPointedRegister = QStringLiteral("FFFF");
    } else {
        ShowMessage(QStringLiteral(
            "Exception status returned by this function is low byte of holding register "
            "65535."));
        VLEPointedRegister = QStringLiteral("65535");
    }
    StartValueEditor();
}

void TChatForm::FC81Click() {
    if (!ToggleCheck(FC81)) return;
    ShowMessage(
        QStringLiteral(
            "\"Diagnostic register\" used by sub-functions 2 and 10 is holding register ") +
        (Showregistersathex->isChecked() ? QStringLiteral("0xFFFE.") : QStringLiteral("65534.")));
}

void TChatForm::UsewrongTI1Click() {
    IncorrectTI = ToggleCheck(UsewrongTI1);
    ReturnException1->menuAction()->setEnabled(!IncorrectTI);
    UpdateServerPanel(0);
}

void TChatForm::ReturnIncorrectProtocolID1Click() {
    IncorrectPID = ToggleCheck(ReturnIncorrectProtocolID1);
    UpdateServerPanel(0);
}

void TChatForm::ReturnIncorrectLengthHB1Click() {
    IncorrectLengthHB = ToggleCheck(ReturnIncorrectLengthHB1);
    UpdateServerPanel(0);
}

void TChatForm::ForceExceptionClick(QAction* item, int code) {
    ForcedExceptionCode = IntToStr(code);
    ToggleCheck(item);
    bool any = false;
    for (QAction* other : {exp1, exp2, exp3, exp4, exp5, exp6, exp7, exp8, exp10, exp11}) {
        if (other != item) other->setChecked(false);
        any = any || other->isChecked();
    }
    ForceException = any;
    UpdateServerPanel(0);
}

void TChatForm::exp1Click() {
    ForceExceptionClick(exp1, 1);
}
void TChatForm::exp2Click() {
    ForceExceptionClick(exp2, 2);
}
void TChatForm::exp3Click() {
    ForceExceptionClick(exp3, 3);
}
void TChatForm::exp4Click() {
    ForceExceptionClick(exp4, 4);
}
void TChatForm::exp5Click() {
    ForceExceptionClick(exp5, 5);
}
void TChatForm::exp6Click() {
    ForceExceptionClick(exp6, 6);
}
void TChatForm::exp7Click() {
    ForceExceptionClick(exp7, 7);
}
void TChatForm::exp8Click() {
    ForceExceptionClick(exp8, 8);
}
void TChatForm::exp10Click() {
    ForceExceptionClick(exp10, 10);
}
void TChatForm::exp11Click() {
    ForceExceptionClick(exp11, 11);
}

void TChatForm::Useaddressoffset1Click() {
    CheckBoxOffset->setChecked(ToggleCheck(Useaddressoffset1));
    UpdateServerPanel(0);
}

void TChatForm::PostponeReply1Click() {
    PostponeReply = ToggleCheck(PostponeReply1);
    FirstFrame1 = true;
    FirstFrame2 = true;
    UpdateServerPanel(0);
}
