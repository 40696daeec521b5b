/*
 * Asks for a first and last address and passes the range to the client window's EditSerie, to add
 * or, with the box ticked, to remove. The constructor routes key presses of the dialog and its
 * controls through eventFilter, which turns Enter and Escape into clicks on the two buttons.
 * SerieType goes to the client as it stands and starts at 0, which names no list, so it has to be
 * set before OK is clicked.
 */
#include "Series1.h"

#include "MainForm.h"
#include "NumericText.h"
#include "frmClient1.h"
#include "sysutils.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int VK_RETURN = 13;

QLineEdit* AddressBox(QWidget* parent, const char* name, const QString& hint) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setToolTip(hint);
    box->setMaxLength(5);
    return box;
}

// The box's whole number, when it is one.
bool NumberIn(const QLineEdit* box, int64_t& value) {
    const QString text = box->text();
    // On failure `value` keeps what the caller put there.
    if (!IsNumericOrHex(text, false)) return false;
    value = StrToInt64(text);
    return true;
}

} // namespace

TfrmSeries::TfrmSeries(TfrmClient* owner) : QDialog(owner), client_(owner) {
    setObjectName(QStringLiteral("frmSeries"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    Label1 = new QLabel(QStringLiteral("From:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("To:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    EditLow = AddressBox(this, "EditLow", QStringLiteral("Starting value of series"));
    Edithigh = AddressBox(this, "Edithigh", QStringLiteral("Ending value of series"));
    CBRemove = new QCheckBox(QStringLiteral("&Remove"), this);
    CBRemove->setObjectName(QStringLiteral("CBRemove"));
    CBRemove->setToolTip(QStringLiteral("Remove serie"));
    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("Enter series to register list"));
    Button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // Enter is handled by eventFilter, so neither button may claim it by having the focus.
    for (QPushButton* b : {Button1, Button2})
        b->setAutoDefault(false);
    Label1->setBuddy(EditLow);
    Label2->setBuddy(Edithigh);

    auto* boxes = new QGridLayout;
    boxes->addWidget(Label1, 0, 0);
    boxes->addWidget(EditLow, 1, 0);
    boxes->addWidget(Label2, 0, 1);
    boxes->addWidget(Edithigh, 1, 1);
    boxes->addWidget(CBRemove, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &TfrmSeries::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmSeries::Button2Click);
    // This has to come after the controls are built: findChildren returns only those that exist by
    // now, and a control added later would keep its own Enter and Escape.
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

// Returning true ends the key's journey, so Enter means OK even while Cancel has the focus. Escape
// goes through Button2 so that Button2Click runs and sets dont_flash.
bool TfrmSeries::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            FormKeyDown(VK_RETURN);
            return true;
        }
        if (key == Qt::Key_Escape) {
            Button2->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSeries::FormKeyDown(int Key) {
    if (Key == VK_RETURN) Button1->click();
}

void TfrmSeries::Button1Click() {
    int64_t From = 0, To = 0;
    // From < To lets two bounds cover both numbers. 1 to 2 is the smallest range accepted and 5 to
    // 5 is refused. The dialog stays open after the message.
    if (!NumberIn(EditLow, From) || !NumberIn(Edithigh, To) || From >= To || From < 1 ||
        To > 65535) {
        ShowMessage(QStringLiteral("Range error (1 - 65535) - check values"));
        return;
    }
    // Override cursors stack, so each set needs its restore on every way out.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (client_)
        client_->EditSerie(SerieType, static_cast<int32_t>(From), static_cast<int32_t>(To),
                           CBRemove->isChecked());
    QApplication::restoreOverrideCursor();
    RefreshRequested = true;
    accept();
}

void TfrmSeries::Button2Click() {
    if (client_) client_->dont_flash = true;
    QDialog::reject();
}
