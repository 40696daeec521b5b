#include "Setup.h"

#include "Settings.h"
#include "inifile.h"
#include "sysutils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TSetupForm* SetupForm = nullptr;

// The dialog keeps the address of the rate without owning it, so the atomic must outlive the
// dialog.
TSetupForm::TSetupForm(QWidget* mainWindow, std::atomic<int32_t>* scanRateMs)
    : TCentredDialog(mainWindow), scanRateMs_(scanRateMs) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("SetupForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    Label1 = new QLabel(QStringLiteral("Scan rate (ms)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    EScanRate = new QLineEdit(QStringLiteral("1000"), this);
    EScanRate->setObjectName(QStringLiteral("EScanRate"));
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));

    auto* field = new QHBoxLayout;
    field->addWidget(Label1);
    field->addWidget(EScanRate);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(field);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &TSetupForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TSetupForm::Button2Click);

    FormCreate();
}

TSetupForm::~TSetupForm() {
    // Another instance may be the current one, so the global is cleared only when it points here.
    if (SetupForm == this) SetupForm = nullptr;
}

void TSetupForm::FormCreate() {
    CentreAtCreation();
}

void TSetupForm::showEvent(QShowEvent* event) {
    FormShow();
    TCentredDialog::showEvent(event);
    // The rate offered is there to be replaced: digits typed at once must not
    // be appended to it (1000 and 250 would make 1000250).
    EScanRate->setFocus();
    EScanRate->selectAll();
}

void TSetupForm::FormShow() {
    EScanRate->setText(TIniFile(SettingsFilePath()).ReadString("General", "ScanRate", "1000"));
}

void TSetupForm::Button1Click() {
    const QString text = EScanRate->text();
    // An empty field makes OK do nothing: the dialog stays open, and file and rate are unchanged.
    if (text.isEmpty()) return;
    try {
        TIniFile(SettingsFilePath()).WriteString("General", "ScanRate", text);
    } catch (const EIniFileException& e) {
        // The rate still applies to this run; only keeping it failed.
        ReportSettingsWriteFailure(this, e.Message());
    }
    int32_t rate = 0;
    try {
        rate = StrToInt(text);
    } catch (const EConvertError&) {
        // The runtime's conversion error box; the dialog stays open and the
        // rate keeps its value. Shown here rather than left to unwind through
        // the toolkit's event delivery, which does not clean up after it.
        Application()->HandleException();
        return;
    }
    // A null pointer is allowed and means there is no running rate to update. The store is atomic
    // because the polling thread reads the value while this one writes it.
    if (scanRateMs_) scanRateMs_->store(rate);
    accept();
}

void TSetupForm::Button2Click() {
    reject();
}
