// The settings file "Vendamur.ini" and the connection settings dialog.
#pragma once

#include "FormPosition.h"

#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The settings file beside the executable, worked out anew at every use.
QString SettingsFilePath();
// Points the settings file into another folder (tests); empty restores the
// executable's folder.
void SetSettingsFolder(const QString& folder);
// Shows the box that tells the user a settings write failed.
void ReportSettingsWriteFailure(QWidget* parent, const QString& reason);

class TFormSettings : public TCentredDialog {
    Q_OBJECT
public:
    // Created once at start-up, after the main window it centres on.
    explicit TFormSettings(QWidget* mainWindow);
    ~TFormSettings() override;

    QGroupBox* GroupBox3 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

public slots:
    void RadioButton1Click();
    void BitBtn1Click();
    void BitBtn2Click();

private:
    void FormCreate();
};

extern TFormSettings* FormSettings;
