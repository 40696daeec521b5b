// The register scanner: reads a range of registers of another Modbus/TCP
// server one register at a time over a connection of its own, lists each
// result, counts successes and failures and can copy the values read into
// the main window's tables. The rules that need no widget or socket come
// first; the window does the socket calls and holds the controls.
#pragma once

#include "Frame.h"
#include "ModbusServer.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <cstdint>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class TDigitEdit;
class TListBox;
class TProgressBar;
class TUpDown;
struct TConnectionCaller;

namespace winsock {
struct TMessage;
}

constexpr unsigned WM_SCANNERSOCKET = 0x0852;
constexpr int ScannerRequestSize = 12;

// ---- The scan's rules ----

// The platform's floating-point conversion reads the whole text.
bool IsNumber(const QString& text);

// "5s 7ms. " and its two other forms, for a scan of D milliseconds.
QString ScanDurationText(uint32_t D);
QString ScanSummaryText(int64_t scanned, uint32_t D, int32_t succeeded, int32_t failed);
QString ScannerExceptionText(uint8_t code);

// The query for one register: the transaction identifier is the address.
void BuildScannerQuery(std::array<uint8_t, ScannerRequestSize>& query, int32_t ScanAddress,
                       uint8_t unit, bool input, bool offset);

// What to do with the bytes a peek found.
struct TScanTake {
    enum Action {
        Wait,        // the reply has not fully arrived
        Take,        // take exactly Length bytes: one reply
        BadHeader,   // protocol identifier or length high byte not zero
        SocketError, // the peek failed with Error
    } What = Wait;
    int Length = 0;
    int Error = 0;
};
// `peeked` holds only the bytes the peek returned.
TScanTake ScannerTake(modbus::FrameReader peeked, int peekResult, int lastError);

// What one reply taken off the socket means for the scan.
struct TScanReply {
    enum Outcome { Ignored, Succeeded, Failed } What = Ignored;
    QString Line;      // empty: nothing listed
    bool Copy = false; // Value goes into the table at Address
    uint16_t Address = 0;
    uint16_t Value = 0;
    bool WideList = false; // the list's horizontal scroll width becomes 300
};
// The scan as a reply finds it.
struct TScanContext {
    bool ListOnlyFailed = false;
    bool CopyValues = false;
    uint8_t Function = 3;     // the function code the scan sends
    int32_t First = 0;        // the scan's start address
    int32_t LastQueried = -1; // the address of the last query sent
};
TScanReply JudgeScanReply(modbus::FrameReader reply, const TScanContext& c);

// ---- State of the scanner unit ----
extern std::intptr_t ScannerSocket; // -1 when there is none
extern std::array<uint8_t, ScannerRequestSize> ScannerRequestBuffer;
extern TFrameBuffer ScannerReplyBuffer;
extern int32_t ScannerReplyLength; // -1 after a socket error
extern int32_t ScanAddress;        // the next address to query
extern bool ScanRunning;
extern uint32_t ScanStartTick;
extern int32_t ScanSucceeded;
extern int32_t ScanFailed;
extern int32_t ScanFirst; // the start address of the scan last started

class Tscanner : public QMainWindow {
    Q_OBJECT
public:
    explicit Tscanner(QWidget* owner = nullptr);
    ~Tscanner() override;

    // ---- Written by the connection dialog ----
    QString scannerServerIP;
    int32_t scannerRemotePort = 502;
    int32_t PrevA = -1, PrevB = 0, PrevC = 0, PrevD = 0, PrevPort = 0;
    bool Use_keepalive = false;

    bool CreateConnection();
    // The connection dialog's view of this window.
    TConnectionCaller ConnectionCaller();
    void SocketEvent(winsock::TMessage& Message);
    void PollNext(bool Timeout);
    void SetScanControls(bool Stopped);
    void ResetScan();

    void FormCreate();
    void FormClose();

public slots:
    void btnConnClick();
    void btnDiscoClick();
    void btnStartClick();
    void btnStopClick();
    void Timer1Timer();
    void Edit3Exit();
    void Edit3KeyPress(char16_t Key);
    void UpDown1Click();
    void UpDown3Changing();
    void RBHoldingClick();
    void scanListDblClick();
    void scanListMouseDown(Qt::MouseButton Button, const QPoint& at);
    void scanListMouseMove();
    void CopytoClipboard1Click();
    void Clear1Click();
    void Exit1Click();

public:
    // ---- Controls ----
    QGroupBox *GroupBoxConnection = nullptr, *GroupBoxType = nullptr, *GroupBoxRange = nullptr,
              *GroupBoxMisc = nullptr, *GroupBoxResults = nullptr;
    QPushButton *btnConn = nullptr, *btnDisco = nullptr, *btnStart = nullptr, *btnStop = nullptr;
    QLabel* Label3 = nullptr;
    QRadioButton *RBInput = nullptr, *RBHolding = nullptr;
    QComboBox* scanUID = nullptr;
    TDigitEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
    TUpDown *UpDown1 = nullptr, *UpDown2 = nullptr, *UpDown3 = nullptr;
    TProgressBar* ProgressBar = nullptr;
    QCheckBox *OffsetCBox = nullptr, *CBListOnlyFailed = nullptr, *CopyValuesCBox = nullptr;
    TListBox* scanList = nullptr;
    QMenu* scanPopupMenu = nullptr;
    QAction *CopytoClipboard1 = nullptr, *Clear1 = nullptr;
    QStatusBar* StatusBar = nullptr;
    QTimer* Timer1 = nullptr;
    QAction* Exit1 = nullptr;

    // The list's horizontal scroll width in pixels; 0 shows no scroll bar.
    int ScrollWidth() const { return scrollWidth_; }
    void SetScrollWidth(int pixels);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void ConnectHandlers();
    // The first failed check of a start: its message, then the box focused
    // with its text selected, or only focused.
    void Refuse(const QString& message, TDigitEdit* box, bool select = true);
    void AddLine(const QString& line);
    // Runs a handler, a conversion error ending in the error box.
    template <typename Fn> void Guarded(Fn fn);

    int scrollWidth_ = 0;
};

extern Tscanner* scanner;
