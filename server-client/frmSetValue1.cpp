#include "frmSetValue1.h"

#include "Controls.h"
#include "MainForm.h"
#include "ValueEditorRules.h"
#include "sysutils.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The window in front, as the attention flashing sees it: none while another
// program is in front.
QWidget* ForegroundWindow() {
    return QApplication::activeWindow();
}

template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A new limit sets the box's text anew, which drops a selection and moves
// the cursor to the end; the refresh therefore sets it only when it changes.
void SetLimit(QLineEdit* box, int limit) {
    if (box->maxLength() != limit) box->setMaxLength(limit);
}

} // namespace

TfrmSetVal::TfrmSetVal(TChatForm* owner) : QWidget(owner, Qt::Tool), owner_(owner) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmSetVal"));
    setWindowTitle(QStringLiteral("Value"));
    CreateControls();
    FormCreate();
}

TfrmSetVal::~TfrmSetVal() {
    owner_->amount_of_setval_windows -= 1;
    // A later window may come to lie at this address.
    if (owner_->flash_main_window_handle == this) owner_->flash_main_window_handle = nullptr;
}

void TfrmSetVal::CreateControls() {
    auto* layout = new QVBoxLayout(this);

    MainMenu1 = Named(new QMenuBar(this), "MainMenu1");
    EditMenu = Named(MainMenu1->addMenu(QStringLiteral("&Edit")), "EditMenu");
    ByteOrderMenu = Named(EditMenu->addMenu(QStringLiteral("32-bit Representation Byte &Order")),
                          "ByteOrderMenu");
    auto* orders = new QActionGroup(this);
    orders->setExclusive(true);
    const auto order = [&](const char* name, const QString& text, void (TfrmSetVal::*slot)()) {
        QAction* item = Named(ByteOrderMenu->addAction(text), name);
        item->setCheckable(true);
        orders->addAction(item);
        connect(item, &QAction::triggered, this, slot);
        return item;
    };
    BO_0123 = order("BO_0123", QStringLiteral("&0-1-2-3"), &TfrmSetVal::BO_0123Click);
    BO_1032 = order("BO_1032", QStringLiteral("&1-0-3-2"), &TfrmSetVal::BO_1032Click);
    BO_2301 = order("BO_2301", QStringLiteral("&2-3-0-1"), &TfrmSetVal::BO_2301Click);
    BO_3210 = order("BO_3210", QStringLiteral("&3-2-1-0"), &TfrmSetVal::BO_3210Click);
    layout->setMenuBar(MainMenu1);

    // The register box sits in the group whose caption names its notation.
    RG1 = Named(new TRadioGroup(QStringLiteral("Register"),
                                {QStringLiteral("&Input"), QStringLiteral("&Holding")}, this),
                "RG1");
    RG1->setToolTip(QStringLiteral("Register type used"));
    RG1->SetItemIndex(1);
    Edit2 = Named(new QLineEdit(QStringLiteral("0"), RG1), "Edit2");
    Edit2->setMaxLength(5);
    Edit2->setToolTip(QStringLiteral("Register to be used"));
    static_cast<QVBoxLayout*>(RG1->layout())->insertWidget(0, Edit2);

    GroupBox3 = Named(new QGroupBox(QStringLiteral("Current value"), this), "GroupBox3");
    const QString copyHint = QStringLiteral("DoubleClick to copy current value to 'Edit value'");
    GroupBox3->setToolTip(copyHint);
    Label1 = Named(new QLabel(QStringLiteral("00000"), GroupBox3), "Label1");
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setToolTip(copyHint);
    Label1->installEventFilter(this);
    Edit2->installEventFilter(this);
    (new QVBoxLayout(GroupBox3))->addWidget(Label1);

    GroupBox1 = Named(new QGroupBox(QStringLiteral("Edit value"), this), "GroupBox1");
    Edit1 = Named(new QLineEdit(QStringLiteral("0"), GroupBox1), "Edit1");
    Edit1->setMaxLength(5);
    Edit1->setToolTip(QStringLiteral("Value to set"));
    (new QVBoxLayout(GroupBox1))->addWidget(Edit1);

    GroupBox4 = Named(new QGroupBox(QStringLiteral("Bitmask"), this), "GroupBox4");
    GroupBox4->setToolTip(QStringLiteral("Check/Uncheck to set individual bits"));
    auto* bits = new QHBoxLayout(GroupBox4);
    // The most significant bit first, as the number is written.
    for (int bit = 15; bit >= 0; --bit) {
        auto* box = new QCheckBox(GroupBox4);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(bit + 1));
        box->setToolTip(bit == 0    ? QStringLiteral("LSB (1st bit)")
                        : bit == 15 ? QStringLiteral("MSB (16th bit)")
                                    : QString::number(bit));
        connect(box, &QCheckBox::clicked, this, [this, box] { Edit1Change(box); });
        CheckBox[bit] = box;
        bits->addWidget(box);
        if (bit % 4 == 0 && bit != 0) bits->addSpacing(6);
    }

    GroupBox2 = Named(new QGroupBox(QStringLiteral("32-bit Representation []"), this), "GroupBox2");
    auto* views = new QGridLayout(GroupBox2);
    Label2 = Named(new QLabel(NoValueText(), GroupBox2), "Label2");
    Label3 = Named(new QLabel(NoValueText(), GroupBox2), "Label3");
    for (QLabel* view : {Label2, Label3})
        view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    views->addWidget(new QLabel(QStringLiteral("Uint:"), GroupBox2), 0, 0);
    views->addWidget(Label2, 0, 1);
    views->addWidget(new QLabel(QStringLiteral("Float:"), GroupBox2), 1, 0);
    views->addWidget(Label3, 1, 1);
    views->setColumnStretch(1, 1);
    // Room for the longest texts, so the window never grows as values change.
    const QFontMetrics metrics(Label3->font());
    const int widest = std::max(metrics.horizontalAdvance(SingleText(0xFFFFFFFF)),
                                metrics.horizontalAdvance(QStringLiteral("4294967295")));
    Label2->setMinimumWidth(widest);
    Label3->setMinimumWidth(widest);

    BtnSet = Named(new QPushButton(QStringLiteral("&Set"), this), "BtnSet");
    BtnSet->setToolTip(QStringLiteral("Write value to register"));
    BtnClose = Named(new QPushButton(QStringLiteral("&Close"), this), "BtnClose");
    BtnClose->setToolTip(QStringLiteral("Close window"));
    for (QPushButton* button : {BtnSet, BtnClose})
        button->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(RG1);
    top->addWidget(GroupBox3, 1);
    top->addWidget(GroupBox1, 1);
    layout->addLayout(top);
    layout->addWidget(GroupBox4);
    layout->addWidget(GroupBox2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnSet);
    buttons->addWidget(BtnClose);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Edit2, &QLineEdit::textChanged, this, &TfrmSetVal::Edit2Change);
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(Edit1); });
    connect(Edit1, &QLineEdit::returnPressed, this, [this] {
        if (BtnSet->isEnabled()) BtnSet->click();
    });
    connect(BtnSet, &QPushButton::clicked, this, &TfrmSetVal::BtnSetClick);
    connect(BtnClose, &QPushButton::clicked, this, &TfrmSetVal::BtnCloseClick);

    Timer1 = Named(new QTimer(this), "Timer1");
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TfrmSetVal::Timer1Timer);
    Timer2 = Named(new QTimer(this), "Timer2");
    Timer2->setInterval(700);
    connect(Timer2, &QTimer::timeout, this, &TfrmSetVal::Timer2Timer);
}

void TfrmSetVal::FormCreate() {
    owner_->amount_of_setval_windows += 1;
    // Set to the same text the box does not report a change; the register
    // and the caption are taken either way.
    {
        const QSignalBlocker quiet(Edit2);
        Edit2->setText(owner_->VLEPointedRegister);
    }
    Edit2Change();
    if (owner_->RegistersAsHex()) RG1->setTitle(RG1->title() + QStringLiteral(" [Hex]"));
    ValueFromCreation = true;
    ByteOrderUsed = -1;
    UpdateSetButton();
    Timer1->start();
    Timer2->start();
}

void TfrmSetVal::Timer1Timer() {
    const bool regHex = owner_->RegistersAsHex();
    const bool valHex = owner_->ValuesAsHex();
    const auto& table = RG1->ItemIndex() == 0 ? owner_->InputReg : owner_->HoldReg;
    const int32_t n = CurrentRegisterValue;

    if (regHex != PrevRegsathex && !ValueFromCreation) {
        if (!Edit2->text().isEmpty()) {
            // A text typed since the notation changed is left as it stands.
            if (const auto converted = ConvertRegisterText(Edit2->text(), PrevRegsathex)) {
                if (!regHex) Edit2->setMaxLength(5); // room before the longer form
                Edit2->setText(*converted);
            }
        }
        RG1->setTitle(regHex ? QStringLiteral("Register[Hex]") : QStringLiteral("Register"));
    }
    SetLimit(Edit2, regHex ? 4 : 5);

    uint32_t value32 = 0;
    if (n == 65535) {
        Label3->setText(NoValueText());
    } else {
        value32 = Combine32(table[n], table[n + 1],
                            ByteOrderUsed == -1 ? owner_->ByteOrderUsed : ByteOrderUsed);
        Label3->setText(SingleText(value32));
    }

    // Emptied before the shorter limit, which would cut the text first.
    if (valHex != PrevHex && (valHex || !ValueFromCreation)) Edit1->clear();
    SetLimit(Edit1, valHex ? 4 : 5);
    GroupBox1->setTitle(valHex ? QStringLiteral("Edit value [Hex]") : QStringLiteral("Edit value"));
    Label1->setText(CurrentValueText(table[n], valHex));
    Label2->setText(Uint32Text(value32, valHex));

    PrevHex = valHex;
    PrevRegsathex = regHex;

    if (ValueFromCreation) {
        const bool input = !owner_->HoldingShown();
        if (input) RG1->SetItemIndex(0);
        const auto& shown = input ? owner_->InputReg : owner_->HoldReg;
        Edit1->setFocus();
        Edit1->setText(valHex ? IntToHex(shown[n], 4) : IntToStr(shown[n]));
        // Entered by the program, the box selects its text as on a Tab, so
        // that the number typed first replaces the value shown.
        Edit1->selectAll();
        ValueFromCreation = false;
    }
    UpdateSetButton();
}

void TfrmSetVal::Timer2Timer() {
    if (owner_->ByteOrderUsed != ByteOrderUsed) {
        ByteOrderUsed = owner_->ByteOrderUsed;
        QAction* const mark = ByteOrderUsed == 0   ? BO_0123
                              : ByteOrderUsed == 1 ? BO_1032
                              : ByteOrderUsed == 2 ? BO_2301
                                                   : BO_3210;
        mark->setChecked(true); // the group clears the others
    }

    const bool inFront = ForegroundWindow() == this;
    if (inFront && owner_->flash_main_window_handle != this) {
        owner_->flash_main_window = true;
        owner_->flash_main_window_handle = this;
    } else if (!inFront && owner_->flash_main_window_handle == this) {
        owner_->flash_main_window_handle = nullptr;
    }
}

void TfrmSetVal::Edit2Change() {
    RegisterBoxResetByWarning = false;
    const bool hex = owner_->RegistersAsHex();
    const RegisterBoxCheck check = CheckRegisterBox(Edit2->text(), hex);
    switch (check.state) {
    case RegisterBoxState::NotANumber: {
        const BoxMessage message = RegisterBoxMessage(check.state, hex);
        MessageBox(this, message.text, message.caption, MB_OK | MB_ICONWARNING);
        Edit2->clear();
        return;
    }
    case RegisterBoxState::Empty:
        break;
    case RegisterBoxState::Valid:
        CurrentRegisterValue = check.address;
        GroupBox2->setTitle(Representation32Caption(check.address));
        break;
    case RegisterBoxState::OutOfRange: {
        Edit2->setText(QStringLiteral("0"));
        const BoxMessage message = RegisterBoxMessage(check.state, hex);
        MessageBox(this, message.text, message.caption, MB_OK | MB_ICONWARNING);
        CurrentRegisterValue = 0;
        Edit2->selectAll();
        RegisterBoxResetByWarning = true;
        break;
    }
    }
    UpdateSetButton();
}

void TfrmSetVal::Edit1Change(QObject* Sender) {
    if (ValueFromCreation) Edit1->setFocus();
    const bool hex = owner_->ValuesAsHex();
    if (Sender != Edit1) {
        if (Edit1->hasFocus()) return;
        uint16_t bits = 0;
        for (int bit = 0; bit < 16; ++bit)
            if (CheckBox[bit]->isChecked()) bits |= static_cast<uint16_t>(1u << bit);
        Edit1->setText(BitsText(bits, hex, static_cast<int>(Edit1->text().size())));
        return;
    }
    const QString text = Edit1->text();
    const std::optional<uint16_t> value = ValueBoxValue(text, hex);
    if (!value && !text.isEmpty()) {
        Edit1->clear(); // which clears the bits in turn
        return;
    }
    for (int bit = 0; bit < 16; ++bit)
        CheckBox[bit]->setChecked(value && (*value & (1u << bit)));
    UpdateSetButton();
}

void TfrmSetVal::UpdateSetButton() {
    BtnSet->setEnabled(CheckRegisterBox(Edit2->text(), owner_->RegistersAsHex()).state ==
                           RegisterBoxState::Valid &&
                       ValueBoxValue(Edit1->text(), owner_->ValuesAsHex()));
}

void TfrmSetVal::BtnSetClick() {
    const std::optional<uint16_t> value = ValueBoxValue(Edit1->text(), owner_->ValuesAsHex());
    const RegisterBoxCheck address = CheckRegisterBox(Edit2->text(), owner_->RegistersAsHex());
    if (!value || address.state != RegisterBoxState::Valid) return;
    auto& table = RG1->ItemIndex() == 1 ? owner_->HoldReg : owner_->InputReg;
    table[address.address] = *value;
}

void TfrmSetVal::BtnCloseClick() {
    close(); // the window is freed once the click has been handled
}

void TfrmSetVal::Label1DblClick() {
    Edit1->setText(owner_->ValuesAsHex() ? Label1->text().right(4) : Label1->text());
}

void TfrmSetVal::keyPressEvent(QKeyEvent* event) {
    // Esc reaches the window from whichever box has the focus.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        BtnClose->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TfrmSetVal::eventFilter(QObject* watched, QEvent* event) {
    // A window manager may hand the keyboard to the main window for a moment
    // when the warning closes, which costs the box its selection; it is
    // selected again when the keyboard comes back, until something is typed.
    if (watched == Edit2 && event->type() == QEvent::FocusIn && RegisterBoxResetByWarning)
        Edit2->selectAll();
    if (watched == Label1 && event->type() == QEvent::MouseButtonDblClick) {
        Label1DblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmSetVal::BO_0123Click() {
    owner_->ByteOrderUsed = 0;
}
void TfrmSetVal::BO_1032Click() {
    owner_->ByteOrderUsed = 1;
}
void TfrmSetVal::BO_2301Click() {
    owner_->ByteOrderUsed = 2;
}
void TfrmSetVal::BO_3210Click() {
    owner_->ByteOrderUsed = 3;
}
