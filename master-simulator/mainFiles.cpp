// Window files, the write and threshold dialogs, splash and licence windows.
// Placeholder until the files feature lands: it replaces this file as a whole.
#include "main.h"

#include "sysutils.h"

void TMainForm::FileSaveItemClick() {}
void TMainForm::Savewindowas1Click() {}
void TMainForm::Zapiszscene1Click() {}
void TMainForm::Wczytajscene1Click() {}
void TMainForm::HelpAbout1Execute() {}
void TMainForm::License1Click() {}

void CreateWriteForms() {}
void CreateSplashScreenForm() {}
void CreateThresholdWindow() {}
void CreateLicense() {}
void ShowStartupSplash() {}

void LoadDataDefinition(Ti*, const QString& path) {
    throw Exception(QStringLiteral("Cannot read %1: data-definition files are not supported yet")
                        .arg(path));
}
