/*
 * Shows the licence text, loaded from a resource, in a read-only box inside a modal dialog. The
 * constructor fills the box before measuring it and sizes the dialog to the longest line; each
 * showing then centres the dialog on the main window.
 */
#include "LicenseForm.h"

#include "FormPosition.h"
#include "Resources.h"

#include <QFile>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

TLicense* License = nullptr;

TLicense::TLicense(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint),
      mainWindow_(mainWindow) {
    InitBrenkoResources();
    setObjectName(QStringLiteral("License"));
    setWindowTitle(QStringLiteral("License"));
    setModal(true);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFile text(QStringLiteral(":/brenko/license.txt"));
    if (text.open(QIODevice::ReadOnly)) Memo1->setPlainText(QString::fromUtf8(text.readAll()));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);

    // Wide enough for the longest line, so the text reads without scrolling
    // sideways.
    const QFontMetrics fm(Memo1->font());
    int longest = 0;
    for (const QString& line : Memo1->toPlainText().split(QLatin1Char('\n')))
        longest = std::max(longest, fm.horizontalAdvance(line));
    const QMargins m = layout->contentsMargins();
    // The width taken up by everything beside the text; room for the vertical scroll bar is
    // included whether or not it shows.
    const int chrome = m.left() + m.right() + 2 * Memo1->frameWidth() +
                       2 * qCeil(Memo1->document()->documentMargin()) +
                       Memo1->verticalScrollBar()->sizeHint().width() + Memo1->cursorWidth() + 2;
    // With a chrome of 40, a longest line of 700 pixels gives a width of 740, while a text that
    // could not be opened measures 0 and gives 560.
    resize(std::max(560, longest + chrome), 420);
}

void TLicense::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOn(this, mainWindow_);
}
