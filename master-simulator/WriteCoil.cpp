/*
 * Arranges the edits and buttons made by the TWriteDialog constructor around an Off/On choice. On
 * showing, the base class calls FormShow, which presets the choice from Value; Update runs
 * Button1Click, which passes the chosen state to Queue, and that also closes the dialog.
 */
#include "WriteCoil.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TWriteCoilForm* WriteCoilForm = nullptr;

TWriteCoilForm::TWriteCoilForm(QWidget* mainWindow)
    : TWriteDialog(mainWindow, QStringLiteral("WriteCoilForm"), QStringLiteral("Write coil")) {
    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("Device ID :"), this), 0, 0);
    fields->addWidget(Edit1, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Address :"), this), 1, 0);
    fields->addWidget(Edit2, 1, 1);

    auto* valueGroup = new QGroupBox(QStringLiteral("Value"), this);
    RBOff = new QRadioButton(QStringLiteral("Off"), valueGroup);
    RBOff->setObjectName(QStringLiteral("RBOff"));
    RBOn = new QRadioButton(QStringLiteral("On"), valueGroup);
    RBOn->setObjectName(QStringLiteral("RBOn"));
    // One button is checked from the start, and buttons under one parent exclude each other, so
    // RBOn alone tells the state.
    RBOff->setChecked(true);
    auto* valueLayout = new QHBoxLayout(valueGroup);
    valueLayout->addWidget(RBOff);
    valueLayout->addWidget(RBOn);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(valueGroup);
    layout->addLayout(buttons);
    // The dialog keeps to its layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Any nonzero Value presets On.
void TWriteCoilForm::FormShow() {
    (Value != 0 ? RBOn : RBOff)->setChecked(true);
}

// The edits only show the target; the fields set by the double click are what is written.
void TWriteCoilForm::Button1Click() {
    Queue(CoilWrite(RBOn->isChecked()));
}
