/*
 * Locates the settings file and runs the dialog that edits it. The constructor builds the widgets
 * and then loads the file into them through FormCreate; OK writes them all back and closes the
 * dialog only if that succeeded, while Cancel writes nothing. The file is the only link to the
 * rest of the program here: no setting is handed over directly. The path is worked out at each
 * load and save, so a changed folder applies from the next one.
 */
#include "Settings.h"

#include "inifile.h"
#include "sysutils.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The constructor does not set this pointer, so the code that creates the dialog has to; the
// destructor clears it.
TFormSettings* FormSettings = nullptr;

namespace {

// Empty means the executable's folder; otherwise it ends with a slash, which SetSettingsFolder
// sees to.
QString settingsFolder;

// Returns the widget it was given, so that creating, naming and storing it fit in one expression.
// Object names are what Qt's findChild and style sheets go by.
template <typename T> T* Named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QComboBox* TypedCombo(QWidget* parent, const char* name, const QStringList& items,
                      const QString& text) {
    auto* box = Named(new QComboBox(parent), name);
    box->setEditable(true);
    box->addItems(items);
    // Any typed text is taken as it stands: no completion, no new list items.
    box->setCompleter(nullptr);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Set after the items are added, because filling an empty combo box selects its first item and
    // would replace the text.
    box->setEditText(text);
    return box;
}

} // namespace

QString SettingsFilePath() {
    const QString folder = settingsFolder.isEmpty() ? ExeDir() : settingsFolder;
    // The name is appended without a separator, so the folder must already end with one.
    return folder + QStringLiteral("Vendamur.ini");
}

void SetSettingsFolder(const QString& folder) {
    settingsFolder = folder;
    // An empty folder stays empty; a slash added to it would point to the root directory instead
    // of restoring the default.
    if (!settingsFolder.isEmpty() && !settingsFolder.endsWith(QLatin1Char('/')))
        settingsFolder += QLatin1Char('/');
}

void ReportSettingsWriteFailure(QWidget* parent, const QString& reason) {
    // The box can appear before an application object exists; its title is then empty.
    MessageBox(parent,
               QStringLiteral("The settings could not be saved.\n%1\n"
                              "The program's folder may be read-only.")
                   .arg(reason),
               Application() ? Application()->Title : QString(), MB_OK | MB_ICONERROR);
}

// The texts given to the fields here are only starting values, since FormCreate at the end
// replaces them with those of the file or with its own defaults. The port, for example, is COM1
// here but COM2 once a file without a port has been read.
TFormSettings::TFormSettings(QWidget* mainWindow) : TCentredDialog(mainWindow) {
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(QStringLiteral("Connection settings"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    GroupBox3 = Named(new QGroupBox(QStringLiteral("Protocol"), this), "GroupBox3");
    // Both radio buttons have the group box as parent, which makes Qt treat them as exclusive:
    // checking one unchecks the other.
    RadioButton1 = Named(new QRadioButton(QStringLiteral("Modbus RTU"), GroupBox3), "RadioButton1");
    RadioButton2 = Named(new QRadioButton(QStringLiteral("Modbus TCP"), GroupBox3), "RadioButton2");
    RadioButton1->setChecked(true);
    auto* protocolLayout = new QHBoxLayout(GroupBox3);
    protocolLayout->addWidget(RadioButton1);
    protocolLayout->addWidget(RadioButton2);

    GroupBox1 = Named(new QGroupBox(QStringLiteral("Modbus RTU "), this), "GroupBox1");
    Label1 = Named(new QLabel(QStringLiteral("Port"), GroupBox1), "Label1");
    ComboBox1 = TypedCombo(GroupBox1, "ComboBox1",
                           {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"},
                           QStringLiteral("COM1"));
    Label2 = Named(new QLabel(QStringLiteral("Bitrate"), GroupBox1), "Label2");
    ComboBox2 = TypedCombo(GroupBox1, "ComboBox2",
                           {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"},
                           QStringLiteral("115200"));
    Label3 = Named(new QLabel(QStringLiteral("Parity"), GroupBox1), "Label3");
    ComboBox3 = TypedCombo(GroupBox1, "ComboBox3", {"NONE", "ODD", "EVEN", "MARK", "SPACE"},
                           QStringLiteral("NONE"));
    Label4 = Named(new QLabel(QStringLiteral("Stop bits"), GroupBox1), "Label4");
    ComboBox4 = TypedCombo(GroupBox1, "ComboBox4", {"1", "2"}, QStringLiteral("1"));
    auto* rtuLayout = new QGridLayout(GroupBox1);
    rtuLayout->addWidget(Label1, 0, 0);
    rtuLayout->addWidget(ComboBox1, 0, 1);
    rtuLayout->addWidget(Label2, 1, 0);
    rtuLayout->addWidget(ComboBox2, 1, 1);
    rtuLayout->addWidget(Label3, 2, 0);
    rtuLayout->addWidget(ComboBox3, 2, 1);
    rtuLayout->addWidget(Label4, 3, 0);
    rtuLayout->addWidget(ComboBox4, 3, 1);

    GroupBox2 = Named(new QGroupBox(QStringLiteral("Modbus TCP"), this), "GroupBox2");
    Label5 = Named(new QLabel(QStringLiteral("IP address :"), GroupBox2), "Label5");
    Edit3 = Named(new QLineEdit(QStringLiteral("127.0.0.1"), GroupBox2), "Edit3");
    Label6 = Named(new QLabel(QStringLiteral("TCP port :"), GroupBox2), "Label6");
    Edit4 = Named(new QLineEdit(QStringLiteral("502"), GroupBox2), "Edit4");
    auto* tcpLayout = new QGridLayout(GroupBox2);
    tcpLayout->addWidget(Label5, 0, 0);
    tcpLayout->addWidget(Edit3, 0, 1);
    tcpLayout->addWidget(Label6, 1, 0);
    tcpLayout->addWidget(Edit4, 1, 1);

    GroupBox4 = Named(new QGroupBox(QStringLiteral("General"), this), "GroupBox4");
    Label7 = Named(new QLabel(QStringLiteral("Timeout (ms)"), GroupBox4), "Label7");
    Edit1 = Named(new QLineEdit(QStringLiteral("1000"), GroupBox4), "Edit1");
    Label8 = Named(new QLabel(QStringLiteral("Delay between polls (ms)"), GroupBox4), "Label8");
    Edit2 = Named(new QLineEdit(QStringLiteral("10"), GroupBox4), "Edit2");
    auto* generalLayout = new QGridLayout(GroupBox4);
    generalLayout->addWidget(Label7, 0, 0);
    generalLayout->addWidget(Edit1, 0, 1);
    generalLayout->addWidget(Label8, 1, 0);
    generalLayout->addWidget(Edit2, 1, 1);

    BitBtn1 = Named(new QPushButton(QStringLiteral("OK"), this), "BitBtn1");
    BitBtn2 = Named(new QPushButton(QStringLiteral("Cancel"), this), "BitBtn2");
    // Enter in one of the line edits therefore acts as OK.
    BitBtn1->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox3);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2);
    layout->addWidget(GroupBox4);
    layout->addLayout(buttons);
    // Ties the dialog to the size its contents ask for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Both buttons share one slot, which looks at the state of RadioButton1 and not at which
    // button was clicked.
    connect(RadioButton1, &QRadioButton::clicked, this, &TFormSettings::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TFormSettings::RadioButton1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TFormSettings::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormSettings::BitBtn2Click);

    // Must come after the widgets exist, because it writes into nearly all the input fields.
    FormCreate();
}

// Deleted with the frame that owns it; the global must not outlive it.
TFormSettings::~TFormSettings() {
    // The comparison keeps the destruction of another instance from clearing a pointer that does
    // not refer to it.
    if (FormSettings == this) FormSettings = nullptr;
}

// Fills the fields from the file, each with its own default for a missing entry. It runs once,
// from the constructor, so later changes to the file do not show in an existing dialog.
void TFormSettings::FormCreate() {
    const TIniFile ini(SettingsFilePath());
    const QString protocol = ini.ReadString("Protocol", "Protocol", QString());
    ComboBox1->setEditText(ini.ReadString("RTUPortSettings", "Port", "COM2"));
    ComboBox2->setEditText(ini.ReadString("RTUPortSettings", "Bitrate", "115200"));
    ComboBox3->setEditText(ini.ReadString("RTUPortSettings", "Parity", "NONE"));
    ComboBox4->setEditText(ini.ReadString("RTUPortSettings", "StopBits", "1"));
    Edit3->setText(ini.ReadString("TCPPortSettings", "IPAddress", "127.0.0.1"));
    Edit4->setText(ini.ReadString("TCPPortSettings", "TCPPort", "502"));
    // Read from "General" only; the copies that BitBtn1Click puts under "RTUPortSettings" are not
    // read here.
    Edit1->setText(ini.ReadString("General", "Timeout", "1000"));
    Edit2->setText(ini.ReadString("General", "DelayBetweenPolls", "10"));
    // With RTU both groups stay enabled until a radio button is clicked.
    if (protocol == QLatin1String("ModbusTCP")) {
        // Setting the state in code does not emit clicked, so the slot is called directly to
        // disable the RTU fields. A missing or different protocol entry leaves RTU selected.
        RadioButton2->setChecked(true);
        RadioButton1Click();
    }
    CentreAtCreation();
}

// Enables the fields of the chosen protocol and disables the others. Disabled fields keep their
// text, and BitBtn1Click saves them too, so switching protocols does not lose the other one's
// settings.
void TFormSettings::RadioButton1Click() {
    const bool rtu = RadioButton1->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(ComboBox1),
                       static_cast<QWidget*>(ComboBox2), static_cast<QWidget*>(ComboBox3),
                       static_cast<QWidget*>(ComboBox4)})
        w->setEnabled(rtu);
    for (QWidget* w : {static_cast<QWidget*>(GroupBox2), static_cast<QWidget*>(Edit3),
                       static_cast<QWidget*>(Edit4)})
        w->setEnabled(!rtu);
}

void TFormSettings::BitBtn1Click() {
    TIniFile ini(SettingsFilePath());
    try {
        // The protocol is stored as a word, and FormCreate compares it exactly, including case, so
        // the two spellings must stay in step.
        ini.WriteString("Protocol", "Protocol",
                        RadioButton1->isChecked() ? QStringLiteral("ModbusRTU")
                                                  : QStringLiteral("ModbusTCP"));
        ini.WriteString("RTUPortSettings", "Port", ComboBox1->currentText());
        ini.WriteString("RTUPortSettings", "Bitrate", ComboBox2->currentText());
        ini.WriteString("RTUPortSettings", "Parity", ComboBox3->currentText());
        ini.WriteString("RTUPortSettings", "StopBits", ComboBox4->currentText());
        // Timeout and delay are stored twice, here and under "General", from the same two fields.
        // A change to one pair needs the same change to the other to keep them equal.
        ini.WriteString("RTUPortSettings", "Timeout", Edit1->text());
        ini.WriteString("RTUPortSettings", "DelayBetweenPolls", Edit2->text());
        ini.WriteString("TCPPortSettings", "IPAddress", Edit3->text());
        ini.WriteString("TCPPortSettings", "TCPPort", Edit4->text());
        ini.WriteString("General", "Timeout", Edit1->text());
        ini.WriteString("General", "DelayBetweenPolls", Edit2->text());
    } catch (const EIniFileException& e) {
        // Settings take effect only through the file, so the dialog stays
        // open: the user can try again or cancel knowing nothing was kept.
        ReportSettingsWriteFailure(this, e.Message());
        return;
    }
    // Reached only when no write raised EIniFileException, so an accepted result tells the caller
    // that the writes went through.
    accept();
}

void TFormSettings::BitBtn2Click() {
    // Closes with the rejected result and leaves the file as it was.
    reject();
}
