/*
 * Lets the user write one register, mask one, or ask for the exception status from a small tool
 * window, and holds the three menu handlers that open it. An opener builds the window, puts it
 * into one mode, and takes a slot for it from the client. Apply checks the boxes, leaves the
 * request in fields of the client and calls CheckAndSendData, so the window sends nothing itself.
 * A status comes back through the client too: Timer1 copies ReturnedExpStatus into the value box.
 * The function 16 choice and the latest status live in the client, so open windows share them.
 */
#include "write_mask1.h"

#include "ClientRequests.h"
#include "Controls.h"
#include "NumericText.h"
#include "formposition.h"
#include "frmClient1.h"
#include "sysutils.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>

namespace {

constexpr int VK_RETURN = 13;
// Enough for 65535. The six characters of -32768 get in only as a first paste, before the limit is
// in place.
constexpr int SingleValueLength = 5;
constexpr int MaskValueLength = 4;
// What one 16-bit register can be given, read as signed or as unsigned.
constexpr int64_t LowestSingleValue = -32768;
constexpr int64_t HighestSingleValue = 65535;

// A length limit as the platform's edit boxes keep one: typing and pasting
// cannot make the text longer than the limit, while a text that is longer
// already stays as it is.
class TLengthLimit : public QValidator {
public:
    // The box owns the validator. Edit1Change creates it in answer to a text change, so the length
    // at that moment has to be read here; the connection reports later changes only.
    TLengthLimit(QLineEdit* box, int limit)
        : QValidator(box), limit_(limit), length_(box->text().size()) {
        // While the box validates, its text is already the new one.
        connect(box, &QLineEdit::textChanged, this,
                [this](const QString& t) { length_ = t.size(); });
    }
    // Refuses a text only if it is over the limit and also longer than the last one. With limit 5
    // and 11 characters pasted earlier, deleting one gives 10 and passes, while typing a twelfth
    // is refused.
    State validate(QString& input, int&) const override {
        return input.size() > limit_ && input.size() > length_ ? Invalid : Acceptable;
    }

private:
    int limit_;
    qsizetype length_;
};

bool IsHexText(const QString& text) {
    return IsNumericOrHex(text, true);
}

// An empty mask box counts as 0. With AND empty and OR 00FF the request carries 0x0000 and 0x00FF,
// which sets the register to 0x00FF whatever it held.
int32_t HexOrZero(const QLineEdit* box) {
    return box->text().isEmpty() ? 0 : HexOrDecToInt(box->text(), true);
}

QLineEdit* Box(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Adding the box to the group's layout makes it a child of the group, so hiding the group hides
// the box as well.
QGroupBox* Group(QWidget* parent, const char* name, const QString& caption, QWidget* inside) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(QLatin1String(name));
    (new QVBoxLayout(group))->addWidget(inside);
    return group;
}

} // namespace

TfrmWriteMask::TfrmWriteMask(TfrmClient* owner) : QWidget(owner, Qt::Tool), client_(owner) {
    setObjectName(QStringLiteral("frmWriteMask"));
    setWindowTitle(QStringLiteral("Write/Mask single register"));
    // Every close ends the window and gives its slot back, the title bar's
    // as well as the Close button's.
    setAttribute(Qt::WA_DeleteOnClose);

    Edit3 = Box(this, "Edit3");
    Edit1 = Box(this, "Edit1");
    Edit2 = Box(this, "Edit2");
    Edit2->setMaxLength(MaskValueLength);
    Edit2->setEnabled(false);
    GroupBox1 = Group(this, "GroupBox1", QStringLiteral("Address"), Edit3);
    GroupBox2 = Group(this, "GroupBox2", QStringLiteral("Value"), Edit1);
    GroupBox3 = Group(this, "GroupBox3", QStringLiteral("OR (Hex)"), Edit2);
    Button2 = new QPushButton(QStringLiteral("Apply"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setToolTip(QStringLiteral("Write value to connection partner"));
    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("Close window"));
    CB_FC16 = new QCheckBox(QStringLiteral("Use Function 16"), this);
    CB_FC16->setObjectName(QStringLiteral("CB_FC16"));
    CB_FC16->setToolTip(QStringLiteral("Use FC16 instead of FC6"));
    // CheckBox1 and CheckBoxExp stay hidden, and no signal of theirs is connected: the opener sets
    // them and calls the matching click method itself. CheckBox1 then serves as the mask flag that
    // the box checks and Apply read.
    CheckBox1 = new QCheckBox(QStringLiteral("Mask AND + OR"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setVisible(false);
    CheckBoxExp = new QCheckBox(QStringLiteral("CheckBox_Exp"), this);
    CheckBoxExp->setObjectName(QStringLiteral("CheckBoxExp"));
    CheckBoxExp->setVisible(false);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(GroupBox1);
    boxes->addWidget(GroupBox2);
    boxes->addWidget(GroupBox3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CB_FC16);
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(buttons);
    // Ties the window's size to its layout, so it shrinks when the OR group is hidden and cannot
    // be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Not started here: Apply starts it in a status window, so one that has never asked keeps its
    // box empty.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(300);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(200);
    Timer2->start();

    connect(CB_FC16, &QCheckBox::clicked, this, &TfrmWriteMask::CB_FC16Click);
    connect(Edit1, &QLineEdit::textChanged, this, &TfrmWriteMask::Edit1Change);
    connect(Edit2, &QLineEdit::textChanged, this, &TfrmWriteMask::Edit2Change);
    connect(Edit3, &QLineEdit::textChanged, this, &TfrmWriteMask::Edit3Change);
    connect(Button2, &QPushButton::clicked, this, &TfrmWriteMask::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TfrmWriteMask::Button1Click);
    connect(Timer1, &QTimer::timeout, this, &TfrmWriteMask::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TfrmWriteMask::Timer2Timer);
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(Edit1),
                       static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit3)})
        w->installEventFilter(this);
}

TfrmWriteMask::~TfrmWriteMask() {
    FormDestroy();
}

// Compares the stored pointer without following it. Callers must expect null and then leave the
// client alone.
TfrmClient* TfrmWriteMask::Client() const {
    // The client window clears frmClient first when it goes, before its own
    // windows are destroyed with it.
    return frmClient == client_ ? client_ : nullptr;
}

// The read-only value box is the mark of the status mode; making it read-only for another purpose
// would change what Apply sends.
bool TfrmWriteMask::ExceptionStatusWindow() const {
    return Edit1->isReadOnly();
}

// A window opened when the slots were all taken has Tag -1 and must free none. Resetting Tag keeps
// a second call from freeing a slot that may have a new holder.
void TfrmWriteMask::FormDestroy() {
    if (TfrmClient* client = Client(); client && Tag >= 0) client->FreeChildWindow(Tag);
    Tag = -1;
}

bool TfrmWriteMask::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            // Same path as the Close button, so Escape also resets the function 16 choice. Closing
            // deletes the window later, from the event loop, so it still exists when this filter
            // returns.
            Button1->click();
            return true;
        }
        // Enter writes only from the three boxes; one that a focused button passes up to the
        // window does not.
        if (watched != this && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            Edit1KeyDown(VK_RETURN);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- The mode ----

void TfrmWriteMask::CheckBox1Click() {
    // When an opener calls this the boxes are still empty, so clearing them signals no change and
    // the length limit waits for the user's first input.
    Edit1->clear();
    Edit2->clear();
    const bool mask = CheckBox1->isChecked();
    GroupBox2->setTitle(mask ? QStringLiteral("AND (Hex)") : QStringLiteral("Value"));
    Edit2->setEnabled(mask);
    Button2->setText(mask ? QStringLiteral("Mask") : QStringLiteral("Write"));
    GroupBox3->setVisible(mask);
    Edit2->setVisible(mask);
    CB_FC16->setVisible(!mask);
    if (isVisible()) Edit1->setFocus();
}

void TfrmWriteMask::CheckBoxExpClick() {
    // The address group and the function 16 box keep their room: the window
    // stays as wide as a single-write one, its caption readable and its
    // buttons in their places.
    KeepRoomWhenHidden({CB_FC16, GroupBox1, Edit3});
    // The OR group is hidden without keeping its room, because a single-write window does not show
    // it either.
    for (QWidget* w : {static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(CB_FC16),
                       static_cast<QWidget*>(Edit3), static_cast<QWidget*>(GroupBox1),
                       static_cast<QWidget*>(Edit2), static_cast<QWidget*>(GroupBox3)})
        w->setVisible(false);
    Edit1->setReadOnly(true);
    QPalette p = Edit1->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    Edit1->setPalette(p);
    GroupBox2->setTitle(QStringLiteral("Status"));
}

void TfrmWriteMask::CB_FC16Click() {
    if (TfrmClient* client = Client()) client->UseFC16_for_single_write = CB_FC16->isChecked();
}

// ---- The boxes ----

void TfrmWriteMask::Edit1Change() {
    // Timer1 puts texts such as "Waiting..." here, which the digit check below would refuse and
    // clear.
    if (Edit1->isReadOnly()) return;
    const bool mask = CheckBox1->isChecked();
    // The limit is set once, at the first change, by which time the opener has fixed the mode.
    if (!valueLimited_) {
        valueLimited_ = true;
        Edit1->setValidator(new TLengthLimit(Edit1, mask ? MaskValueLength : SingleValueLength));
    }
    const QString text = Edit1->text();
    // The clear() calls below enter this method again; the empty text ends it here.
    if (text.isEmpty()) return;
    if (mask) {
        if (IsHexText(text)) return;
        ShowMessage(QStringLiteral("Only \"0..9..A..F\" allowed"));
        Edit1->clear();
        return;
    }
    if (IsNumericOrHex(text, false)) return;
    ShowMessage(QStringLiteral("Digits, please"));
    Edit1->clear();
    if (TfrmClient* client = Client()) client->dont_flash = true;
}

void TfrmWriteMask::Edit2Change() {
    const QString text = Edit2->text();
    if (!CheckBox1->isChecked() || text.isEmpty() || IsHexText(text)) return;
    ShowMessage(QStringLiteral("Only \"0..9..A..F\" allowed"));
    Edit2->clear();
}

void TfrmWriteMask::Edit3Change() {
    const QString text = Edit3->text();
    if (text.isEmpty()) return;
    // A number beyond 32 bits is no address either: emptied like any other.
    int64_t value = -1;
    if (IsNumericOrHex(text, false)) value = StrToInt64(text);
    // Text that is no number leaves value at -1, so it is cleared by the same test as 65536. Both
    // go without a message.
    if (value < 0 || value > 65535) Edit3->clear();
}

void TfrmWriteMask::Edit1KeyDown(int Key) {
    if (Key != VK_RETURN) return;
    // Apply follows the boxes only at the next tick: Enter typed right
    // after the last digit would find it still off.
    Timer2Timer();
    if (Button2->isEnabled()) Button2->click();
}

// ---- Timers ----

void TfrmWriteMask::Timer1Timer() {
    // Keeps running after a reply, so a window that has asked once also shows statuses that
    // another window asks for later.
    if (TfrmClient* client = Client()) Edit1->setText(client->ReturnedExpStatus);
}

void TfrmWriteMask::Timer2Timer() {
    // In mask mode either pattern will do, as the empty one counts as 0. In single mode the OR box
    // is disabled and empty, so the value itself is needed.
    Button2->setEnabled(
        ExceptionStatusWindow() ||
        (!Edit3->text().isEmpty() && (!Edit1->text().isEmpty() || !Edit2->text().isEmpty())));
}

// ---- Apply and Close ----

void TfrmWriteMask::Button2Click() {
    // A conversion error ends in the error box, not in Qt's event code.
    try {
        Apply();
    } catch (...) {
        if (TApplication* app = Application()) app->HandleException();
    }
}

void TfrmWriteMask::Apply() {
    TfrmClient* client = Client();
    if (!client || !client->Connected()) {
        ShowMessage(QStringLiteral("Connection is not established"));
        return;
    }
    if (ExceptionStatusWindow()) {
        client->ReadExp = true;
        Timer1->start();
        client->ReturnedExpStatus = QStringLiteral("Waiting...");
        // A status query has no register, so this constant takes the place of the address.
        client->WriteSingleHoldAddr = ExceptionStatusAddress;
    } else {
        client->MaskIt = CheckBox1->isChecked();
        if (client->MaskIt) {
            client->ORmask = HexOrZero(Edit2);
            client->WriteSingleHoldValue = HexOrZero(Edit1);
        } else {
            // 70000 would go out as 4464: only what 16 bits hold, as typed
            // signed or unsigned, is written.
            const QString text = Edit1->text();
            int64_t value = 0;
            if (IsNumericOrHex(text, false)) value = StrToInt64(text);
            // The text is tested again because value starts at 0, which is in range: without the
            // test, text that is no number would be written as 0.
            if (!IsNumericOrHex(text, false) || value < LowestSingleValue ||
                value > HighestSingleValue) {
                ShowMessage(QStringLiteral("Please, enter value"));
                return;
            }
            client->WriteSingleHoldValue = static_cast<int32_t>(value);
        }
        // Edit3Change keeps this within 0 to 65535 or empty. Button2 can still be on for up to a
        // tick after the box is emptied; Button2Click catches a failed conversion.
        const int32_t address = StrToInt(Edit3->text());
        // Address 0 less the offset would reach register 65535.
        if (address == 0 && client->OffsetCBox->isChecked()) {
            ShowMessage(QStringLiteral("Invalid address value"));
            return;
        }
        // Stored after the checks, so a refused input leaves the client's address as it was, even
        // though MaskIt or the value may already be set.
        client->WriteSingleHoldAddr = address;
    }
    client->CheckAndSendData();
}

void TfrmWriteMask::Button1Click() {
    // The title bar's close does not come through here and leaves the shared choice as it is.
    if (TfrmClient* client = Client()) client->UseFC16_for_single_write = false;
    close();
}

// ---- The client's openers ----

namespace {

enum class TWriteMaskMode { Single, Mask, ExceptionStatus };

struct TOpening {
    TWriteMaskMode Mode;
    const char* Apply;
    const char* Caption;
    const char* ValueHint;
    const char* AddressHint; // none for the status window
    const char* ApplyHint;
};

void Open(TfrmClient* client, const TOpening& o) {
    auto* w = new TfrmWriteMask(client);
    if (o.Mode == TWriteMaskMode::ExceptionStatus) {
        w->CheckBoxExp->setChecked(true);
        w->CheckBoxExpClick();
    } else {
        w->CheckBox1->setChecked(o.Mode == TWriteMaskMode::Mask);
        w->CheckBox1Click();
    }
    // Must follow the mode call, since CheckBox1Click sets this text too.
    w->Button2->setText(QLatin1String(o.Apply));
    w->setWindowTitle(QLatin1String(o.Caption));
    w->Edit1->setToolTip(QLatin1String(o.ValueHint));
    if (o.AddressHint) w->Edit3->setToolTip(QLatin1String(o.AddressHint));
    w->Button2->setToolTip(QLatin1String(o.ApplyHint));
    const QRect frame = client->frameGeometry();
    w->move(frame.left() - 20, frame.top());
    // With no slot left this gives -1; the window opens all the same, and the client still owns it
    // as its parent.
    w->Tag = client->RegisterChildWindow(w);
    client->dont_flash = true;
    ShowWithKeyboard(w);
    if (o.Mode != TWriteMaskMode::ExceptionStatus) w->Edit3->setFocus();
}

} // namespace

void TfrmClient::Set1Click() {
    Open(this, {TWriteMaskMode::Single, "Write", "Write single register [FC6]", "Value to write",
                "Register to write", "Write value"});
}

void TfrmClient::Mask1Click() {
    Open(this, {TWriteMaskMode::Mask, "Mask", "Mask write register [FC22]",
                "AND pattern of masking", "Register to mask", "Mask value"});
}

void TfrmClient::Readexceptionstatus1Click() {
    Open(this, {TWriteMaskMode::ExceptionStatus, "Query", "Read exception status [FC7]",
                "Status received", nullptr, "Read exception status"});
}
