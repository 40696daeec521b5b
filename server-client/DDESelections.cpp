#include "DDESelections.h"

#include "Controls.h"
#include "MainForm.h"
#include "NumericText.h"
#include "formposition.h"
#include "sysutils.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The range boxes' texts as addresses: both whole numbers, low <= high, both
// inside the table.
bool ReadRange(const TChatForm& form, const QString& lowText, const QString& highText, int32_t& low,
               int32_t& high) {
    if (!form.IsNumericOrHex(lowText, false) || !form.IsNumericOrHex(highText, false)) return false;
    try {
        low = HexOrDecToInt(lowText, false);
        high = HexOrDecToInt(highText, false);
    } catch (const EConvertError&) {
        return false;
    }
    return high >= low && low >= 0 && high <= 65535;
}

} // namespace

QString DDEHelpText() {
    const QString service = QStringLiteral("Ostrel%1").arg(TARGET_BITS);
    const QString lines[] = {
        QStringLiteral("Following topics are used:"),
        QString(),
        QStringLiteral("\"input\" for input register(s)."),
        QString(),
        QStringLiteral("\"holding\" for holding register(s)."),
        QString(),
        QStringLiteral("To point the register item, use prefix \"r\" followed by the register "
                       "number."),
        QString(),
        QStringLiteral("For example:"),
        QLatin1Char('"') + service +
            QStringLiteral("|input!r933\" points to the input register 933. "),
        QLatin1Char('"') + service +
            QStringLiteral("|holding!r8862\" points to the holding register 8862."),
    };
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\r');
    return text;
}

TfrmDDESelections::TfrmDDESelections(TChatForm& owner) : QDialog(&owner), owner_(owner) {
    setObjectName(QStringLiteral("frmDDESelections"));
    setWindowTitle(QStringLiteral("DDE"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    RadioGroup1 = new TRadioGroup(
        QStringLiteral("Server activation"),
        {QStringLiteral("&All Input and Holding registers"), QStringLiteral("&Input registers"),
         QStringLiteral("&Range of Input registers"), QStringLiteral("&Holding registers"),
         QStringLiteral("Ra&nge of Holding registers"),
         QStringLiteral("Ran&ge of Input and Holding registers")},
        this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setToolTip(QStringLiteral("Definition of registers to be used for DDE"));

    const auto rangeBox = [this](QLabel*& label, const char* labelName, const QString& caption,
                                 QLineEdit*& box, const char* boxName, const QString& hint) {
        label = new QLabel(caption, this);
        label->setObjectName(QLatin1String(labelName));
        box = new QLineEdit(this);
        box->setObjectName(QLatin1String(boxName));
        box->setMaxLength(5);
        box->setToolTip(hint);
        box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
        // Hidden, they keep their room: the dialog would shrink and move its
        // buttons away from the pointer with every change of choice.
        KeepRoomWhenHidden({label, box});
    };
    rangeBox(StaticText1, "StaticText1", QStringLiteral("From:"), EditLow, "EditLow",
             QStringLiteral("Starting value of series"));
    rangeBox(StaticText2, "StaticText2", QStringLiteral("To:"), Edithigh, "Edithigh",
             QStringLiteral("Ending value of series"));

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("Enter series to register list"));
    Button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    BitBtn1->setToolTip(QStringLiteral("How to use DDE from client to Ostrel"));
    // Only the buttons themselves act; Esc is the Cancel button's.
    for (QPushButton* button : {Button1, Button2, BitBtn1}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    auto* range = new QGridLayout;
    range->addWidget(StaticText1, 0, 0);
    range->addWidget(EditLow, 0, 1);
    range->addWidget(StaticText2, 1, 0);
    range->addWidget(Edithigh, 1, 1);
    range->setRowStretch(2, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(RadioGroup1, 1);
    top->addLayout(range);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(RadioGroup1, &TRadioGroup::Click, this, &TfrmDDESelections::RadioGroup1Click);
    connect(Button1, &QPushButton::clicked, this, &TfrmDDESelections::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmDDESelections::Button2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmDDESelections::BitBtn1Click);
    FormCreate();

    adjustSize();
}

void TfrmDDESelections::showEvent(QShowEvent* event) {
    // Centred at its showing, with the size the layout has settled on by then.
    if (!event->spontaneous()) CentreOn(this, &owner_);
    QDialog::showEvent(event);
}

void TfrmDDESelections::FormCreate() {
    RadioGroup1->SetItemIndex(HoldingRange);
}

void TfrmDDESelections::RadioGroup1Click() {
    const int choice = RadioGroup1->ItemIndex();
    const bool range =
        choice == InputRange || choice == HoldingRange || choice == InputAndHoldingRange;
    for (QWidget* w :
         std::initializer_list<QWidget*>{StaticText1, EditLow, StaticText2, Edithigh}) {
        w->setEnabled(range);
        w->setVisible(range);
    }
}

void TfrmDDESelections::Button1Click() {
    owner_.DDELowAddress = 0;
    owner_.DDEHighAddress = 65535;
    owner_.StartInputDDEReq = false;
    owner_.StartHoldDDEReq = false;
    bool input = false, holding = false;
    switch (const int choice = RadioGroup1->ItemIndex()) {
    case AllRegisters:
        input = holding = true;
        break;
    case InputRegisters:
        input = true;
        break;
    case HoldingRegisters:
        holding = true;
        break;
    case InputRange:
    case HoldingRange:
    case InputAndHoldingRange: {
        int32_t low = 0, high = 0;
        if (!ReadRange(owner_, Trim(EditLow->text()), Trim(Edithigh->text()), low, high)) {
            ShowMessage(QStringLiteral("Range error (0 - 65535) - check values"));
            return;
        }
        owner_.DDELowAddress = low;
        owner_.DDEHighAddress = high;
        input = choice != HoldingRange;
        holding = choice != InputRange;
        break;
    }
    default:
        return;
    }
    owner_.StartInputDDEReq = input;
    owner_.StartHoldDDEReq = holding;
    owner_.DDE1->setChecked(true);
    owner_.StartDDEThreads();
    accept();
}

void TfrmDDESelections::Button2Click() {
    reject();
}

void TfrmDDESelections::BitBtn1Click() {
    const bool rare = QRandomGenerator::securelySeeded().bounded(30) == 5;
    MessageBox(this, DDEHelpText(), rare ? QStringLiteral("Hello Sailor!") : QStringLiteral("DDE"),
               MB_OK | MB_ICONINFORMATION);
}

void TfrmDDESelections::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Button2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
