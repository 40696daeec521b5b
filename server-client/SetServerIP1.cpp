/*
 * Lets the user enter an address and port and connects the client window or the register scanner
 * with them. Showing or activating the dialog fills the boxes from the fields Caller hands over.
 * Each edit then runs through CheckBox, which clamps the number and switches the OK button. OK
 * writes the boxes back to the same fields, calls CreateConnection, which depends on those writes,
 * and closes the dialog only after Connected has run.
 */
#include "SetServerIP1.h"

#include "MainForm.h"
#include "NumericText.h"
#include "frmClient1.h"
#include "frmPower1.h"
#include "sysutils.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

std::function<TConnectionCaller()> ScannerConnectionCaller;

namespace {

const QString kNoPartner = QStringLiteral("IP: --  Port: --");

// The box's whole number, or `fallback` when it holds none.
int32_t BoxValue(const QLineEdit* box, int32_t fallback) {
    int32_t v;
    // `v` is read only after TryStrToInt has succeeded, so it needs no starting value.
    return IsNumericOrHex(box->text(), false) && TryStrToInt(box->text(), v) ? v : fallback;
}

} // namespace

TSetServerIP::TSetServerIP(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("SetServerIP"));
    setWindowTitle(QStringLiteral("Server connection"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* ipGroup = new QGroupBox(QStringLiteral("IP"), this);
    ipGroup->setObjectName(QStringLiteral("GroupBoxIP"));
    ipGroup->setToolTip(QStringLiteral("Set communication partner's IP address"));
    auto* ipLayout = new QHBoxLayout(ipGroup);
    // These are the addresses of the member pointers, so the loop below sets Edit1 to Edit4
    // themselves.
    QLineEdit** octets[] = {&Edit1, &Edit2, &Edit3, &Edit4};
    const char* names[] = {"Edit1", "Edit2", "Edit3", "Edit4"};
    for (int i = 0; i < 4; ++i) {
        *octets[i] = new QLineEdit(ipGroup);
        (*octets[i])->setObjectName(QLatin1String(names[i]));
        (*octets[i])->setMaxLength(3);
        (*octets[i])->setFixedWidth(40);
        ipLayout->addWidget(*octets[i]);
        if (i < 3) ipLayout->addWidget(new QLabel(QStringLiteral("."), ipGroup));
    }
    auto* portGroup = new QGroupBox(QStringLiteral("Port"), this);
    portGroup->setObjectName(QStringLiteral("GroupBoxPort"));
    portGroup->setToolTip(QStringLiteral("Set remote port for connection"));
    Edit5 = new QLineEdit(portGroup);
    Edit5->setObjectName(QStringLiteral("Edit5"));
    Edit5->setMaxLength(5);
    Edit5->setFixedWidth(60);
    Edit5->setToolTip(QStringLiteral("Set remote port for connection"));
    (new QVBoxLayout(portGroup))->addWidget(Edit5);

    Button3 = new QPushButton(QStringLiteral("&OK"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setToolTip(QStringLiteral("Apply settings and close window"));
    Button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setToolTip(QStringLiteral("Close window"));
    // Enter belongs to the boxes' own handler, not to a default button.
    Button3->setAutoDefault(false);
    Button2->setAutoDefault(false);
    CBoxKA = new QCheckBox(QStringLiteral("Send Keepalives to server"), this);
    CBoxKA->setObjectName(QStringLiteral("CBoxKA"));
    CBoxKA->setToolTip(QStringLiteral("Send keepalives to communication partner"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(ipGroup, 0, 0);
    layout->addWidget(portGroup, 0, 1);
    layout->addWidget(CBoxKA, 1, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button3);
    buttons->addWidget(Button2);
    layout->addLayout(buttons, 2, 0, 1, 2);
    layout->addWidget(StatusBar1, 3, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, this, &TSetServerIP::Timer1Timer);
    Timer1->start();

    const std::pair<QLineEdit*, void (TSetServerIP::*)()> boxes[] = {
        {Edit1, &TSetServerIP::Edit1Change}, {Edit2, &TSetServerIP::Edit2Change},
        {Edit3, &TSetServerIP::Edit3Change}, {Edit4, &TSetServerIP::Edit4Change},
        {Edit5, &TSetServerIP::Edit5Change},
    };
    for (const auto& [box, handler] : boxes) {
        // textChanged also reports text set by code, so FormActivate has to block it while it
        // fills the boxes.
        connect(box, &QLineEdit::textChanged, this, handler);
        box->installEventFilter(this);
    }
    // `clicked` fires for the user's click but not for setChecked, so filling the box in
    // FormActivate does not write back to the caller.
    connect(CBoxKA, &QCheckBox::clicked, this, &TSetServerIP::CBoxKAClick);
    connect(Button3, &QPushButton::clicked, this, &TSetServerIP::Button3Click);
    connect(Button2, &QPushButton::clicked, this, &TSetServerIP::Button2Click);
}

// With no window to serve, the result has only null pointers and empty functions, so a handler has
// to test a pointer before it uses the fields.
TConnectionCaller TSetServerIP::Caller() {
    if (ChatForm && ChatForm->calledFromScanner && ScannerConnectionCaller)
        return ScannerConnectionCaller();
    return frmClient ? frmClient->ConnectionCaller() : TConnectionCaller{};
}

// Fills the boxes from the caller's last entries. It already writes the caller's RemotePort,
// before OK: the last port, or 502 when that is 0.
void TSetServerIP::FormActivate() {
    const TConnectionCaller c = Caller();
    // One test stands for the whole set, because CallerFields fills these pointers together.
    if (!c.RemotePort) return;
    // Each box is checked as it is set, also when its text stays the same.
    auto set = [](QLineEdit* box, const QString& text, void (TSetServerIP::*check)(),
                  TSetServerIP* self) {
        // With signals blocked, neither this setText nor the one inside the check calls the
        // handler again, so the check runs once per box.
        const QSignalBlocker quiet(box);
        box->setText(text);
        (self->*check)();
    };
    *c.RemotePort = *c.PrevPort != 0 ? *c.PrevPort : 502;
    set(Edit5, QString::number(*c.RemotePort), &TSetServerIP::Edit5Change, this);
    QString rest;
    // Each part ends with a dot, the last one too, so that the loop below can cut them all alike:
    // "10.0.0.5." gives 10, 0, 0 and 5.
    if (*c.PrevA == -1) {
        rest = LocalIP + QLatin1Char('.');
    } else {
        for (int32_t* octet : {c.PrevA, c.PrevB, c.PrevC, c.PrevD})
            rest += QString::number(*octet) + QLatin1Char('.');
    }
    const std::pair<QLineEdit*, void (TSetServerIP::*)()> octets[] = {
        {Edit1, &TSetServerIP::Edit1Change},
        {Edit2, &TSetServerIP::Edit2Change},
        {Edit3, &TSetServerIP::Edit3Change},
        {Edit4, &TSetServerIP::Edit4Change},
    };
    for (const auto& [box, check] : octets) {
        // When the parts run out, the remaining boxes become empty. Then dot + 1 is 0 and nothing
        // is removed.
        const int dot = rest.indexOf(QLatin1Char('.'));
        set(box, dot < 0 ? QString() : rest.left(dot), check, this);
        rest.remove(0, dot + 1);
    }
    CBoxKA->setChecked(*c.Use_keepalive);
}

// Keeps a number within low and high and rewrites it in plain form: in an address box 300 becomes
// 255 and "007" becomes "7". Text that is empty or not a number is left alone and OK is disabled,
// so the user can clear a box and go on typing.
void TSetServerIP::CheckBox(QLineEdit* box, int32_t low, int32_t high) {
    const QString text = box->text();
    if (!text.isEmpty() && IsNumericOrHex(text, false)) {
        Button3->setEnabled(true);
        // Setting a changed text calls the handler once more. That second pass sets the same text,
        // which sends no signal, so it ends there.
        box->setText(QString::number(ClampInt(StrToInt(text), low, high)));
    } else {
        Button3->setEnabled(false);
    }
}

void TSetServerIP::Edit1Change() {
    CheckBox(Edit1, 0, 255);
}
void TSetServerIP::Edit2Change() {
    CheckBox(Edit2, 0, 255);
}
void TSetServerIP::Edit3Change() {
    CheckBox(Edit3, 0, 255);
}
void TSetServerIP::Edit4Change() {
    CheckBox(Edit4, 0, 255);
}
// Port 0 is raised to 1 and 99999 is lowered to 65535.
void TSetServerIP::Edit5Change() {
    CheckBox(Edit5, 1, 65535);
}

void TSetServerIP::CBoxKAClick() {
    const TConnectionCaller c = Caller();
    // The pointer is null when there is no window to serve.
    if (c.Use_keepalive) *c.Use_keepalive = CBoxKA->isChecked();
}

void TSetServerIP::Button3Click() {
    const TConnectionCaller c = Caller();
    if (!c.ServerIP) return;
    const QString address = Edit1->text() + QLatin1Char('.') + Edit2->text() + QLatin1Char('.') +
                            Edit3->text() + QLatin1Char('.') + Edit4->text();
    *c.ServerIP = address;
    *c.PrevA = BoxValue(Edit1, 127);
    *c.PrevB = BoxValue(Edit2, 0);
    *c.PrevC = BoxValue(Edit3, 0);
    *c.PrevD = BoxValue(Edit4, 1);
    *c.PrevPort = BoxValue(Edit5, 502);
    // For this pair the client shows the picture window and makes no connection. ServerIP and the
    // Prev fields have been written by then, RemotePort has not, and the dialog stays open.
    if (c.IsClient && address == QLatin1String("203.147.229.186") &&
        Edit5->text() == QLatin1String("947")) {
        TfrmPower picture(this);
        picture.exec();
        return;
    }
    int32_t port;
    // If the port box holds no number, RemotePort keeps its earlier value.
    if (IsNumericOrHex(Edit5->text(), false) && TryStrToInt(Edit5->text(), port))
        *c.RemotePort = port;
    // ServerIP and RemotePort must be written before this call, since it takes its target from
    // them. After a failure the dialog stays open for another try.
    if (!c.CreateConnection()) {
        StatusBar1->showMessage(QStringLiteral("Connection creation failed"));
        c.Label3->setText(kNoPartner);
        return;
    }
    c.Connected(address, Edit5->text());
    close();
}

void TSetServerIP::Button2Click() {
    close();
}

void TSetServerIP::Timer1Timer() {
    StatusBar1->clearMessage();
    Timer1->stop();
}

bool TSetServerIP::event(QEvent* event) {
    // Coming back from another window also refills the boxes, so entries not yet confirmed with OK
    // give way to the caller's fields.
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return QDialog::event(event);
}

void TSetServerIP::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Some desktops never make the dialog the active window.
    FormActivate();
}

bool TSetServerIP::eventFilter(QObject* watched, QEvent* event) {
    // A box entered other than by a click has its text selected, also when
    // the dialog opens or gets the keyboard back: digits typed next replace
    // the number offered instead of piling onto it.
    if (event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
        if (auto* box = qobject_cast<QLineEdit*>(watched)) box->selectAll();
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // While OK is disabled the key is passed on and no connection is tried.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && Button3->isEnabled()) {
            Button3->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
