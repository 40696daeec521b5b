// The client window's address lists: the read and write boxes with their Add
// and Remove buttons, the radio buttons choosing the read list shown, the
// series dialog and the Clear items. The boxes show the lists themselves
// through a model over each list, so a list of 65535 entries costs the box
// nothing until its drop-down shows a few of them.
#include "frmClient1.h"

#include "ClientLists.h"
#include "MainForm.h"
#include "NumericText.h"
#include "Series1.h"
#include "sysutils.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace {

// Null while there is no main window. The table is looked up again on every call, so the models
// never hold a pointer that could outlive ChatForm.
uint8_t* FlagTable() {
    return ChatForm ? ChatForm->IHRegRW.data() : nullptr;
}

// One list as the rows of a box: row i is entry i in decimal.
class TAddressListModel : public QAbstractListModel {
public:
    // Keeps a reference to the client's lists, not a copy, so the lists must outlive the model.
    TAddressListModel(TClientLists& lists, TListKind kind, QObject* parent)
        : QAbstractListModel(parent), lists_(lists), kind_(kind) {}

    // Built afresh for each use. The edits below hand such a temporary to RemoveAt, EditSeries and
    // ClearList, which change the client's own list through it.
    TAddressList List() const { return ListOf(lists_, kind_, FlagTable()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A valid parent is a row, and rows have no children in a flat list. The clamp keeps a
        // count outside 0 to ListAddressHigh from reaching the view.
        return parent.isValid() ? 0 : std::clamp(List().Count, 0, ListAddressHigh);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // An editable combo box takes its text through EditRole while the drop-down draws
        // DisplayRole, so both roles must give the same number.
        if (!index.isValid() || index.row() >= rowCount() ||
            (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return QString::number(List().At(index.row()));
    }

    // Qt must be told the row before the entry is inserted, so the position is worked out first.
    // An address already listed makes no new row and goes to AddAddress without row signals.
    TAddOutcome Add(int32_t address) {
        TAddressList list = List();
        const int32_t known = FindAddress(list, address);
        if (known >= 0) return AddAddress(list, address);
        const int32_t* begin = list.Entries;
        // The binary search needs the entries in ascending order. With 5, 9 and 20 listed, address
        // 12 gives row 2, the place of the 20 that moves down.
        const int row =
            static_cast<int>(std::lower_bound(begin, begin + rowCount(), address) - begin);
        beginInsertRows({}, row, row);
        const TAddOutcome outcome = AddAddress(list, address);
        endInsertRows();
        return outcome;
    }
    // False means nothing was changed. Row -1, which ShownEntry gives when no entry is chosen,
    // ends here too.
    bool Remove(int32_t row) {
        if (row < 0 || row >= rowCount()) return false;
        beginRemoveRows({}, row, row);
        RemoveAt(List(), row);
        endRemoveRows();
        return true;
    }
    // A series can touch many separate rows, so the whole model is reset instead of announcing
    // each row. A reset drops the box's choice, and the caller empties the text afterwards.
    void Series(int32_t from, int32_t to, bool remove) {
        beginResetModel();
        EditSeries(List(), from, to, remove);
        endResetModel();
    }
    void Clear() {
        beginResetModel();
        ClearList(List());
        endResetModel();
    }

private:
    TClientLists& lists_;
    TListKind kind_;
};

// Return is the main key and Enter the one on the keypad. The type is tested first because the
// cast is valid only for key events.
bool IsEnterKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// The models of the three lists and the boxes' key and mouse input.
class TClientListBoxes : public QObject {
public:
    // Ownership runs down from the client: it is the parent of this object, which is the parent of
    // the three models, so none is deleted by hand.
    explicit TClientListBoxes(TfrmClient* client)
        : QObject(client), Hold(new TAddressListModel(*client, TListKind::HoldRead, this)),
          Input(new TAddressListModel(*client, TListKind::InputRead, this)),
          Write(new TAddressListModel(*client, TListKind::HoldWrite, this)), client_(client) {}

    TAddressListModel *const Hold, *const Input, *const Write;

    // The radio buttons are the only record of which read list is shown; whatever is not Input
    // counts as Hold.
    TAddressListModel* ReadShown() const { return client_->RBInput->isChecked() ? Input : Hold; }
    TAddressListModel* Of(TListKind kind) const {
        switch (kind) {
        case TListKind::HoldRead:
            return Hold;
        case TListKind::InputRead:
            return Input;
        case TListKind::HoldWrite:
            break;
        }
        return Write;
    }

protected:
    // Only key and mouse input is looked at: other events reach the filter
    // also while the client window is being destroyed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool enter = IsEnterKey(event);
        if (!enter && event->type() != QEvent::MouseButtonDblClick) return false;
        // The filter sits on each box and on its line edit, so both are compared. Whatever is not
        // the read pair belongs to the write box.
        const bool read = watched == client_->ReadCBox || watched == client_->ReadCBox->lineEdit();
        // Enter is taken here, before the box would look the text up in its list.
        if (enter)
            read ? client_->ReadCBoxKeyPress() : client_->WriteCBoxKeyPress();
        else
            read ? client_->ReadCBoxDblClick() : client_->WriteCBoxDblClick();
        // The event ends here: Enter does not also reach the box, and a double click does not also
        // select a word in the line edit.
        return true;
    }

private:
    TfrmClient* client_;
};

namespace {

// Nothing chosen and no text: what the box shows after every edit.
void EmptyText(QComboBox* box) {
    // Both calls are needed. With no entry chosen the index is already -1, setting it again
    // changes nothing, and typed text would stay.
    box->setCurrentIndex(-1);
    box->clearEditText();
}

// The entry the box shows as chosen, or -1.
int ShownEntry(const QComboBox* box) {
    // The index can outlast the text: choose 120, delete the 0, and the index still points at 120
    // while the box reads 12. Comparing the texts keeps Remove from deleting an entry the user no
    // longer sees.
    const int index = box->currentIndex();
    if (index < 0 || index >= box->count()) return -1;
    return box->itemText(index) == box->currentText() ? index : -1;
}

} // namespace

// Runs once the controls and menu items exist. The filter object is created first, since the boxes
// take both their event filter and their models from it.
void TfrmClient::ConnectListHandlers() {
    listBoxes_ = new TClientListBoxes(this);
    for (QComboBox* box : {ReadCBox, WriteCBox}) {
        // No completion from the list: a typed 1 stays 1, never 10.
        box->setCompleter(nullptr);
        // Sizing by content would measure every entry of the list; a fixed minimum of five
        // characters, enough for 65535, avoids that.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(5);
        // With equal row heights the drop-down can lay out a long list without asking for the size
        // of each row.
        if (auto* view = qobject_cast<QListView*>(box->view())) view->setUniformItemSizes(true);
        box->installEventFilter(listBoxes_);
        box->lineEdit()->installEventFilter(listBoxes_);
    }
    ReadCBox->setModel(listBoxes_->Hold);
    WriteCBox->setModel(listBoxes_->Write);
    // Setting a model makes the box choose its first row, so the boxes are emptied only after both
    // models are in place.
    EmptyText(ReadCBox);
    EmptyText(WriteCBox);

    // Signal toggled also fires when code checks the button, as EditSerie does, so the box follows
    // in that case too. The button being switched off fires as well and is ignored.
    connect(RBHold, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RBHoldClick();
    });
    connect(RBInput, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RBInputClick();
    });
    connect(AddBtnRead, &QPushButton::clicked, this, &TfrmClient::AddBtnReadClick);
    connect(btnRemoveRead, &QPushButton::clicked, this, &TfrmClient::btnRemoveReadClick);
    connect(AddBtnWrite, &QPushButton::clicked, this, &TfrmClient::AddBtnWriteClick);
    connect(btnRemoveWrite, &QPushButton::clicked, this, &TfrmClient::btnRemoveWriteClick);
    // Typed text only: the boxes' own changes by code are no input to check.
    connect(ReadCBox->lineEdit(), &QLineEdit::textEdited, this, &TfrmClient::ReadCBoxChange);
    connect(WriteCBox->lineEdit(), &QLineEdit::textEdited, this, &TfrmClient::WriteCBoxChange);
    // Signal activated comes from the user's choice only. The index changes made by EmptyText and
    // ShowList therefore do not enable Remove.
    connect(ReadCBox, &QComboBox::activated, this, &TfrmClient::ReadCBoxSelect);
    connect(WriteCBox, &QComboBox::activated, this, &TfrmClient::WriteCBoxSelect);
    const std::pair<QAction*, void (TfrmClient::*)()> items[] = {
        {Write1, &TfrmClient::Write1Click},
        {Read1, &TfrmClient::Read1Click},
        {Inputregisters1, &TfrmClient::Inputregisters1Click},
        {Write2, &TfrmClient::Write2Click},
        {Read2, &TfrmClient::Read2Click},
        {Inputregisters2, &TfrmClient::Inputregisters2Click},
    };
    for (const auto& [item, handler] : items)
        connect(item, &QAction::triggered, this, handler);
}

// ---- The read list shown ----

namespace {

// Unlike EmptyText, this leaves the first entry chosen when there is one; an empty list leaves the
// box without a choice.
void ShowList(QComboBox* box, QAbstractItemModel* model) {
    box->setModel(model);
    box->setCurrentIndex(model->rowCount() > 0 ? 0 : -1);
}

} // namespace

void TfrmClient::RBHoldClick() {
    ShowList(ReadCBox, listBoxes_->Hold);
}

void TfrmClient::RBInputClick() {
    ShowList(ReadCBox, listBoxes_->Input);
}

// ---- Add and Remove ----

namespace {

// The box's text as an address of a list, or 0.
int32_t TypedAddress(const QComboBox* box) {
    // The text must pass the digit check and the conversion before the range is looked at. Every
    // failure, empty text included, ends as 0, which AddTyped reads as invalid.
    const QString text = box->currentText();
    int32_t value = 0;
    if (!IsNumericOrHex(text, false) || !TryStrToInt(text, value)) return 0;
    return value >= ListAddressLow && value <= ListAddressHigh ? value : 0;
}

// An invalid address leaves the text in the box for correction. After a valid one the box is
// emptied and keeps the focus for the next address, whether or not the list grew.
void AddTyped(QComboBox* box, TAddressListModel* list, QPushButton* remove, bool& dont_flash) {
    const int32_t address = TypedAddress(box);
    if (address == 0) {
        ShowMessage(QStringLiteral("Invalid address value"));
        dont_flash = true;
        return;
    }
    if (!list->Add(address).Added) remove->setEnabled(false);
    RefreshRequested = true;
    EmptyText(box);
    box->setFocus();
}

// Without a chosen entry Remove returns false, and box, button and RefreshRequested stay as they
// were. After a removal nothing is chosen, so the button goes off.
void RemoveShown(QComboBox* box, TAddressListModel* list, QPushButton* remove) {
    if (!list->Remove(ShownEntry(box))) return;
    RefreshRequested = true;
    EmptyText(box);
    remove->setEnabled(false);
}

} // namespace

void TfrmClient::AddBtnReadClick() {
    AddTyped(ReadCBox, listBoxes_->ReadShown(), btnRemoveRead, dont_flash);
}

void TfrmClient::AddBtnWriteClick() {
    AddTyped(WriteCBox, listBoxes_->Write, btnRemoveWrite, dont_flash);
}

void TfrmClient::btnRemoveReadClick() {
    RemoveShown(ReadCBox, listBoxes_->ReadShown(), btnRemoveRead);
}

void TfrmClient::btnRemoveWriteClick() {
    RemoveShown(WriteCBox, listBoxes_->Write, btnRemoveWrite);
}

// ---- Typing, choosing, Enter and double click ----

namespace {

// Any typing ends the choice, so Remove goes off first. Empty text passes, since deleting the last
// digit is no error. Text such as 12x is cleared whole; clearing by code does not raise
// textEdited, so this is not entered again.
void CheckTyped(QComboBox* box, QPushButton* remove, bool& dont_flash) {
    remove->setEnabled(false);
    const QString text = box->currentText();
    if (text.isEmpty() || IsNumericOrHex(text, false)) return;
    box->clearEditText();
    ShowMessage(QStringLiteral("Digits, please"));
    dont_flash = true;
}

} // namespace

void TfrmClient::ReadCBoxChange() {
    CheckTyped(ReadCBox, btnRemoveRead, dont_flash);
}

void TfrmClient::WriteCBoxChange() {
    CheckTyped(WriteCBox, btnRemoveWrite, dont_flash);
}

void TfrmClient::ReadCBoxSelect() {
    btnRemoveRead->setEnabled(true);
}

void TfrmClient::WriteCBoxSelect() {
    btnRemoveWrite->setEnabled(true);
}

// Going through click() keeps Enter and the button on one path. A refused text stays in the box
// and is selected, so the next digit replaces it; after a success there is nothing to select.
void TfrmClient::ReadCBoxKeyPress() {
    AddBtnRead->click();
    ReadCBox->lineEdit()->selectAll();
}

void TfrmClient::WriteCBoxKeyPress() {
    AddBtnWrite->click();
    WriteCBox->lineEdit()->selectAll();
}

// Opens the series dialog for the read list now shown, by way of the same menu item the user could
// pick.
void TfrmClient::ReadCBoxDblClick() {
    (RBHold->isChecked() ? Read1 : Inputregisters1)->trigger();
}

void TfrmClient::WriteCBoxDblClick() {
    Write1->trigger();
}

// ---- Series ----

namespace {

// The type must be set before exec(), which returns only when the dialog is closed. It is one of
// the constants EditSerie switches on.
void OpenSeries(TfrmClient* client, const QString& caption, int32_t type) {
    TfrmSeries dialog(client);
    dialog.setWindowTitle(caption);
    dialog.SerieType = type;
    dialog.exec();
}

} // namespace

void TfrmClient::Write1Click() {
    OpenSeries(this, QStringLiteral("Holding registers, write"), SerieHoldWrite);
}

void TfrmClient::Read1Click() {
    OpenSeries(this, QStringLiteral("Holding registers, read"), SerieHoldRead);
}

void TfrmClient::Inputregisters1Click() {
    OpenSeries(this, QStringLiteral("Input registers, read"), SerieInputRead);
}

// For a read list the radio button is checked before the edit, so the box already shows the list
// being changed. An unknown type returns before kind, unset until then, is used.
void TfrmClient::EditSerie(int32_t SerieType, int32_t From, int32_t To, bool Remove) {
    TListKind kind;
    QComboBox* box = ReadCBox;
    switch (SerieType) {
    case SerieInputRead:
        kind = TListKind::InputRead;
        RBInput->setChecked(true);
        break;
    case SerieHoldRead:
        kind = TListKind::HoldRead;
        RBHold->setChecked(true);
        break;
    case SerieHoldWrite:
        kind = TListKind::HoldWrite;
        box = WriteCBox;
        break;
    default:
        return;
    }
    listBoxes_->Of(kind)->Series(From, To, Remove);
    // Checking a radio button may have made ShowList choose the first entry; this takes the choice
    // away again.
    EmptyText(box);
}

// ---- Clear ----

namespace {

// Every answer but No counts as consent.
bool AskClear(QWidget* owner, const char* question) {
    return MessageBox(owner, QLatin1String(question), QStringLiteral("Clear"),
                      MB_YESNO | MB_ICONWARNING) != IDNO;
}

} // namespace

void TfrmClient::Read2Click() {
    if (!AskClear(this, "Do you want to remove all Holding registers to read from the client?"))
        return;
    listBoxes_->Hold->Clear();
    // The box is shared by both read lists. While it shows the input registers, its text has
    // nothing to do with the list cleared here and is kept.
    if (RBHold->isChecked()) EmptyText(ReadCBox);
    RefreshRequested = true;
}

void TfrmClient::Inputregisters2Click() {
    if (!AskClear(this, "Do you want to remove all Input registers from the client?")) return;
    listBoxes_->Input->Clear();
    if (RBInput->isChecked()) EmptyText(ReadCBox);
    RefreshRequested = true;
}

void TfrmClient::Write2Click() {
    if (!AskClear(this, "Do you want to remove all Holding registers to write from the client?"))
        return;
    listBoxes_->Write->Clear();
    // The write box has a single list, so no check of what is shown is needed.
    EmptyText(WriteCBox);
    RefreshRequested = true;
}
