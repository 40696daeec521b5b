// The Modbus/TCP server of the main window: the listening socket, the two
// connections with their framing, idle release and Nagle switch, request
// processing with its fault options, and the local address lookup.
#include "MainForm.h"

#include "FrameAssembly.h"
#include "sysutils.h"
#include "winsock.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <utility>

using winsock::INVALID_SOCKET;
using winsock::SOCKET;
using winsock::SOCKET_ERROR;
using winsock::TMessage;

std::intptr_t ListenSocket = -1;
std::array<TServerConnection, 2> ServerConnections;
QString& RemoteIP1 = ServerConnections[0].RemoteIP;
QString& RemoteIP2 = ServerConnections[1].RemoteIP;
TServerCounters ServerCounters;
TServerOptions ServerOptions;

namespace {

unsigned SocketMessage(int n) {
    return n == 2 ? WM_SERVERSOCKET2 : WM_SERVERSOCKET1;
}

// What a read event finds waiting on a connection's socket.
class SocketStream : public TByteStream {
public:
    explicit SocketStream(SOCKET s) : s_(s) {}
    int Read(uint8_t* into, int size, bool peek) override {
        const int n = winsock::recv(s_, reinterpret_cast<char*>(into), size, peek ? MSG_PEEK : 0);
        if (n == SOCKET_ERROR && winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK)
            return NothingWaiting;
        return n;
    }

private:
    SOCKET s_;
};

// Takes the handle by reference and marks it invalid, so a second call does nothing and the slot
// counts as free.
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

QAction* TChatForm::NagleItem(int Connection) const {
    return Connection == 2 ? mConnection2 : mConnection1;
}

QTimer* TChatForm::IdleTimer(int Connection) const {
    return Connection == 2 ? tmrMonitorSock2 : tmrMonitorSock1;
}

void TChatForm::AcceptConnection(TMessage&) {
    int n;
    if (CommSocket1 == INVALID_SOCKET)
        n = 1;
    else if (CommSocket2 == INVALID_SOCKET)
        n = 2;
    else
        return; // waits in the listen queue until a slot frees
    TServerConnection& c = ServerConnection(n);
    sockaddr_in peer{};
    int length = sizeof peer;
    c.CommSocket = winsock::accept(ListenSocket, reinterpret_cast<sockaddr*>(&peer), &length);
    if (c.CommSocket != INVALID_SOCKET) {
        winsock::WSAAsyncSelect(c.CommSocket, this, SocketMessage(n),
                                winsock::FD_READ | winsock::FD_ACCEPT | winsock::FD_CLOSE);
        c.RemoteIP = QString::fromLatin1(winsock::inet_ntoa(peer.sin_addr));
        // The first poll interval counts from the accept.
        c.LastRequestTick = GetTickCount();
        c.PrevInterval = 0;
        NagleItem(n)->setEnabled(true);
        c.IdleTicks = 0;
        if (ReleaseIdleConnections) IdleTimer(n)->start();
    }
    UpdateServerPanel(PanelAll);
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
    TServerConnection& c = ServerConnection(n);
    SocketStream stream(c.CommSocket);
    const TAssembledFrame frame = AssembleFrame(c, stream, ServerOptions.PostponeReply);
    switch (frame.Step) {
    case TFrameStep::Wait:
        return;
    case TFrameStep::BadHeader: {
        ProcessRequest(n, frame.Length);
        const QString status = c.PacketStatus;
        CloseAfterReply(c.CommSocket);
        DisconnectSock(n);
        StatusBar->Panels[1]->setText(TimeToStr(QDateTime::currentDateTime()) +
                                      (n == 1 ? QStringLiteral(" #1: Disconnecting: ")
                                              : QStringLiteral(" #2: Disconnecting: ")) +
                                      status);
        return;
    }
    case TFrameStep::Process:
        ProcessRequest(n, frame.Length);
        break;
    case TFrameStep::HeldBack:
        break;
    }
    UpdateServerPanel(n);
}

void TChatForm::ProcessRequest(int Connection, int Length) {
    if (CommSocket1 == INVALID_SOCKET && CommSocket2 == INVALID_SOCKET) {
        ShowMessage(QStringLiteral("Not connected."));
        return;
    }
    TServerConnection& c = ServerConnection(Connection);
    c.IdleTicks = 0;
    c.NoteRequestTime(GetTickCount());
    const modbus::FrameReader request(c.ReceiveBuffer.data(),
                                      static_cast<size_t>(std::clamp(Length, 0, FrameBufferSize)));
    PacketStatusText(psNone, ServerConnections[0].PacketStatus);
    PacketStatusText(psNone, ServerConnections[1].PacketStatus);

    TFrameBuffer reply{};
    const TServedRequest served =
        ServeRequest(request, ServerOptions, {HoldReg, InputReg}, ServerCounters,
                     modbus::FrameWriter(reply.data(), reply.size()));
    const TRequestCheck& check = served.Check;
    c.PacketStatus = check.Status;
    ErrorSinceLastTick = !check.Ok;
    c.HeaderError = !check.Ok;
    if (served.Reply.CountersCleared) {
        for (TServerConnection& each : ServerConnections)
            each.BytesSent = each.BytesReceived = 0;
        PrevSentTotal = 0;
    }
    const TExchange frames{
        request, modbus::FrameReader(reply.data(), static_cast<size_t>(served.Reply.Length))};
    if (LoggingActive) LogPacket(true, frames, Connection, check.LogAsPacketError());
    if (check.WrongUnit) return;

    if (LoggingActive) LogPacket(false, frames, Connection, false);
    if (served.Reply.Length > 0)
        winsock::send(c.CommSocket, reinterpret_cast<const char*>(reply.data()),
                      served.Reply.Length, 0);
    c.BytesSent += static_cast<uint64_t>(served.Reply.Length);
    FormatHeaderFields(Connection, request);
}

void TChatForm::DisconnectSock(int Connection) {
    if (Connection == DisconnectConnection1 || Connection == DisconnectConnection2) {
        TServerConnection& c = ServerConnection(Connection);
        CloseSocket(c.CommSocket);
        NagleItem(Connection)->setEnabled(false);
        NagleItem(Connection)->setChecked(false);
        c.NagleOff = false;
        c.RemoteIP = QStringLiteral("--");
        c.PacketSize = 0;
        c.HeaderError = false;
        UpdateServerPanel(Connection);
        ResetConnectionStats(Connection);
        c.FirstFrame = true;
        IdleTimer(Connection)->stop();
        // A client that came while both slots were taken waits in the listen
        // queue; selecting again reports it now that a slot is free.
        if (ListenSocket != INVALID_SOCKET)
            winsock::WSAAsyncSelect(ListenSocket, this, WM_SERVERACCEPT, winsock::FD_ACCEPT);
    } else if (Connection == DisconnectAndListenAgain || Connection == DisconnectAll) {
        for (int n = 1; n <= 2; ++n) {
            CloseSocket(ServerConnection(n).CommSocket);
            NagleItem(n)->setEnabled(false);
            NagleItem(n)->setChecked(false);
        }
        CloseSocket(ListenSocket);
        for (TServerConnection& c : ServerConnections)
            c.NagleOff = c.HeaderError = false;
        if (Connection == DisconnectAndListenAgain) {
            ListenSocket = CreateListenSocket();
            SelectAcceptEvents(ListenSocket);
        }
        for (TServerConnection& c : ServerConnections) {
            c.RemoteIP = QStringLiteral("--");
            c.PacketSize = 0;
            c.FirstFrame = true;
        }
        tmrMonitorSock1->stop();
        tmrMonitorSock2->stop();
    }
    if (CommSocket1 == INVALID_SOCKET && CommSocket2 == INVALID_SOCKET) {
        if (LoggingActive) RecBitBtnClick();
        RecBitBtn->setEnabled(false);
        UpdateServerPanel(PanelAll);
    }
    RefreshValueList();
    SetMyPriority();
}

void TChatForm::IdleTick(int Connection) {
    TServerConnection& c = ServerConnection(Connection);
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
    ReleaseIdleConnections = !ReleaseIdleConnections;
    menuFreeSocket->setChecked(ReleaseIdleConnections);
    for (int n = 1; n <= 2; ++n) {
        TServerConnection& c = ServerConnection(n);
        if (!ReleaseIdleConnections) {
            IdleTimer(n)->stop();
            continue;
        }
        c.IdleTicks = 0;
        if (c.Open()) IdleTimer(n)->start();
    }
}

void TChatForm::NagleClick(int Connection) {
    TServerConnection& c = ServerConnection(Connection);
    QAction* item = NagleItem(Connection);
    // The item shows what the socket reports; a click asks for the other state.
    int value = c.NagleOff ? 0 : 1;
    item->setChecked(value == 1);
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
    item->setChecked(c.NagleOff);
    UpdateServerPanel(Connection);
}

void TChatForm::mConnection1Click() {
    NagleClick(1);
}
void TChatForm::mConnection2Click() {
    NagleClick(2);
}

void TChatForm::ListenClick() {
    ServerOptions.Listening = !ServerOptions.Listening;
    Listen->setChecked(ServerOptions.Listening);
    Changeport1->setEnabled(ServerOptions.Listening);
    if (!ServerOptions.Listening) {
        DisconnectSock(DisconnectAll);
    } else {
        InitServerSocket();
        UpdateServerPanel(PanelAll);
    }
}

void TChatForm::ShowOptionMarks() {
    const TServerOptions& o = ServerOptions;
    const std::pair<QAction*, bool> marks[] = {
        {FC31, o.FC3},
        {FC41, o.FC4},
        {FC61, o.FC6},
        {FC71, o.FC7},
        {FC81, o.FC8},
        {FC161, o.FC16},
        {FC221, o.FC22},
        {FC231, o.FC23},
        {UsewrongTI1, o.IncorrectTI},
        {ReturnIncorrectProtocolID1, o.IncorrectPID},
        {ReturnIncorrectLengthHB1, o.IncorrectLengthHB},
        {exp1, o.ForceException && o.ForcedExceptionCode == 1},
        {exp2, o.ForceException && o.ForcedExceptionCode == 2},
        {exp3, o.ForceException && o.ForcedExceptionCode == 3},
        {exp4, o.ForceException && o.ForcedExceptionCode == 4},
        {exp5, o.ForceException && o.ForcedExceptionCode == 5},
        {exp6, o.ForceException && o.ForcedExceptionCode == 6},
        {exp7, o.ForceException && o.ForcedExceptionCode == 7},
        {exp8, o.ForceException && o.ForcedExceptionCode == 8},
        {exp10, o.ForceException && o.ForcedExceptionCode == 10},
        {exp11, o.ForceException && o.ForcedExceptionCode == 11},
        {Useaddressoffset1, o.AddressOffset},
        {PostponeReply1, o.PostponeReply},
        {Listen, o.Listening},
    };
    for (const auto& [item, on] : marks)
        item->setChecked(on);
    CheckBoxOffset->setChecked(o.AddressOffset);
}

void TChatForm::FC31Click() {
    ServerOptions.FC3 = !ServerOptions.FC3;
    ShowOptionMarks();
}
void TChatForm::FC41Click() {
    ServerOptions.FC4 = !ServerOptions.FC4;
    ShowOptionMarks();
}
void TChatForm::FC61Click() {
    ServerOptions.FC6 = !ServerOptions.FC6;
    ShowOptionMarks();
}
void TChatForm::FC161Click() {
    ServerOptions.FC16 = !ServerOptions.FC16;
    ShowOptionMarks();
}
void TChatForm::FC221Click() {
    ServerOptions.FC22 = !ServerOptions.FC22;
    ShowOptionMarks();
}
void TChatForm::FC231Click() {
    ServerOptions.FC23 = !ServerOptions.FC23;
    ShowOptionMarks();
}

void TChatForm::FC71Click() {
    ServerOptions.FC7 = !ServerOptions.FC7;
    ShowOptionMarks();
    if (!ServerOptions.FC7) return;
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
    ServerOptions.FC8 = !ServerOptions.FC8;
    ShowOptionMarks();
    if (!ServerOptions.FC8) return;
    ShowMessage(
        QStringLiteral(
            "\"Diagnostic register\" used by sub-functions 2 and 10 is holding register ") +
        (Showregistersathex->isChecked() ? QStringLiteral("0xFFFE.") : QStringLiteral("65534.")));
}

void TChatForm::UsewrongTI1Click() {
    ServerOptions.IncorrectTI = !ServerOptions.IncorrectTI;
    ShowOptionMarks();
    ReturnException1->menuAction()->setEnabled(!ServerOptions.IncorrectTI);
    UpdateServerPanel(PanelAll);
}

void TChatForm::ReturnIncorrectProtocolID1Click() {
    ServerOptions.IncorrectPID = !ServerOptions.IncorrectPID;
    ShowOptionMarks();
    UpdateServerPanel(PanelAll);
}

void TChatForm::ReturnIncorrectLengthHB1Click() {
    ServerOptions.IncorrectLengthHB = !ServerOptions.IncorrectLengthHB;
    ShowOptionMarks();
    UpdateServerPanel(PanelAll);
}

// At most one exception is forced; choosing the forced one again stops it.
void TChatForm::ForceExceptionClick(int code) {
    TServerOptions& o = ServerOptions;
    o.ForceException = !(o.ForceException && o.ForcedExceptionCode == code);
    o.ForcedExceptionCode = code;
    ShowOptionMarks();
    UpdateServerPanel(PanelAll);
}

void TChatForm::exp1Click() {
    ForceExceptionClick(1);
}
void TChatForm::exp2Click() {
    ForceExceptionClick(2);
}
void TChatForm::exp3Click() {
    ForceExceptionClick(3);
}
void TChatForm::exp4Click() {
    ForceExceptionClick(4);
}
void TChatForm::exp5Click() {
    ForceExceptionClick(5);
}
void TChatForm::exp6Click() {
    ForceExceptionClick(6);
}
void TChatForm::exp7Click() {
    ForceExceptionClick(7);
}
void TChatForm::exp8Click() {
    ForceExceptionClick(8);
}
void TChatForm::exp10Click() {
    ForceExceptionClick(10);
}
void TChatForm::exp11Click() {
    ForceExceptionClick(11);
}

void TChatForm::Useaddressoffset1Click() {
    ServerOptions.AddressOffset = !ServerOptions.AddressOffset;
    ShowOptionMarks();
    UpdateServerPanel(PanelAll);
}

void TChatForm::PostponeReply1Click() {
    ServerOptions.PostponeReply = !ServerOptions.PostponeReply;
    ShowOptionMarks();
    for (TServerConnection& c : ServerConnections)
        c.FirstFrame = true;
    UpdateServerPanel(PanelAll);
}
