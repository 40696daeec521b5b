/*
 * Builds a fixed-size modal dialog that shows one cell's threshold record and writes it back on
 * Update. The caller sets the window index, the cell position and the two callbacks before showing
 * it; showEvent then reads the record and fills the controls. EnableParameters and ShowMode keep
 * the two DialogThreshold fields in step with the check box and the radio buttons, and
 * Button1Click stores those fields together with the edits and colours. Cancel stores nothing, and
 * the next showing reads the record afresh.
 */
#include "TresholdDisplayWindow.h"

#include "FormPosition.h"
#include "colorbox.h"
#include "sysutils.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Stays null until the code that creates the dialog assigns it; the constructor does not.
TThresholdWindow* ThresholdWindow = nullptr;

// mainWindow is both the Qt parent, which deletes the dialog, and the window showEvent centres on.
// Each control gets a parent here, so no destructor has to free them.
TThresholdWindow::TThresholdWindow(QWidget* mainWindow)
    : QDialog(mainWindow, FixedDialogFlags), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("ThresholdWindow"));
    setModal(true);

    CheckBox1 = new QCheckBox(QStringLiteral("Enable threshold display"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));

    auto* typeGroup = new QGroupBox(QStringLiteral("Threshold type"), this);
    RadioButton1 = new QRadioButton(QStringLiteral("Simple threshold"), typeGroup);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("Range threshold"), typeGroup);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    // Radio buttons with the same parent exclude each other in Qt, so with one checked from the
    // start a mode is selected from then on. ShowMode relies on this: it takes "not range" to mean
    // simple.
    RadioButton1->setChecked(true);
    auto* typeLayout = new QVBoxLayout(typeGroup);
    typeLayout->addWidget(RadioButton1);
    typeLayout->addWidget(RadioButton2);
    typeLayout->addStretch();

    auto* paramGroup = new QGroupBox(QStringLiteral("Threshold parameters"), this);
    LParam1 = new QLabel(paramGroup);
    LParam1->setObjectName(QStringLiteral("LParam1"));
    EParam1 = new QLineEdit(QStringLiteral("0"), paramGroup);
    EParam1->setObjectName(QStringLiteral("EParam1"));
    LParam2 = new QLabel(QStringLiteral("High threshold"), paramGroup);
    LParam2->setObjectName(QStringLiteral("LParam2"));
    EParam2 = new QLineEdit(QStringLiteral("0"), paramGroup);
    EParam2->setObjectName(QStringLiteral("EParam2"));
    LColor1 = new QLabel(paramGroup);
    LColor1->setObjectName(QStringLiteral("LColor1"));
    Threshold1CB = new TColorBox(paramGroup);
    Threshold1CB->setObjectName(QStringLiteral("Threshold1CB"));
    LColor2 = new QLabel(paramGroup);
    LColor2->setObjectName(QStringLiteral("LColor2"));
    Threshold2CB = new TColorBox(paramGroup);
    Threshold2CB->setObjectName(QStringLiteral("Threshold2CB"));
    // The range mode's colour labels are long; beside a colour box they may take two lines.
    LColor1->setWordWrap(true);
    LColor2->setWordWrap(true);
    auto* params = new QGridLayout(paramGroup);
    params->addWidget(LParam1, 0, 0);
    params->addWidget(EParam1, 0, 1);
    params->addWidget(LParam2, 1, 0);
    params->addWidget(EParam2, 1, 1);
    params->addWidget(LColor1, 2, 0);
    params->addWidget(Threshold1CB, 2, 1);
    params->addWidget(LColor2, 3, 0);
    params->addWidget(Threshold2CB, 3, 1);

    Button1 = new QPushButton(QStringLiteral("Update"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);

    auto* groups = new QHBoxLayout;
    groups->addWidget(typeGroup);
    groups->addWidget(paramGroup, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CheckBox1);
    layout->addLayout(groups);
    layout->addLayout(buttons);
    // The size is fixed by hand, so the dialog does not shrink or grow when ShowMode hides or
    // shows the second parameter's row.
    setFixedSize(431, 269);

    // clicked comes from the user's action and not from setChecked, so code that sets these
    // buttons has to call EnableParameters and ShowMode itself, as showEvent does.
    connect(CheckBox1, &QCheckBox::clicked, this, &TThresholdWindow::CheckBox1Click);
    connect(RadioButton1, &QRadioButton::clicked, this, &TThresholdWindow::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TThresholdWindow::RadioButton2Click);
    connect(Button1, &QPushButton::clicked, this, &TThresholdWindow::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TThresholdWindow::Button2Click);

    // Brings the controls and the DialogThreshold fields to a matching state. LParam1, LColor1 and
    // LColor2 were made without text and get their first one from ShowMode.
    EnableParameters(false);
    ShowMode();
}

// CheckBox1 is left out of the list because it has to stay usable to switch the threshold on
// again.
void TThresholdWindow::EnableParameters(bool on) {
    // The casts give the braced list a single element type; with mixed pointer types the loop
    // would not compile.
    for (QWidget* w : {static_cast<QWidget*>(EParam1), static_cast<QWidget*>(EParam2),
                       static_cast<QWidget*>(Threshold1CB), static_cast<QWidget*>(Threshold2CB),
                       static_cast<QWidget*>(RadioButton1), static_cast<QWidget*>(RadioButton2)})
        w->setEnabled(on);
    DialogThresholdEnabled = on ? 1 : 0;
}

// Labels follow the painting: in range mode Color1 (the first box) is the colour
// of the values inside the range.
void TThresholdWindow::ShowMode() {
    // The mode is read from the button, so the radio buttons must be set before this method is
    // called.
    const bool range = RadioButton2->isChecked();
    LParam1->setText(range ? QStringLiteral("Low threshold") : QStringLiteral("Threshold value"));
    LColor1->setText(range ? QStringLiteral("Inside range color") : QStringLiteral("Below color"));
    LColor2->setText(range ? QStringLiteral("Outside range color") : QStringLiteral("Above color"));
    // Only the second limit is hidden in simple mode. Both colour boxes stay visible, since each
    // mode uses two colours.
    LParam2->setVisible(range);
    EParam2->setVisible(range);
    DialogThresholdType = range ? 2 : 1;
}

void TThresholdWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOn(this, mainWindow_);
    setWindowTitle(QStringLiteral("Threshold for window") + QString::number(WindowIndex));
    // Without a reader the controls are filled from a default-built record, and the dialog still
    // opens.
    const TCellThreshold r =
        ReadThreshold ? ReadThreshold(WindowIndex, CellCol, CellRow) : TCellThreshold{};
    // Only the value 1 counts as enabled; a record holding 2, say, is shown as switched off.
    CheckBox1->setChecked(r.Enabled == 1);
    EnableParameters(r.Enabled == 1);
    // A type other than 1 or 2 changes neither button, so the mode checked before stays.
    if (r.Type == 1) RadioButton1->setChecked(true);
    if (r.Type == 2) RadioButton2->setChecked(true);
    // Has to follow the two setChecked calls, which do not run the click slots; otherwise the
    // labels and DialogThresholdType would still describe the previous mode.
    ShowMode();
    EParam1->setText(QString::number(r.Param1));
    EParam2->setText(QString::number(r.Param2));
    Threshold1CB->SetSelected(r.Color1);
    Threshold2CB->SetSelected(r.Color2);
}

void TThresholdWindow::CheckBox1Click() {
    EnableParameters(CheckBox1->isChecked());
}

void TThresholdWindow::RadioButton1Click() {
    ShowMode();
}

void TThresholdWindow::RadioButton2Click() {
    ShowMode();
}

void TThresholdWindow::Button1Click() {
    TCellThreshold r;
    // The record is put together in a local, so a failed conversion leaves the stored one
    // untouched.
    r.Color1 = Threshold1CB->Selected();
    r.Color2 = Threshold2CB->Selected();
    // Both limits convert or nothing is stored; the hidden high limit still
    // holds the record's earlier value in simple mode.
    try {
        // With "10" and "abc" the first line sets Param1 and the second throws; the handler
        // reports it and returns before StoreThreshold, and the dialog stays open for correction.
        r.Param1 = StrToInt(EParam1->text());
        r.Param2 = StrToInt(EParam2->text());
    } catch (const EConvertError&) {
        Application()->HandleException();
        return;
    }
    // Limits and colours are stored even when the threshold is off, so they are there again when
    // it is switched on later.
    r.Enabled = DialogThresholdEnabled;
    r.Type = DialogThresholdType;
    // The dialog closes with an accepted result even when no store callback is set.
    if (StoreThreshold) StoreThreshold(WindowIndex, CellCol, CellRow, r);
    accept();
}

void TThresholdWindow::Button2Click() {
    reject();
}
