// The server-client program's main window: the register tables every window
// shares, the Modbus/TCP server's menus and status, the register view, the
// traffic log controls and the tray icon. Each feature keeps its members in
// its own section below and its code in its own MainForm*.cpp file.
#pragma once

#include "Controls.h"
#include "ModbusServer.h"
#include "ServerConnection.h"
#include "sysutils.h"

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QSystemTrayIcon;
class QTimer;
class TThread;

// Flag bits of IHRegRW; the holding and the input register of one address
// share the byte.
enum : uint8_t {
    RW_HOLD_READ = 1,
    RW_HOLD_WRITE = 2,
    RW_INPUT_READ = 4,
    RW_INPUT_DDE = 8,
    RW_HOLD_DDE = 16,
};

constexpr int RegisterCount = 65536;
constexpr int ValueListRows = 26;
constexpr int ValueListMaxStart = 65510;

// What the first command-line argument asks for.
enum class StartupArgument { None, RegisterList, PowerOfAtom };
StartupArgument ClassifyStartupArgument(const QStringList& arguments);

// The application-wide tooltip switch (Qt has none of its own).
void SetApplicationShowHint(bool on);
bool ApplicationShowHint();

// ---- State of the main window unit that several windows share ----
extern bool RefreshRequested; // the register view is rebuilt at its next refresh
extern int32_t ServerPort;    // 502 unless another instance holds it
extern QString LocalIP;
extern bool StartupDone;
extern bool OpenFromCommandLine;
extern bool ReleaseIdleConnections;
extern bool LoggingActive;
extern bool OwnsPrimaryFlashAtom;
extern bool OwnsSecondaryFlashAtom;
extern bool OwnsPortAtom; // this instance holds a reference of its port's atom

// The atom that marks a TCP port as taken by an instance.
QString PortAtomName(int64_t port);

// The client window's socket; the client window owns it, start-up frees it.
extern std::intptr_t ClientSocket;

// ---- Server connections and request processing (MainFormServer.cpp) ----
namespace winsock {
struct TMessage;
}

// Window messages of the server's sockets.
constexpr unsigned WM_SERVERACCEPT = 0x07E8;
constexpr unsigned WM_SERVERSOCKET1 = 0x07E9;
constexpr unsigned WM_SERVERSOCKET2 = 0x0BD1;

// The local host lookup used by start-up and the log.
bool GetLocalIP(QString& HostName, QString& IPText, QString& ErrorText);

// Its message is the calling thread's last Windows Sockets error, in decimal.
class EWinSockException : public Exception {
public:
    EWinSockException();
};

extern std::intptr_t ListenSocket; // -1 while not listening
// Connection #1 and #2.
extern std::array<TServerConnection, 2> ServerConnections;
inline TServerConnection& ServerConnection(int n) {
    return ServerConnections[n == 2 ? 1 : 0];
}
extern QString& RemoteIP1; // "--" while the slot is free
extern QString& RemoteIP2;
extern TServerCounters ServerCounters;
extern TServerOptions ServerOptions;

// A request being handled and its reply, as the traffic log reads them.
struct TExchange {
    modbus::FrameReader Request;
    modbus::FrameReader Reply; // empty while none was built
};

// ---- Server status display ----
extern uint64_t PrevSentTotal;  // bytes sent on both connections at the last tray tick
extern bool ErrorSinceLastTick; // the last request handled failed a check

// ---- Traffic log ----
class LogFile;
namespace TrafficLog {
class RecordText;
}
extern QString TrafficLogName;
extern LogFile TrafficLogFile;
extern uint32_t LoggedPackets; // query records since the last start
extern uint32_t TrafficLogStartTick;

class TChatForm : public QMainWindow {
    Q_OBJECT
public:
    // arguments: the command line without the program's own name.
    explicit TChatForm(const QStringList& arguments = {}, QWidget* parent = nullptr);
    ~TChatForm() override;

    // ---- Register tables, zero at creation ----
    std::array<uint16_t, RegisterCount> HoldReg{};
    std::array<uint16_t, RegisterCount> InputReg{};
    std::array<uint8_t, RegisterCount> IHRegRW{};

    // ---- Public fields, in the order other windows rely on ----
    bool scannerConnected = false;
    std::intptr_t& CommSocket1 = ServerConnections[0].CommSocket;
    std::intptr_t& CommSocket2 = ServerConnections[1].CommSocket;
    QString VLEPointedRegister;
    std::atomic<bool> flash_main_window{false};
    std::atomic<bool> StopInputDDEThread{false};
    std::atomic<bool> StopHoldDDEThread{false};
    std::atomic<bool> InputDDEThreadRunning{false};
    std::atomic<bool> HoldDDEThreadRunning{false};
    QWidget* flash_main_window_handle = nullptr;
    int32_t amount_of_setval_windows = 0;
    std::array<TThread*, 3> fredi{}; // [1] input, [2] holding; [0] unused
    std::atomic<bool> StartInputDDEReq{false};
    std::atomic<bool> StartHoldDDEReq{false};
    std::atomic<int32_t> DDELowAddress{0};
    std::atomic<int32_t> DDEHighAddress{0};
    std::atomic<int32_t> DDEJobInputDonePerCent{0};
    std::atomic<int32_t> DDEJobHoldDonePerCent{0};
    bool calledFromScanner = false;
    int32_t ByteOrderUsed = 1;

    // ---- Public methods ----
    bool IsNumericOrHex(const QString& strtocheck, bool HexAllowed) const;
    // What DisconnectSock closes: a connection by its number, or both and the
    // listening socket, listening again or not.
    enum : int {
        DisconnectConnection1 = 1,
        DisconnectConnection2 = 2,
        DisconnectAndListenAgain = 3,
        DisconnectAll = 4,
    };
    void DisconnectSock(int Connection);
    void SetMyPriority();
    bool PortAtomExist(int Port) const;

    // ---- Start-up, shut-down and the window's own commands ----
    void FormCreate();
    void FormCloseQuery(bool& CanClose);
    void FormDestroy();

public slots:
    void Timer3Timer();
    void UpdateMeTimerTimer();
    void Exit1Click();
    void About1Click();
    void Changeport1Click();
    void ClientClick();
    void BitBtnClientClick();
    void PopUpClientClick();
    void menuScannerClick();
    void Usetooltips1Click();
    void TrayIcon1DblClick();
    void StatusBarDblClick();

    // ---- Server connections (MainFormServer.cpp) ----
public:
    bool InitServerSocket();
    // Closes the socket layer once at exit.
    void CloseSocketLayer();
public slots:
    void ListenClick();
    void mConnection1Click();
    void mConnection2Click();
    void menuFreeSocketClick();
    void tmrMonitorSock1Timer();
    void tmrMonitorSock2Timer();

    // ---- Request processing and fault options (MainFormServer.cpp) ----
public:
    std::intptr_t CreateListenSocket();
    // On failure the socket is closed (ListenSocket then reads -1).
    void SelectAcceptEvents(std::intptr_t Socket);
    void AcceptConnection(winsock::TMessage& Message);
    void Socket1Event(winsock::TMessage& Message);
    void Socket2Event(winsock::TMessage& Message);
    // The frame of Length bytes in the connection's receive buffer.
    void ProcessRequest(int Connection, int Length);

private:
    void SocketEvent(int Connection, winsock::TMessage& Message);
    // One frame off the connection, unless a reply of it still waits to go.
    void TakeRequest(int Connection);
    // Once the socket has room: the rest of a reply, then the next request.
    void SendRestOfReply(int Connection);
    void CloseBadConnection(int Connection);
    void NagleClick(int Connection);
    void IdleTick(int Connection);
    void ForceExceptionClick(int code);
    // The menu check marks as the options record has them.
    void ShowOptionMarks();
    QAction* NagleItem(int Connection) const;
    QTimer* IdleTimer(int Connection) const;
public slots:
    void FC31Click();
    void FC41Click();
    void FC61Click();
    void FC71Click();
    void FC81Click();
    void FC161Click();
    void FC221Click();
    void FC231Click();
    void UsewrongTI1Click();
    void ReturnIncorrectProtocolID1Click();
    void ReturnIncorrectLengthHB1Click();
    void exp1Click();
    void exp2Click();
    void exp3Click();
    void exp4Click();
    void exp5Click();
    void exp6Click();
    void exp7Click();
    void exp8Click();
    void exp10Click();
    void exp11Click();
    void Useaddressoffset1Click();
    void PostponeReply1Click();

    // ---- Server status display (MainFormStatus.cpp) ----
public:
    // What ResetConnectionStats resets: a connection by its number, or both
    // and the error mark, the log flag and the status panel.
    enum : int { ResetConnection1 = 1, ResetConnection2 = 2, ResetAll = 3 };
    void ResetConnectionStats(int Which);
    // Whose header texts FormatHeaderFields makes from `request`: 1 and 11
    // are connection 1's, 2 and 22 connection 2's (start-up uses 11 and 22).
    enum : int {
        HeaderFields1 = 1,
        HeaderFields2 = 2,
        InitialHeaderFields1 = 11,
        InitialHeaderFields2 = 22,
    };
    void FormatHeaderFields(int Which, modbus::FrameReader request);
    // What UpdateServerPanel refreshes: everything, a connection by its
    // number (connection 1 with the fault-option menu items), or the option
    // labels only.
    enum : int { PanelAll = 0, PanelConnection1 = 1, PanelConnection2 = 2, PanelOptions = 4 };
    void UpdateServerPanel(int Which);
    // The tray's pictures (ImageList) and its current picture and hint, kept
    // also where the desktop has no tray.
    QVector<QIcon> ImageList;
    int TrayPictureIndex = 1;
    QString TrayHint = QStringLiteral("Ostrel");
public slots:
    void Timer1Timer();

private:
    // The labels of connection 1 or 2, and the status panel after a failed query.
    // While the window is on screen the labels that change with every request
    // (those of the connections and the record count) are set at most every
    // LabelMs, or at its next paint if that comes first: painting each change
    // would take a share of a fast client's rate for texts nobody can read.
    void ShowConnection(int n);
    void SetConnectionLabels(int n);
    void SetOptionLabels();
    void StartLabelTimer();
    // Sets the status labels' pending texts now.
    void FlushServerPanel();
    // The connections as their labels are to show them.
    std::array<TServerConnection, 2> ShownConnections;
    bool ConnectionPending[2] = {false, false};
    bool OptionsPending = false;
    static constexpr int LabelMs = 100;
    QTimer* LabelTimer = nullptr;

    // ---- Traffic log (MainFormLog.cpp) ----
public:
    // Writes one query record (the request of the exchange) or one reply
    // record (its reply) for connection 1 or 2.
    void LogPacket(bool IsQuery, const TExchange& Frames, int Connection, bool HeaderError);
    // The reading of the query or the reply, added to `out`.
    void LogInterpretation(TrafficLog::RecordText& out, bool IsQuery,
                           const TExchange& Frames) const;
public slots:
    void RecBitBtnClick();

private:
    void StopTrafficLog(bool deferBoxes);

    // ---- Instances, ports, flashing, priority (MainFormInstances.cpp) ----
public:
    void ChooseServerPort();
    void ClearFlashAtoms();
    void ReleaseInstanceAtoms();
    // The port dialog's change of port: this instance's own reference of the
    // old port's atom goes, one of the new port's is added.
    void MovePortAtom(int port);
    // The flash atoms say that another instance runs; while they do, the
    // client window's Timer4 (ClientFlashTimer, set by that window) flashes.
    bool Flashing() const { return flashing_; }
    QTimer* ClientFlashTimer = nullptr;
public slots:
    void FlashtmrTimer();
    void Releaseportblocking1Click();

private:
    void SetFlashing(bool on);
    bool flashing_ = false;

    // ---- Register view (MainFormView.cpp) ----
public:
    void RefreshValueList();
    // Opens a value editor on VLEPointedRegister.
    void StartValueEditor();
    QStringList InputKeys;
    QStringList HoldKeys;
    std::array<int32_t, ValueListRows> InputAddressCache{};
    std::array<int32_t, ValueListRows> HoldAddressCache{};
    std::array<int32_t, ValueListRows> InputValueCache{};
    std::array<int32_t, ValueListRows> HoldValueCache{};
    QString RWPointedRegister;
    bool HoldingShown() const;
    bool RegistersAsHex() const;
    bool ValuesAsHex() const;
    // The key of view row `row` (0-based), as shown.
    QString ViewKey(int row) const;
    void SetViewKey(int row, const QString& key);
public slots:
    void Timer2Timer();
    void RG4Click();
    void Edit1Click();
    void Monitor1Click();
    void RBHoldClick();
    void RBInputClick();
    void ComboBoxAddressChange();
    void Setregister1Click();
    void Setregister2Click();
    void ShowHexClick();
    void ShowregistersathexClick();
    void Copytoclipboard1Click();
    void Allto01Click();
    void Allto02Click();
    void Ascendingvalue1Click();
    void Ascendingvalue2Click();
    void ComboBoxUIDChange();

public:
    void VLEDblClick();
    void VLEKeyPress(QChar Key);
    void VLEMouseWheelDown();
    void VLEMouseWheelUp();
    // A middle-button press; other buttons do nothing here.
    void VLEMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift);
    // Stores the edited value of `row`, or silently puts the old text back.
    void VLEValidate(int row, const QString& valueText);
    // Right-button presses at height y of the list / of the R/W column.
    void VLEMouseActivate(int y);
    void VLE_RWMouseActivate(int y, const QPoint& globalPos);

private:
    // The mode, which RG4 shows: its item 0 is edit mode, item 1 monitor mode.
    int viewMode_ = 1;
    bool EditMode() const { return viewMode_ == 0; }
    void SetViewMode(int index);
    void ShowTable(bool holding);
    void StepStartAddress(int step);
    void FillAddressList();
    void SetViewRow(int row, const QString& key, const QString& value);
    int ViewRowAt(const TValueListEditor* list, int y) const;
    void EnterNextRow();
    bool fillingView_ = false;
signals:
    void ValueEditorRequested(const QString& registerText);

    // ---- Register value editors (MainFormValueEditor.cpp) ----
public:
    // Closes the open value editors and opens none of those still on their
    // way; destruction runs it first, while the editors can still count
    // themselves out.
    void CloseValueEditors();

    // ---- Register-list file (RegisterListFile.cpp) ----
public slots:
    void Open1Click();
    void Save1Click();

    // ---- Client window and its lists (MainFormClient.cpp) ----
public:
    bool ClientWindowVisible() const;
public slots:
    void ReadPopUpClick();
    void WritePopUpClick();

    // ---- DDE publication (MainFormDde.cpp) ----
public:
    // The dialog's OK: a publisher thread for each table asked for whose
    // thread does not run.
    void StartDDEThreads();
    // Frees the publisher threads that have ended.
    void ReapDDEThreads();
    // Asks both publisher threads to end and joins them; their items stay.
    void StopDDEThreads();
public slots:
    void DDE1Click();

    // ---- Controls ----
public:
    TValueListEditor* VLE = nullptr;
    TValueListEditor* VLE_RW = nullptr;
    QGroupBox* GroupBoxAddress = nullptr;
    QComboBox* ComboBoxAddress = nullptr;
    QGroupBox* GroupBoxType = nullptr;
    QRadioButton* RBHold = nullptr;
    QRadioButton* RBInput = nullptr;
    QGroupBox* GroupBoxUID = nullptr;
    QComboBox* ComboBoxUID = nullptr;
    TRadioGroup* RG4 = nullptr;
    QCheckBox* CheckBoxOffset = nullptr;

    QGroupBox* GroupBoxServer = nullptr;
    QLabel *lblIP1 = nullptr, *lblPacketSize1 = nullptr, *lblHeaderCheck1 = nullptr,
           *lblPoll1 = nullptr, *lblTI1 = nullptr, *lblPID1 = nullptr, *lblMsgLen1 = nullptr,
           *lblUID1 = nullptr, *lblFC1 = nullptr, *lblStartAdd1 = nullptr, *lblWordCount1 = nullptr,
           *lblNagle1 = nullptr, *lblDataRecv1 = nullptr, *lblDataSent1 = nullptr;
    QLabel *lblIP2 = nullptr, *lblPacketSize2 = nullptr, *lblHeaderCheck2 = nullptr,
           *lblPoll2 = nullptr, *lblTI2 = nullptr, *lblPID2 = nullptr, *lblMsgLen2 = nullptr,
           *lblUID2 = nullptr, *lblFC2 = nullptr, *lblStartAdd2 = nullptr, *lblWordCount2 = nullptr,
           *lblNagle2 = nullptr, *lblDataRecv2 = nullptr, *lblDataSent2 = nullptr;
    QLabel *lblRetExc = nullptr, *lblIncorrTI = nullptr, *lblIncorrPID = nullptr,
           *lblIncorrLength = nullptr, *lblOutOfSynchStatus = nullptr, *lblAddrOffset = nullptr,
           *lblRecords = nullptr, *lblPort = nullptr;

    QGroupBox* GroupBoxLogging = nullptr;
    QCheckBox* CheckBoxInterp = nullptr;
    QPushButton* RecBitBtn = nullptr;
    QGroupBox* GroupBoxClient = nullptr;
    QLabel* lblClient = nullptr;
    QPushButton* BitBtnClient = nullptr;

    TStatusBar* StatusBar = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr; // null where the desktop has no tray
    QMenu* PopupMenu1 = nullptr;
    QAction* Setregister1 = nullptr;
    QMenu* PopupMenuRW = nullptr;
    QAction *ReadPopUp = nullptr, *WritePopUp = nullptr, *PopUpClient = nullptr;

    QTimer *Timer1 = nullptr, *Timer2 = nullptr, *Timer3 = nullptr, *Flashtmr = nullptr,
           *UpdateMeTimer = nullptr, *tmrMonitorSock1 = nullptr, *tmrMonitorSock2 = nullptr;

    // ---- Main menu ----
    // Check items are checkable QActions: Qt toggles the mark before the
    // item's handler runs, so a handler reads the new state from isChecked()
    // and does not toggle it again (ReadPopUp and WritePopUp show the
    // register's list membership; in their handlers isChecked() is the
    // opposite of what the pop-up showed).
    QMenu *File1 = nullptr, *Edit2 = nullptr, *ValueList1 = nullptr, *Initialize1 = nullptr,
          *InputRegisters1 = nullptr, *HoldingRegisters1 = nullptr, *View1 = nullptr,
          *Options1 = nullptr, *Modbus1 = nullptr, *ActiveMBFunctions1 = nullptr,
          *ReturnException1 = nullptr, *TCP1 = nullptr, *Port1 = nullptr, *DisableNagle1 = nullptr;
    QAction *Open1 = nullptr, *Save1 = nullptr, *Exit1 = nullptr, *About1 = nullptr;
    QAction *Edit1 = nullptr, *Monitor1 = nullptr, *Copytoclipboard1 = nullptr,
            *Setregister2 = nullptr, *Allto02 = nullptr, *Ascendingvalue2 = nullptr,
            *Allto01 = nullptr, *Ascendingvalue1 = nullptr;
    QAction *Showregistersathex = nullptr, *ShowHex = nullptr;
    QAction *FC31 = nullptr, *FC41 = nullptr, *FC61 = nullptr, *FC71 = nullptr, *FC81 = nullptr,
            *FC161 = nullptr, *FC221 = nullptr, *FC231 = nullptr;
    QAction *UsewrongTI1 = nullptr, *ReturnIncorrectProtocolID1 = nullptr,
            *ReturnIncorrectLengthHB1 = nullptr;
    QAction *exp1 = nullptr, *exp2 = nullptr, *exp3 = nullptr, *exp4 = nullptr, *exp5 = nullptr,
            *exp6 = nullptr, *exp7 = nullptr, *exp8 = nullptr, *exp10 = nullptr, *exp11 = nullptr;
    QAction *Useaddressoffset1 = nullptr, *PostponeReply1 = nullptr, *menuScanner = nullptr;
    QAction *Listen = nullptr, *Changeport1 = nullptr, *Releaseportblocking1 = nullptr,
            *mConnection1 = nullptr, *mConnection2 = nullptr, *menuFreeSocket = nullptr;
    QAction *DDE1 = nullptr, *Usetooltips1 = nullptr, *Client = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void FixServerLabelSizes();
    void CreateControls();
    void CreateMenus();
    void CreateTimers();
    void ConnectHandlers();
    void CreateTrayIcon();
    // The register view's wiring of the list's mouse and key input.
    void ConnectViewInput();

    QStringList arguments_;
    bool destroyed_ = false;
};

extern TChatForm* ChatForm;
