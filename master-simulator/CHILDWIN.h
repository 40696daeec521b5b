// The data window: one data definition (device, read function, start address,
// number of points), the grid of the values the polling thread reads for it,
// their display format, the cell colours and the write it has queued.
#pragma once

#include "DataGrid.h"
#include "ValueFormat.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QColorDialog;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class QTableWidget;

constexpr int ValuesSize = 2000;
constexpr int AliasCount = 125;

extern const char* const TimeoutErrorText;
extern const char* const InvalidResponseErrorText;

// A window's poll counters, which its labels show.
struct TPollCounters {
    int64_t Polls = 0;
    int64_t Valid = 0;
    int64_t Errors = 0;
};

// The four fields a read is made of, copied whole for each poll.
struct TDataDefinition {
    uint8_t FunctionCode = 1;
    uint8_t DeviceID = 1;
    uint16_t StartAddress = 0;
    uint16_t PointCount = 10;
};

// One write request, as the polling thread sends it.
struct TQueuedWrite {
    uint8_t Function = 0;
    uint8_t Device = 0;
    uint16_t Address = 0;
    uint16_t Count = 0;
    uint16_t Values[4] = {0, 0, 0, 0};
};

class Ti;

// A data window's WritePending. Setting it to 1 queues the window's write
// fields as they stand at that moment, as one request: a later double click or
// dialog changes only the fields, never a write already queued. Reading it
// tells whether a write is still waiting for the polling thread.
class TWritePendingFlag {
public:
    explicit TWritePendingFlag(Ti& owner) : owner_(owner) {}
    TWritePendingFlag(const TWritePendingFlag&) = delete;
    TWritePendingFlag& operator=(const TWritePendingFlag&) = delete;
    TWritePendingFlag& operator=(uint8_t pending);
    operator uint8_t() const;

private:
    Ti& owner_;
};

// What the write dialogs are given when a value cell is double-clicked.
struct TWriteDialogRequest {
    Ti* Window = nullptr;
    int32_t WindowIndex = 0;
    uint16_t Device = 0;
    uint16_t Address = 0;
    uint16_t Value = 0;
};
using TShowWriteDialog = std::function<void(const TWriteDialogRequest&)>;
using TShowThresholdDialog = std::function<void(Ti* window, int32_t windowIndex, int col, int row)>;

// Filled in by the dialogs' units at start-up; each shows its dialog modally.
extern TShowWriteDialog ShowWriteCoilDialog;
extern TShowWriteDialog ShowWriteRegisterDialog;
extern TShowThresholdDialog ShowThresholdDialog;

// Shared by all data windows: the cell selected last in any of them, and one
// fixed background per cell position.
extern uint16_t SelectedAddress;
extern uint16_t SelectedCol;
extern uint16_t SelectedRow;
extern TColor FixedBackground[GridColumns][GridRows];

class Ti : public QWidget {
    Q_OBJECT
public:
    explicit Ti(QWidget* owner = nullptr);
    ~Ti() override;

    // Definition; the edits and the combo box keep these up to date.
    uint8_t FunctionCode = 1;
    uint8_t DeviceID = 1;
    uint16_t StartAddress = 0;
    uint16_t PointCount = 10;

    // The write being prepared by the double click and the write dialogs;
    // WritePending := 1 queues it.
    uint8_t WriteFunction = 0;
    uint8_t WriteDevice = 0;
    uint16_t WriteAddress = 0;
    uint16_t WriteCount = 0;
    uint16_t WriteValues[4] = {0, 0, 0, 0};
    TWritePendingFlag WritePending{*this};

    int32_t WindowIndex = 0;
    uint16_t Values[ValuesSize] = {};
    uint16_t CellValues[GridColumns][GridRows] = {};
    QString FileName;
    std::array<QString, AliasCount> Aliases;
    TCellThreshold Thresholds[GridColumns][GridRows] = {};

    // Controls.
    QGroupBox* DeviceSettingsGroup;
    QLineEdit* EDeviceID;
    QComboBox* ComboBox1;
    QLineEdit* EAddress;
    QLineEdit* ELength;
    QLabel* LError;
    QGroupBox* DisplayOptionsGroup;
    QRadioButton* RBDecimal;
    QRadioButton* RBInteger;
    QRadioButton* RBHexadecimal;
    QRadioButton* RBBinary;
    QRadioButton* RBFloat;
    QRadioButton* RBSwFloat;
    QRadioButton* RBDouble;
    QRadioButton* RBSwDouble;
    QGroupBox* AsciiGroup;
    QCheckBox* cbEnableASCII;
    QRadioButton* rb1Char;
    QRadioButton* rb2Char;
    QRadioButton* rb2CharSwapped;
    QGroupBox* CountersGroup;
    QLabel* PollsLabel;
    QLabel* ValidLabel;
    QLabel* ErrorLabel;
    QPushButton* Button1;
    QTableWidget* StringGrid1;
    QMenu* PopupMenu1;
    QAction* SetBackgroundcolor1;
    QAction* DefineThreshold1;
    QColorDialog* ColorDialog;

    void RebuildGrid();
    void EnableDisplayOptions();
    void DisableDisplayOptions();

    // Grid cells by column and row, as the grid's own indexes go.
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    // Repaints one cell, for a colour that changed without its text.
    void UpdateCell(int col, int row);

    TDisplayFormat DisplayFormat() const;
    TAsciiMode AsciiMode() const;
    TDataDefinition Definition() const;

    // The queued write, if any; taking it clears WritePending.
    std::optional<TQueuedWrite> TakeQueuedWrite();

    // What a poll brings: the counters, the error text and the values.
    const TPollCounters& Counters() const { return counters_; }
    void CountPoll();
    void CountError();
    void ShowTimeoutError();
    void ShowInvalidResponseError();
    // Writes the read's values into the grid in the display format and
    // counts a valid response. `values` holds the read's values from index 0,
    // `readCount` of them (the window's length may have been raised since the
    // read was sent); entries at or past that count or PointCount are not
    // looked at.
    void ShowPollResult(const uint16_t* values, int readCount);
    bool PopupMenuAutoPopup() const { return popupAuto_; }

public slots:
    void EDeviceIDChange();
    void EAddressChange();
    void ELengthChange();
    void ComboBox1Change(int index);
    void cbEnableASCIIClick();
    void StringGrid1SelectCell(int col, int row);
    void StringGrid1DblClick(int col, int row);
    void PopupMenu1Popup();
    void SetBackgroundcolor1Click();
    void DefineThreshold1Click();
    void Button1Click();

    // The client area a new window opens with.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TWritePendingFlag;
    void FormCreate();
    void FormResize();
    void FormClose();
    void ReleaseSlot();
    void ShowGridContextMenu(const QPoint& pos);
    void ShowCounters();

    std::optional<TQueuedWrite> queuedWrite_;
    TPollCounters counters_;
    int clientWidth_ = 697;
    int gridTop_ = 96;
    int valueColumnWidth_ = ValueColumnWidth;
    bool popupAuto_ = false;
    // This window's own last selected cell: its menu commands act on it.
    int selCol_ = -1;
    int selRow_ = -1;
};
