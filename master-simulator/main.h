// The master simulator's multiple-document frame and the state it shares with
// the polling thread, the log thread and the other windows.
//
// The class is organised by feature. Each feature keeps its members in its own
// section below and its handlers in its own source file:
//   main.cpp            frame, menus, tool bar, data-window slots, start-up
//   mainConnection.cpp  Connect/Disconnect (the transports are in Transport.cpp)
//   mainStats.cpp       status-bar statistics and the settings dialogs
//   mainFiles.cpp       window files, write/threshold dialogs, splash, licence
#pragma once

#include "logfile.h"

#include <QMainWindow>
#include <QString>

#include <atomic>
#include <cstdint>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class TTcpClient;
class Ti;
class Pool;
class CLogThread;

// A file dialog as the frame keeps it: filter and default extension set once,
// FileName kept between runs. Execute returns false when the user cancels.
class TFileDialog {
public:
    enum Kind { Open, Save };
    TFileDialog(Kind kind, const QString& filter, const QString& defaultExt = QString());
    bool Execute(QWidget* parent);
    QString FileName;
    QString Filter;     // "Description|*.ext", as the dialogs are described
    QString DefaultExt; // without the dot
    Kind DialogKind;
};

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- Data-window slots (main.cpp) --------------------------------------
    // The polling thread reads these without locks: a slot is always filled
    // before WindowCount is raised past it, and slots are never reused.
    static constexpr int MaxWindowSlots = 65;
    std::atomic<int32_t> WindowCount{0};
    std::atomic<Ti*> WindowSlots[MaxWindowSlots] = {};

    // Creates a data window captioned `caption` as a child of the frame; it
    // is not registered. Returns nullptr, after telling the user, when every
    // slot of the run has been used.
    Ti* CreateDataWindow(const QString& caption);
    // Slot WindowCount := w, w->WindowIndex := WindowCount, WindowCount + 1.
    void RegisterDataWindow(Ti* w);
    // The two halves of RegisterDataWindow for loaders, which fill the slot
    // first, load the definition, and count the window only afterwards.
    void PlaceInNextSlot(Ti* w);
    void CountPlacedWindow(Ti* w);
    // Empties the slot of a window that failed to load and closes it.
    void DropPlacedWindow(Ti* w);
    bool HasFreeSlot() const { return WindowCount.load() < MaxWindowSlots; }
    // Number of data windows open now.
    int OpenDataWindowCount() const;
    // The active child window when it is a data window.
    Ti* ActiveDataWindow() const;

    // ---- Frame and shared controls (main.cpp) ------------------------------
    QMdiArea* MdiArea = nullptr;
    QStatusBar* StatusBar = nullptr;
    static constexpr int StatusPanelCount = 6;
    void SetStatusPanel(int index, const QString& text);
    QString StatusPanelText(int index) const;
    QTimer* Timer1 = nullptr;
    TFileDialog OpenDialog{TFileDialog::Open, QStringLiteral("Quendal file|*.vdf")};
    TFileDialog SaveDialog{TFileDialog::Save, QStringLiteral("Quendal file|*.vdf"),
                           QStringLiteral("vdf")};
    TFileDialog SaveSceneDialog{TFileDialog::Save, QStringLiteral("Quendal Scene|*.vds"),
                                QStringLiteral("vds")};
    TFileDialog OpenSceneDialog{TFileDialog::Open, QStringLiteral("Quendal Scene|*.vds")};

    // Menu items and tool buttons, named as the form names them.
    QMenu* WindowMenu = nullptr;
    QAction* FileNew1 = nullptr;
    QAction* FileOpen1 = nullptr;
    QAction* FileClose1 = nullptr;
    QAction* FileSaveItem = nullptr;
    QAction* Savewindowas1 = nullptr;
    QAction* Zapiszscene1 = nullptr;
    QAction* Wczytajscene1 = nullptr;
    QAction* ExporttoCSV1 = nullptr;
    QAction* ImportfromCSV1 = nullptr;
    QAction* FileExit1 = nullptr;
    QAction* EditCut1 = nullptr;
    QAction* EditCopy1 = nullptr;
    QAction* EditPaste1 = nullptr;
    QAction* Connec1 = nullptr;
    QAction* Disconnect1 = nullptr;
    QAction* Settings1 = nullptr;
    QAction* Datadefinition1 = nullptr;
    QAction* WindowCascade1 = nullptr;
    QAction* WindowTileHorizontal1 = nullptr;
    QAction* WindowTileVertical1 = nullptr;
    QAction* WindowMinimizeAll1 = nullptr;
    QAction* WindowArrangeAll1 = nullptr;
    QAction* HelpAbout1 = nullptr;
    QAction* License1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* tbConnect = nullptr;
    QToolButton* tbDisconnect = nullptr;

    // ---- Connection (mainConnection.cpp) -----------------------------------
    // ProtocolRtu (Modbus RTU over the serial port) or ProtocolTcp.
    std::atomic<uint8_t> ProtocolKind{0};
    // Pause after each polling cycle, ms.
    std::atomic<int32_t> ScanRateMs{0};
    // The transmission log, which Connect creates and hands to the log
    // thread; closed while not connected.
    LogFile LogFileHandle;
    TTcpClient* TcpClient = nullptr;
    // True from a successful Connect to the next Disconnect.
    bool Connected() const;

public slots:
    // ---- Frame (main.cpp) ---------------------------------------------------
    void FileNew1Execute();
    void FileOpen1Execute();
    void FileClose1Execute();
    void FileExit1Execute();
    void EditCut1Execute();
    void EditCopy1Execute();
    void EditPaste1Execute();
    void WindowCascade1Execute();
    void WindowTileHorizontal1Execute();
    void WindowTileVertical1Execute();
    void WindowMinimizeAll1Execute();
    void WindowArrangeAll1Execute();
    void FormShow();

    // ---- Connection (mainConnection.cpp) -----------------------------------
    void Connect1Click();
    void Disconnect1Click();

    // ---- Statistics and settings dialogs (mainStats.cpp) --------------------
    void Timer1Timer();
    void Settings1Click();
    void Datadefinition1Click();

    // ---- Window files and information windows (mainFiles.cpp) --------------
    void FileSaveItemClick();
    void Savewindowas1Click();
    void Zapiszscene1Click();
    void Wczytajscene1Click();
    void HelpAbout1Execute();
    void License1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void ResizeToDefault();
    void RebuildWindowList();
    void TileSubWindows(Qt::Orientation orientation);
    void InvokeOnFocusWidget(const char* method);
    // Connect/Disconnect enable state of the menu items and tool buttons.
    void SetConnectedCommands(bool connected);

    QLabel* statusPanels_[StatusPanelCount] = {};
    QAction* windowListSeparator_ = nullptr;
    bool shownOnce_ = false;
    bool formShowQueued_ = false;
    void QueueFormShow();
};

extern TMainForm* MainForm;
extern Pool* PoolThread;
extern CLogThread* TrafficLogThread;

// Creates the polling and log threads, parked, before any window exists.
// Safe to call again.
void InitMainGlobals();
// Ends both threads (they are woken and joined) and closes what Connect
// opened. Safe to call again; InitMainGlobals may follow.
void DoneMainGlobals();

// The program: start-up, message loop, shutdown. Returns the exit code.
int RunBrenko(int argc, char** argv);

// ---- Connection (mainConnection.cpp) ------------------------------------------
// Listed rates give themselves, other whole numbers 0; a text that is not a
// whole number raises EConvertError.
int32_t BaudRateFromText(const QString& text);
int32_t ParityFromText(const QString& text);   // "NONE".."SPACE" -> 0..4, else 0
int32_t StopBitsFromText(const QString& text); // "1", "1.5", "2" -> 0, 1, 2, else 0

// ---- Start-up hooks of the other features, called in start-up order --------
// Statistics and settings (mainStats.cpp): FormSettings, SetupForm.
void CreateFormSettings();
void CreateSetupForm();
// Files and information windows (mainFiles.cpp).
void CreateWriteForms();       // WriteCoilForm, WriteRegisterForm
void CreateSplashScreenForm(); // SplashScreenForm
void CreateThresholdWindow();  // ThresholdWindow
void CreateLicense();          // License
// Shown modally at the first showing of the frame; returns when it closed.
void ShowStartupSplash();
// Reads the data-definition file at path into a newly created window; a
// failure is raised as an exception. A length or function the window has no
// room for is not taken, and a box says so.
void LoadDataDefinition(Ti* window, const QString& path);
// Writes the window to the data-definition file at path, then links it to the
// path; a file that cannot be written raises EIniFileException.
void SaveDataDefinition(Ti* window, const QString& path);
// The hooks create their forms with MainForm as parent, so that they are
// deleted with the frame.
