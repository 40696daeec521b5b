// The Modbus/TCP client window: one connection to another server, polled from
// the three address lists by the poll cycle in one of four modes, with its time
// boxes, event list and the replies stored into the main window's tables.
// The decisions live in ClientRequests, ClientReplies and ClientFlash; this
// window holds the state and the controls and does the socket calls.
#pragma once

#include "ClientFlash.h"
#include "ClientReplies.h"
#include "ClientRequests.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class TUpDown;
struct TConnectionCaller;

namespace winsock {
struct TMessage;
}

constexpr unsigned WM_CLIENTSOCKET = 0x07EB;
constexpr int ChildWindowSlots = 150;
constexpr int EventListLines = 15000;

class TfrmClient : public QMainWindow,
                   public TPollState,
                   public TSingleRequest,
                   public TClientLists {
    Q_OBJECT
public:
    explicit TfrmClient(QWidget* owner = nullptr);
    ~TfrmClient() override;

    // ---- State ----
    QString ClientServerIP;
    int32_t ClientRemotePort = 502;
    bool Use_keepalive = false;
    int32_t PrevA = -1, PrevB = 0, PrevC = 0, PrevD = 0, PrevPort = 0;
    QString ClientStatus = QStringLiteral("Disconnected");
    int32_t DisconnectReason = 1;
    int32_t EventNumber = 0;
    int32_t ClientUID = 1;
    std::array<QWidget*, ChildWindowSlots> frmWriteMaskHandle{};
    // Only compared with the window in front; the dialog may be gone.
    QWidget* frmSetServerIPHandle = nullptr;
    bool dont_flash = false;
    QString ReturnedExpStatus;
    std::array<uint8_t, ClientReplyBufferSize> ClientReplyBuffer{};
    int32_t ClientReplyLength = 0;
    QString ExceptionName, ExceptionDetail;
    TFlashState Flash;

    // Connected exactly while the Connect button is disabled.
    bool Connected() const;

    // The register scanner's window; its unit sets it when start-up creates
    // the scanner. The "Register S&canner..." items show it.
    QWidget* ScannerWindow = nullptr;
    // The first free slot of frmWriteMaskHandle takes the window, whose
    // property "Tag" then holds the slot; -1 when every slot is taken.
    int RegisterChildWindow(QWidget* window);
    // Empties the slot (a window's Tag) again.
    void FreeChildWindow(int slot);

    // ---- Interfaces ----
    bool CreateConnection();
    void CheckAndSendData();
    void SocketEvent(winsock::TMessage& Message);
    // The connection dialog's view of this window.
    TConnectionCaller ConnectionCaller();
    // Closes the socket if one is open; it then reads -1.
    static void CloseClientSocket();

    void FormCreate();
    void FormShow();
    void FormClose();

public slots:
    void btnConnClick();
    void btnDiscoClick();
    void RBCyclicClick();
    void RBImmediateClick();
    void RBWaitAfterClick();
    void RBPauseClick();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    void Edit1Exit();
    void Edit2Exit();
    void UpDown1Click();
    void UpDown2Click();
    void EListDblClick();
    void EListMouseDown(Qt::MouseButton Button, const QPoint& at);
    void CopytoClipboard1Click();
    void CBoxUIDChange();
    void Close1Click();
    void menuScannerClick();
    // The "M&odbus" menu's windows for single requests.
    void Set1Click();
    void Mask1Click();
    void Readexceptionstatus1Click();
    void N51Click();
    void N502Click();
    void N1002Click();
    void N1251Click();
    void N501Click();
    void N1001Click();
    void N1231Click();

public:
    // ---- Controls ----
    QGroupBox *GroupBoxConnection = nullptr, *GroupBoxUID = nullptr, *GroupBoxPartner = nullptr,
              *GroupBoxPolling = nullptr, *GroupBoxRead = nullptr, *GroupBoxWrite = nullptr;
    QPushButton *btnConn = nullptr, *btnDisco = nullptr;
    QComboBox* CBoxUID = nullptr;
    QLabel* Label3 = nullptr;
    QRadioButton *RBCyclic = nullptr, *RBImmediate = nullptr, *RBWaitAfter = nullptr,
                 *RBPause = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
    TUpDown *UpDown1 = nullptr, *UpDown2 = nullptr;
    QCheckBox *OffsetCBox = nullptr, *ForceTI = nullptr;
    // The address lists' controls.
    QRadioButton *RBHold = nullptr, *RBInput = nullptr;
    QComboBox *ReadCBox = nullptr, *WriteCBox = nullptr;
    QPushButton *AddBtnRead = nullptr, *btnRemoveRead = nullptr, *AddBtnWrite = nullptr,
                *btnRemoveWrite = nullptr;
    QListWidget* EList = nullptr;
    QMenu* EListPopupMenu = nullptr;
    QAction* CopytoClipboard1 = nullptr;
    QStatusBar* StatusBar = nullptr;
    QTimer *Timer1 = nullptr, *Timer2 = nullptr, *Timer3 = nullptr, *Timer4 = nullptr;

    QMenu *Edit3 = nullptr, *AddSerie1 = nullptr, *HoldingRegisters1 = nullptr, *Clear1 = nullptr,
          *HoldingRegisters2 = nullptr, *Transactionlimiter1 = nullptr, *RegisterstoRead1 = nullptr,
          *RegisterstoWrite1 = nullptr, *Modbus1 = nullptr;
    QAction *Write1 = nullptr, *Read1 = nullptr, *Inputregisters1 = nullptr, *Write2 = nullptr,
            *Read2 = nullptr, *Inputregisters2 = nullptr;
    QAction *N51 = nullptr, *N502 = nullptr, *N1002 = nullptr, *N1251 = nullptr, *N501 = nullptr,
            *N1001 = nullptr, *N1231 = nullptr, *Close1 = nullptr;
    QAction *Set1 = nullptr, *Mask1 = nullptr, *Readexceptionstatus1 = nullptr,
            *menuScanner = nullptr;

    // Replies seen that moved the monitored cycle on; read by tests.
    const TReplyChain& ReplyChain() const { return chain_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void CreateTimers();
    void ConnectHandlers();
    // Inserts the lines of one entry at the top of the event list.
    void AddEntry(const QStringList& lines);
    // "Event #", the number raised first, two blanks and the time.
    QString EventHeader(const QString& time);
    void EnableTimeBoxes(bool delay);
    void SetReadLimit(QAction* item, int32_t limit);
    void SetWriteLimit(QAction* item, int32_t limit);
    void AfterReply();
    void SetStatusText(const QString& text);

    TReplyChain chain_;
    bool placed_ = false;
};

extern TfrmClient* frmClient;
