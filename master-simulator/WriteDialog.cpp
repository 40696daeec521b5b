/*
 * Carries the flow common to the write dialogs. The caller sets the target fields and QueueWrite
 * before showing; showEvent copies the fields into the controls, and the derived class's
 * Button1Click builds the words and ends in Queue.
 */
#include "WriteDialog.h"

#include "FormPosition.h"

#include <QLineEdit>
#include <QPushButton>

TWriteDialog::TWriteDialog(QWidget* mainWindow, const QString& objectName, const QString& caption)
    : QDialog(mainWindow, FixedDialogFlags), mainWindow_(mainWindow) {
    setObjectName(objectName);
    setWindowTitle(caption);
    setModal(true);
    // The controls are only created here; each derived constructor puts them into its own layout.
    Edit1 = NewEdit(this, "Edit1");
    Edit2 = NewEdit(this, "Edit2");
    Button1 = new QPushButton(QStringLiteral("Update"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // A stray Enter must not write to the device: neither button is the default.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    // Button1Click is virtual, so the click reaches the derived class's override.
    connect(Button1, &QPushButton::clicked, this, &TWriteDialog::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TWriteDialog::Button2Click);
}

QLineEdit* TWriteDialog::NewEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

void TWriteDialog::showEvent(QShowEvent* event) {
    Edit1->setText(QString::number(Device));
    Edit2->setText(QString::number(Address));
    FormShow();
    QDialog::showEvent(event);
    CentreOn(this, mainWindow_);
}

// Accepts the dialog even when no QueueWrite is set, so call it only once the words are complete.
void TWriteDialog::Queue(const RegisterWords& words) {
    if (QueueWrite) QueueWrite(WindowIndex, static_cast<uint8_t>(Device), Address, words);
    accept();
}

void TWriteDialog::Button2Click() {
    reject();
}
