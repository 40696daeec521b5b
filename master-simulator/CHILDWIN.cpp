/*
 * Builds and runs one data window: its settings, format choices, counters and a grid of polled
 * values. Changes in the edit fields update the window's data definition and rebuild the grid;
 * poll results come in through ShowPollResult, which turns registers into cell text and keeps the
 * raw values that the delegate colours by and the write command reads. A double click prepares a
 * write and opens a dialog, and the write then waits in a one-place queue until TakeQueuedWrite
 * collects it. The selected cell and the fixed backgrounds are shared by all windows. Closing or
 * destroying a window empties its slot in the main form.
 */
#include "CHILDWIN.h"

#include "main.h"
#include "sysutils.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

// These three hooks open the dialogs. Each is tested before its call, so with none installed the
// command opens nothing.
TShowWriteDialog ShowWriteCoilDialog;
TShowWriteDialog ShowWriteRegisterDialog;
TShowThresholdDialog ShowThresholdDialog;

// The last cell selected in whichever window it was. A window keeps its own copy in selCol_ and
// selRow_ for the commands that must act on its own cell.
uint16_t SelectedAddress = 0;
uint16_t SelectedCol = 0;
uint16_t SelectedRow = 0;
// Indexed by column, then row, with no window index: a colour chosen in one window also applies to
// the same cell of the others when they repaint.
TColor FixedBackground[GridColumns][GridRows];

const char* const TimeoutErrorText = "Modbus message timeout";
const char* const InvalidResponseErrorText = "Invalid response to Modbus message";

// Assigning 1 copies the owner's write fields into the queue at that moment, so they must be
// filled in first, and later changes to them do not alter the queued write. A second 1 before the
// write is taken replaces the first. Any other value empties the queue.
TWritePendingFlag& TWritePendingFlag::operator=(uint8_t pending) {
    if (pending == 1) {
        TQueuedWrite w;
        w.Function = owner_.WriteFunction;
        w.Device = owner_.WriteDevice;
        w.Address = owner_.WriteAddress;
        w.Count = owner_.WriteCount;
        for (int j = 0; j < 4; ++j)
            w.Values[j] = owner_.WriteValues[j];
        owner_.queuedWrite_ = w;
    } else {
        owner_.queuedWrite_.reset();
    }
    return *this;
}

// The flag has no state of its own: it reads 1 exactly while a write is queued, so it falls back
// to 0 as soon as TakeQueuedWrite has emptied the queue.
TWritePendingFlag::operator uint8_t() const {
    return owner_.queuedWrite_ ? 1 : 0;
}

namespace {

// The least height of the row of groups. sizeHint counts from it as well, so both uses must keep
// the same number.
constexpr int GridTop = 96;

// Paints the cells as the data window colours them: fixed row and column in
// the button face, every other cell filled with its own brush (which replaces
// the selection highlight) and its text in black.
class TDataCellDelegate : public QStyledItemDelegate {
public:
    // The window is also the QObject parent, which deletes the delegate; the view does not take
    // ownership of one.
    explicit TDataCellDelegate(Ti* window) : QStyledItemDelegate(window), window_(window) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int col = index.column();
        const int row = index.row();
        const QRect r = option.rect;
        // The view uses one painter for many cells, so the pen, brush and font set here are put
        // back at the end and do not leak into the next cell.
        painter->save();
        if (col == 0 || row == 0) {
            painter->fillRect(r, option.palette.color(QPalette::Button));
            painter->setPen(option.palette.color(QPalette::Mid));
            painter->drawLine(r.topRight(), r.bottomRight());
            painter->drawLine(r.bottomLeft(), r.bottomRight());
            painter->setPen(option.palette.color(QPalette::ButtonText));
        } else {
            // The colour is worked out at each paint from the raw register value, not from the
            // text, so it holds in every display format. Cells outside the arrays are white, which
            // keeps the indexing within bounds.
            const TColor brush =
                (col < GridColumns && row < GridRows)
                    ? CellBrushColor(window_->CellValues[col][row], window_->Thresholds[col][row],
                                     FixedBackground[col][row])
                    : clWhite;
            painter->fillRect(r, ColorToQColor(brush));
            painter->setPen(Qt::black);
        }
        painter->setFont(option.font);
        // The 2-pixel inset on the left is allowed for in valueColumnWidth_, so a larger inset
        // needs a wider column too.
        painter->drawText(r.adjusted(2, 2, -1, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        // Filling the cell has covered the style's own marking, so this dotted frame is what shows
        // the current cell.
        if (index == window_->StringGrid1->currentIndex()) {
            painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(r.adjusted(1, 1, -2, -2));
        }
        painter->restore();
    }

private:
    Ti* window_;
};

QRadioButton* Radio(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QRadioButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QLabel* Counter(const char* name, QWidget* parent) {
    auto* l = new QLabel(QStringLiteral("0"), parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

Ti::Ti(QWidget* owner) : QWidget(owner) {
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("GroupRow"));
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);

    DeviceSettingsGroup = new QGroupBox(QStringLiteral("Device Settings"), top);
    {
        auto* g = new QGridLayout(DeviceSettingsGroup);
        g->setContentsMargins(4, 2, 4, 2);
        g->setVerticalSpacing(1);
        EDeviceID = new QLineEdit(QStringLiteral("1"), DeviceSettingsGroup);
        EDeviceID->setObjectName(QStringLiteral("EDeviceID"));
        ComboBox1 = new QComboBox(DeviceSettingsGroup);
        ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
        ComboBox1->addItems({QStringLiteral("Coil status"), QStringLiteral("Input status"),
                             QStringLiteral("Holding registers"),
                             QStringLiteral("Input registers")});
        ComboBox1->setCurrentIndex(0);
        EAddress = new QLineEdit(QStringLiteral("0"), DeviceSettingsGroup);
        EAddress->setObjectName(QStringLiteral("EAddress"));
        ELength = new QLineEdit(QStringLiteral("10"), DeviceSettingsGroup);
        ELength->setObjectName(QStringLiteral("ELength"));
        LError = new QLabel(DeviceSettingsGroup);
        LError->setObjectName(QStringLiteral("LError"));
        LError->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        g->addWidget(new QLabel(QStringLiteral("Device ID "), DeviceSettingsGroup), 0, 0);
        g->addWidget(EDeviceID, 0, 1);
        g->addWidget(ComboBox1, 0, 2, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("Address"), DeviceSettingsGroup), 1, 0);
        g->addWidget(EAddress, 1, 1);
        g->addWidget(new QLabel(QStringLiteral("Length"), DeviceSettingsGroup), 1, 2);
        g->addWidget(ELength, 1, 3);
        g->addWidget(LError, 2, 0, 1, 4);
        for (QLineEdit* e : {EDeviceID, EAddress, ELength})
            e->setFixedWidth(48);
    }

    DisplayOptionsGroup = new QGroupBox(QStringLiteral("Display options"), top);
    {
        auto* g = new QGridLayout(DisplayOptionsGroup);
        g->setContentsMargins(4, 2, 4, 2);
        g->setVerticalSpacing(0);
        RBDecimal = Radio("RBDecimal", QStringLiteral("Decimal"), DisplayOptionsGroup);
        RBInteger = Radio("RBInteger", QStringLiteral("Integer"), DisplayOptionsGroup);
        RBHexadecimal = Radio("RBHexadecimal", QStringLiteral("Hexadecimal"), DisplayOptionsGroup);
        RBBinary = Radio("RBBinary", QStringLiteral("Binary"), DisplayOptionsGroup);
        RBFloat = Radio("RBFloat", QStringLiteral("32bit float"), DisplayOptionsGroup);
        RBSwFloat = Radio("RBSwFloat", QStringLiteral("32bit sw. float"), DisplayOptionsGroup);
        RBDouble = Radio("RBDouble", QStringLiteral("64bit float"), DisplayOptionsGroup);
        RBSwDouble = Radio("RBSwDouble", QStringLiteral("64bit sw. float"), DisplayOptionsGroup);
        RBDecimal->setChecked(true);
        const QRadioButton* order[] = {RBDecimal, RBInteger, RBHexadecimal, RBBinary,
                                       RBFloat,   RBSwFloat, RBDouble,      RBSwDouble};
        // Fills downwards, four buttons to a column: k = 3 goes to row 3, column 0, and k = 5 to
        // row 1, column 1. The order of the array therefore sets the layout.
        for (int k = 0; k < 8; ++k)
            g->addWidget(const_cast<QRadioButton*>(order[k]), k % 4, k / 4);
    }

    AsciiGroup = new QGroupBox(QStringLiteral("ASCII display"), top);
    {
        auto* g = new QVBoxLayout(AsciiGroup);
        g->setContentsMargins(4, 2, 4, 2);
        g->setSpacing(0);
        cbEnableASCII = new QCheckBox(QStringLiteral("Enable"), AsciiGroup);
        cbEnableASCII->setObjectName(QStringLiteral("cbEnableASCII"));
        rb1Char = Radio("rb1Char", QStringLiteral("1 char/reg"), AsciiGroup);
        rb2Char = Radio("rb2Char", QStringLiteral("2 char/reg"), AsciiGroup);
        rb2CharSwapped = Radio("rb2CharSwapped", QStringLiteral("2 char/reg sw"), AsciiGroup);
        rb1Char->setChecked(true);
        for (QWidget* w : {static_cast<QWidget*>(cbEnableASCII), static_cast<QWidget*>(rb1Char),
                           static_cast<QWidget*>(rb2Char), static_cast<QWidget*>(rb2CharSwapped)})
            g->addWidget(w);
        // Matches the unchecked Enable box. cbEnableASCIIClick keeps the two in step from here on,
        // but it does not run for this initial state.
        for (QRadioButton* b : {rb1Char, rb2Char, rb2CharSwapped})
            b->setEnabled(false);
    }

    CountersGroup = new QGroupBox(QStringLiteral("Frame counters"), top);
    {
        auto* g = new QGridLayout(CountersGroup);
        g->setContentsMargins(4, 2, 4, 2);
        g->setVerticalSpacing(0);
        PollsLabel = Counter("PollsLabel", CountersGroup);
        ValidLabel = Counter("ValidLabel", CountersGroup);
        ErrorLabel = Counter("ErrorLabel", CountersGroup);
        Button1 = new QPushButton(QStringLiteral("Reset"), CountersGroup);
        Button1->setObjectName(QStringLiteral("Button1"));
        g->addWidget(new QLabel(QStringLiteral("Number of polls :"), CountersGroup), 0, 0);
        g->addWidget(PollsLabel, 0, 1);
        g->addWidget(new QLabel(QStringLiteral("Valid responses :"), CountersGroup), 1, 0);
        g->addWidget(ValidLabel, 1, 1);
        g->addWidget(new QLabel(QStringLiteral("Errors :"), CountersGroup), 2, 0);
        g->addWidget(ErrorLabel, 2, 1);
        g->addWidget(Button1, 0, 2, 3, 1);
    }
    for (QGroupBox* g : {DeviceSettingsGroup, DisplayOptionsGroup, AsciiGroup, CountersGroup})
        row->addWidget(g);

    // One column is only a start; RebuildGrid sets the real number at the end of construction.
    StringGrid1 = new QTableWidget(GridRows, 1, this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->horizontalHeader()->hide();
    // The row labels stay in view when the grid scrolls sideways: the grid's
    // own row header shows column 0, which keeps its cells but is hidden.
    QHeaderView* rowLabels = StringGrid1->verticalHeader();
    rowLabels->setMinimumSectionSize(GridRowHeight);
    rowLabels->setDefaultSectionSize(GridRowHeight);
    rowLabels->setSectionResizeMode(QHeaderView::Fixed);
    rowLabels->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rowLabels->setFixedWidth(AliasColumnWidth);
    StringGrid1->horizontalHeader()->setDefaultSectionSize(AliasColumnWidth);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // A double click is the write command, so editing starts from the keyboard
    // or a click on the current cell.
    StringGrid1->setEditTriggers(QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed |
                                 QAbstractItemView::SelectedClicked);
    StringGrid1->setItemDelegate(new TDataCellDelegate(this));
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    SetBackgroundcolor1 = PopupMenu1->addAction(QStringLiteral("Define fixed background"));
    SetBackgroundcolor1->setObjectName(QStringLiteral("SetBackgroundcolor1"));
    DefineThreshold1 = PopupMenu1->addAction(QStringLiteral("Define threshold background"));
    DefineThreshold1->setObjectName(QStringLiteral("DefineThreshold1"));
    ColorDialog = new QColorDialog(this);
    ColorDialog->setObjectName(QStringLiteral("ColorDialog"));

    // Connected after the first texts and index are set, so those do not run the handlers. From
    // here on textChanged also fires for a setText from code, which then takes effect just as
    // typing does.
    connect(EDeviceID, &QLineEdit::textChanged, this, &Ti::EDeviceIDChange);
    connect(EAddress, &QLineEdit::textChanged, this, &Ti::EAddressChange);
    connect(ELength, &QLineEdit::textChanged, this, &Ti::ELengthChange);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &Ti::ComboBox1Change);
    // The clicked signal is not sent by setChecked, so code that ticks the box that way leaves the
    // three mode buttons as they were.
    connect(cbEnableASCII, &QCheckBox::clicked, this, &Ti::cbEnableASCIIClick);
    // The table reports row before column, while this class's handlers and arrays take column
    // first; the lambdas swap the two.
    connect(StringGrid1, &QTableWidget::currentCellChanged, this,
            [this](int row, int col, int, int) { StringGrid1SelectCell(col, row); });
    connect(StringGrid1, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int col) { StringGrid1DblClick(col, row); });
    connect(StringGrid1, &QWidget::customContextMenuRequested, this, &Ti::ShowGridContextMenu);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &Ti::PopupMenu1Popup);
    connect(SetBackgroundcolor1, &QAction::triggered, this, &Ti::SetBackgroundcolor1Click);
    connect(DefineThreshold1, &QAction::triggered, this, &Ti::DefineThreshold1Click);
    connect(Button1, &QPushButton::clicked, this, &Ti::Button1Click);

    // The groups take the room their texts need in this desktop's style and
    // font, the longest error text and ten-digit counters included, and at
    // least the window's own width and height; the grid keeps its height.
    ensurePolished();
    // Puts the longest text in for a moment to measure it in the real font, then restores the
    // label. The minimum width stays, so the layout does not shift as a counter grows or an error
    // appears.
    const auto reserve = [](QLabel* label, const QString& longest) {
        const QString text = label->text();
        label->setText(longest);
        label->setMinimumWidth(label->sizeHint().width());
        label->setText(text);
    };
    reserve(LError, QLatin1String(InvalidResponseErrorText));
    for (QLabel* l : {PollsLabel, ValidLabel, ErrorLabel})
        reserve(l, QStringLiteral("2147483647"));
    // A value column shows the widest text of any format whole: a binary
    // word, a double in exponent form, a signed value with two characters.
    const QFontMetrics cellFont(StringGrid1->font());
    // The 2 is the delegate's left inset and the 4 is spare room on the right: a widest text of
    // 110 pixels asks for a column of 116. The value already in valueColumnWidth_ acts as the
    // minimum.
    for (const char* widest : {"1000000000000000", "-1.7976931E+308", "-1.23457E+38",
                               "-12345678.0000", "-32768  'WW'", "65535  'MM'"})
        valueColumnWidth_ =
            std::max(valueColumnWidth_, 2 + cellFont.horizontalAdvance(QLatin1String(widest)) + 4);
    // Must come after the labels have reserved their widths, or the row would be measured too
    // small.
    const QSize groups = row->sizeHint();
    clientWidth_ = std::max(697, groups.width());
    gridTop_ = std::max(GridTop, groups.height());
    top->setGeometry(0, 0, clientWidth_, gridTop_);
    StringGrid1->move(0, gridTop_);

    // A widget that is not yet shown gets its resize event later, so FormCreate calls FormResize
    // itself to fit the grid at once.
    resize(sizeHint());
    FormCreate();
}

QSize Ti::sizeHint() const {
    // Grows by as much as the groups exceed their least height, so the grid keeps 356 pixels: with
    // groups 120 high, the hint is 452 + 120 - 96 = 476, of which the grid gets 476 - 120.
    return QSize(clientWidth_, 452 + gridTop_ - GridTop);
}

// A window destroyed without being closed must not stay in its slot either.
Ti::~Ti() {
    ReleaseSlot();
}

void Ti::FormCreate() {
    FormResize();
    {
        // Keeps the text from reaching ELengthChange, so the grid is built once, by the call
        // below.
        const QSignalBlocker block(ELength);
        ELength->setText(QStringLiteral("10"));
    }
    RebuildGrid();
    for (auto& column : FixedBackground)
        for (TColor& c : column)
            c = clWhite;
    // The type box starts on coils without running ComboBox1Change, so the matching button state
    // is set here.
    DisableDisplayOptions();
}

// This widget is the client area itself, without the frame and caption the
// outer window size would add.
void Ti::FormResize() {
    // The lower limit of 0 covers a window made smaller than the row of groups.
    StringGrid1->resize(std::max(0, width() - StringGrid1->x()),
                        std::max(0, height() - StringGrid1->y()));
}

void Ti::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

// Lays out the whole grid anew from PointCount, StartAddress and Aliases. Value cells come out
// empty and are filled by the next ShowPollResult. A PointCount above the maximum leaves the old
// grid standing.
void Ti::RebuildGrid() {
    if (PointCount > MaxPointCount) return;
    const int columns = GridColumnCount(PointCount);
    // Changing the columns can move the current cell; with the signals blocked, that does not run
    // StringGrid1SelectCell and overwrite the selection.
    const QSignalBlocker block(StringGrid1);
    StringGrid1->clearContents();
    StringGrid1->setColumnCount(columns);
    StringGrid1->setRowCount(GridRows);
    for (int c = 0; c < columns; ++c) {
        StringGrid1->setColumnWidth(c, IsValueColumn(c) ? valueColumnWidth_ : AliasColumnWidth);
        for (int r = 0; r < GridRows; ++r) {
            auto* item = new QTableWidgetItem;
            // Cells of the heading row and label column are enabled only, so they can be neither
            // selected nor edited.
            if (c == 0 || r == 0) item->setFlags(Qt::ItemIsEnabled);
            // The table takes ownership of the item and deletes the one it replaces.
            StringGrid1->setItem(r, c, item);
        }
    }
    for (int r = 0; r < GridRows; ++r)
        StringGrid1->setRowHeight(r, GridRowHeight);
    for (int r = 1; r < GridRows; ++r)
        SetCells(0, r, QString::number(r - 1));
    // Header labels count from row 0, the heading row, so the list starts with an empty one to
    // keep the others level with their rows.
    QStringList rowLabels{QString()};
    for (int r = 1; r < GridRows; ++r)
        rowLabels << Cells(0, r);
    StringGrid1->setVerticalHeaderLabels(rowLabels);
    StringGrid1->setColumnHidden(0, true);
    // c / 2 - 1 numbers the pairs of columns from 0: columns 2 and 3 give 0, columns 4 and 5 give
    // 1.
    for (int c = 1; c < columns; ++c)
        SetCells(c, 0,
                 IsValueColumn(c) ? ValueColumnHeader(StartAddress, c / 2 - 1)
                                  : QStringLiteral("Alias"));
    // clearContents has dropped the alias texts, so they are put back. They are kept by point
    // index, not by register address, and so stay in place when StartAddress changes.
    for (int i = 0; i < PointCount; ++i)
        SetCells(AliasColumn(i), ValueRow(i), Aliases[i]);
}

QString Ti::Cells(int col, int row) const {
    const QTableWidgetItem* item = StringGrid1->item(row, col);
    return item ? item->text() : QString();
}

void Ti::SetCells(int col, int row, const QString& text) {
    QTableWidgetItem* item = StringGrid1->item(row, col);
    if (!item) return;
    // Setting an item's text makes the table announce a change and repaint, so cells whose text
    // stays the same are left alone at each poll.
    if (item->text() != text) item->setText(text);
}

// Repaints one cell without touching its text, for a change that shows only in its colour. A cell
// without an item is ignored.
void Ti::UpdateCell(int col, int row) {
    if (QTableWidgetItem* item = StringGrid1->item(row, col))
        StringGrid1->viewport()->update(StringGrid1->visualItemRect(item));
}

void Ti::EnableDisplayOptions() {
    for (QRadioButton* b :
         {RBDecimal, RBInteger, RBHexadecimal, RBBinary, RBFloat, RBSwFloat, RBDouble, RBSwDouble})
        b->setEnabled(true);
}

void Ti::DisableDisplayOptions() {
    for (QRadioButton* b :
         {RBDecimal, RBInteger, RBHexadecimal, RBBinary, RBFloat, RBSwFloat, RBDouble, RBSwDouble})
        b->setEnabled(false);
}

TDisplayFormat Ti::DisplayFormat() const {
    if (RBDecimal->isChecked()) return TDisplayFormat::Decimal;
    if (RBHexadecimal->isChecked()) return TDisplayFormat::Hexadecimal;
    if (RBInteger->isChecked()) return TDisplayFormat::Integer;
    if (RBBinary->isChecked()) return TDisplayFormat::Binary;
    if (RBFloat->isChecked()) return TDisplayFormat::Float;
    if (RBSwFloat->isChecked()) return TDisplayFormat::SwFloat;
    if (RBDouble->isChecked()) return TDisplayFormat::Double;
    if (RBSwDouble->isChecked()) return TDisplayFormat::SwDouble;
    return TDisplayFormat::Decimal;
}

// The Enable box decides first: a mode button stays checked while disabled, so its state alone
// does not mean that characters are shown.
TAsciiMode Ti::AsciiMode() const {
    if (!cbEnableASCII->isChecked()) return TAsciiMode::Off;
    if (rb1Char->isChecked()) return TAsciiMode::OneChar;
    if (rb2Char->isChecked()) return TAsciiMode::TwoChars;
    if (rb2CharSwapped->isChecked()) return TAsciiMode::TwoCharsSwapped;
    return TAsciiMode::Off;
}

TDataDefinition Ti::Definition() const {
    return {FunctionCode, DeviceID, StartAddress, PointCount};
}

// Hands each queued write out once. Swapping with an empty optional clears the member, whereas
// moving from it would leave it holding a value and the pending flag would still read 1.
std::optional<TQueuedWrite> Ti::TakeQueuedWrite() {
    std::optional<TQueuedWrite> w;
    w.swap(queuedWrite_);
    return w;
}

// Conversion errors are shown in the platform's error box, here rather than
// through the event loop, so that a text set from code is handled alike.
void Ti::EDeviceIDChange() {
    try {
        // An empty field keeps the last device ID, so the user can clear it before typing a new
        // one.
        if (!EDeviceID->text().isEmpty())
            DeviceID = static_cast<uint8_t>(StrToInt(EDeviceID->text()));
    } catch (...) {
        Application()->HandleException();
    }
}

void Ti::EAddressChange() {
    try {
        if (!EAddress->text().isEmpty())
            StartAddress = static_cast<uint16_t>(StrToInt(EAddress->text()));
        // The column headings are made from StartAddress, so they are rebuilt with it. An empty
        // field rebuilds with the previous address.
        RebuildGrid();
    } catch (...) {
        Application()->HandleException();
    }
}

// Runs at each keystroke: typing 25 over an empty field first applies 2, then 25. An empty field
// rebuilds with the last count, and a number below 0 or above MaxPointCount changes neither the
// count nor the grid. 0 is accepted.
void Ti::ELengthChange() {
    try {
        if (ELength->text().isEmpty()) {
            RebuildGrid();
            return;
        }
        const int32_t length = StrToInt(ELength->text());
        if (length < 0 || length > MaxPointCount) return;
        PointCount = static_cast<uint16_t>(length);
        RebuildGrid();
    } catch (...) {
        Application()->HandleException();
    }
}

// The list order is that of the Modbus read functions 1 to 4, so index 2, holding registers, gives
// function 3. Reordering the entries would break this and the write choice in StringGrid1DblClick.
// Number formats apply to registers only, hence the disabled buttons for the first two. Qt reports
// -1 when nothing is chosen.
void Ti::ComboBox1Change(int index) {
    if (index < 0 || index > 3) return;
    FunctionCode = static_cast<uint8_t>(index + 1);
    if (index <= 1)
        DisableDisplayOptions();
    else
        EnableDisplayOptions();
}

void Ti::cbEnableASCIIClick() {
    const bool on = cbEnableASCII->isChecked();
    for (QRadioButton* b : {rb1Char, rb2Char, rb2CharSwapped})
        b->setEnabled(on);
}

// Heading cells leave the previous selection as it is. Setting popupAuto_ lets the context menu
// open for the newly selected cell.
void Ti::StringGrid1SelectCell(int col, int row) {
    if (col <= 0 || row <= 0) return;
    SelectedAddress = CellAddress(StartAddress, col, row);
    SelectedCol = static_cast<uint16_t>(col);
    SelectedRow = static_cast<uint16_t>(row);
    selCol_ = col;
    selRow_ = row;
    popupAuto_ = true;
}

// Acts on the cell that was double-clicked in this window, never on a
// selection another window made.
void Ti::StringGrid1DblClick(int col, int row) {
    if (col < 0 || col >= GridColumns || row <= 0 || row >= GridRows) return;
    // Called directly because the table sends no change signal when the double-clicked cell is
    // already the current one, while the shared selection may by then belong to another window.
    StringGrid1SelectCell(col, row);
    if (!IsValueColumn(col)) return;
    const int index = ValueIndexOfCell(col, row);
    if (index < 0 || index >= ValuesSize) return;
    const uint16_t address = CellAddress(StartAddress, col, row);
    // Sets up only the address here and the function below. Nothing is queued until 1 is assigned
    // to the pending flag.
    WriteAddress = address;
    // Carries the value from the last poll shown, so the dialog can start from it.
    TWriteDialogRequest request{this, WindowIndex, DeviceID, address, Values[index]};
    switch (ComboBox1->currentIndex()) {
    case 0:
        // Modbus function 5 writes one coil and function 6 one register. Input status and input
        // registers are read-only in Modbus, so they fall to the default and open no dialog.
        WriteFunction = 5;
        if (ShowWriteCoilDialog) ShowWriteCoilDialog(request);
        break;
    case 2:
        WriteFunction = 6;
        if (ShowWriteRegisterDialog) ShowWriteRegisterDialog(request);
        break;
    default:
        break;
    }
}

// Opens once per selection: PopupMenu1Popup clears popupAuto_ as the menu appears, and a further
// request does nothing until StringGrid1SelectCell sets it again.
void Ti::ShowGridContextMenu(const QPoint& pos) {
    if (!popupAuto_) return;
    PopupMenu1->popup(StringGrid1->viewport()->mapToGlobal(pos));
}

void Ti::PopupMenu1Popup() {
    popupAuto_ = false;
}

void Ti::SetBackgroundcolor1Click() {
    // A negative column means that no cell has been selected in this window yet, and it must not
    // reach the array index below.
    if (selCol_ < 0) return;
    if (ColorDialog->exec() != QDialog::Accepted) return;
    FixedBackground[selCol_][selRow_] = QColorToColor(ColorDialog->selectedColor());
    StringGrid1->viewport()->update();
}

void Ti::DefineThreshold1Click() {
    if (selCol_ < 0) return;
    if (ShowThresholdDialog) ShowThresholdDialog(this, WindowIndex, selCol_, selRow_);
    StringGrid1->viewport()->update();
}

void Ti::Button1Click() {
    counters_ = TPollCounters();
    ShowCounters();
}

void Ti::ShowCounters() {
    ErrorLabel->setText(QString::number(counters_.Errors));
    PollsLabel->setText(QString::number(counters_.Polls));
    ValidLabel->setText(QString::number(counters_.Valid));
}

// Works on a widget, as do the other counter and error methods, so it must run on the
// user-interface thread.
void Ti::CountPoll() {
    PollsLabel->setText(QString::number(++counters_.Polls));
}

void Ti::CountError() {
    ErrorLabel->setText(QString::number(++counters_.Errors));
}

// The text stays until the next successful poll clears it in ShowPollResult, so an error remains
// visible between polls.
void Ti::ShowTimeoutError() {
    LError->setText(QLatin1String(TimeoutErrorText));
}

void Ti::ShowInvalidResponseError() {
    LError->setText(QLatin1String(InvalidResponseErrorText));
}

void Ti::ShowPollResult(const uint16_t* values, int readCount) {
    // The length may have been edited since the request was sent, and a reply may hold fewer
    // values than asked for; the smallest of the three keeps the reads below inside the array.
    const int count = std::min<int>({PointCount, MaxPointCount, readCount});
    const TDisplayFormat format = DisplayFormat();
    const TAsciiMode ascii = AsciiMode();
    // Whole groups of ten are written, so cells past the last value are reset: 25 values make 3
    // groups, and indexes 25 to 29 become 0. An exact multiple gets one group more, 10 values
    // making 2; SetCells skips cells that the grid does not have.
    const int groups = count / 10 + 1;
    for (int q = 0; q < groups; ++q) {
        for (int r = 0; r < 10; ++r) {
            const int i = 10 * q + r;
            const int col = ValueColumn(i), row = ValueRow(i);
            const bool read = i < count;
            const uint16_t v = read ? values[i] : 0;
            // Compares raw values only to decide on a repaint. SetCells compares the text itself,
            // so cells emptied by RebuildGrid are filled again even when their values have not
            // changed.
            if (CellValues[col][row] != v) {
                CellValues[col][row] = v;
                // A threshold may change the colour of a cell whose text
                // stays (the other word of a floating-point value).
                UpdateCell(col, row);
            }
            // Takes the whole array and the count rather than v alone, since 32-bit and 64-bit
            // formats combine several registers.
            SetCells(col, row, ValueCellText(values, i, count, format, ascii));
            // The copy by point index, from which a double click takes the value it hands to the
            // write dialog.
            Values[i] = read ? values[i] : 0;
        }
    }
    ValidLabel->setText(QString::number(++counters_.Valid));
    LError->setText(QString());
}

void Ti::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void Ti::FormClose() {
    // A write still waiting is dropped, so it cannot be collected after the window has closed.
    queuedWrite_.reset();
    ReleaseSlot();
}

// The slot stays empty for the rest of the run; the polling thread looks at
// it on this thread before it touches the window.
void Ti::ReleaseSlot() {
    // Runs at closing and again at destruction. The comparison makes the second call harmless: the
    // slot is cleared only while it still holds this window. MainForm may be null, and an index
    // outside the slots is ignored.
    if (MainForm && WindowIndex >= 0 && WindowIndex < TMainForm::MaxWindowSlots &&
        MainForm->WindowSlots[WindowIndex].load() == this)
        MainForm->WindowSlots[WindowIndex].store(nullptr);
}
