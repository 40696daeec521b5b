#include "frmClient1.h"

#include "ConnectionControls.h"
#include "MainForm.h"
#include "Modbus.h"
#include "NumericText.h"
#include "OutgoingConnection.h"
#include "SetServerIP1.h"
#include "Tcp.h"
#include "flashwindow.h"
#include "formposition.h"
#include "sysutils.h"
#include "updown.h"
#include "winsock.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <arpa/inet.h>

#include <algorithm>

using modbus::FrameReader;
using winsock::INVALID_SOCKET;
using winsock::SOCKET_ERROR;
using winsock::TMessage;

TfrmClient* frmClient = nullptr;

namespace {

const QString kNoPartner = QStringLiteral("IP: --  Port: --");

QString Now(const char* format) {
    return FormatDateTime(QLatin1String(format), QDateTime::currentDateTime());
}

QAction* Item(QMenu* menu, const char* name, const QString& caption,
              const QKeySequence& shortcut = {}, int check = -1) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    if (check >= 0) {
        a->setCheckable(true);
        a->setChecked(check == 1);
    }
    return a;
}

QMenu* SubMenu(QMenu* parent, const char* name, const QString& caption) {
    QMenu* m = parent->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    m->menuAction()->setObjectName(QLatin1String(name));
    return m;
}

// Uniform item sizes make the view size every line as one sample line, its
// last (the oldest entry), which is seldom the widest; the lines are measured
// as they are added, so that the list scrolls sideways as far as its widest.
class TEventLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void Measure(const QFontMetrics& metrics, const QStringList& lines) {
        for (const QString& line : lines)
            widest_ = std::max(widest_, metrics.horizontalAdvance(line));
    }
    void Reset() { widest_ = 0; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int text = option.fontMetrics.horizontalAdvance(index.data().toString());
        size.setWidth(std::max(size.width(), size.width() - text + widest_));
        return size;
    }

private:
    int widest_ = 0;
};

// Every row inserted or removed throws the view's layout away until its
// zero timer lays the rows out again; replies that come back to back keep
// changing the list in between, so a paint would find no rows and show the
// list empty, its scroll bars sized for nothing. Laying out a change that is
// still pending before the paint costs no more than the timer would.
class TEventList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    void paintEvent(QPaintEvent* event) override {
        executeDelayedItemsLayout();
        QListWidget::paintEvent(event);
    }
};

} // namespace

TfrmClient::TfrmClient(QWidget* owner) : QMainWindow(owner) {
    frmClient = this;
    setObjectName(QStringLiteral("frmClient"));
    setWindowTitle(QStringLiteral("Modbus/TCP Client"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    CreateControls();
    CreateMenus();
    CreateTimers();
    ConnectHandlers();
    ConnectListHandlers();
    winsock::SetMessageHandler(this, WM_CLIENTSOCKET, [this](TMessage& m) { SocketEvent(m); });
    // The instances' timer switches the flashing on and off.
    if (ChatForm) ChatForm->ClientFlashTimer = Timer4;
    FormCreate();
}

TfrmClient::~TfrmClient() {
    if (ChatForm && ChatForm->ClientFlashTimer == Timer4) ChatForm->ClientFlashTimer = nullptr;
    CloseClientSocket();
    if (frmClient == this) frmClient = nullptr;
}

void TfrmClient::CreateControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    setCentralWidget(central);

    GroupBoxConnection = ConnectionGroup(central, btnConn, btnDisco);
    auto* connLayout = new QHBoxLayout(GroupBoxConnection);
    connLayout->addWidget(btnConn);
    connLayout->addWidget(btnDisco);

    GroupBoxUID = NamedGroup(central, "GroupBoxUID", QStringLiteral("UID"));
    CBoxUID = Named(new QComboBox(GroupBoxUID), "CBoxUID",
                    QStringLiteral("UID (MB slave address) used by client"));
    CBoxUID->setMaxVisibleItems(20);
    (new QVBoxLayout(GroupBoxUID))->addWidget(CBoxUID);

    GroupBoxPartner = NamedGroup(central, "GroupBoxPartner", QStringLiteral("Connection partner"));
    Label3 = Named(new QLabel(kNoPartner, GroupBoxPartner), "Label3",
                   QStringLiteral("Connection partner's IP and remote port used"));
    Label3->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    (new QVBoxLayout(GroupBoxPartner))->addWidget(Label3);

    GroupBoxPolling = NamedGroup(central, "GroupBoxPolling", QStringLiteral("Polling"));
    RBCyclic = Named(new QRadioButton(QStringLiteral("C&yclic read/write"), GroupBoxPolling),
                     "RBCyclic", QStringLiteral("Send new MB query every 'Cycle' -time"));
    RBImmediate =
        Named(new QRadioButton(QStringLiteral("&Immediate query"), GroupBoxPolling), "RBImmediate",
              QStringLiteral("Send new MB query immediately after response arrival"));
    RBWaitAfter = Named(
        new QRadioButton(QStringLiteral("&Wait after response"), GroupBoxPolling), "RBWaitAfter",
        QStringLiteral(
            "Wait 'Delay' -period before sending a new MB query after response arrival"));
    RBPause = Named(new QRadioButton(QStringLiteral("&Pause"), GroupBoxPolling), "RBPause",
                    QStringLiteral("Pause sending of MB queries"));
    RBCyclic->setChecked(true);
    Label1 = Named(new QLabel(QStringLiteral("Cycle"), GroupBoxPolling), "Label1");
    Label2 = Named(new QLabel(QStringLiteral("Delay"), GroupBoxPolling), "Label2");
    Edit1 = Named(new QLineEdit(GroupBoxPolling), "Edit1");
    Edit2 = Named(new QLineEdit(GroupBoxPolling), "Edit2");
    UpDown1 = Named(new TUpDown(GroupBoxPolling), "UpDown1");
    UpDown2 = Named(new TUpDown(GroupBoxPolling), "UpDown2");
    UpDown1->SetRange(100, 10000);
    UpDown1->SetIncrement(100);
    UpDown1->SetAssociate(Edit1);
    UpDown1->SetPosition(1000);
    UpDown2->SetRange(5, 1000);
    UpDown2->SetIncrement(10);
    UpDown2->SetAssociate(Edit2);
    UpDown2->SetPosition(100);
    Edit2->setEnabled(false);
    UpDown2->setEnabled(false);
    for (QLineEdit* box : {Edit1, Edit2}) {
        box->setFixedWidth(52);
        box->installEventFilter(this);
    }
    auto* polling = new QGridLayout(GroupBoxPolling);
    polling->setVerticalSpacing(2);
    polling->addWidget(RBCyclic, 0, 0);
    polling->addWidget(RBImmediate, 1, 0);
    polling->addWidget(RBWaitAfter, 2, 0);
    polling->addWidget(RBPause, 3, 0);
    auto* cycle = new QHBoxLayout;
    cycle->setSpacing(0);
    cycle->addWidget(Edit1);
    cycle->addWidget(UpDown1);
    auto* delay = new QHBoxLayout;
    delay->setSpacing(0);
    delay->addWidget(Edit2);
    delay->addWidget(UpDown2);
    polling->addWidget(Label1, 0, 1, Qt::AlignBottom);
    polling->addLayout(cycle, 1, 1);
    polling->addWidget(Label2, 2, 1, Qt::AlignBottom);
    polling->addLayout(delay, 3, 1);
    polling->setColumnStretch(0, 1);

    OffsetCBox = Named(
        new QCheckBox(QStringLiteral("Use address offset"), central), "OffsetCBox",
        QStringLiteral("When selected, reference address sent is reduced by one (offset -1)"));
    ForceTI = Named(new QCheckBox(QStringLiteral("TI always '00 00'"), central), "ForceTI",
                    QStringLiteral("Force Transaction Identifier on every query to '00 00'"));

    GroupBoxRead =
        NamedGroup(central, "GroupBoxRead", QStringLiteral("Read Input/Holding register"));
    RBHold = Named(new QRadioButton(QStringLiteral("&Holding registers"), GroupBoxRead), "RBHold");
    RBInput = Named(new QRadioButton(QStringLiteral("I&nput registers"), GroupBoxRead), "RBInput");
    RBHold->setChecked(true);
    ReadCBox = Named(new QComboBox(GroupBoxRead), "ReadCBox",
                     QStringLiteral("Address list used for reading data"));
    AddBtnRead = Named(new QPushButton(QStringLiteral("&Add"), GroupBoxRead), "AddBtnRead",
                       QStringLiteral("Add address to list"));
    btnRemoveRead = Named(new QPushButton(QStringLiteral("&Remove"), GroupBoxRead), "btnRemoveRead",
                          QStringLiteral("Remove address from list"));
    GroupBoxWrite = NamedGroup(central, "GroupBoxWrite", QStringLiteral("Write Holding register"));
    WriteCBox = Named(new QComboBox(GroupBoxWrite), "WriteCBox",
                      QStringLiteral("Address list used for writing data"));
    AddBtnWrite = Named(new QPushButton(QStringLiteral("A&dd"), GroupBoxWrite), "AddBtnWrite",
                        QStringLiteral("Add address to list"));
    btnRemoveWrite = Named(new QPushButton(QStringLiteral("R&emove"), GroupBoxWrite),
                           "btnRemoveWrite", QStringLiteral("Remove address from list"));
    for (QComboBox* box : {ReadCBox, WriteCBox}) {
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMaxVisibleItems(10);
        box->lineEdit()->setMaxLength(5);
    }
    btnRemoveRead->setEnabled(false);
    btnRemoveWrite->setEnabled(false);
    auto* readLayout = new QGridLayout(GroupBoxRead);
    readLayout->addWidget(RBHold, 0, 0);
    readLayout->addWidget(RBInput, 0, 1, 1, 2);
    readLayout->addWidget(ReadCBox, 1, 0);
    readLayout->addWidget(AddBtnRead, 1, 1);
    readLayout->addWidget(btnRemoveRead, 1, 2);
    auto* writeLayout = new QHBoxLayout(GroupBoxWrite);
    writeLayout->addWidget(WriteCBox, 1);
    writeLayout->addWidget(AddBtnWrite);
    writeLayout->addWidget(btnRemoveWrite);
    for (QPushButton* b : {AddBtnRead, btnRemoveRead, AddBtnWrite, btnRemoveWrite})
        b->setFixedWidth(62);

    EList = Named(new TEventList(central), "EList", QStringLiteral("Error- and event list"));
    EList->setItemDelegate(new TEventLineDelegate(EList));
    AddEntry({QStringLiteral("Connection events and errors detected during data"),
              QStringLiteral("exchange are listed here."), QString(),
              QStringLiteral("Double-click to clear")});
    EList->setUniformItemSizes(true);
    EList->setTextElideMode(Qt::ElideNone);
    EList->viewport()->installEventFilter(this);
    EListPopupMenu = new QMenu(this);
    EListPopupMenu->setObjectName(QStringLiteral("EListPopupMenu"));
    CopytoClipboard1 =
        Item(EListPopupMenu, "CopytoClipboard1", QStringLiteral("Copy to Clipboard"));

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    setStatusBar(StatusBar);

    auto* top = new QHBoxLayout;
    top->addWidget(GroupBoxConnection, 1);
    top->addWidget(GroupBoxUID);
    auto* checks = new QHBoxLayout;
    checks->addWidget(OffsetCBox);
    checks->addWidget(ForceTI);
    auto* main = new QVBoxLayout(central);
    main->setContentsMargins(6, 4, 6, 0);
    main->setSpacing(4);
    main->addLayout(top);
    main->addWidget(GroupBoxPartner);
    main->addWidget(GroupBoxPolling);
    main->addLayout(checks);
    main->addWidget(GroupBoxRead);
    main->addWidget(GroupBoxWrite);
    main->addWidget(EList, 1);
    // The list ends 7 pixels above the status bar.
    main->addSpacing(7);
}

void TfrmClient::CreateMenus() {
    QMenuBar* bar = menuBar();
    Edit3 = bar->addMenu(QStringLiteral("&Edit"));
    Edit3->setObjectName(QStringLiteral("Edit3"));
    AddSerie1 = SubMenu(Edit3, "AddSerie1", QStringLiteral("&Add Serie"));
    HoldingRegisters1 =
        SubMenu(AddSerie1, "HoldingRegisters1", QStringLiteral("&Holding Registers"));
    Write1 = Item(HoldingRegisters1, "Write1", QStringLiteral("&Write"));
    Read1 = Item(HoldingRegisters1, "Read1", QStringLiteral("&Read"));
    Inputregisters1 = Item(AddSerie1, "Inputregisters1", QStringLiteral("&Input Registers"));
    Clear1 = SubMenu(Edit3, "Clear1", QStringLiteral("C&lear"));
    HoldingRegisters2 = SubMenu(Clear1, "HoldingRegisters2", QStringLiteral("&Holding Registers"));
    Write2 = Item(HoldingRegisters2, "Write2", QStringLiteral("&Write"));
    Read2 = Item(HoldingRegisters2, "Read2", QStringLiteral("&Read"));
    Inputregisters2 = Item(Clear1, "Inputregisters2", QStringLiteral("&Input Registers"));
    Transactionlimiter1 =
        SubMenu(Edit3, "Transactionlimiter1", QStringLiteral("&Transaction limiter"));
    RegisterstoRead1 =
        SubMenu(Transactionlimiter1, "RegisterstoRead1", QStringLiteral("Registers to &Read"));
    N51 = Item(RegisterstoRead1, "N51", QStringLiteral("&5"), {}, 0);
    N502 = Item(RegisterstoRead1, "N502", QStringLiteral("5&0"), {}, 0);
    N1002 = Item(RegisterstoRead1, "N1002", QStringLiteral("&100"), {}, 0);
    N1251 = Item(RegisterstoRead1, "N1251", QStringLiteral("1&25"), {}, 1);
    RegisterstoWrite1 =
        SubMenu(Transactionlimiter1, "RegisterstoWrite1", QStringLiteral("Registers to &Write"));
    N501 = Item(RegisterstoWrite1, "N501", QStringLiteral("&50"), {}, 0);
    N1001 = Item(RegisterstoWrite1, "N1001", QStringLiteral("&100"), {}, 1);
    N1231 = Item(RegisterstoWrite1, "N1231", QStringLiteral("&123"), {}, 0);
    Edit3->addSeparator();
    Close1 = Item(Edit3, "Close1", QStringLiteral("&Hide Window"));

    Modbus1 = bar->addMenu(QStringLiteral("M&odbus"));
    Modbus1->setObjectName(QStringLiteral("Modbus1"));
    Set1 = Item(Modbus1, "Set1", QStringLiteral("Write &Single Register..."),
                QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    Mask1 = Item(Modbus1, "Mask1", QStringLiteral("&Mask Write Register..."),
                 QKeySequence(QStringLiteral("Ctrl+Alt+M")));
    Readexceptionstatus1 =
        Item(Modbus1, "Readexceptionstatus1", QStringLiteral("&Read Exception Status..."),
             QKeySequence(QStringLiteral("Ctrl+Alt+R")));
    Modbus1->addSeparator();
    menuScanner = Item(Modbus1, "menuScanner", QStringLiteral("Register S&canner..."),
                       QKeySequence(QStringLiteral("Ctrl+Alt+C")));
}

void TfrmClient::CreateTimers() {
    struct TimerSpec {
        QTimer** timer;
        const char* name;
        int interval;
    };
    const TimerSpec timers[] = {
        {&Timer1, "Timer1", 1000},
        {&Timer2, "Timer2", 800},
        {&Timer3, "Timer3", 100},
        {&Timer4, "Timer4", 200},
    };
    for (const TimerSpec& t : timers) {
        *t.timer = new QTimer(this);
        (*t.timer)->setObjectName(QLatin1String(t.name));
        (*t.timer)->setInterval(t.interval);
    }
    // The cycle, monitor and delay times are the user's: a coarse timer
    // would end them up to a twentieth early.
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer3->setTimerType(Qt::PreciseTimer);
    Timer1->start();
    Timer2->start();
}

void TfrmClient::ConnectHandlers() {
    connect(btnConn, &QPushButton::clicked, this, &TfrmClient::btnConnClick);
    connect(btnDisco, &QPushButton::clicked, this, &TfrmClient::btnDiscoClick);
    const std::pair<QRadioButton*, void (TfrmClient::*)()> modes[] = {
        {RBCyclic, &TfrmClient::RBCyclicClick},
        {RBImmediate, &TfrmClient::RBImmediateClick},
        {RBWaitAfter, &TfrmClient::RBWaitAfterClick},
        {RBPause, &TfrmClient::RBPauseClick},
    };
    for (const auto& [button, handler] : modes)
        connect(button, &QRadioButton::toggled, this, [this, handler = handler](bool on) {
            if (on) (this->*handler)();
        });
    const std::pair<QTimer*, void (TfrmClient::*)()> timers[] = {
        {Timer1, &TfrmClient::Timer1Timer},
        {Timer2, &TfrmClient::Timer2Timer},
        {Timer3, &TfrmClient::Timer3Timer},
        {Timer4, &TfrmClient::Timer4Timer},
    };
    for (const auto& [timer, handler] : timers)
        connect(timer, &QTimer::timeout, this, handler);
    const std::pair<QAction*, void (TfrmClient::*)()> actions[] = {
        {N51, &TfrmClient::N51Click},
        {N502, &TfrmClient::N502Click},
        {N1002, &TfrmClient::N1002Click},
        {N1251, &TfrmClient::N1251Click},
        {N501, &TfrmClient::N501Click},
        {N1001, &TfrmClient::N1001Click},
        {N1231, &TfrmClient::N1231Click},
        {Close1, &TfrmClient::Close1Click},
        {menuScanner, &TfrmClient::menuScannerClick},
        {Set1, &TfrmClient::Set1Click},
        {Mask1, &TfrmClient::Mask1Click},
        {Readexceptionstatus1, &TfrmClient::Readexceptionstatus1Click},
        {CopytoClipboard1, &TfrmClient::CopytoClipboard1Click},
    };
    for (const auto& [action, handler] : actions)
        connect(action, &QAction::triggered, this, handler);
    connect(UpDown1, &TUpDown::Click, this, &TfrmClient::UpDown1Click);
    connect(UpDown2, &TUpDown::Click, this, &TfrmClient::UpDown2Click);
    connect(CBoxUID, &QComboBox::currentTextChanged, this, &TfrmClient::CBoxUIDChange);
}

void TfrmClient::FormCreate() {
    if (ChatForm) setFixedSize(305, ChatForm->height());
    ClientRequestBuffer[2] = ClientRequestBuffer[3] = ClientRequestBuffer[4] = 0;
    HoldReadCount = InputReadCount = HoldWriteCount = 0;
    Flash.MainFlashCount = 4;
    PrevA = -1;
    WriteLimit = 100;
    ReadLimit = 125;
    CBoxUID->blockSignals(true);
    for (int uid = 0; uid <= 255; ++uid)
        CBoxUID->addItem(QString::number(uid));
    CBoxUID->setCurrentIndex(1);
    CBoxUID->blockSignals(false);
    ClientUID = 1;
    WriteSingleHoldAddr = NoSingleWrite;
    if (ChatForm) ChatForm->IHRegRW.fill(0);
    ClientStatus = QStringLiteral("Disconnected");
    ClientSocket = INVALID_SOCKET;
}

bool TfrmClient::Connected() const {
    return !btnConn->isEnabled();
}

void TfrmClient::CloseClientSocket() {
    if (ClientSocket != INVALID_SOCKET) winsock::closesocket(ClientSocket);
    ClientSocket = INVALID_SOCKET;
}

// ---- Connecting ----

void TfrmClient::btnConnClick() {
    TransactionCounter = 0;
    HoldReadPos = InputReadPos = HoldWritePos = 0;
    EventNumber = 0;
    DisconnectReason = 1;
    if (ChatForm) ChatForm->calledFromScanner = false;
    TSetServerIP dialog(this);
    frmSetServerIPHandle = &dialog;
    dialog.exec();
}

bool TfrmClient::CreateConnection() {
    bool result = true;
    ClientSocket = OpenOutgoingConnection(ClientServerIP, ClientRemotePort, Use_keepalive);
    if (ClientSocket == INVALID_SOCKET) {
        // The socket is closed already: the disconnect below finds none, so
        // a descriptor reused meanwhile is never closed by mistake.
        result = false;
        DisconnectReason = 2;
        btnDiscoClick();
    } else {
        winsock::WSAAsyncSelect(ClientSocket, this, WM_CLIENTSOCKET,
                                winsock::FD_READ | winsock::FD_CLOSE);
        chain_.Reset();
        btnDisco->setEnabled(true);
        btnConn->setEnabled(false);
    }
    if (ChatForm) ChatForm->SetMyPriority();
    return result;
}

void TfrmClient::btnDiscoClick() {
    CloseClientSocket();
    btnConn->setEnabled(true);
    btnDisco->setEnabled(false);
    Timer1->stop();
    Label3->setText(kNoPartner);
    StatusBar->clearMessage();
    ClientStatus = QStringLiteral("Disconnected");
    const QString time = Now("hh:nn:ss:zzz");
    ++EventNumber;
    QString reason;
    switch (DisconnectReason) {
    case 2:
        reason = QStringLiteral("Failed connection attempt at ") + time;
        break;
    case 3:
        reason = QStringLiteral("Disconnected at ") + time + QStringLiteral(" by external reason");
        break;
    default:
        reason = QStringLiteral("Disconnected at ") + time + QStringLiteral(" by user");
        break;
    }
    AddEntry({reason, QStringLiteral("---"), QString()});
    if (ChatForm) ChatForm->SetMyPriority();
}

TConnectionCaller TfrmClient::ConnectionCaller() {
    TConnectionCaller c = CallerFields(*this, ClientServerIP, ClientRemotePort);
    c.IsClient = true;
    c.CreateConnection = [this] { return CreateConnection(); };
    c.Connected = [this](const QString& address, const QString& portText) {
        if (RBCyclic->isChecked())
            RBCyclicClick();
        else if (RBImmediate->isChecked())
            RBImmediateClick();
        else if (RBWaitAfter->isChecked())
            RBWaitAfterClick();
        else
            RBPauseClick();
        Label3->setText(QStringLiteral("IP: ") + address + QStringLiteral("  Port: ") + portText);
        ClientStatus = QStringLiteral("Connected");
        ++EventNumber;
        AddEntry({QStringLiteral("Connection established at ") + Now("hh:nn:ss:zzz"),
                  QStringLiteral("---"), QString()});
    };
    return c;
}

// ---- Poll modes and timers ----

void TfrmClient::EnableTimeBoxes(bool delay) {
    Edit1->setEnabled(true);
    UpDown1->setEnabled(true);
    Edit2->setEnabled(delay);
    UpDown2->setEnabled(delay);
}

void TfrmClient::RBCyclicClick() {
    if (!Timer1->isActive()) Timer1->start();
    Timer3->stop();
    EnableTimeBoxes(false);
    Label1->setText(QStringLiteral("Cycle"));
}

void TfrmClient::RBImmediateClick() {
    Timer1->start();
    Timer3->stop();
    EnableTimeBoxes(false);
    Label1->setText(QStringLiteral("Monitor"));
    if (Connected()) CheckAndSendData();
}

void TfrmClient::RBWaitAfterClick() {
    Timer1->start();
    Timer3->start();
    EnableTimeBoxes(true);
    Label1->setText(QStringLiteral("Monitor"));
}

void TfrmClient::RBPauseClick() {
    Timer1->stop();
    Timer3->stop();
    EnableTimeBoxes(true);
    ClientStatus = QStringLiteral("Paused");
}

void TfrmClient::Timer1Timer() {
    if (!Connected()) return;
    const bool monitoring = !RBCyclic->isChecked();
    if (monitoring) chain_.MonitorExpired();
    CheckAndSendData();
    if (monitoring && HoldReadCount + InputReadCount + HoldWriteCount != 0) {
        AddEntry({EventHeader(Now("hh:nn:ss:zzz")),
                  QStringLiteral("No reply received within monitoring time."), QString()});
        ClientStatus = QStringLiteral("Monitor time expired");
    }
}

void TfrmClient::Timer3Timer() {
    if (!Connected()) return;
    if (!Timer1->isActive()) Timer1->start();
    CheckAndSendData();
}

void TfrmClient::Timer2Timer() {
    Inputregisters2->setEnabled(InputReadCount != 0);
    Read2->setEnabled(HoldReadCount != 0);
    Write2->setEnabled(HoldWriteCount != 0);
    if (!ChatForm) return;
    ChatForm->menuScanner->setEnabled(menuScanner->isEnabled());
    ChatForm->lblClient->setText(ClientStatus);
}

void TfrmClient::Timer4Timer() {
    QWidget* F = GetForegroundWindow();
    TFlashInput in;
    in.Foreground = F;
    in.ClientWindow = this;
    in.ConnectionDialog = frmSetServerIPHandle;
    static_assert(sizeof(QWidget*) == sizeof(const void*));
    const void* children[ChildWindowSlots];
    for (int i = 0; i < ChildWindowSlots; ++i)
        children[i] = frmWriteMaskHandle[i];
    in.Children = children;
    in.ChildCount = ChildWindowSlots;
    in.MainRequested = ChatForm && ChatForm->flash_main_window.exchange(false);
    const TFlashTick tick = FlashStep(Flash, in, dont_flash);
    for (int i = 0; i < tick.Count; ++i)
        FlashWindow(tick.Flashes[i] == TFlashTarget::Client ? static_cast<QWidget*>(this)
                                                            : static_cast<QWidget*>(ChatForm),
                    true);
}

// ---- One poll step ----

void TfrmClient::CheckAndSendData() {
    TPollOptions options;
    options.ClientUID = static_cast<uint8_t>(ClientUID);
    options.UseAddressOffset = OffsetCBox->isChecked();
    options.ForceTI = ForceTI->isChecked();
    options.Connected = Connected();
    static const uint16_t noRegisters[ClientListSize] = {};
    const TPollStepResult step =
        PollStep(*this, *this, *this, ChatForm ? ChatForm->HoldReg.data() : noRegisters, options);
    if (step.What == TPollStepResult::Idle) {
        ClientStatus = QStringLiteral("Idle");
        return;
    }
    ClientStatus = QStringLiteral("Active");
    Timer3->stop();
    if (step.HasStatus) SetStatusText(step.Status);
    if (step.What != TPollStepResult::Send) return;
    winsock::send(ClientSocket, reinterpret_cast<const char*>(ClientRequestBuffer.data()),
                  step.Length, 0);
    chain_.Sent(static_cast<uint16_t>(TransactionCounter), options.ForceTI);
}

void TfrmClient::SetStatusText(const QString& text) {
    StatusBar->showMessage(text);
}

// ---- Replies ----

void TfrmClient::SocketEvent(TMessage& Message) {
    if (winsock::WSAGETSELECTEVENT(Message.LParam) == winsock::FD_CLOSE) {
        DisconnectReason = 3;
        btnDiscoClick();
        return;
    }
    if (ClientSocket == INVALID_SOCKET) return;
    char* buffer = reinterpret_cast<char*>(ClientReplyBuffer.data());
    // The time of the entries is the time the notice is handled.
    QString time;
    auto entryTime = [&time] {
        if (time.isEmpty()) time = Now("dd.mm.yyyy hh:nn:ss:zzz");
        return time;
    };
    ClientReplyLength = winsock::recv(ClientSocket, buffer, ClientReplyBufferSize, MSG_PEEK);
    const TReplyTake take = TakeReply(
        FrameReader(ClientReplyBuffer.data(), static_cast<size_t>(std::max(ClientReplyLength, 0))),
        ClientReplyLength, winsock::WSAGetLastError());
    if (take.What == TReplyTake::Wait) return;
    if (take.What == TReplyTake::SocketError) {
        QString text;
        SocketErrorText(take.Error, text);
        AddEntry({QStringLiteral("Socket error. ") + text,
                  QStringLiteral("Code: ") + QString::number(take.Error), QString()});
    }
    const int n = winsock::recv(ClientSocket, buffer, take.Length, 0);
    ClientReplyLength = n;
    if (n <= 0) return;

    TReplyContext c;
    c.Reply = FrameReader(ClientReplyBuffer.data(), static_cast<size_t>(n));
    c.Request = FrameReader(ClientRequestBuffer.data(), ClientRequestBuffer.size());
    c.TransactionCounter = TransactionCounter;
    c.ClientUID = ClientUID;
    const int code = CheckReply(c, ExceptionName, ExceptionDetail, ReturnedExpStatus);
    while (EList->count() > EventListLines)
        delete EList->takeItem(EList->count() - 1);
    if (code == rcAccepted) {
        SetStatusText(AcceptedText(c));
        const uint8_t function = c.Reply[modbus::tcp::FunctionAt];
        if (modbus::Is(function, modbus::FunctionCode::ReadExceptionStatus)) {
            ReturnedExpStatus = QStringLiteral("0x") + ByteToHex(c.Reply[modbus::tcp::DataAt]);
        } else if (ChatForm && (modbus::Is(function, modbus::FunctionCode::ReadHoldingRegisters) ||
                                modbus::Is(function, modbus::FunctionCode::ReadInputRegisters))) {
            StoreReadReply(c, AddressOffset,
                           modbus::Is(function, modbus::FunctionCode::ReadInputRegisters)
                               ? ChatForm->InputReg.data()
                               : ChatForm->HoldReg.data());
        }
    } else if (code < rcException03) {
        AddEntry({EventHeader(entryTime()), ReplyErrorLine(code, c), QString()});
        ClientStatus = QStringLiteral("Error detected");
    } else {
        QStringList lines{EventHeader(entryTime())};
        lines << ExceptionLines(c.Reply, ExceptionName, ExceptionDetail) << QString();
        AddEntry(lines);
        ClientStatus = QStringLiteral("Exception detected");
    }
    if (chain_.Replied(c.Reply)) AfterReply();
}

void TfrmClient::AfterReply() {
    if (RBImmediate->isChecked()) {
        Timer1->start();
        if (Connected()) CheckAndSendData();
    } else if (RBWaitAfter->isChecked()) {
        Timer1->stop();
        if (!Timer3->isActive()) Timer3->start();
    }
}

// ---- Event list ----

void TfrmClient::AddEntry(const QStringList& lines) {
    static_cast<TEventLineDelegate*>(EList->itemDelegate())->Measure(EList->fontMetrics(), lines);
    EList->insertItems(0, lines);
}

QString TfrmClient::EventHeader(const QString& time) {
    ++EventNumber;
    return QStringLiteral("Event #") + QString::number(EventNumber) + QStringLiteral("  ") + time;
}

void TfrmClient::EListDblClick() {
    static_cast<TEventLineDelegate*>(EList->itemDelegate())->Reset();
    EList->clear();
    EventNumber = 0;
}

void TfrmClient::EListMouseDown(Qt::MouseButton Button, const QPoint& at) {
    if (Button != Qt::RightButton || EList->count() < 1) return;
    const QPoint list = EList->mapTo(this, QPoint(0, 0));
    EListPopupMenu->popup(QPoint(frameGeometry().left() + list.x() + at.x(),
                                 frameGeometry().top() + list.y() + at.y()));
}

void TfrmClient::CopytoClipboard1Click() {
    QString text;
    for (int i = 0; i < EList->count(); ++i)
        text += EList->item(i)->text() + QLatin1Char('\n');
    QGuiApplication::clipboard()->setText(text);
}

// ---- Time boxes ----

void TfrmClient::Edit1Exit() {
    const QString text = Edit1->text();
    if (IsNumericOrHex(text, false)) {
        const int32_t value = StrToInt(text);
        if (value >= 100 && value <= 10000) {
            const int32_t delay = UpDown2->Position();
            if (RBWaitAfter->isChecked() && delay >= value) {
                ShowMessage(QStringLiteral("Monitoring time must be longer than waiting time"));
                UpDown1->SetPosition(delay + 50);
            } else {
                UpDown1->SetPosition(value);
            }
            Timer1->setInterval(UpDown1->Position());
            return;
        }
    }
    UpDown1->SetPosition(1000);
    Timer1->setInterval(1000);
    Edit1->setText(QStringLiteral("1000"));
    ShowMessage(QStringLiteral("Range is 100 - 10000 ms"));
}

void TfrmClient::Edit2Exit() {
    const QString text = Edit2->text();
    if (IsNumericOrHex(text, false)) {
        const int32_t value = StrToInt(text);
        if (value >= 5 && value <= 1000) {
            UpDown2->SetPosition(value);
            Timer3->setInterval(UpDown2->Position());
            if (value >= UpDown1->Position()) {
                UpDown1->SetPosition(value + 50);
                Timer1->setInterval(UpDown1->Position());
            }
            return;
        }
    }
    UpDown2->SetPosition(100);
    Edit2->setText(QStringLiteral("100"));
    Timer3->setInterval(100);
    ShowMessage(QStringLiteral("Range is 5 - 1000 ms"));
}

void TfrmClient::UpDown1Click() {
    if (UpDown2->Position() >= UpDown1->Position()) {
        UpDown2->SetPosition(UpDown1->Position() - 50);
        Timer3->setInterval(UpDown2->Position());
    }
    Timer1->setInterval(UpDown1->Position());
}

void TfrmClient::UpDown2Click() {
    Timer3->setInterval(UpDown2->Position());
    if (UpDown2->Position() >= UpDown1->Position()) {
        UpDown1->SetPosition(UpDown2->Position() + 50);
        Timer1->setInterval(UpDown1->Position());
    }
}

bool TfrmClient::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 || watched == Edit2) {
        const bool enter = event->type() == QEvent::KeyPress &&
                           (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
        // Leaving the box for another control, not another window taking
        // the focus (a message box the check itself shows).
        bool left = false;
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason r = static_cast<QFocusEvent*>(event)->reason();
            left = r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason;
        }
        if (enter || left) {
            // A conversion error ends in the error box, not in Qt's event code.
            try {
                if (watched == Edit1)
                    Edit1Exit();
                else
                    Edit2Exit();
            } catch (...) {
                if (TApplication* app = Application()) app->HandleException();
            }
        }
    } else if (watched == EList->viewport() && (event->type() == QEvent::MouseButtonDblClick ||
                                                event->type() == QEvent::MouseButtonPress)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress) {
            EListMouseDown(mouse->button(), mouse->position().toPoint());
        } else if (mouse->button() == Qt::LeftButton) {
            EListDblClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Small commands ----

void TfrmClient::CBoxUIDChange() {
    ClientUID = StrToInt(CBoxUID->currentText());
}

void TfrmClient::Close1Click() {
    close();
}

void TfrmClient::menuScannerClick() {
    if (!ScannerWindow) return;
    RegisterChildWindow(ScannerWindow);
    dont_flash = true;
    ScannerWindow->show();
    menuScanner->setEnabled(false);
}

int TfrmClient::RegisterChildWindow(QWidget* window) {
    for (int slot = 0; slot < ChildWindowSlots; ++slot) {
        if (frmWriteMaskHandle[slot]) continue;
        frmWriteMaskHandle[slot] = window;
        window->setProperty("Tag", slot);
        return slot;
    }
    return -1;
}

void TfrmClient::FreeChildWindow(int slot) {
    if (slot >= 0 && slot < ChildWindowSlots) frmWriteMaskHandle[slot] = nullptr;
}

void TfrmClient::showEvent(QShowEvent* event) {
    // Centred over the main window where it first opens.
    if (!event->spontaneous() && !placed_ && ChatForm) {
        placed_ = true;
        CentreOn(this, ChatForm);
    }
    QMainWindow::showEvent(event);
    FormShow();
}

void TfrmClient::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TfrmClient::FormShow() {
    if (ChatForm) ChatForm->BitBtnClient->setText(QStringLiteral("Hide"));
}

void TfrmClient::FormClose() {
    if (!ChatForm) return;
    ChatForm->BitBtnClient->setText(QStringLiteral("Show"));
    QPalette p = ChatForm->VLE_RW->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    ChatForm->VLE_RW->setPalette(p);
}

// ---- Transaction limiter ----

void TfrmClient::SetReadLimit(QAction* item, int32_t limit) {
    ReadLimit = limit;
    for (QAction* a : {N51, N502, N1002, N1251})
        a->setChecked(a == item);
}

void TfrmClient::SetWriteLimit(QAction* item, int32_t limit) {
    WriteLimit = limit;
    for (QAction* a : {N501, N1001, N1231})
        a->setChecked(a == item);
}

void TfrmClient::N51Click() {
    SetReadLimit(N51, 5);
}
void TfrmClient::N502Click() {
    SetReadLimit(N502, 50);
}
void TfrmClient::N1002Click() {
    SetReadLimit(N1002, 100);
}
void TfrmClient::N1251Click() {
    SetReadLimit(N1251, 125);
}
void TfrmClient::N501Click() {
    SetWriteLimit(N501, 50);
}
void TfrmClient::N1001Click() {
    SetWriteLimit(N1001, 100);
}
void TfrmClient::N1231Click() {
    SetWriteLimit(N1231, 123);
}
