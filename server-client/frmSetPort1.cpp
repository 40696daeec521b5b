/*
 * Lets the user move the server to another port. Each change of the text decides whether OK is
 * enabled, and OK then checks the range, moves the port atom, updates the texts and has the main
 * window disconnect and listen again. Enter and Esc are turned into clicks on OK and Cancel, so
 * keyboard and mouse take the same path. The main window is held by reference and does the socket
 * work; this dialog keeps no port of its own.
 */
#include "frmSetPort1.h"

#include "MainForm.h"
#include "NumericText.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSetPort* frmSetPort = nullptr;

TfrmSetPort::TfrmSetPort(TChatForm& owner) : QDialog(&owner), owner_(owner) {
    setObjectName(QStringLiteral("frmSetPort"));
    setWindowTitle(QStringLiteral("Server port"));
    // A tool window without border icons.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    GroupBox1 = new QGroupBox(QStringLiteral("Port to use"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    PortNumber = new QLineEdit(GroupBox1);
    PortNumber->setObjectName(QStringLiteral("PortNumber"));
    // Five characters are enough for 65535, the highest port, and bound the number
    // PortNumberChange converts.
    PortNumber->setMaxLength(5);
    PortNumber->setToolTip(QStringLiteral("Select port used by server"));
    (new QVBoxLayout(GroupBox1))->addWidget(PortNumber);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // Enter belongs to the port box, which clicks OK only while it is enabled.
    for (QPushButton* button : {Button1, Button2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    Label1 = new QLabel(QStringLiteral("Port currently used: 502"), this);
    Label1->setObjectName(QStringLiteral("Label1"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->addWidget(Label1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &TfrmSetPort::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmSetPort::Button2Click);
    connect(PortNumber, &QLineEdit::textChanged, this, &TfrmSetPort::PortNumberChange);
    PortNumber->installEventFilter(this);
    // Comes last, when the controls exist and their signals are connected.
    FormCreate();
}

// Enables OK only for digits naming a port for which no atom exists yet. The conversion runs only
// after the digit check. The range is not tested here: 70000 can pass and is refused by
// Button1Click.
void TfrmSetPort::PortNumberChange() {
    const QString text = PortNumber->text();
    bool enabled = !text.isEmpty() && owner_.IsNumericOrHex(text, false);
    if (enabled) {
        // The box holds five characters at most, so the number fits.
        const int64_t port = StrToInt64(text);
        enabled = !owner_.PortAtomExist(static_cast<int>(port));
    }
    Button1->setEnabled(enabled);
}

// The eventFilter passes 13 for both Enter keys. With OK disabled the key does nothing.
void TfrmSetPort::PortNumberKeyDown(int Key) {
    if (Key == 13 && Button1->isEnabled()) Button1->click();
}

void TfrmSetPort::Button1Click() {
    const int32_t port = HexOrDecToInt(PortNumber->text(), false);
    if (port < 1 || port > 65535) {
        ShowMessage(QStringLiteral("Illegal port number. Use value 1 - 65535"));
        // Puts the port in use back into the box. The dialog stays open for another try, and the
        // change of text runs PortNumberChange again.
        PortNumber->setText(QString::number(ServerPort));
        return;
    }
    owner_.MovePortAtom(port);
    owner_.Listen->setText(QStringLiteral("&Monitor port ") + QString::number(port));
    Label1->setText(QStringLiteral("Port currently used: ") + QString::number(port));
    // The new port may be refused: the error shows as any error leaving a
    // handler does, and the dialog stays open. It is caught here rather than
    // left to pass through the toolkit's own frames.
    try {
        owner_.DisconnectSock(TChatForm::DisconnectAndListenAgain);
    } catch (const EWinSockException&) {
        TApplication* app = Application();
        // Without an application object nothing could show the error, so it goes on to the caller.
        if (!app) throw;
        app->HandleException();
        return;
    }
    close();
}

// Nothing is applied before OK is clicked, so there is nothing to undo.
void TfrmSetPort::Button2Click() {
    close();
}

bool TfrmSetPort::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PortNumber && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            PortNumberKeyDown(13);
            // Enter is used up even when OK is disabled, so QDialog never acts on it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSetPort::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Button2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
