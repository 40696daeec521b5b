// The main window's controls, menus, timers and tray icon, and the wiring of
// their handlers.
#include "MainForm.h"

#include "TrayPictures.h"
#include "fitlabel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Once the group is first shown, and so laid out, its value labels keep the
// size the layout gave them.
class LabelSizeFixer : public QObject {
public:
    explicit LabelSizeFixer(QWidget* group) : QObject(group) { group->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            for (QLabel* label : static_cast<QWidget*>(watched)->findChildren<QLabel*>())
                if (label->objectName().startsWith(QLatin1String("lbl")))
                    label->setFixedSize(label->size());
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

} // namespace

void TChatForm::FixServerLabelSizes() {
    // A label whose size may follow its text makes every new text lay out the
    // whole group again, at the rate of the requests; the window has a fixed
    // size, so the labels can keep the size its layout gives them, which is
    // at least their widest text where the group has room for it. A text
    // wider still (a 20-digit byte count) is drawn smaller by the label.
    new LabelSizeFixer(GroupBoxServer);
}

namespace {

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text = QString()) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// A label of the "Server" group whose text changes with the traffic.
QLabel* ValueLabel(QWidget* parent, const char* name) {
    auto* label = new TFitLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QGroupBox* NamedGroup(QWidget* parent, const char* name, const QString& caption) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(QLatin1String(name));
    return group;
}

} // namespace

void TChatForm::CreateControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    setCentralWidget(central);
    setToolTipDuration(-1);

    VLE = new TValueListEditor(0, 2, central);
    VLE->setObjectName(QStringLiteral("VLE"));
    VLE->setHorizontalHeaderLabels({QStringLiteral("Register"), QStringLiteral("Value")});
    VLE->setToolTip(QStringLiteral("List of registers and current values. Doubleclick to swap "
                                   "between edit- and monitor mode"));
    VLE_RW = new TValueListEditor(0, 1, central);
    VLE_RW->setObjectName(QStringLiteral("VLE_RW"));
    VLE_RW->setHorizontalHeaderLabels({QStringLiteral("R/W")});
    VLE_RW->setToolTip(QStringLiteral("Indicates is the client using the register for reading- "
                                      "(R) or writing (W) data or is register used for DDE (*)"));
    for (TValueListEditor* list : {VLE, VLE_RW}) {
        list->verticalHeader()->hide();
        list->verticalHeader()->setDefaultSectionSize(19);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    // Both lists show their 26 rows whole, without scrolling.
    for (TValueListEditor* list : {VLE, VLE_RW})
        list->setFixedHeight(list->horizontalHeader()->sizeHint().height() +
                             ValueListRows * list->verticalHeader()->defaultSectionSize() +
                             2 * list->frameWidth() + 2);
    VLE->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    VLE->setFixedWidth(190);
    VLE_RW->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    VLE_RW->setFixedWidth(44);
    VLE_RW->setFocusPolicy(Qt::NoFocus);
    QPalette rwPalette = VLE_RW->palette();
    rwPalette.setColor(QPalette::Base, palette().color(QPalette::Button));
    VLE_RW->setPalette(rwPalette);

    GroupBoxAddress = NamedGroup(central, "GroupBoxAddress", QStringLiteral("Start Address"));
    ComboBoxAddress = new QComboBox(GroupBoxAddress);
    ComboBoxAddress->setObjectName(QStringLiteral("ComboBoxAddress"));
    ComboBoxAddress->setEditable(true);
    ComboBoxAddress->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxAddress->setMaxVisibleItems(20);
    ComboBoxAddress->lineEdit()->setMaxLength(5);
    ComboBoxAddress->setToolTip(QStringLiteral("Starting address of Value -list"));
    (new QVBoxLayout(GroupBoxAddress))->addWidget(ComboBoxAddress);

    GroupBoxType = NamedGroup(central, "GroupBoxType", QStringLiteral("Type Shown"));
    RBInput = new QRadioButton(QStringLiteral("Input"), GroupBoxType);
    RBInput->setObjectName(QStringLiteral("RBInput"));
    RBInput->setToolTip(QStringLiteral("Show input registers"));
    RBHold = new QRadioButton(QStringLiteral("Holding"), GroupBoxType);
    RBHold->setObjectName(QStringLiteral("RBHold"));
    RBHold->setToolTip(QStringLiteral("Show holding registers"));
    RBHold->setChecked(true);
    auto* typeLayout = new QVBoxLayout(GroupBoxType);
    typeLayout->addWidget(RBInput);
    typeLayout->addWidget(RBHold);

    GroupBoxUID = NamedGroup(central, "GroupBoxUID", QStringLiteral("UID"));
    ComboBoxUID = new QComboBox(GroupBoxUID);
    ComboBoxUID->setObjectName(QStringLiteral("ComboBoxUID"));
    ComboBoxUID->setMaxVisibleItems(20);
    // A list, not a menu over the box: styles that open a menu ignore the
    // row limit and show all 256 identifiers at full screen height.
    ComboBoxUID->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    ComboBoxUID->setToolTip(
        QStringLiteral("UID (MB slave address) used by server. 0 = don't care"));
    (new QVBoxLayout(GroupBoxUID))->addWidget(ComboBoxUID);

    RG4 = new TRadioGroup(QStringLiteral("Values"),
                          {QStringLiteral("Edit"), QStringLiteral("Monitor")}, central);
    RG4->setObjectName(QStringLiteral("RG4"));
    RG4->blockSignals(true);
    RG4->SetItemIndex(1);
    RG4->blockSignals(false);
    RG4->hide();

    CheckBoxOffset = new QCheckBox(QStringLiteral("Use address offset"), central);
    CheckBoxOffset->setObjectName(QStringLiteral("CheckBoxOffset"));
    CheckBoxOffset->hide();

    GroupBoxServer = NamedGroup(central, "GroupBoxServer", QStringLiteral("Server"));
    auto* serverGrid = new QGridLayout(GroupBoxServer);
    serverGrid->setVerticalSpacing(1);
    serverGrid->setHorizontalSpacing(8);
    serverGrid->addWidget(NamedLabel(GroupBoxServer, "lblConnection1", QStringLiteral("#1")), 0, 1);
    serverGrid->addWidget(NamedLabel(GroupBoxServer, "lblConnection2", QStringLiteral("#2")), 0, 2);
    struct ConnectionRow {
        const char* caption;
        const char* name1;
        QLabel** label1;
        const char* name2;
        QLabel** label2;
    };
    const ConnectionRow rows[] = {
        {"Connection IP:", "lblIP1", &lblIP1, "lblIP2", &lblIP2},
        {"Data packet size:", "lblPacketSize1", &lblPacketSize1, "lblPacketSize2", &lblPacketSize2},
        {"Header check:", "lblHeaderCheck1", &lblHeaderCheck1, "lblHeaderCheck2", &lblHeaderCheck2},
        {"Poll interval:", "lblPoll1", &lblPoll1, "lblPoll2", &lblPoll2},
        {"Transaction ID:", "lblTI1", &lblTI1, "lblTI2", &lblTI2},
        {"Protocol ID:", "lblPID1", &lblPID1, "lblPID2", &lblPID2},
        {"Message length:", "lblMsgLen1", &lblMsgLen1, "lblMsgLen2", &lblMsgLen2},
        {"Unit ID:", "lblUID1", &lblUID1, "lblUID2", &lblUID2},
        {"Function code:", "lblFC1", &lblFC1, "lblFC2", &lblFC2},
        {"Start address:", "lblStartAdd1", &lblStartAdd1, "lblStartAdd2", &lblStartAdd2},
        {"Word count:", "lblWordCount1", &lblWordCount1, "lblWordCount2", &lblWordCount2},
        {"Nagle:", "lblNagle1", &lblNagle1, "lblNagle2", &lblNagle2},
        {"Data received:", "lblDataRecv1", &lblDataRecv1, "lblDataRecv2", &lblDataRecv2},
        {"Data sent:", "lblDataSent1", &lblDataSent1, "lblDataSent2", &lblDataSent2},
    };
    int gridRow = 1;
    for (const ConnectionRow& row : rows) {
        serverGrid->addWidget(new QLabel(QLatin1String(row.caption), GroupBoxServer), gridRow, 0);
        *row.label1 = ValueLabel(GroupBoxServer, row.name1);
        *row.label2 = ValueLabel(GroupBoxServer, row.name2);
        serverGrid->addWidget(*row.label1, gridRow, 1);
        serverGrid->addWidget(*row.label2, gridRow, 2);
        ++gridRow;
    }
    struct OptionRow {
        const char* caption;
        const char* name;
        QLabel** label;
        QStringList widest; // the widest texts the label shows
    };
    const QStringList onOff{QStringLiteral("On"), QStringLiteral("Off")};
    const OptionRow options[] = {
        {"Return exception:",
         "lblRetExc",
         &lblRetExc,
         {QStringLiteral("On 0A  (10)"), QStringLiteral("On 0B  (11)"),
          QStringLiteral("On 08  (8)")}},
        {"Incorrect TI:", "lblIncorrTI", &lblIncorrTI, onOff},
        {"Incorrect PID:", "lblIncorrPID", &lblIncorrPID, onOff},
        {"Incorrect length:", "lblIncorrLength", &lblIncorrLength, onOff},
        {"Out of Synch:", "lblOutOfSynchStatus", &lblOutOfSynchStatus, onOff},
        {"Address offset:", "lblAddrOffset", &lblAddrOffset, onOff},
        {"Logged packets:", "lblRecords", &lblRecords, {QStringLiteral("4294967295")}},
        {"Local port:", "lblPort", &lblPort, {QStringLiteral("65535    DEACTIVE")}},
    };
    // The option labels stand in two columns below the connections, each as
    // wide as its widest pair, since the right one holds the widest values.
    auto* optionGrid = new QGridLayout;
    optionGrid->setVerticalSpacing(serverGrid->verticalSpacing());
    optionGrid->setHorizontalSpacing(serverGrid->horizontalSpacing());
    for (int i = 0; i < 8; ++i) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(3);
        pair->addWidget(new QLabel(QLatin1String(options[i].caption), GroupBoxServer));
        *options[i].label = ValueLabel(GroupBoxServer, options[i].name);
        (*options[i].label)
            ->setMinimumWidth(WidestText((*options[i].label)->font(), options[i].widest));
        pair->addWidget(*options[i].label, 1);
        optionGrid->addLayout(pair, i % 4, i / 4);
    }
    optionGrid->setColumnStretch(0, 1);
    optionGrid->setColumnStretch(1, 1);
    serverGrid->addLayout(optionGrid, gridRow + 1, 0, 4, 3);
    serverGrid->setRowMinimumHeight(gridRow, 6);
    serverGrid->setColumnStretch(1, 1);
    serverGrid->setColumnStretch(2, 1);

    GroupBoxLogging = NamedGroup(central, "GroupBoxLogging", QStringLiteral("Logging"));
    CheckBoxInterp = new QCheckBox(QStringLiteral("Interpretive"), GroupBoxLogging);
    CheckBoxInterp->setObjectName(QStringLiteral("CheckBoxInterp"));
    CheckBoxInterp->setToolTip(QStringLiteral("Use verbose logging"));
    CheckBoxInterp->setChecked(true);
    RecBitBtn = new QPushButton(QStringLiteral("Start"), GroupBoxLogging);
    RecBitBtn->setObjectName(QStringLiteral("RecBitBtn"));
    RecBitBtn->setToolTip(QStringLiteral("Start and stop server data exchange logging"));
    RecBitBtn->setEnabled(false);
    auto* logLayout = new QHBoxLayout(GroupBoxLogging);
    logLayout->addWidget(CheckBoxInterp);
    logLayout->addWidget(RecBitBtn);

    GroupBoxClient = NamedGroup(central, "GroupBoxClient", QStringLiteral("Client"));
    lblClient = NamedLabel(GroupBoxClient, "lblClient", QStringLiteral("Disconnected"));
    BitBtnClient = new QPushButton(QStringLiteral("Show"), GroupBoxClient);
    BitBtnClient->setObjectName(QStringLiteral("BitBtnClient"));
    BitBtnClient->setToolTip(QStringLiteral("Show/Hide Modbus/TCP client window"));
    auto* clientLayout = new QHBoxLayout(GroupBoxClient);
    clientLayout->addWidget(lblClient, 1);
    clientLayout->addWidget(BitBtnClient);

    auto* top = new QHBoxLayout;
    top->addWidget(GroupBoxAddress);
    top->addWidget(GroupBoxType);
    top->addWidget(GroupBoxUID);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(GroupBoxLogging);
    bottom->addWidget(GroupBoxClient);
    auto* right = new QVBoxLayout;
    right->addLayout(top);
    right->addWidget(GroupBoxServer, 1);
    right->addLayout(bottom);
    auto* lists = new QHBoxLayout;
    lists->setSpacing(0);
    lists->addWidget(VLE, 0, Qt::AlignTop);
    lists->addWidget(VLE_RW, 0, Qt::AlignTop);
    auto* main = new QHBoxLayout(central);
    main->setContentsMargins(6, 6, 6, 6);
    main->addLayout(lists);
    main->addLayout(right, 1);

    StatusBar = new TStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
}

namespace {

enum class Check { None, Off, On };

QAction* Item(QWidget* menu, const char* name, const QString& caption,
              const QKeySequence& shortcut = QKeySequence(), Check check = Check::None) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    if (check != Check::None) {
        action->setCheckable(true);
        action->setChecked(check == Check::On);
    }
    menu->addAction(action);
    return action;
}

QMenu* SubMenu(QWidget* parent, const char* name, const QString& caption) {
    auto* menu = new QMenu(caption, parent);
    menu->setObjectName(QLatin1String(name));
    menu->menuAction()->setObjectName(QLatin1String(name));
    parent->addAction(menu->menuAction());
    return menu;
}

} // namespace

void TChatForm::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    bar->setNativeMenuBar(false);

    File1 = SubMenu(bar, "File1", QStringLiteral("&File"));
    Open1 =
        Item(File1, "Open1", QStringLiteral("&Open..."), QKeySequence(QStringLiteral("Ctrl+O")));
    Save1 =
        Item(File1, "Save1", QStringLiteral("&Save As..."), QKeySequence(QStringLiteral("Ctrl+S")));
    Exit1 = Item(File1, "Exit1", QStringLiteral("E&xit"), QKeySequence(QStringLiteral("Alt+F4")));
    About1 = Item(File1, "About1", QStringLiteral("&About..."));

    Edit2 = SubMenu(bar, "Edit2", QStringLiteral("&Edit"));
    ValueList1 = SubMenu(Edit2, "ValueList1", QStringLiteral("&Value List"));
    Edit1 = Item(ValueList1, "Edit1", QStringLiteral("&Edit"),
                 QKeySequence(QStringLiteral("Ctrl+E")), Check::Off);
    Monitor1 = Item(ValueList1, "Monitor1", QStringLiteral("&Monitor"),
                    QKeySequence(QStringLiteral("Ctrl+M")), Check::On);
    Copytoclipboard1 = Item(ValueList1, "Copytoclipboard1", QStringLiteral("&Copy"),
                            QKeySequence(QStringLiteral("Ctrl+C")));
    Setregister2 = Item(Edit2, "Setregister2", QStringLiteral("Set &Register Value"),
                        QKeySequence(QStringLiteral("Ctrl+R")));
    Initialize1 = SubMenu(Edit2, "Initialize1", QStringLiteral("Initiali&ze"));
    InputRegisters1 = SubMenu(Initialize1, "InputRegisters1", QStringLiteral("&Input Registers"));
    Allto02 = Item(InputRegisters1, "Allto02", QStringLiteral("All to '0'"));
    Ascendingvalue2 = Item(InputRegisters1, "Ascendingvalue2", QStringLiteral("Ascending"));
    HoldingRegisters1 =
        SubMenu(Initialize1, "HoldingRegisters1", QStringLiteral("&Holding Registers"));
    Allto01 = Item(HoldingRegisters1, "Allto01", QStringLiteral("&All to '0'"));
    Ascendingvalue1 = Item(HoldingRegisters1, "Ascendingvalue1", QStringLiteral("A&scending"));

    View1 = SubMenu(bar, "View1", QStringLiteral("&View"));
    Showregistersathex = Item(View1, "Showregistersathex", QStringLiteral("&Registers as Hex"),
                              QKeySequence(QStringLiteral("Ctrl+Alt+H")), Check::Off);
    ShowHex = Item(View1, "ShowHex", QStringLiteral("Values as &Hex"),
                   QKeySequence(QStringLiteral("Ctrl+H")), Check::Off);

    Options1 = SubMenu(bar, "Options1", QStringLiteral("&Options"));
    Modbus1 = SubMenu(Options1, "Modbus1", QStringLiteral("&Modbus"));
    ActiveMBFunctions1 =
        SubMenu(Modbus1, "ActiveMBFunctions1", QStringLiteral("&Active MB Functions"));
    FC31 = Item(ActiveMBFunctions1, "FC31", QStringLiteral("FC&3"), {}, Check::On);
    FC41 = Item(ActiveMBFunctions1, "FC41", QStringLiteral("FC&4"), {}, Check::On);
    FC61 = Item(ActiveMBFunctions1, "FC61", QStringLiteral("FC&6"), {}, Check::On);
    FC71 = Item(ActiveMBFunctions1, "FC71", QStringLiteral("FC&7"), {}, Check::On);
    FC81 = Item(ActiveMBFunctions1, "FC81", QStringLiteral("FC&8"), {}, Check::On);
    FC161 = Item(ActiveMBFunctions1, "FC161", QStringLiteral("FC&16"), {}, Check::On);
    FC221 = Item(ActiveMBFunctions1, "FC221", QStringLiteral("FC&22"), {}, Check::On);
    FC231 = Item(ActiveMBFunctions1, "FC231", QStringLiteral("F&C23"), {}, Check::On);
    UsewrongTI1 =
        Item(Modbus1, "UsewrongTI1", QStringLiteral("&Return Incorrect TI"), {}, Check::Off);
    ReturnIncorrectProtocolID1 =
        Item(Modbus1, "ReturnIncorrectProtocolID1", QStringLiteral("Return Incorrect Protocol &ID"),
             {}, Check::Off);
    ReturnIncorrectLengthHB1 =
        Item(Modbus1, "ReturnIncorrectLengthHB1",
             QStringLiteral("Return Incorrect &Length High Byte"), {}, Check::Off);
    ReturnException1 = SubMenu(Modbus1, "ReturnException1", QStringLiteral("Return &Exception"));
    exp1 = Item(ReturnException1, "exp1", QStringLiteral("&Illegal Function"), {}, Check::Off);
    exp2 = Item(ReturnException1, "exp2", QStringLiteral("Illegal &Data Address"), {}, Check::Off);
    exp3 = Item(ReturnException1, "exp3", QStringLiteral("Illegal Data &Value"), {}, Check::Off);
    exp4 = Item(ReturnException1, "exp4", QStringLiteral("&Slave Device Failure"), {}, Check::Off);
    exp5 = Item(ReturnException1, "exp5", QStringLiteral("&Acknowledge"), {}, Check::Off);
    exp6 = Item(ReturnException1, "exp6", QStringLiteral("Slave Device &Busy"), {}, Check::Off);
    exp7 = Item(ReturnException1, "exp7", QStringLiteral("&Negative Acknowledge"), {}, Check::Off);
    exp8 = Item(ReturnException1, "exp8", QStringLiteral("&Memory Parity Error"), {}, Check::Off);
    exp10 = Item(ReturnException1, "exp10", QStringLiteral("&Gateway Path Unavailable"), {},
                 Check::Off);
    exp11 = Item(ReturnException1, "exp11",
                 QStringLiteral("Gateway &Target Device Failed to Respond"), {}, Check::Off);
    Useaddressoffset1 = Item(Modbus1, "Useaddressoffset1", QStringLiteral("&Use Address Offset"),
                             QKeySequence(QStringLiteral("Ctrl+Alt+O")), Check::Off);
    PostponeReply1 = Item(Modbus1, "PostponeReply1", QStringLiteral("Reply Out of &Synch"),
                          QKeySequence(QStringLiteral("Ctrl+Alt+S")), Check::Off);
    menuScanner = Item(Modbus1, "menuScanner", QStringLiteral("Register S&canner..."),
                       QKeySequence(QStringLiteral("Ctrl+Alt+C")));

    TCP1 = SubMenu(Options1, "TCP1", QStringLiteral("T&CP"));
    Port1 = SubMenu(TCP1, "Port1", QStringLiteral("&Port"));
    Listen = Item(Port1, "Listen", QStringLiteral("&Monitor Port 502"),
                  QKeySequence(QStringLiteral("Ctrl+P")), Check::On);
    Changeport1 = Item(Port1, "Changeport1", QStringLiteral("Cha&nge Port..."),
                       QKeySequence(QStringLiteral("Ctrl+N")));
    Releaseportblocking1 =
        Item(Port1, "Releaseportblocking1", QStringLiteral("Purg&e Port Usage Blocking(s)"));
    DisableNagle1 = SubMenu(TCP1, "DisableNagle1", QStringLiteral("Disable &Nagle"));
    mConnection1 =
        Item(DisableNagle1, "mConnection1", QStringLiteral("Connection #&1"), {}, Check::Off);
    mConnection2 =
        Item(DisableNagle1, "mConnection2", QStringLiteral("Connection #&2"), {}, Check::Off);
    mConnection1->setEnabled(false);
    mConnection2->setEnabled(false);
    menuFreeSocket = Item(TCP1, "menuFreeSocket",
                          QStringLiteral("Release Connection if &Unused >1 min"), {}, Check::On);
    DDE1 = Item(Options1, "DDE1", QStringLiteral("&DDE Server..."), {}, Check::Off);
    Usetooltips1 = Item(Options1, "Usetooltips1", QStringLiteral("&Show Tooltips"),
                        QKeySequence(QStringLiteral("Ctrl+T")), Check::On);

    Client = Item(bar, "Client", QStringLiteral("&Client..."));
    Client->setVisible(false);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Setregister1 = Item(PopupMenu1, "Setregister1", QStringLiteral("Set register value"));

    PopupMenuRW = new QMenu(this);
    PopupMenuRW->setObjectName(QStringLiteral("PopupMenuRW"));
    ReadPopUp = Item(PopupMenuRW, "ReadPopUp", QStringLiteral("Read"), {}, Check::Off);
    WritePopUp = Item(PopupMenuRW, "WritePopUp", QStringLiteral("Write"), {}, Check::Off);
    PopupMenuRW->addSeparator();
    PopUpClient = Item(PopupMenuRW, "PopUpClient", QStringLiteral("Hide Client"));
}

void TChatForm::CreateTimers() {
    struct TimerSpec {
        QTimer** timer;
        const char* name;
        int interval;
    };
    const TimerSpec timers[] = {
        {&Timer1, "Timer1", 3040},
        {&Timer2, "Timer2", 501},
        {&Timer3, "Timer3", 1000},
        {&Flashtmr, "Flashtmr", 3210},
        {&UpdateMeTimer, "UpdateMeTimer", 3000},
        {&tmrMonitorSock1, "tmrMonitorSock1", 1000},
        {&tmrMonitorSock2, "tmrMonitorSock2", 1000},
    };
    for (const TimerSpec& timer : timers) {
        *timer.timer = new QTimer(this);
        (*timer.timer)->setObjectName(QLatin1String(timer.name));
        (*timer.timer)->setInterval(timer.interval);
    }
    UpdateMeTimer->setSingleShot(true);
    Timer3->start();
}

namespace {

QIcon ProgramIcon() {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setBrush(QColor(0x1d, 0x3b, 0x6e));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("O"));
    return QIcon(picture);
}

} // namespace

void TChatForm::CreateTrayIcon() {
    setWindowIcon(ProgramIcon());
    ImageList = TrayImageList();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    TrayIcon1 = new QSystemTrayIcon(ImageList.value(TrayPictureIndex), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Ostrel"));
    TrayIcon1->setContextMenu(PopupMenu1);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) TrayIcon1DblClick();
            });
    TrayIcon1->show();
}

void TChatForm::ConnectHandlers() {
    const std::pair<QAction*, void (TChatForm::*)()> actions[] = {
        {Open1, &TChatForm::Open1Click},
        {Save1, &TChatForm::Save1Click},
        {Exit1, &TChatForm::Exit1Click},
        {About1, &TChatForm::About1Click},
        {Edit1, &TChatForm::Edit1Click},
        {Monitor1, &TChatForm::Monitor1Click},
        {Copytoclipboard1, &TChatForm::Copytoclipboard1Click},
        {Setregister2, &TChatForm::Setregister2Click},
        {Allto02, &TChatForm::Allto02Click},
        {Ascendingvalue2, &TChatForm::Ascendingvalue2Click},
        {Allto01, &TChatForm::Allto01Click},
        {Ascendingvalue1, &TChatForm::Ascendingvalue1Click},
        {Showregistersathex, &TChatForm::ShowregistersathexClick},
        {ShowHex, &TChatForm::ShowHexClick},
        {FC31, &TChatForm::FC31Click},
        {FC41, &TChatForm::FC41Click},
        {FC61, &TChatForm::FC61Click},
        {FC71, &TChatForm::FC71Click},
        {FC81, &TChatForm::FC81Click},
        {FC161, &TChatForm::FC161Click},
        {FC221, &TChatForm::FC221Click},
        {FC231, &TChatForm::FC231Click},
        {UsewrongTI1, &TChatForm::UsewrongTI1Click},
        {ReturnIncorrectProtocolID1, &TChatForm::ReturnIncorrectProtocolID1Click},
        {ReturnIncorrectLengthHB1, &TChatForm::ReturnIncorrectLengthHB1Click},
        {exp1, &TChatForm::exp1Click},
        {exp2, &TChatForm::exp2Click},
        {exp3, &TChatForm::exp3Click},
        {exp4, &TChatForm::exp4Click},
        {exp5, &TChatForm::exp5Click},
        {exp6, &TChatForm::exp6Click},
        {exp7, &TChatForm::exp7Click},
        {exp8, &TChatForm::exp8Click},
        {exp10, &TChatForm::exp10Click},
        {exp11, &TChatForm::exp11Click},
        {Useaddressoffset1, &TChatForm::Useaddressoffset1Click},
        {PostponeReply1, &TChatForm::PostponeReply1Click},
        {menuScanner, &TChatForm::menuScannerClick},
        {Listen, &TChatForm::ListenClick},
        {Changeport1, &TChatForm::Changeport1Click},
        {Releaseportblocking1, &TChatForm::Releaseportblocking1Click},
        {mConnection1, &TChatForm::mConnection1Click},
        {mConnection2, &TChatForm::mConnection2Click},
        {menuFreeSocket, &TChatForm::menuFreeSocketClick},
        {DDE1, &TChatForm::DDE1Click},
        {Usetooltips1, &TChatForm::Usetooltips1Click},
        {Client, &TChatForm::ClientClick},
        {Setregister1, &TChatForm::Setregister1Click},
        {ReadPopUp, &TChatForm::ReadPopUpClick},
        {WritePopUp, &TChatForm::WritePopUpClick},
        {PopUpClient, &TChatForm::PopUpClientClick},
    };
    for (const auto& [action, handler] : actions)
        connect(action, &QAction::triggered, this, handler);

    const std::pair<QTimer*, void (TChatForm::*)()> timers[] = {
        {Timer1, &TChatForm::Timer1Timer},
        {Timer2, &TChatForm::Timer2Timer},
        {Timer3, &TChatForm::Timer3Timer},
        {Flashtmr, &TChatForm::FlashtmrTimer},
        {UpdateMeTimer, &TChatForm::UpdateMeTimerTimer},
        {tmrMonitorSock1, &TChatForm::tmrMonitorSock1Timer},
        {tmrMonitorSock2, &TChatForm::tmrMonitorSock2Timer},
    };
    for (const auto& [timer, handler] : timers)
        connect(timer, &QTimer::timeout, this, handler);

    connect(BitBtnClient, &QPushButton::clicked, this, &TChatForm::BitBtnClientClick);
    connect(RecBitBtn, &QPushButton::clicked, this, &TChatForm::RecBitBtnClick);
    connect(StatusBar, &TStatusBar::DblClick, this, &TChatForm::StatusBarDblClick);
    connect(RG4, &TRadioGroup::Click, this, &TChatForm::RG4Click);
    connect(RBHold, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RBHoldClick();
    });
    connect(RBInput, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RBInputClick();
    });
    connect(ComboBoxAddress, &QComboBox::textActivated, this, &TChatForm::ComboBoxAddressChange);
    connect(ComboBoxAddress->lineEdit(), &QLineEdit::textEdited, this,
            &TChatForm::ComboBoxAddressChange);
    connect(ComboBoxUID, &QComboBox::currentTextChanged, this, &TChatForm::ComboBoxUIDChange);
    connect(ComboBoxUID, &QComboBox::editTextChanged, this, &TChatForm::ComboBoxUIDChange);
}
