#include "main.h"

#include "CHILDWIN.h"
#include "LogThread.h"
#include "ModbusThread.h"
#include "ToolbarIcons.h"
#include "TrafficStats.h"
#include "sysutils.h"
#include "tcpclient.h"
#include "threads.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMetaObject>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

TMainForm* MainForm = nullptr;
Pool* PoolThread = nullptr;
CLogThread* TrafficLogThread = nullptr;

void ShutdownConnection(); // mainConnection.cpp

// Runs twice at start-up, from RunBrenko and again from the frame's constructor; the null tests
// keep the second call from creating a second pair of threads. DoneMainGlobals nulls both
// pointers, so a later call creates new ones.
void InitMainGlobals() {
    RestartSynchronize();
    if (!PoolThread) PoolThread = new Pool();
    if (!TrafficLogThread) TrafficLogThread = new CLogThread();
}

void DoneMainGlobals() {
    // A worker waiting in a synchronized call must not wait for a frame that
    // is going away; both threads are then woken and joined.
    ShutdownSynchronize();
    ShutdownConnection();
    // Deleting a null pointer does nothing, so a repeated call passes through here without effect,
    // and nulling the pointer is what lets InitMainGlobals create the thread again.
    delete PoolThread;
    PoolThread = nullptr;
    delete TrafficLogThread;
    TrafficLogThread = nullptr;
}

// ---- File dialogs -----------------------------------------------------------

TFileDialog::TFileDialog(Kind kind, const QString& filter, const QString& defaultExt)
    : Filter(filter), DefaultExt(defaultExt), DialogKind(kind) {}

// FileName is both input and result: a name left from an earlier run is preselected, and it is
// replaced only when the user accepts, so cancelling keeps the old one.
bool TFileDialog::Execute(QWidget* parent) {
    // "Description|*.ext" becomes Qt's "Description (*.ext)".
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList filters;
    // The parts are taken in pairs, so "Quendal file|*.vdf" gives the single filter "Quendal file
    // (*.vdf)". The i + 1 bound drops a last description that has no pattern after it.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    QFileDialog dialog(parent);
    dialog.setObjectName(DialogKind == Open ? QStringLiteral("OpenFileDialog")
                                            : QStringLiteral("SaveFileDialog"));
    // With Qt's own dialog the object name set above belongs to the window the user really sees,
    // which would not hold for a platform dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(filters);
    dialog.setAcceptMode(DialogKind == Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(DialogKind == Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Saving over an existing file is what the user chose; no dialog asks first.
    if (DialogKind == Save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Qt adds the suffix only to a name that has none: with "vdf", "plant" becomes "plant.vdf"
    // while "plant.txt" stays as typed.
    if (!DefaultExt.isEmpty()) dialog.setDefaultSuffix(DefaultExt);
    if (!FileName.isEmpty()) dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = dialog.selectedFiles().first();
    return true;
}

// ---- Frame --------------------------------------------------------------------

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    InitMainGlobals();
    MainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Brenko! Modbus Master Simulator"));
    MdiArea = new QMdiArea(this);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    MdiArea->setBackground(palette().brush(QPalette::Dark));
    // As the system's client area does: a child window placed partly or
    // wholly outside (by a file saved on a larger frame, say) stays reachable.
    MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(MdiArea);
    TcpClient = new TTcpClient();
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    setWindowIcon(ProgramIcon());
    ResizeToDefault();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer1->start();
}

TMainForm::~TMainForm() {
    // The children outlive this destructor's body; their signals must not
    // reach a frame that is no longer one.
    MdiArea->disconnect(this);
    // The workers read this frame: they go first.
    DoneMainGlobals();
    // Comes after DoneMainGlobals has joined the polling thread, so no worker is still running
    // when the client goes away.
    delete TcpClient;
    TcpClient = nullptr;
    // The constructor overwrites MainForm, so the test keeps an older frame from clearing the
    // pointer of a newer one.
    if (MainForm == this) MainForm = nullptr;
}

namespace {
// The owner becomes the Qt parent and deletes the action with itself. An empty key leaves the
// action without a shortcut.
QAction* MakeAction(QObject* owner, const char* name, const QString& text,
                    const QKeySequence& key = QKeySequence()) {
    auto* a = new QAction(text, owner);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
}

// A tool button shows the action's picture; its hint is the caption without
// the access key unless given.
void OnToolBar(QAction* a, ToolbarPicture picture, const QString& hint = QString()) {
    a->setIcon(ToolbarIcon(picture));
    if (!hint.isEmpty()) a->setToolTip(hint);
}
} // namespace

void TMainForm::CreateActions() {
    FileNew1 =
        MakeAction(this, "FileNew1", QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N));
    OnToolBar(FileNew1, ToolbarPicture::New, QStringLiteral("New"));
    connect(FileNew1, &QAction::triggered, this, &TMainForm::FileNew1Execute);
    FileOpen1 =
        MakeAction(this, "FileOpen1", QStringLiteral("&Open"), QKeySequence(Qt::CTRL | Qt::Key_O));
    OnToolBar(FileOpen1, ToolbarPicture::Open, QStringLiteral("Open"));
    connect(FileOpen1, &QAction::triggered, this, &TMainForm::FileOpen1Execute);
    FileClose1 = MakeAction(this, "FileClose1", QStringLiteral("&Close"));
    connect(FileClose1, &QAction::triggered, this, &TMainForm::FileClose1Execute);
    FileSaveItem = MakeAction(this, "FileSaveItem", QStringLiteral("Save window"));
    connect(FileSaveItem, &QAction::triggered, this, &TMainForm::FileSaveItemClick);
    Savewindowas1 = MakeAction(this, "Savewindowas1", QStringLiteral("Save window as..."));
    connect(Savewindowas1, &QAction::triggered, this, &TMainForm::Savewindowas1Click);
    Zapiszscene1 = MakeAction(this, "Zapiszscene1", QStringLiteral("Save Windows Set"));
    connect(Zapiszscene1, &QAction::triggered, this, &TMainForm::Zapiszscene1Click);
    Wczytajscene1 = MakeAction(this, "Wczytajscene1", QStringLiteral("Load Windows Set"));
    connect(Wczytajscene1, &QAction::triggered, this, &TMainForm::Wczytajscene1Click);
    ExporttoCSV1 = MakeAction(this, "ExporttoCSV1", QStringLiteral("Export to CSV"));
    ExporttoCSV1->setEnabled(false);
    ImportfromCSV1 = MakeAction(this, "ImportfromCSV1", QStringLiteral("Import from CSV"));
    ImportfromCSV1->setEnabled(false);
    FileExit1 = MakeAction(this, "FileExit1", QStringLiteral("E&xit"));
    connect(FileExit1, &QAction::triggered, this, &TMainForm::FileExit1Execute);

    EditCut1 =
        MakeAction(this, "EditCut1", QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    OnToolBar(EditCut1, ToolbarPicture::Cut, QStringLiteral("Cut"));
    connect(EditCut1, &QAction::triggered, this, &TMainForm::EditCut1Execute);
    EditCopy1 =
        MakeAction(this, "EditCopy1", QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    OnToolBar(EditCopy1, ToolbarPicture::Copy, QStringLiteral("Copy"));
    connect(EditCopy1, &QAction::triggered, this, &TMainForm::EditCopy1Execute);
    EditPaste1 = MakeAction(this, "EditPaste1", QStringLiteral("&Paste"),
                            QKeySequence(Qt::CTRL | Qt::Key_V));
    OnToolBar(EditPaste1, ToolbarPicture::Paste, QStringLiteral("Paste"));
    connect(EditPaste1, &QAction::triggered, this, &TMainForm::EditPaste1Execute);
    // The edit keys belong to whatever control has the focus; only the menu
    // forwards them, so a focused line edit keeps its own Ctrl+C.
    for (QAction* a : {EditCut1, EditCopy1, EditPaste1})
        a->setShortcutContext(Qt::WidgetShortcut);

    Connec1 = MakeAction(this, "Connec1", QStringLiteral("Connect"));
    OnToolBar(Connec1, ToolbarPicture::Connect);
    connect(Connec1, &QAction::triggered, this, &TMainForm::Connect1Click);
    Disconnect1 = MakeAction(this, "Disconnect1", QStringLiteral("Disconnect"));
    OnToolBar(Disconnect1, ToolbarPicture::Disconnect);
    Disconnect1->setEnabled(false);
    connect(Disconnect1, &QAction::triggered, this, &TMainForm::Disconnect1Click);
    Settings1 = MakeAction(this, "Settings1", QStringLiteral("Settings"));
    OnToolBar(Settings1, ToolbarPicture::Settings);
    connect(Settings1, &QAction::triggered, this, &TMainForm::Settings1Click);
    Datadefinition1 = MakeAction(this, "Datadefinition1", QStringLiteral("Data definition"));
    connect(Datadefinition1, &QAction::triggered, this, &TMainForm::Datadefinition1Click);

    WindowCascade1 = MakeAction(this, "WindowCascade1", QStringLiteral("&Cascade"));
    OnToolBar(WindowCascade1, ToolbarPicture::Cascade, QStringLiteral("Cascade"));
    connect(WindowCascade1, &QAction::triggered, this, &TMainForm::WindowCascade1Execute);
    WindowTileHorizontal1 =
        MakeAction(this, "WindowTileHorizontal1", QStringLiteral("Tile &Horizontally"));
    OnToolBar(WindowTileHorizontal1, ToolbarPicture::TileHorizontal,
              QStringLiteral("Tile Horizontally"));
    connect(WindowTileHorizontal1, &QAction::triggered, this,
            &TMainForm::WindowTileHorizontal1Execute);
    WindowTileVertical1 =
        MakeAction(this, "WindowTileVertical1", QStringLiteral("Tile &Vertically"));
    OnToolBar(WindowTileVertical1, ToolbarPicture::TileVertical, QStringLiteral("Tile Vertically"));
    connect(WindowTileVertical1, &QAction::triggered, this, &TMainForm::WindowTileVertical1Execute);
    WindowMinimizeAll1 = MakeAction(this, "WindowMinimizeAll1", QStringLiteral("&Minimize All"));
    connect(WindowMinimizeAll1, &QAction::triggered, this, &TMainForm::WindowMinimizeAll1Execute);
    WindowArrangeAll1 = MakeAction(this, "WindowArrangeAll1", QStringLiteral("&Arrange All"));
    connect(WindowArrangeAll1, &QAction::triggered, this, &TMainForm::WindowArrangeAll1Execute);

    HelpAbout1 = MakeAction(this, "HelpAbout1", QStringLiteral("&About..."));
    connect(HelpAbout1, &QAction::triggered, this, &TMainForm::HelpAbout1Execute);
    License1 = MakeAction(this, "License1", QStringLiteral("License"));
    connect(License1, &QAction::triggered, this, &TMainForm::License1Click);
}

void TMainForm::CreateMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    file->addActions({FileNew1, FileOpen1, FileClose1});
    file->addSeparator();
    file->addActions({FileSaveItem, Savewindowas1});
    file->addSeparator();
    file->addActions({Zapiszscene1, Wczytajscene1});
    file->addSeparator();
    file->addActions({ExporttoCSV1, ImportfromCSV1});
    file->addSeparator();
    file->addAction(FileExit1);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->addActions({EditCut1, EditCopy1, EditPaste1});

    QMenu* connection = menuBar()->addMenu(QStringLiteral("Connection"));
    connection->setObjectName(QStringLiteral("Connection1"));
    connection->addActions({Connec1, Disconnect1});
    connection->addSeparator();
    connection->addAction(Settings1);

    QMenu* setup = menuBar()->addMenu(QStringLiteral("Setup"));
    setup->setObjectName(QStringLiteral("Setup1"));
    setup->addAction(Datadefinition1);

    WindowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    WindowMenu->setObjectName(QStringLiteral("Window1"));
    WindowMenu->addActions({WindowCascade1, WindowTileHorizontal1, WindowTileVertical1,
                            WindowMinimizeAll1, WindowArrangeAll1});
    // Marks the border between the fixed commands and the window list. RebuildWindowList removes
    // whatever follows it, so a new fixed command has to be added above this line.
    windowListSeparator_ = WindowMenu->addSeparator();
    windowListSeparator_->setVisible(false);
    // Rebuilding when the menu opens picks up captions changed since the last time; rebuilding on
    // activation keeps the check mark on the right window. The frame's destructor cuts the second
    // connection, since the area can still emit while it is being torn down.
    connect(WindowMenu, &QMenu::aboutToShow, this, &TMainForm::RebuildWindowList);
    connect(MdiArea, &QMdiArea::subWindowActivated, this, &TMainForm::RebuildWindowList);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->addActions({HelpAbout1, License1});
}

void TMainForm::CreateToolBar() {
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->addActions({FileNew1, FileOpen1});
    ToolBar1->addSeparator();
    ToolBar1->addActions({EditCut1, EditCopy1, EditPaste1});
    ToolBar1->addSeparator();
    ToolBar1->addActions({WindowCascade1, WindowTileHorizontal1, WindowTileVertical1});
    ToolBar1->addSeparator();
    ToolBar1->addActions({Connec1, Disconnect1, Settings1});
    ToolBar1->addSeparator();
    // The tool bar makes its button when an action is added, so widgetForAction would return null
    // if this stood before the addActions calls.
    tbConnect = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(Connec1));
    tbConnect->setObjectName(QStringLiteral("tbConnect"));
    tbDisconnect = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(Disconnect1));
    tbDisconnect->setObjectName(QStringLiteral("tbDisconnect"));
}

void TMainForm::CreateStatusBar() {
    StatusBar = statusBar();
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    // Each panel is at least 150 pixels and as wide as the widest text it
    // shows in this desktop's font: the longest address or serial port, byte
    // counts just short of a megabyte, ten-digit frame counters, five-digit
    // rates. The last panel stays empty and takes what is left.
    const QString rate = ByteRateText(19999, 0.2f);
    const QString frames = QStringLiteral("4294967295") + FrameRateText(19999, 0.2f);
    const QStringList widest[StatusPanelCount - 1] = {
        {QStringLiteral("255.255.255.255:65535"), QStringLiteral("/dev/ttyUSB10 115200")},
        {QStringLiteral("Tx : ") + ByteSizeText(1048575, false) + rate},
        {QStringLiteral("Rx : ") + ByteSizeText(1048575, true) + rate},
        {QStringLiteral("Requests : ") + frames},
        {QStringLiteral("Responses : ") + frames},
    };
    for (int i = 0; i < StatusPanelCount; ++i) {
        QLabel* panel = statusPanels_[i] = new QLabel(StatusBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameShape(QFrame::StyledPanel);
        if (i == StatusPanelCount - 1) {
            StatusBar->addWidget(panel, 1);
            break;
        }
        int width = 150;
        for (const QString& text : widest[i]) {
            panel->setText(text);
            width = std::max(width, panel->sizeHint().width());
        }
        panel->clear();
        panel->setFixedWidth(width);
        StatusBar->addWidget(panel);
    }
}

// Large enough for a new data window whole and for every status panel's
// widest text, and never smaller than the frame was designed: 706 by 544
// below the menu bar.
void TMainForm::ResizeToDefault() {
    const int menuHeight = menuBar()->sizeHint().height();
    // What the bars above and below the area and its border take, as the
    // frame will lay them out.
    const int border = 2 * MdiArea->frameWidth();
    const QSize around(border, menuHeight + ToolBar1->sizeHint().height() +
                                   StatusBar->sizeHint().height() + border);
    // A data window's frame and caption bar are the area's to draw: a sample
    // in the area itself tells their size.
    QSize sampleSize;
    {
        const QSignalBlocker quiet(MdiArea);
        QMdiSubWindow* sample = MdiArea->addSubWindow(new Ti(nullptr));
        sampleSize = sample->sizeHint();
        MdiArea->removeSubWindow(sample);
        delete sample;
    }
    const QSize needed = sampleSize + around;
    QSize size(std::max({706, needed.width(), StatusBar->minimumSizeHint().width()}),
               std::max(544 + menuHeight, needed.height()));
    // The window manager's frame comes on top: room for a title bar.
    if (const QScreen* s = screen())
        size = size.boundedTo(s->availableGeometry().size() - QSize(8, 40));
    resize(size);
}

// Valid indexes are 0 to 5; others are ignored here, and StatusPanelText answers them with an
// empty string.
void TMainForm::SetStatusPanel(int index, const QString& text) {
    if (index >= 0 && index < StatusPanelCount) statusPanels_[index]->setText(text);
}

QString TMainForm::StatusPanelText(int index) const {
    return index >= 0 && index < StatusPanelCount ? statusPanels_[index]->text() : QString();
}

// Keeps exactly one of the two commands enabled. The tool buttons follow because they show the
// same actions.
void TMainForm::SetConnectedCommands(bool connected) {
    Connec1->setEnabled(!connected);
    Disconnect1->setEnabled(connected);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // The splash sits on the frame where the window manager has put it,
    // which is known once the frame is on screen.
    if (windowHandle() && !windowHandle()->isExposed()) {
        windowHandle()->installEventFilter(this);
        // A frame that never reaches the screen (started minimised, say)
        // still gets its splash and its first status text.
        QTimer::singleShot(2000, this, &TMainForm::QueueFormShow);
    } else {
        QueueFormShow();
    }
}

void TMainForm::QueueFormShow() {
    if (formShowQueued_) return;
    formShowQueued_ = true;
    if (windowHandle()) windowHandle()->removeEventFilter(this);
    QMetaObject::invokeMethod(this, &TMainForm::FormShow, Qt::QueuedConnection);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        QueueFormShow();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FormShow() {
    // The splash is modal, so the call returns only once it has closed, and the first panel gets
    // its text after that.
    ShowStartupSplash();
    SetStatusPanel(0, QStringLiteral("Not connected"));
}

void TMainForm::closeEvent(QCloseEvent* event) {
    event->accept();
}

// ---- Data windows -----------------------------------------------------------

Ti* TMainForm::CreateDataWindow(const QString& caption) {
    if (!HasFreeSlot()) {
        MessageBox(this,
                   QStringLiteral("No more data windows can be opened: all %1 window slots of "
                                  "this session have been used. Restart the program to open more.")
                       .arg(MaxWindowSlots),
                   QStringLiteral("Brenko! Modbus Master Simulator"), MB_OK | MB_ICONWARNING);
        return nullptr;
    }
    auto* w = new Ti(nullptr);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(caption);
    w->setWindowIcon(windowIcon());
    QMdiSubWindow* sub = MdiArea->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The system's place for a new child window: one caption bar further
    // down and right for each window created, back in the corner after a
    // third of the area's height. The toolkit's own choice puts every other
    // window right over an earlier one, which it then hides whole.
    const QStyle* style = sub->style();
    const int step =
        std::max(1, style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub) +
                        style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub));
    const int places = MdiArea->viewport()->height() / (3 * step) + 1;
    const int place = WindowCount.load() % places;
    sub->move(place * step, place * step);
    w->show();
    return w;
}

void TMainForm::PlaceInNextSlot(Ti* w) {
    WindowSlots[WindowCount.load()].store(w);
}

void TMainForm::CountPlacedWindow(Ti* w) {
    const int32_t index = WindowCount.load();
    w->WindowIndex = index;
    // The window is whole now, loaded or not. The keyboard lands in its
    // device identifier, offered to be replaced: 5 typed gives 5, not 15.
    w->EDeviceID->selectAll();
    // The release order is what the polling thread relies on: slot, then count.
    WindowCount.store(index + 1);
}

void TMainForm::RegisterDataWindow(Ti* w) {
    PlaceInNextSlot(w);
    CountPlacedWindow(w);
}

void TMainForm::DropPlacedWindow(Ti* w) {
    const int32_t index = WindowCount.load();
    if (index < MaxWindowSlots && WindowSlots[index].load() == w) WindowSlots[index].store(nullptr);
    if (QWidget* sub = w->parentWidget())
        sub->close();
    else
        w->close();
}

// Looks at what the area holds now, so the result falls when a window is closed, unlike
// WindowCount. Subwindows holding something other than a Ti are not counted.
int TMainForm::OpenDataWindowCount() const {
    int n = 0;
    for (QMdiSubWindow* sub : MdiArea->subWindowList())
        if (qobject_cast<Ti*>(sub->widget())) ++n;
    return n;
}

Ti* TMainForm::ActiveDataWindow() const {
    QMdiSubWindow* sub = MdiArea->activeSubWindow();
    return sub ? qobject_cast<Ti*>(sub->widget()) : nullptr;
}

void TMainForm::FileNew1Execute() {
    // The number follows the windows open now, not the slots used: with two open the new one is
    // NONAME3, however many were closed before.
    const QString caption = QStringLiteral("NONAME") + QString::number(OpenDataWindowCount() + 1);
    if (Ti* w = CreateDataWindow(caption)) RegisterDataWindow(w);
}

void TMainForm::FileOpen1Execute() {
    // A full table is reported before the user picks a file for nothing.
    if (!HasFreeSlot()) {
        // Called only for its message: without a free slot it shows the box and returns null.
        CreateDataWindow(QString());
        return;
    }
    if (!OpenDialog.Execute(this)) return;
    Ti* w = CreateDataWindow(OpenDialog.FileName);
    if (!w) return;
    // The slot is filled before loading but counted only after it, so a reader that goes by
    // WindowCount does not reach a window whose definition is half read.
    PlaceInNextSlot(w);
    try {
        LoadDataDefinition(w, OpenDialog.FileName);
    } catch (...) {
        // Shown here: an exception must not unwind through Qt's signal delivery.
        DropPlacedWindow(w);
        Application()->HandleException();
        return;
    }
    CountPlacedWindow(w);
}

void TMainForm::FileClose1Execute() {
    // The test limits the command to data windows; with any other child window active, or none,
    // nothing happens.
    if (ActiveDataWindow()) MdiArea->closeActiveSubWindow();
}

void TMainForm::FileExit1Execute() {
    close();
}

// ---- Clipboard --------------------------------------------------------------

void TMainForm::InvokeOnFocusWidget(const char* method) {
    QWidget* w = QApplication::focusWidget();
    if (!w) return;
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
        w = combo->lineEdit();
    const QByteArray signature = QByteArray(method) + "()";
    if (w->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(w, method);
}

void TMainForm::EditCut1Execute() {
    InvokeOnFocusWidget("cut");
}
void TMainForm::EditCopy1Execute() {
    InvokeOnFocusWidget("copy");
}
void TMainForm::EditPaste1Execute() {
    InvokeOnFocusWidget("paste");
}

// ---- Window arrangement -----------------------------------------------------

namespace {
// The area as the arranged windows leave it: without the scroll bars that
// windows lying outside it may give it now.
QRect ArrangedArea(const QMdiArea* area) {
    return QRect(QPoint(0, 0), area->contentsRect().size());
}

QList<QMdiSubWindow*> ShownSubWindows(QMdiArea* area) {
    QList<QMdiSubWindow*> list;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder))
        if (sub->isVisible() && !sub->isMinimized()) list << sub;
    return list;
}
} // namespace

void TMainForm::WindowCascade1Execute() {
    MdiArea->cascadeSubWindows();
}

void TMainForm::TileSubWindows(Qt::Orientation orientation) {
    const QList<QMdiSubWindow*> subs = ShownSubWindows(MdiArea);
    if (subs.isEmpty()) return;
    const QRect area = ArrangedArea(MdiArea);
    const int n = static_cast<int>(subs.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = subs[i];
        if (sub->isMaximized()) sub->showNormal();
        if (orientation == Qt::Horizontal) {
            // One above the other, each the full width.
            const int top = area.height() * i / n, bottom = area.height() * (i + 1) / n;
            sub->setGeometry(0, top, area.width(), bottom - top);
        } else {
            const int left = area.width() * i / n, right = area.width() * (i + 1) / n;
            sub->setGeometry(left, 0, right - left, area.height());
        }
    }
}

void TMainForm::WindowTileHorizontal1Execute() {
    TileSubWindows(Qt::Horizontal);
}
void TMainForm::WindowTileVertical1Execute() {
    TileSubWindows(Qt::Vertical);
}

void TMainForm::WindowMinimizeAll1Execute() {
    for (QMdiSubWindow* sub : MdiArea->subWindowList())
        sub->showMinimized();
    WindowArrangeAll1Execute();
}

void TMainForm::WindowArrangeAll1Execute() {
    // Minimised windows in rows along the bottom edge, in creation order.
    const QRect area = ArrangedArea(MdiArea);
    int x = 0, y = area.height();
    for (QMdiSubWindow* sub : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized()) continue;
        const QSize s = sub->size();
        if (x > 0 && x + s.width() > area.width()) {
            x = 0;
            y -= s.height();
        }
        if (x == 0 && y == area.height()) y -= s.height();
        sub->move(x, y);
        x += s.width();
    }
}

// Discards every entry behind the separator and lists the current subwindows afresh, so entries
// never need updating one by one.
void TMainForm::RebuildWindowList() {
    const QList<QAction*> all = WindowMenu->actions();
    const qsizetype sep = all.indexOf(windowListSeparator_);
    for (qsizetype i = sep + 1; i < all.size(); ++i) {
        WindowMenu->removeAction(all[i]);
        // Deletion is deferred because this can run inside an entry's own triggered signal:
        // choosing a window activates it, and the activation rebuilds the list while that action
        // is still in use.
        all[i]->deleteLater();
    }
    const QList<QMdiSubWindow*> subs = MdiArea->subWindowList(QMdiArea::CreationOrder);
    windowListSeparator_->setVisible(!subs.isEmpty());
    int number = 1;
    for (QMdiSubWindow* sub : subs) {
        const QString title = sub->widget() ? sub->widget()->windowTitle() : sub->windowTitle();
        // The first nine windows get their digit as access key, "&1" to "&9"; from the tenth on
        // the number is plain text. The title is filled in last, so a "%1" inside a file name is
        // not taken for a placeholder.
        const QString text = number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title)
                                         : QStringLiteral("%1 %2").arg(number).arg(title);
        QAction* a = WindowMenu->addAction(text);
        a->setCheckable(true);
        a->setChecked(sub == MdiArea->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, sub] {
            // The window may have been closed since the entry was made. The captured pointer is
            // only compared with the list here and is dereferenced only once it has been found.
            if (MdiArea->subWindowList().contains(sub)) {
                if (sub->isMinimized()) sub->showNormal();
                MdiArea->setActiveSubWindow(sub);
            }
        });
        ++number;
    }
}

// ---- Program ----------------------------------------------------------------

int RunBrenko(int argc, char** argv) {
    TApplication app(argc, argv);
    app.Title = QStringLiteral("Modbus Master Simulator");
    app.setWindowIcon(ProgramIcon());
    InitMainGlobals();
    // The frame first: the dialogs centre themselves on it as they are made.
    auto* frame = new TMainForm();
    CreateFormSettings();
    CreateWriteForms();
    CreateSplashScreenForm();
    CreateSetupForm();
    CreateThresholdWindow();
    CreateLicense();
    frame->show();
    const int code = app.exec();
    delete frame;
    return code;
}
