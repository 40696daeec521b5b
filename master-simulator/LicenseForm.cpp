#include "LicenseForm.h"

#include "FormPosition.h"
#include "Resources.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TLicense* License = nullptr;

TLicense::TLicense(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint),
      mainWindow_(mainWindow) {
    InitBrenkoResources();
    setObjectName(QStringLiteral("License"));
    setWindowTitle(QStringLiteral("License"));
    setModal(true);
    resize(560, 420);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFile text(QStringLiteral(":/brenko/license.txt"));
    if (text.open(QIODevice::ReadOnly)) Memo1->setPlainText(QString::fromUtf8(text.readAll()));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
}

void TLicense::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnMainWindow(this, mainWindow_);
}
