/*
 * Builds the main window, takes it down again and answers its simpler menu, tray and status bar
 * commands. The constructor resets the shared server records and creates the controls before
 * FormCreate fills them, calls InitServerSocket and starts timers. Closing goes through
 * FormCloseQuery, which ends the DDE threads before the close is accepted. The destructor stops
 * them too, then closes the value editors and calls FormDestroy, which does its work once.
 */
#include "MainForm.h"

#include "NumericText.h"
#include "aboutfrm1.h"
#include "repaintpace.h"
#include "sysutils.h"
#include "threads.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QTimer>

#include <cmath>

TChatForm* ChatForm = nullptr;

bool RefreshRequested = false;
int32_t ServerPort = 502;
QString LocalIP;
bool StartupDone = false;
bool OpenFromCommandLine = false;
bool ReleaseIdleConnections = true;
bool LoggingActive = false;
bool OwnsPrimaryFlashAtom = false;
bool OwnsSecondaryFlashAtom = false;

namespace {

// An application-wide event filter: returning true swallows a tooltip event before its widget sees
// it.
class ToolTipSwitch : public QObject {
public:
    bool on = true;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!on && event->type() == QEvent::ToolTip) return true;
        return QObject::eventFilter(watched, event);
    }
};

// The filter is installed only during the first call, so the application object must exist by
// then. The application becomes its parent and deletes it.
ToolTipSwitch* TheToolTipSwitch() {
    static ToolTipSwitch* filter = nullptr;
    if (!filter) {
        filter = new ToolTipSwitch;
        if (QCoreApplication::instance()) {
            filter->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(filter);
        }
    }
    return filter;
}

} // namespace

// Only the first argument counts. Case and surrounding blanks do not matter for the switch; any
// other text, even an empty argument, means a register list.
StartupArgument ClassifyStartupArgument(const QStringList& arguments) {
    if (arguments.isEmpty()) return StartupArgument::None;
    if (Trim(arguments.first()).toUpper() == QLatin1String("/POWER_OF_ATOM"))
        return StartupArgument::PowerOfAtom;
    return StartupArgument::RegisterList;
}

void SetApplicationShowHint(bool on) {
    TheToolTipSwitch()->on = on;
}
bool ApplicationShowHint() {
    return TheToolTipSwitch()->on;
}

TChatForm::TChatForm(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(arguments) {
    ChatForm = this;
    setObjectName(QStringLiteral("ChatForm"));
    setWindowTitle(QStringLiteral("Ostrel - Modbus/TCP server"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    InputKeys.reserve(ValueListRows);
    HoldKeys.reserve(ValueListRows);
    // FormCreate assigns these entries by index, so they must exist before it runs.
    for (int i = 0; i < ValueListRows; ++i) {
        InputKeys << QString();
        HoldKeys << QString();
    }
    // The options, the connection records and the counters start from their defaults with
    // every main window, as at the program's start.
    ServerOptions = TServerOptions{};
    ServerConnections.fill(TServerConnection{});
    ServerCounters = TServerCounters{};
    CreateControls();
    CreateMenus();
    ShowOptionMarks();
    CreateTimers();
    CreateTrayIcon();
    ConnectHandlers();
    ConnectViewInput();
    // The server's status labels change with every request; painting each
    // change would let a fast client's rate be set by painting.
    PaceRepaints(this, 20);
    FormCreate();
    FixServerLabelSizes();
}

TChatForm::~TChatForm() {
    // Needed here as well, because a window can be destroyed without a close event and the threads
    // hold references to its register arrays.
    StopDDEThreads();
    // Taken while the window is whole: an editor left open would report its
    // text from the widgets' own teardown, to a window no longer there.
    VLE->EndEdit();
    CloseValueEditors();
    FormDestroy();
    // A newer window may have taken over the pointer; its entry is then left alone.
    if (ChatForm == this) ChatForm = nullptr;
}

bool TChatForm::IsNumericOrHex(const QString& strtocheck, bool HexAllowed) const {
    // The leading :: picks the free function; without it the method would call itself.
    return ::IsNumericOrHex(strtocheck, HexAllowed);
}

void TChatForm::FormCreate() {
    const int statusHeight = StatusBar->sizeHint().height();
    const int menuHeight = menuBar()->sizeHint().height();
    // Leaves 600 pixels of height for the content between the menu and the status bar.
    setFixedSize(664, statusHeight + 600 + menuHeight);
    QPalette listPalette = VLE->palette();
    listPalette.setColor(QPalette::Base, palette().color(QPalette::Base));
    VLE->setPalette(listPalette);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Allto01Click();
    Allto02Click();

    FillAddressList();
    ComboBoxAddress->setEditText(QStringLiteral("0"));
    // Blocked so that adding the 256 entries and selecting the first emits no change signals.
    ComboBoxUID->blockSignals(true);
    for (int uid = 0; uid <= 255; ++uid)
        ComboBoxUID->addItem(QString::number(uid));
    ComboBoxUID->setCurrentIndex(0);
    ComboBoxUID->blockSignals(false);

    for (int i = 0; i < ValueListRows; ++i) {
        InputKeys[i] = QString::number(i);
        HoldKeys[i] = QString::number(i);
        InputAddressCache[i] = i;
        HoldAddressCache[i] = i;
    }
    VLE->setShowGrid(true);
    VLE->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The port is chosen once per run, by the first main window.
    if (!StartupDone) ChooseServerPort();

    // CommSocket1 and CommSocket2 are references into ServerConnections, so these lines write to
    // the connection records themselves.
    CommSocket1 = -1;
    CommSocket2 = -1;
    ClientSocket = -1;
    StartupDone = true;
    OwnsSecondaryFlashAtom = false;
    OwnsPrimaryFlashAtom = false;
    flash_main_window = false;
    amount_of_setval_windows = 0;
    ByteOrderUsed = 1;
    ReleaseIdleConnections = true;

    ResetConnectionStats(ResetAll);
    FormatHeaderFields(InitialHeaderFields1, {});
    FormatHeaderFields(InitialHeaderFields2, {});
    UpdateServerPanel(PanelAll);
    RefreshValueList();

    QString hostName;
    QString errorText;
    // The global may still hold the address found for an earlier main window.
    LocalIP.clear();
    if (GetLocalIP(hostName, LocalIP, errorText))
        setWindowTitle(QStringLiteral("Ostrel - Modbus/TCP server at [") + LocalIP +
                       QStringLiteral("]"));
    else
        setWindowTitle(QStringLiteral("Ostrel - [") + errorText + QStringLiteral("]"));

    InitServerSocket();

    const StartupArgument argument = ClassifyStartupArgument(arguments_);
    OpenFromCommandLine = argument == StartupArgument::RegisterList;
    if (OpenFromCommandLine) Open1Click();

    Timer1->start();
    Timer2->start();
    Flashtmr->start();

    StatusBar->Panels[0]->setFixedWidth(130);
    StatusBar->Panels[0]->setAlignment(Qt::AlignCenter);

    if (argument == StartupArgument::PowerOfAtom) ClearFlashAtoms();

    // The switch starts out on, so tooltips stay off only from here, until the menu item turns
    // them on.
    SetApplicationShowHint(false);
    SetMyPriority();
}

void TChatForm::FormCloseQuery(bool& CanClose) {
    const uint32_t start = GetTickCount();
    CanClose = false;
    try {
        // The unsigned difference stays right when the tick count wraps: from 4294967290 to 10 is
        // 16 ms. After 15 seconds the loop gives up and leaves the rest to StopDDEThreads.
        while ((InputDDEThreadRunning || HoldDDEThreadRunning) && GetTickCount() - start < 15000) {
            // Tested on each turn, because processEvents below can run the queued ReapDDEThreads,
            // which frees ended threads.
            if (InputDDEThreadRunning && fredi[1]) fredi[1]->Terminate();
            if (HoldDDEThreadRunning && fredi[2]) fredi[2]->Terminate();
            StopInputDDEThread = true;
            StopHoldDDEThread = true;
            // Serves the calls the publishers pass to Synchronize; a thread waiting for one could
            // not reach its end while this loop holds the user-interface thread.
            CheckSynchronize();
            // User input is left out, so no click or key can start another command in the middle
            // of closing.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
            Sleep(1);
        }
    } catch (...) {
        // Closing is never refused.
    }
    // No thread outlives the window whose tables it reads.
    StopDDEThreads();
    CanClose = true;
}

void TChatForm::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TChatForm::FormDestroy() {
    if (destroyed_) return;
    // Set before the work, so a call made during the teardown returns at once too.
    destroyed_ = true;
    CloseSocketLayer();
    ReleaseInstanceAtoms();
    if (LoggingActive) RecBitBtnClick();
}

void TChatForm::Timer3Timer() {
    const QDateTime now = QDateTime::currentDateTime();
    StatusBar->Panels[0]->setText(DateToStr(now) + QLatin1Char(' ') + TimeToStr(now));
}

void TChatForm::UpdateMeTimerTimer() {
    RefreshRequested = true;
    // Stopping itself makes the timer fire once per start.
    UpdateMeTimer->stop();
}

void TChatForm::Exit1Click() {
    close();
}

void TChatForm::About1Click() {
    TAboutfrm about(this);
    // Centres the dialog on this window, with halves rounded away from zero: widths of 664 and 301
    // give 332 - 151, an offset of 181.
    const int left = x() + static_cast<int>(std::lround(width() / 2.0)) -
                     static_cast<int>(std::lround(about.width() / 2.0));
    const int top = y() + static_cast<int>(std::lround(height() / 2.0)) -
                    static_cast<int>(std::lround(about.height() / 2.0));
    about.move(left, top);
    about.FitToPicture();
    about.Label1->setText(QStringLiteral("Version: 1.8.2"));
    about.Label2->setText(QStringLiteral("%1-bit").arg(TARGET_BITS));
    about.exec();
}

void TChatForm::BitBtnClientClick() {
    ClientClick();
}

void TChatForm::PopUpClientClick() {
    BitBtnClientClick();
}

void TChatForm::Usetooltips1Click() {
    SetApplicationShowHint(!ApplicationShowHint());
    // The mark is set from the switch itself, so it agrees with it whatever Qt's own toggle left
    // there.
    Usetooltips1->setChecked(ApplicationShowHint());
}

void TChatForm::TrayIcon1DblClick() {
    if (!isMinimized()) {
        showMinimized();
    } else {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        showNormal();
    }
}

void TChatForm::StatusBarDblClick() {
    // Only panel 1 is emptied; panel 0 belongs to Timer3Timer, which writes the date and time
    // there.
    StatusBar->Panels[1]->clear();
}
