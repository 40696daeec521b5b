/*
 * Adds a value edit to the shared write dialog and converts its text to register words when Update
 * or Enter is used. Each showing refills the edit from Value; Button1Click asks for the window's
 * display format, converts the text and passes the words to Queue, which closes the dialog.
 */
#include "WriteRegister.h"

#include "sysutils.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TWriteRegisterForm* WriteRegisterForm = nullptr;

TWriteRegisterForm::TWriteRegisterForm(QWidget* mainWindow)
    : TWriteDialog(mainWindow, QStringLiteral("WriteRegisterForm"),
                   QStringLiteral("WriteRegisterForm")) {
    auto* node = new QHBoxLayout;
    node->addWidget(new QLabel(QStringLiteral("Node :"), this));
    node->addWidget(Edit1);

    auto* group = new QGroupBox(this);
    Edit3 = NewEdit(group, "Edit3");
    auto* fields = new QGridLayout(group);
    fields->addWidget(new QLabel(QStringLiteral("Address:"), group), 0, 0);
    // Edit2 was created as a child of the dialog; adding it to the group's layout makes the group
    // its parent.
    fields->addWidget(Edit2, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Value :"), group), 1, 0);
    fields->addWidget(Edit3, 1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(node);
    layout->addWidget(group);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Enter means "Update" only here; no button is the dialog's default.
    connect(Edit3, &QLineEdit::returnPressed, this, &TWriteRegisterForm::Button1Click);
}

void TWriteRegisterForm::FormShow() {
    // Value is shown as an unsigned decimal whatever the window's format is: a register of 0xFFFF
    // reads 65535.
    Edit3->setText(QString::number(Value));
}

void TWriteRegisterForm::showEvent(QShowEvent* event) {
    TWriteDialog::showEvent(event);
    // Comes after the base class has filled the edit, as setting the text would drop the
    // selection. With all of it selected, typing replaces the old value.
    Edit3->setFocus();
    Edit3->selectAll();
}

void TWriteRegisterForm::Button1Click() {
    // The format is asked for at each click; without the callback the text is converted as
    // decimal.
    const TDisplayFormat format =
        FormatOfWindow ? FormatOfWindow(WindowIndex) : TDisplayFormat::Decimal;
    RegisterWords words;
    try {
        words = ConvertRegisterWrite(format, Edit3->text());
    } catch (const EConvertError&) {
        // Shown here rather than left to unwind through the widget's event
        // handling; nothing is queued and the dialog stays open with the text.
        Application()->HandleException();
        return;
    }
    Queue(words);
}
