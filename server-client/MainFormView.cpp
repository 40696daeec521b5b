// The register view: 26 registers of one table, their addresses and values.
#include "MainForm.h"

#include "NumericText.h"
#include "RegisterView.h"
#include "sysutils.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QWheelEvent>

namespace {

// The text a value cell held before the user edited it.
constexpr int ShownTextRole = Qt::UserRole + 1;

bool IsRegisterAddress(int32_t address) {
    return address >= 0 && address < RegisterCount;
}

} // namespace

bool TChatForm::HoldingShown() const {
    return RBHold->isChecked();
}
bool TChatForm::RegistersAsHex() const {
    return Showregistersathex->isChecked();
}
bool TChatForm::ValuesAsHex() const {
    return ShowHex->isChecked();
}

// An empty result means the row has no key item or no address yet; Timer2Timer skips such rows.
QString TChatForm::ViewKey(int row) const {
    const QTableWidgetItem* item = VLE->item(row, 0);
    return item ? item->text() : QString();
}

void TChatForm::SetViewKey(int row, const QString& key) {
    if (QTableWidgetItem* item = VLE->item(row, 0)) item->setText(key);
}

// Puts new items in both cells; the table takes ownership and deletes the ones they replace.
// Pointers to a row's items must therefore not be kept across a call.
void TChatForm::SetViewRow(int row, const QString& key, const QString& value) {
    // The old flag is saved and put back, not simply cleared, so a fill nested in another one does
    // not end the outer guard.
    const bool wasFilling = fillingView_;
    fillingView_ = true;
    auto* keyItem = new QTableWidgetItem(key);
    keyItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    VLE->setItem(row, 0, keyItem);
    auto* valueItem = new QTableWidgetItem(value);
    valueItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    // VLEValidate compares with this text to see whether the user changed anything, and returns to
    // it when an entry is refused.
    valueItem->setData(ShownTextRole, value);
    VLE->setItem(row, 1, valueItem);
    fillingView_ = wasFilling;
}

void TChatForm::ConnectViewInput() {
    // Completing a typed start with the first list entry that begins with it
    // would show a start the user never asked for ("5" as 50).
    ComboBoxAddress->setCompleter(nullptr);
    VLE->setRowCount(ValueListRows);
    VLE_RW->setRowCount(ValueListRows);
    // Fine-grained wheels report parts of a notch; the list steps once per
    // whole notch (120), as the wheel's detents do.
    VLE->OnMouseWheel = [this, notches = 0](QWheelEvent* event) mutable {
        notches += event->angleDelta().y();
        while (notches <= -120) {
            notches += 120;
            VLEMouseWheelDown();
        }
        while (notches >= 120) {
            notches -= 120;
            VLEMouseWheelUp();
        }
        return true;
    };
    VLE->OnMouseDown = [this](QMouseEvent* event) {
        if (event->button() == Qt::MiddleButton) {
            VLEMouseDown(event->button(), event->modifiers());
            return true;
        }
        if (event->button() == Qt::RightButton) {
            VLEMouseActivate(event->position().toPoint().y());
            return true;
        }
        return false;
    };
    VLE->OnDblClick = [this](QMouseEvent* event) {
        if (event->button() != Qt::LeftButton) return false;
        VLEDblClick();
        return true;
    };
    VLE->OnKeyPress = [this](QKeyEvent* event) {
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
        VLEKeyPress(QChar(13));
        return true;
    };
    VLE_RW->OnMouseDown = [this](QMouseEvent* event) {
        if (event->button() != Qt::RightButton) return false;
        VLE_RWMouseActivate(event->position().toPoint().y(), event->globalPosition().toPoint());
        return true;
    };
    // The key column is fixed: choosing a key chooses that row's value.
    connect(VLE, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        if (row >= 0 && column == 0) VLE->setCurrentCell(row, 1);
    });
    connect(VLE, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (fillingView_ || item->column() != 1) return;
        VLEValidate(item->row(), item->text());
    });
}

void TChatForm::RefreshValueList() {
    if (EditMode()) {
        RefreshRequested = true;
        return;
    }
    RefreshRequested = false;
    const int selected = VLE->currentRow();
    const bool holding = HoldingShown();
    const auto& addresses = holding ? HoldAddressCache : InputAddressCache;
    const auto& values = holding ? HoldValueCache : InputValueCache;
    VLE->setRowCount(ValueListRows);
    VLE_RW->setRowCount(ValueListRows);
    for (int row = 0; row < ValueListRows; ++row) {
        const int32_t address = addresses[row];
        const uint8_t flags = IsRegisterAddress(address) ? IHRegRW[address] : 0;
        auto* rw = new QTableWidgetItem(RWColumnText(flags, holding));
        rw->setFlags(Qt::ItemIsEnabled);
        VLE_RW->setItem(row, 0, rw);
        SetViewRow(row, RegisterText(address, RegistersAsHex()),
                   RegisterText(values[row], ValuesAsHex()));
    }
    if (selected >= 0)
        VLE->setCurrentCell(selected, VLE->currentColumn() < 0 ? 1 : VLE->currentColumn());
}

void TChatForm::Timer2Timer() {
    if (EditMode()) return;
    const bool holding = HoldingShown();
    auto& addresses = holding ? HoldAddressCache : InputAddressCache;
    auto& values = holding ? HoldValueCache : InputValueCache;
    const auto& table = holding ? HoldReg : InputReg;
    for (int row = 0; row < ValueListRows; ++row) {
        const QString key = ViewKey(row);
        if (key.isEmpty()) continue;
        const int32_t address = HexOrDecToInt(key, RegistersAsHex());
        if (address != addresses[row]) {
            addresses[row] = address;
            RefreshRequested = true;
        }
    }
    for (int row = 0; row < ValueListRows; ++row) {
        const QString key = ViewKey(row);
        if (key.isEmpty()) continue;
        const int32_t address = HexOrDecToInt(key, RegistersAsHex());
        if (!IsRegisterAddress(address)) continue;
        if (table[address] != values[row]) {
            values[row] = table[address];
            RefreshRequested = true;
        }
    }
    if (RefreshRequested) RefreshValueList();
}

void TChatForm::RG4Click() {
    viewMode_ = RG4->ItemIndex();
    const bool editing = EditMode();
    if (!editing) VLE->EndEdit();
    Edit1->setChecked(editing);
    Monitor1->setChecked(!editing);
    QFont font = VLE->font();
    font.setItalic(editing);
    VLE->setFont(font);
    VLE->setEditTriggers(editing ? QAbstractItemView::AnyKeyPressed |
                                       QAbstractItemView::EditKeyPressed |
                                       QAbstractItemView::SelectedClicked
                                 : QAbstractItemView::NoEditTriggers);
    VLE->viewport()->update();
}

// The menu items are check items that Qt toggles before their command runs;
// the mode alone decides their marks.
void TChatForm::SetViewMode(int index) {
    viewMode_ = index;
    if (RG4->ItemIndex() == index)
        RG4Click();
    else
        RG4->SetItemIndex(index);
}

void TChatForm::Edit1Click() {
    SetViewMode(0);
}

void TChatForm::Monitor1Click() {
    SetViewMode(1);
    // Makes the next tick rebuild the rows even if no address or value has changed.
    RefreshRequested = true;
}

void TChatForm::VLEDblClick() {
    if (!EditMode()) {
        SetViewMode(0);
        return;
    }
    const int row = VLE->currentRow();
    if (row >= 0 && VLE->item(row, 1)) VLEValidate(row, VLE->item(row, 1)->text());
    SetViewMode(1);
}

// The table that was shown keeps its keys; the other one's come back, with
// values and flags filled in at the next monitor tick.
void TChatForm::ShowTable(bool holding) {
    SetViewMode(1);
    QStringList& leaving = holding ? InputKeys : HoldKeys;
    const QStringList& coming = holding ? HoldKeys : InputKeys;
    for (int row = 0; row < ValueListRows; ++row)
        leaving[row] = ViewKey(row);
    for (int row = 0; row < ValueListRows; ++row)
        SetViewRow(row, coming[row], QStringLiteral("-"));
    ComboBoxAddress->setEditText(ViewKey(0));
    RefreshRequested = true;
}

// Acts only when the button ends up checked, so a call for the button being switched off does not
// swap the tables.
void TChatForm::RBHoldClick() {
    if (RBHold->isChecked()) ShowTable(true);
}

void TChatForm::RBInputClick() {
    if (RBInput->isChecked()) ShowTable(false);
}

// Validates the typed start address, limits it and fills the rows from the register table. Empty
// text is left alone so the user can clear the field; a wrong character brings back the first
// row's key.
void TChatForm::ComboBoxAddressChange() {
    const QString text = ComboBoxAddress->currentText();
    if (text.isEmpty()) return;
    const bool hex = RegistersAsHex();
    if (!IsNumericOrHex(text, hex)) {
        MessageBox(this,
                   hex ? QStringLiteral("Please, use digits or characters A - F")
                       : QStringLiteral("Please, use digits"),
                   QStringLiteral("Input Error"), MB_OK | MB_ICONWARNING);
        ComboBoxAddress->setEditText(ViewKey(0));
        ComboBoxAddress->lineEdit()->selectAll();
        return;
    }
    // The loop below reads the table at start + row without a check of its own, so this limit is
    // what keeps those reads in range.
    const int32_t start = ClampInt(HexOrDecToInt(text, hex), 0, ValueListMaxStart);
    if (hex) {
        // Keeps the number of digits typed, so 00A stays three digits long instead of shrinking to
        // A while the user is still typing.
        ComboBoxAddress->setEditText(IntToHex(start, static_cast<int>(text.size())));
        ComboBoxAddress->lineEdit()->end(false);
    } else {
        ComboBoxAddress->setEditText(QString::number(start));
    }
    // A value being typed belongs to the register its row showed so far.
    VLE->EndEdit();
    const auto& table = HoldingShown() ? HoldReg : InputReg;
    for (int row = 0; row < ValueListRows; ++row)
        SetViewRow(row, RegisterText(start + row, hex),
                   RegisterText(table[start + row], ValuesAsHex()));
}

// Moves the start address by step and stops at both ends. From 65510 a step of 10 gives 65520,
// which is over the limit, so 65510 (hexadecimal FFE6) is used: the last start at which 26 rows
// still end at 65535.
void TChatForm::StepStartAddress(int step) {
    const QString text = ComboBoxAddress->currentText();
    const int64_t start = RegistersAsHex() ? HexOrDecToInt(text, true) : StrToInt(text);
    const int64_t next = start + step;
    // The 64-bit sum can go below zero or above the range without overflow, which lets both ends
    // be tested after the addition.
    if (next < 0)
        ComboBoxAddress->setEditText(QStringLiteral("0"));
    else if (next > 65515)
        ComboBoxAddress->setEditText(RegistersAsHex() ? QStringLiteral("FFE6")
                                                      : QStringLiteral("65510"));
    else
        ComboBoxAddress->setEditText(RegisterText(static_cast<int32_t>(next), RegistersAsHex()));
    // Run directly, so the new text goes through the same limit and row fill as a typed one.
    ComboBoxAddressChange();
}

void TChatForm::VLEMouseWheelDown() {
    StepStartAddress(10);
}
void TChatForm::VLEMouseWheelUp() {
    StepStartAddress(-10);
}

void TChatForm::VLEMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift) {
    if (Button != Qt::MiddleButton) return;
    // One click moves 1000 registers up, or down with Shift held.
    StepStartAddress(Shift.testFlag(Qt::ShiftModifier) ? -1000 : 1000);
}

// Goes down one row and wraps to the top after the last, so with 26 rows row 25 is followed by row
// 0. Without a current row it starts at row 0.
void TChatForm::EnterNextRow() {
    const int row = VLE->currentRow();
    VLE->setCurrentCell(row < 0 || row + 1 >= ValueListRows ? 0 : row + 1,
                        VLE->currentColumn() < 0 ? 1 : VLE->currentColumn());
}

void TChatForm::VLEKeyPress(QChar Key) {
    // 13 is the carriage return that the key handler passes for both Return and Enter.
    if (Key.unicode() == 13) EnterNextRow();
}

// Stores an edited value in the register table on display, or puts the old text back. In
// hexadecimal form FFFF is stored as 65535, while 10000 is out of range and refused.
void TChatForm::VLEValidate(int row, const QString& valueText) {
    QTableWidgetItem* item = VLE->item(row, 1);
    if (!item) return;
    const QString before = item->data(ShownTextRole).toString();
    // Unchanged text is not written back, since the register may have received a newer value after
    // the row was drawn.
    if (valueText == before) return;
    bool stored = false;
    try {
        if (IsNumericOrHex(valueText, ValuesAsHex())) {
            const int32_t value = HexOrDecToInt(valueText, ValuesAsHex());
            const int32_t address = HexOrDecToInt(ViewKey(row), RegistersAsHex());
            // Both checks come before the write: the value has to fit 16 bits and the address has
            // to index the table.
            if (value >= 0 && value <= 65535 && IsRegisterAddress(address)) {
                (HoldingShown() ? HoldReg : InputReg)[address] = static_cast<uint16_t>(value);
                stored = true;
            }
        }
    } catch (const EConvertError&) {
        stored = false;
    }
    const bool wasFilling = fillingView_;
    fillingView_ = true;
    // An accepted text becomes the one later edits are compared with. The guard flag keeps either
    // update from being taken for user input.
    if (stored)
        item->setData(ShownTextRole, valueText);
    else
        item->setText(before);
    fillingView_ = wasFilling;
}

// Finds the row by height alone, so a click in any column counts. Returns -1 when y lies outside
// the rows, which callers must test before using the result.
int TChatForm::ViewRowAt(const TValueListEditor* list, int y) const {
    for (int row = 0; row < ValueListRows && row < list->rowCount(); ++row) {
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        if (y >= cell.top() && y <= cell.bottom()) return row;
    }
    return -1;
}

void TChatForm::VLEMouseActivate(int y) {
    const int row = ViewRowAt(VLE, y);
    if (row < 0) return;
    // Keeps the key as displayed, so its number base follows the view.
    VLEPointedRegister = ViewKey(row);
    StartValueEditor();
}

void TChatForm::VLE_RWMouseActivate(int y, const QPoint& globalPos) {
    const int row = ViewRowAt(VLE_RW, y);
    if (row < 0) return;
    const int32_t address = HexOrDecToInt(ViewKey(row), RegistersAsHex());
    if (!IsRegisterAddress(address)) return;
    const bool holding = HoldingShown();
    const uint8_t flags = IHRegRW[address];
    ReadPopUp->setChecked(flags & (holding ? RW_HOLD_READ : RW_INPUT_READ));
    WritePopUp->setChecked(holding && (flags & RW_HOLD_WRITE));
    const bool clientShown = ClientWindowVisible();
    ReadPopUp->setEnabled(clientShown);
    WritePopUp->setEnabled(clientShown && holding);
    PopUpClient->setText(clientShown ? QStringLiteral("Hide Client")
                                     : QStringLiteral("Show Client"));
    RWPointedRegister = QString::number(address);
    if (address != 0) PopupMenuRW->popup(globalPos);
}

void TChatForm::Setregister1Click() {
    const QString text = ComboBoxAddress->currentText();
    if (!IsNumericOrHex(text, RegistersAsHex())) return;
    // Parsing and formatting again gives the typed address the same form as the row keys.
    VLEPointedRegister = RegisterText(HexOrDecToInt(text, RegistersAsHex()), RegistersAsHex());
    StartValueEditor();
}

void TChatForm::Setregister2Click() {
    Setregister1Click();
}

void TChatForm::ShowHexClick() {
    RefreshValueList();
}

// Refills the list with every tenth start address in the current number base. Clearing the box
// also loses the typed text, so it is saved and restored, and signals are blocked so the refill is
// not taken for user input.
void TChatForm::FillAddressList() {
    const bool hex = RegistersAsHex();
    ComboBoxAddress->blockSignals(true);
    const QString text = ComboBoxAddress->currentText();
    ComboBoxAddress->clear();
    QStringList starts;
    starts.reserve(ValueListMaxStart / 10 + 1);
    for (int start = 0; start <= ValueListMaxStart; start += 10)
        starts << RegisterText(start, hex);
    ComboBoxAddress->addItems(starts);
    ComboBoxAddress->setEditText(text);
    ComboBoxAddress->blockSignals(false);
}

void TChatForm::ShowregistersathexClick() {
    const bool hex = RegistersAsHex();
    // Four hexadecimal digits or five decimal ones are enough for 65535.
    ComboBoxAddress->lineEdit()->setMaxLength(hex ? 4 : 5);
    // The keys are in the form the item had before it was toggled.
    const auto convert = [hex](const QString& key) {
        if (key.isEmpty()) return key;
        return RegisterText(HexOrDecToInt(key, !hex), hex);
    };
    // The stored keys of both tables are converted along with the visible ones; otherwise
    // switching tables later would read decimal keys as hexadecimal, or the reverse.
    for (int row = 0; row < ValueListRows; ++row) {
        InputKeys[row] = convert(InputKeys[row]);
        HoldKeys[row] = convert(HoldKeys[row]);
        const bool wasFilling = fillingView_;
        fillingView_ = true;
        SetViewKey(row, convert(ViewKey(row)));
        fillingView_ = wasFilling;
    }
    FillAddressList();
    // FillAddressList has just restored the text in its old form, so it is replaced by the
    // converted first key.
    ComboBoxAddress->setEditText(ViewKey(0));
}

// Writes one key=value line per row, with an empty value where a cell has no item.
void TChatForm::Copytoclipboard1Click() {
    QString text;
    for (int row = 0; row < VLE->rowCount(); ++row) {
        const QTableWidgetItem* value = VLE->item(row, 1);
        text += ViewKey(row) + QLatin1Char('=') + (value ? value->text() : QString()) +
                QStringLiteral("\r\n");
    }
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(text);
}

void TChatForm::Allto01Click() {
    HoldReg.fill(0);
}
void TChatForm::Allto02Click() {
    InputReg.fill(0);
}

void TChatForm::Ascendingvalue1Click() {
    for (int n = 0; n < RegisterCount; ++n)
        HoldReg[n] = static_cast<uint16_t>(n);
}

void TChatForm::Ascendingvalue2Click() {
    for (int n = 0; n < RegisterCount; ++n)
        InputReg[n] = static_cast<uint16_t>(n);
}

void TChatForm::ComboBoxUIDChange() {
    if (!IsIntegerText(ComboBoxUID->currentText())) {
        if (ComboBoxUID->isEditable()) ComboBoxUID->setEditText(QStringLiteral("0"));
        ComboBoxUID->setCurrentIndex(0);
    }
    const QString uid = ComboBoxUID->currentText();
    ServerOptions.UnitId = uid == QLatin1String("0") ? 0 : StrToIntDef(uid, -1);
}
