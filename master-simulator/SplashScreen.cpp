#include "SplashScreen.h"

#include "FormPosition.h"
#include "Resources.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

TSplashScreenForm* SplashScreenForm = nullptr;

QString BuildDateText() {
    // The compiler pads a one-digit day with a blank ("Jul  3 2014").
    return QString::fromLatin1(__DATE__).simplified();
}

namespace {

QLabel* Text(QWidget* parent, const QString& text, int x, int y, int pixelSize, bool bold,
             const char* color = "white") {
    auto* label = new QLabel(text, parent);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(color)));
    label->move(x, y);
    label->adjustSize();
    // A click on a text leaves the window open; only the background and the
    // picture close it.
    label->setAttribute(Qt::WA_NoMousePropagation);
    return label;
}

}  // namespace

TSplashScreenForm::TSplashScreenForm(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint), mainWindow_(mainWindow) {
    InitBrenkoResources();
    setObjectName(QStringLiteral("SplashScreenForm"));
    setModal(true);
    setFixedSize(691, 264);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/brenko/splash.jpg")));
    Image1->setGeometry(0, 0, 320, 267);

    const int x = 336;
    Text(this, QStringLiteral("Brenko! Modbus Master Simulator"), x, 14, 21, true);
    Text(this, QStringLiteral("Supported Modbus modes : RTU, TCP"), x, 52, 12, false);
    Text(this, QStringLiteral("Brenko is free. If it saves you time, a donation keeps it going."), x,
         80, 12, true, "aqua");
    Text(this, QStringLiteral("Version 0.1.8"), x, 110, 12, true);
    QLabel* buildCaption = Text(this, QStringLiteral("Build date : "), x + 120, 110, 12, false);
    lblBuildDate = Text(this, QString(), buildCaption->x() + buildCaption->width(), 110, 12, false);
    lblBuildDate->setObjectName(QStringLiteral("lblBuildDate"));
    Text(this, QStringLiteral("Credits"), x, 146, 12, true);
    Text(this, QStringLiteral("Written and maintained by the Brenko contributors"), x, 166, 12, false);
    Text(this, QStringLiteral("Questions and reports: through the project's issue tracker"), x, 186,
         12, false);
    Text(this, QStringLiteral("Source and releases on the project's home page"), x, 206, 12, false,
         "aqua");

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TSplashScreenForm::FormClick);

    // FormCreate
    lblBuildDate->setText(BuildDateText());
    lblBuildDate->adjustSize();
}

void TSplashScreenForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnMainWindow(this, mainWindow_);
    if (timer1Enabled_) Timer1->start();
}

void TSplashScreenForm::hideEvent(QHideEvent* event) {
    Timer1->stop();
    QDialog::hideEvent(event);
}

void TSplashScreenForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) FormClick();
}

void TSplashScreenForm::FormClick() { accept(); }
