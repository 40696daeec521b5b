#include "scanner1.h"

#include "ConnectionControls.h"
#include "MainForm.h"
#include "Modbus.h"
#include "OutgoingConnection.h"
#include "SetServerIP1.h"
#include "Tcp.h"
#include "digitedit.h"
#include "frmClient1.h"
#include "listbox.h"
#include "progressbar.h"
#include "repaintpace.h"
#include "sysutils.h"
#include "updown.h"
#include "winsock.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using modbus::FrameReader;
using modbus::FunctionCode;
using winsock::INVALID_SOCKET;
using winsock::SOCKET_ERROR;
using winsock::TMessage;
namespace tcp = modbus::tcp;

std::intptr_t ScannerSocket = INVALID_SOCKET;
std::array<uint8_t, ScannerRequestSize> ScannerRequestBuffer{};
TFrameBuffer ScannerReplyBuffer{};
int32_t ScannerReplyLength = 0;
int32_t ScanAddress = 0;
bool ScanRunning = false;
uint32_t ScanStartTick = 0;
int32_t ScanSucceeded = 0;
int32_t ScanFailed = 0;
int32_t ScanFirst = 0;

Tscanner* scanner = nullptr;

namespace {

const QString kNoPartner = QStringLiteral("IP: --  Port: --");
constexpr int WideScrollWidth = 300;
// A read reply of one register: header, function code, byte count, value.
constexpr int ReadReplyLength = tcp::DataAt + 3;

QString Num(int64_t v) {
    return QString::number(v);
}

QString RegisterLine(int64_t address, const QString& rest) {
    return QStringLiteral("Register ") + Num(address) + QStringLiteral(", ") + rest;
}

bool IsEnter(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Leaving the box for another control, not another window taking the focus
// (a message box the check itself shows).
bool IsExit(QEvent* event) {
    if (event->type() != QEvent::FocusOut) return false;
    const Qt::FocusReason r = static_cast<QFocusEvent*>(event)->reason();
    return r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason;
}

} // namespace

// ---- The scan's rules ----

bool IsNumber(const QString& text) {
    double ignored;
    return !text.isEmpty() && TryStrToFloat(text, ignored);
}

QString ScanDurationText(uint32_t D) {
    if (D < 1000) return Num(D) + QStringLiteral(" ms. ");
    const QString rest = Num(D % 1000) + QStringLiteral("ms. ");
    if (D < 60000) return Num(D / 1000) + QStringLiteral("s ") + rest;
    const uint32_t M = D / 60000;
    return Num(M) + QStringLiteral("m ") + Num((D - 60000 * M) / 1000) + QStringLiteral("s ") +
           rest;
}

QString ScanSummaryText(int64_t scanned, uint32_t D, int32_t succeeded, int32_t failed) {
    return Num(scanned) + QStringLiteral(" registers scanned, total duration ") +
           ScanDurationText(D) + Num(succeeded) + QStringLiteral(" times succeeded, ") +
           Num(failed) + QStringLiteral(" times failed.");
}

QString ScannerExceptionText(uint8_t code) {
    switch (code) {
    case 1:
        return QStringLiteral("Illegal function");
    case 2:
        return QStringLiteral("Illegal data address");
    case 3:
        return QStringLiteral("Illegal data value");
    case 4:
        return QStringLiteral("Slave device failure");
    case 5:
        return QStringLiteral("Acknowledge");
    case 6:
        return QStringLiteral("Slave device busy");
    case 7:
        return QStringLiteral("Negative acknowledge");
    case 8:
        return QStringLiteral("Memory parity error");
    case 10:
        return QStringLiteral("Gateway path unavailable");
    case 11:
        return QStringLiteral("Gateway target device failed to respond");
    default:
        return QStringLiteral("Unknown exception received");
    }
}

void BuildScannerQuery(std::array<uint8_t, ScannerRequestSize>& query, int32_t address,
                       uint8_t unit, bool input, bool offset) {
    modbus::FrameWriter out(query.data(), query.size());
    const FunctionCode f =
        input ? FunctionCode::ReadInputRegisters : FunctionCode::ReadHoldingRegisters;
    tcp::WriteHeader(out, tcp::HeaderFor(static_cast<uint16_t>(address), unit, 5));
    out.Set(tcp::FunctionAt, modbus::Byte(f));
    out.SetWord(tcp::DataAt, static_cast<uint16_t>(offset ? address - 1 : address));
    out.SetWord(tcp::DataAt + 2, 1);
}

TScanTake ScannerTake(FrameReader peeked, int peekResult, int lastError) {
    TScanTake t;
    if (tcp::CheckHeader(peeked) != tcp::HeaderFault::None) {
        t.What = TScanTake::BadHeader;
        return t;
    }
    if (peekResult < tcp::PrefixSize) {
        if (peekResult == SOCKET_ERROR && lastError != winsock::WSAEWOULDBLOCK) {
            t.What = TScanTake::SocketError;
            t.Error = lastError;
        }
        return t;
    }
    const int length = tcp::PrefixSize + peeked[tcp::LengthAt + 1];
    if (peekResult < length) return t;
    t.What = TScanTake::Take;
    t.Length = length;
    return t;
}

TScanReply JudgeScanReply(FrameReader reply, const TScanContext& c) {
    TScanReply r;
    const uint8_t function = reply[tcp::FunctionAt];
    const uint16_t T = reply.Word(tcp::TransactionAt);
    const bool read = modbus::Is(function, FunctionCode::ReadHoldingRegisters) ||
                      modbus::Is(function, FunctionCode::ReadInputRegisters);
    const bool exception =
        function == (modbus::Byte(FunctionCode::ReadHoldingRegisters) | modbus::ExceptionFlag) ||
        function == (modbus::Byte(FunctionCode::ReadInputRegisters) | modbus::ExceptionFlag);
    if (read && !reply.Has(ReadReplyLength)) {
        // Too short to hold a value: nothing is read past what arrived.
        r.What = TScanReply::Failed;
        r.Line = RegisterLine(T, QStringLiteral("Incorrect data received"));
    } else if (read) {
        r.What = TScanReply::Succeeded;
        if (c.ListOnlyFailed) return r;
        r.Address = T;
        r.Value = reply.Word(tcp::DataAt + 1);
        r.Line = RegisterLine(T, QStringLiteral("value: ") + Num(r.Value) +
                                     QStringLiteral(", Poll: OK"));
        // Only a reply to this scan's own queries names a register to write.
        r.Copy = c.CopyValues && function == c.Function && T >= c.First && T <= c.LastQueried;
    } else if (exception) {
        r.What = TScanReply::Failed;
        r.WideList = true;
        r.Line = RegisterLine(T, ScannerExceptionText(reply[tcp::DataAt]));
    }
    return r;
}

// ---- The window ----

Tscanner::Tscanner(QWidget* owner) : QMainWindow(owner) {
    scanner = this;
    setObjectName(QStringLiteral("scanner"));
    setWindowTitle(QStringLiteral("Register Scanner"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    CreateControls();
    ConnectHandlers();
    winsock::SetMessageHandler(this, WM_SCANNERSOCKET, [this](TMessage& m) { SocketEvent(m); });
    ScannerConnectionCaller = [this] { return ConnectionCaller(); };
    if (frmClient) frmClient->ScannerWindow = this;
    // A line, the progress bar and often the status bar change with every
    // reply; painting each change would let painting set the scan's pace.
    PaceRepaints(this, 50);
    FormCreate();
    setFixedSize(sizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

Tscanner::~Tscanner() {
    if (ScannerSocket != INVALID_SOCKET) winsock::closesocket(ScannerSocket);
    ScannerSocket = INVALID_SOCKET;
    ScanRunning = false;
    ScannerConnectionCaller = nullptr;
    if (frmClient && frmClient->ScannerWindow == this) frmClient->ScannerWindow = nullptr;
    if (scanner == this) scanner = nullptr;
    if (ChatForm) ChatForm->scannerConnected = false;
}

void Tscanner::CreateControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    setCentralWidget(central);

    GroupBoxConnection = ConnectionGroup(central, btnConn, btnDisco);
    Label3 = Named(new QLabel(kNoPartner, GroupBoxConnection), "Label3",
                   QStringLiteral("Connection partner's IP and remote port used"));
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    Label3->setFont(courier);
    // Room for the longest partner from the start: the window has a fixed
    // size, and a column that grew on connecting would push the result list
    // out of it.
    Label3->setMinimumWidth(Label3->fontMetrics().horizontalAdvance(
        QStringLiteral("IP: 255.255.255.255  Port: 65535")));
    auto* connLayout = new QGridLayout(GroupBoxConnection);
    connLayout->addWidget(btnConn, 0, 0);
    connLayout->addWidget(btnDisco, 0, 1);
    connLayout->addWidget(Label3, 1, 0, 1, 2);

    GroupBoxType = NamedGroup(central, "GroupBoxType", QStringLiteral("Register type and UID"));
    RBInput = Named(new QRadioButton(QStringLiteral("&Input"), GroupBoxType), "RBInput",
                    QStringLiteral("Use Input registers"));
    RBHolding = Named(new QRadioButton(QStringLiteral("&Holding"), GroupBoxType), "RBHolding",
                      QStringLiteral("Use Holding registers"));
    RBHolding->setChecked(true);
    scanUID = Named(new QComboBox(GroupBoxType), "scanUID",
                    QStringLiteral("UID (MB slave address) used for connection"));
    scanUID->setMaxVisibleItems(20);
    auto* typeLayout = new QGridLayout(GroupBoxType);
    typeLayout->addWidget(RBInput, 0, 0);
    typeLayout->addWidget(RBHolding, 1, 0);
    typeLayout->addWidget(scanUID, 0, 1, 2, 1, Qt::AlignVCenter);

    GroupBoxRange = NamedGroup(central, "GroupBoxRange", QStringLiteral("Range"));
    auto arrowBox = [](QWidget* parent, TDigitEdit*& box, TUpDown*& arrows, const char* boxName,
                       const char* arrowsName, const QString& hint, int limit) {
        box = Named(new TDigitEdit(parent), boxName, hint);
        box->SetLimit(limit);
        box->setFixedWidth(56);
        arrows = Named(new TUpDown(parent), arrowsName);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(box);
        pair->addWidget(arrows);
        return pair;
    };
    auto* from = arrowBox(GroupBoxRange, Edit1, UpDown1, "Edit1", "UpDown1",
                          QStringLiteral("Starting address of polling range"), 5);
    auto* to = arrowBox(GroupBoxRange, Edit2, UpDown2, "Edit2", "UpDown2",
                        QStringLiteral("End address of polling range"), 5);
    for (TUpDown* arrows : {UpDown1, UpDown2})
        arrows->SetRange(0, 65535);
    UpDown1->SetAssociate(Edit1);
    UpDown2->SetAssociate(Edit2);
    UpDown1->SetPosition(1);
    UpDown2->SetPosition(1);
    auto* rangeLayout = new QGridLayout(GroupBoxRange);
    rangeLayout->addWidget(new QLabel(QStringLiteral("From:"), GroupBoxRange), 0, 0);
    rangeLayout->addLayout(from, 0, 1);
    rangeLayout->addWidget(new QLabel(QStringLiteral("To:"), GroupBoxRange), 1, 0);
    rangeLayout->addLayout(to, 1, 1);

    GroupBoxMisc = NamedGroup(central, "GroupBoxMisc", QStringLiteral("Misc"));
    auto* timeout = arrowBox(GroupBoxMisc, Edit3, UpDown3, "Edit3", "UpDown3",
                             QStringLiteral("Maximum reply wait time"), 4);
    UpDown3->SetRange(50, 10000);
    UpDown3->SetIncrement(10);
    UpDown3->SetAssociate(Edit3);
    UpDown3->SetPosition(100);
    OffsetCBox = Named(new QCheckBox(QStringLiteral("Use address offset"), GroupBoxMisc),
                       "OffsetCBox", QStringLiteral("Address offset (-1)"));
    CBListOnlyFailed =
        Named(new QCheckBox(QStringLiteral("List failed polls only"), GroupBoxMisc),
              "CBListOnlyFailed", QStringLiteral("Only failed polls are added to Results-list"));
    CopyValuesCBox = Named(new QCheckBox(QStringLiteral("Copy value to register"), GroupBoxMisc),
                           "CopyValuesCBox",
                           QStringLiteral("If poll succeed, copy value to corresponding register"));
    auto* miscLayout = new QGridLayout(GroupBoxMisc);
    miscLayout->addWidget(new QLabel(QStringLiteral("Timeout [ms]:"), GroupBoxMisc), 0, 0);
    miscLayout->addLayout(timeout, 0, 1);
    miscLayout->addWidget(OffsetCBox, 1, 0, 1, 2);
    miscLayout->addWidget(CBListOnlyFailed, 2, 0, 1, 2);
    miscLayout->addWidget(CopyValuesCBox, 3, 0, 1, 2);

    ProgressBar = Named(new TProgressBar(central), "ProgressBar");
    btnStart = Named(new QPushButton(QStringLiteral("&Start"), central), "btnStart",
                     QStringLiteral("Start scan"));
    btnStop = Named(new QPushButton(QStringLiteral("S&top"), central), "btnStop",
                    QStringLiteral("Interrupt scan"));
    btnStart->setEnabled(false);
    btnStop->setEnabled(false);

    GroupBoxResults = NamedGroup(central, "GroupBoxResults", QStringLiteral("Results"));
    scanList = Named(new TListBox(GroupBoxResults), "scanList",
                     QStringLiteral("Double-click for horizontal scrollbar"));
    scanList->setMinimumHeight(160);
    scanList->viewport()->setMouseTracking(true);
    scanList->viewport()->installEventFilter(this);
    SetScrollWidth(0);
    (new QVBoxLayout(GroupBoxResults))->addWidget(scanList);
    scanPopupMenu = new QMenu(this);
    scanPopupMenu->setObjectName(QStringLiteral("scanPopupMenu"));
    CopytoClipboard1 = scanPopupMenu->addAction(QStringLiteral("Copy to Clipboard"));
    CopytoClipboard1->setObjectName(QStringLiteral("CopytoClipboard1"));
    scanPopupMenu->addSeparator();
    Clear1 = scanPopupMenu->addAction(QStringLiteral("Clear"));
    Clear1->setObjectName(QStringLiteral("Clear1"));

    StatusBar = Named(new QStatusBar(this), "StatusBar");
    StatusBar->setSizeGripEnabled(false);
    setStatusBar(StatusBar);
    Exit1 = menuBar()->addAction(QStringLiteral("C&lose!"));
    Exit1->setObjectName(QStringLiteral("Exit1"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    // It runs the user's time-out: a coarse timer would give a query up to a
    // twentieth early.
    Timer1->setTimerType(Qt::PreciseTimer);

    auto* left = new QVBoxLayout;
    left->addWidget(GroupBoxConnection);
    left->addWidget(GroupBoxType);
    left->addWidget(GroupBoxRange);
    left->addWidget(GroupBoxMisc);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnStart);
    buttons->addWidget(btnStop);
    left->addLayout(buttons);
    left->addWidget(ProgressBar);
    left->addStretch();
    auto* main = new QHBoxLayout(central);
    main->setContentsMargins(6, 4, 6, 4);
    main->addLayout(left);
    main->addWidget(GroupBoxResults, 1);
    GroupBoxResults->setMinimumWidth(300);
}

void Tscanner::ConnectHandlers() {
    connect(btnConn, &QPushButton::clicked, this, [this] { Guarded([this] { btnConnClick(); }); });
    connect(btnDisco, &QPushButton::clicked, this, &Tscanner::btnDiscoClick);
    connect(btnStart, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnStartClick(); }); });
    connect(btnStop, &QPushButton::clicked, this, &Tscanner::btnStopClick);
    // The Esc button.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, btnStop, &QPushButton::click);
    connect(Timer1, &QTimer::timeout, this, &Tscanner::Timer1Timer);
    connect(UpDown1, &TUpDown::Click, this, &Tscanner::UpDown1Click);
    connect(UpDown3, &TUpDown::Click, this, &Tscanner::UpDown3Changing);
    for (QRadioButton* b : {RBInput, RBHolding})
        connect(b, &QRadioButton::clicked, this, &Tscanner::RBHoldingClick);
    connect(CopytoClipboard1, &QAction::triggered, this, &Tscanner::CopytoClipboard1Click);
    connect(Clear1, &QAction::triggered, this, &Tscanner::Clear1Click);
    connect(Exit1, &QAction::triggered, this, &Tscanner::Exit1Click);
    Edit3->installEventFilter(this);
}

template <typename Fn> void Tscanner::Guarded(Fn fn) {
    try {
        fn();
    } catch (...) {
        if (TApplication* app = Application()) app->HandleException();
    }
}

void Tscanner::FormCreate() {
    scanUID->blockSignals(true);
    for (int uid = 0; uid <= 255; ++uid)
        scanUID->addItem(QString::number(uid));
    scanUID->setCurrentIndex(0);
    scanUID->blockSignals(false);
}

// ---- Connecting ----

void Tscanner::btnConnClick() {
    if (ChatForm) ChatForm->calledFromScanner = true;
    TSetServerIP dialog(this);
    dialog.exec();
}

TConnectionCaller Tscanner::ConnectionCaller() {
    TConnectionCaller c = CallerFields(*this, scannerServerIP, scannerRemotePort);
    c.IsClient = false;
    c.CreateConnection = [this] { return CreateConnection(); };
    c.Connected = [this](const QString& address, const QString& portText) {
        Label3->setText(QStringLiteral("IP: ") + address + QStringLiteral("  Port: ") + portText);
    };
    return c;
}

bool Tscanner::CreateConnection() {
    ScannerSocket = OpenOutgoingConnection(scannerServerIP, scannerRemotePort, Use_keepalive);
    if (ScannerSocket == INVALID_SOCKET) {
        btnDiscoClick();
        return false;
    }
    winsock::WSAAsyncSelect(ScannerSocket, this, WM_SCANNERSOCKET,
                            winsock::FD_READ | winsock::FD_CLOSE);
    btnDisco->setEnabled(true);
    btnConn->setEnabled(false);
    btnStart->setEnabled(true);
    if (ChatForm) {
        ChatForm->scannerConnected = true;
        ChatForm->SetMyPriority();
    }
    return true;
}

void Tscanner::btnDiscoClick() {
    if (ScannerSocket != INVALID_SOCKET) winsock::closesocket(ScannerSocket);
    ScannerSocket = INVALID_SOCKET;
    btnConn->setEnabled(true);
    btnDisco->setEnabled(false);
    btnStart->setEnabled(false);
    btnStop->setEnabled(false);
    ResetScan();
    Label3->setText(kNoPartner);
    if (ChatForm) ChatForm->scannerConnected = false;
    SetScanControls(true);
    btnStart->setEnabled(false);
    if (ChatForm) ChatForm->SetMyPriority();
}

// ---- Scanning ----

void Tscanner::Refuse(const QString& message, TDigitEdit* box, bool select) {
    ShowMessage(message);
    box->setFocus();
    if (select) box->selectAll();
}

void Tscanner::btnStartClick() {
    if (!IsNumber(Edit1->text())) return Refuse(QStringLiteral("Check starting value."), Edit1);
    if (!IsNumber(Edit2->text())) return Refuse(QStringLiteral("Check end value."), Edit2);
    if (!IsNumber(Edit3->text())) return Refuse(QStringLiteral("Check timeout value."), Edit3);
    ProgressBar->SetMin(0);
    ProgressBar->SetMax(0);
    const int32_t start = StrToInt(Edit1->text());
    const int32_t end = StrToInt(Edit2->text());
    if (start > end)
        return Refuse(QStringLiteral("Check values. Start value > end value."), Edit2, false);
    if (start > 65535) return Refuse(QStringLiteral("Check start value. Value > 65535."), Edit1);
    if (end > 65535) return Refuse(QStringLiteral("Check end value. Value > 65535."), Edit2);
    if (start < 0) return Refuse(QStringLiteral("Check start value. Value < 0."), Edit1);
    if (end < 0) return Refuse(QStringLiteral("Check end value. Value < 0."), Edit2);
    if (StrToInt(Edit3->text()) < 50)
        return Refuse(QStringLiteral("Check timeout value. Value < 50."), Edit3);
    // The number, not the text: "00" would query register 65535.
    if (OffsetCBox->isChecked() && start == 0)
        return Refuse(QStringLiteral("Check start value. Value < 1."), Edit1);

    ScanAddress = start;
    ScanFirst = start;
    ProgressBar->SetMax(end);
    ProgressBar->SetMin(start);
    SetScanControls(false);
    ScanSucceeded = 0;
    ScanFailed = 0;
    ScanRunning = true;
    SetScrollWidth(0);
    StatusBar->showMessage(QStringLiteral("Scanning ") + Num(end - start + 1) +
                           (RBInput->isChecked() ? QStringLiteral(" input registers..")
                                                 : QStringLiteral(" holding registers..")));
    ScanStartTick = GetTickCount();
    PollNext(false);
}

void Tscanner::btnStopClick() {
    if (ProgressBar->Position() < ProgressBar->Max()) StatusBar->clearMessage();
    SetScanControls(true);
}

void Tscanner::Timer1Timer() {
    PollNext(true);
}

void Tscanner::PollNext(bool Timeout) {
    Timer1->stop();
    if (!ScanRunning) return;
    if (Timeout) {
        ++ScanFailed;
        AddLine(RegisterLine(ScanAddress - 1, QStringLiteral("Timeout")));
    }
    BuildScannerQuery(ScannerRequestBuffer, ScanAddress,
                      static_cast<uint8_t>(StrToIntDef(scanUID->currentText(), 0)),
                      RBInput->isChecked(), OffsetCBox->isChecked());
    if (ScanAddress > StrToIntDef(Edit2->text(), ProgressBar->Max())) {
        const int64_t scanned = static_cast<int64_t>(ProgressBar->Max()) - ProgressBar->Min() + 1;
        StatusBar->showMessage(
            ScanSummaryText(scanned, GetTickCount() - ScanStartTick, ScanSucceeded, ScanFailed));
        btnStopClick();
        return;
    }
    winsock::send(ScannerSocket, reinterpret_cast<const char*>(ScannerRequestBuffer.data()),
                  ScannerRequestSize, 0);
    ++ScanAddress;
    ProgressBar->SetPosition(ScanAddress);
    Timer1->start();
}

void Tscanner::SocketEvent(TMessage& Message) {
    if (winsock::WSAGETSELECTEVENT(Message.LParam) == winsock::FD_CLOSE) {
        btnDiscoClick();
        return;
    }
    if (ScannerSocket == INVALID_SOCKET) return;
    char* buffer = reinterpret_cast<char*>(ScannerReplyBuffer.data());
    ScannerReplyLength = winsock::recv(ScannerSocket, buffer, FrameBufferSize, MSG_PEEK);
    const int error = winsock::WSAGetLastError();
    const TScanTake take =
        ScannerTake(FrameReader(ScannerReplyBuffer.data(),
                                static_cast<size_t>(std::max(ScannerReplyLength, int32_t{0}))),
                    ScannerReplyLength, error);
    switch (take.What) {
    case TScanTake::BadHeader:
        btnDiscoClick();
        StatusBar->showMessage(QStringLiteral("Incorrect data received"));
        return;
    case TScanTake::SocketError:
        StatusBar->showMessage(QStringLiteral("Socket error, code: ") + Num(take.Error));
        return;
    case TScanTake::Wait:
        return;
    case TScanTake::Take:
        break;
    }
    // Exactly one reply: a second one already waiting stays for the next notice.
    ScannerReplyLength = winsock::recv(ScannerSocket, buffer, take.Length, 0);
    if (ScannerReplyLength <= 0) return;
    TScanContext c;
    c.ListOnlyFailed = CBListOnlyFailed->isChecked();
    c.CopyValues = CopyValuesCBox->isChecked();
    c.Function = ScannerRequestBuffer[tcp::FunctionAt];
    c.First = ScanFirst;
    c.LastQueried = ScanAddress - 1;
    const TScanReply r = JudgeScanReply(
        FrameReader(ScannerReplyBuffer.data(), static_cast<size_t>(ScannerReplyLength)), c);
    if (r.WideList) SetScrollWidth(WideScrollWidth);
    if (r.What == TScanReply::Succeeded) ++ScanSucceeded;
    if (r.What == TScanReply::Failed) ++ScanFailed;
    if (!r.Line.isEmpty()) AddLine(r.Line);
    if (r.Copy && ChatForm) {
        auto& table = c.Function == modbus::Byte(FunctionCode::ReadInputRegisters)
                          ? ChatForm->InputReg
                          : ChatForm->HoldReg;
        table[r.Address] = r.Value;
    }
    PollNext(false);
}

void Tscanner::SetScanControls(bool Stopped) {
    if (Stopped) {
        ScanRunning = false;
    } else {
        scanList->Clear();
    }
    const std::initializer_list<QWidget*> range{Edit1, Edit2, UpDown1, UpDown2, RBInput, RBHolding};
    QPushButton* const usable = Stopped ? btnStart : btnStop;
    QPushButton* const unusable = Stopped ? btnStop : btnStart;
    // The keyboard goes from a control about to be disabled to the button
    // usable now; left to itself it would move on into the time-out box.
    QWidget* const focused = QApplication::focusWidget();
    usable->setEnabled(true);
    if (focused == unusable ||
        (!Stopped && std::find(range.begin(), range.end(), focused) != range.end()))
        usable->setFocus();
    for (QWidget* w : range)
        w->setEnabled(Stopped);
    unusable->setEnabled(false);
    if (Stopped) ProgressBar->SetPosition(ProgressBar->Min());
}

void Tscanner::ResetScan() {
    Timer1->stop();
    btnStop->setEnabled(false);
    btnStart->setEnabled(false);
    ProgressBar->SetMin(0);
    ProgressBar->SetPosition(0);
    StatusBar->clearMessage();
}

void Tscanner::AddLine(const QString& line) {
    scanList->Add(line);
}

// ---- The boxes ----

void Tscanner::Edit3Exit() {
    if (IsNumber(Edit3->text())) {
        const int32_t value = StrToInt(Edit3->text());
        if (value >= 50 && value <= 10000) {
            UpDown3->SetPosition(value);
            Timer1->setInterval(UpDown3->Position());
            return;
        }
    }
    UpDown3->SetPosition(100);
    Edit3->setText(QStringLiteral("100"));
    ShowMessage(QStringLiteral("Range is 50 - 10000 ms"));
}

void Tscanner::Edit3KeyPress(char16_t Key) {
    if (Key == 13) Edit3Exit();
}

void Tscanner::UpDown3Changing() {
    Timer1->setInterval(UpDown3->Position());
}

void Tscanner::UpDown1Click() {
    if (StrToIntDef(Edit2->text(), 0) < StrToIntDef(Edit1->text(), 0))
        Edit2->setText(Edit1->text());
}

void Tscanner::RBHoldingClick() {
    RBInput->setChecked(!RBHolding->isChecked());
}

// ---- The result list ----

void Tscanner::SetScrollWidth(int pixels) {
    scrollWidth_ = pixels;
    scanList->setHorizontalScrollBarPolicy(pixels > 0 ? Qt::ScrollBarAsNeeded
                                                      : Qt::ScrollBarAlwaysOff);
}

void Tscanner::scanListDblClick() {
    SetScrollWidth(scrollWidth_ == 0 ? WideScrollWidth : 0);
}

void Tscanner::scanListMouseDown(Qt::MouseButton Button, const QPoint& at) {
    if (Button != Qt::RightButton || scanList->Count() < 1) return;
    const QPoint list = scanList->viewport()->mapTo(this, QPoint(0, 0));
    scanPopupMenu->popup(QPoint(frameGeometry().left() + list.x() + at.x(),
                                frameGeometry().top() + list.y() + at.y()));
}

void Tscanner::scanListMouseMove() {
    scanList->setToolTip(scanList->Count() > 0
                             ? QStringLiteral("Double-click to show/hide horizontal scrollbar")
                             : QString());
}

void Tscanner::CopytoClipboard1Click() {
    QString text;
    for (int i = 0; i < scanList->Count(); ++i)
        text += scanList->Line(i) + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
}

void Tscanner::Clear1Click() {
    scanList->Clear();
}

// ---- Closing ----

void Tscanner::Exit1Click() {
    close();
}

void Tscanner::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void Tscanner::FormClose() {
    if (btnDisco->isEnabled()) btnDiscoClick();
    if (!frmClient) return;
    frmClient->menuScanner->setEnabled(true);
    // Only a slot that still holds this window: when every slot was taken,
    // Tag names none, or one given to another window since.
    bool tagged = false;
    const int slot = property("Tag").toInt(&tagged);
    if (tagged && slot >= 0 && slot < ChildWindowSlots &&
        frmClient->frmWriteMaskHandle[slot] == this)
        frmClient->FreeChildWindow(slot);
    setProperty("Tag", QVariant());
}

bool Tscanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit3 && IsEnter(event)) {
        Guarded([this] { Edit3KeyPress(13); });
    } else if (watched == Edit3 && IsExit(event)) {
        Guarded([this] { Edit3Exit(); });
    } else if (watched == scanList->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            scanListMouseDown(mouse->button(), mouse->position().toPoint());
            break;
        }
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) scanListDblClick();
            break;
        case QEvent::MouseMove:
            scanListMouseMove();
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
