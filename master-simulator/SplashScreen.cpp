/*
 * Builds a frameless modal window with a picture on the left and a column of texts on the right,
 * and closes it on a click or after a delay. The constructor lays everything out and prepares a
 * single-shot timer; showEvent centres the window and starts that timer if timer1Enabled_ is set.
 * The timeout and a left click both end in FormClick. The flag is read only while the window is
 * being shown, so it must be set before that.
 */
#include "SplashScreen.h"

#include "FormPosition.h"
#include "Resources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

TSplashScreenForm* SplashScreenForm = nullptr;

// __DATE__ is fixed when this source file is compiled; simplified() folds the double blank, giving
// "Jul 3 2014".
QString BuildDateText() {
    // The compiler pads a one-digit day with a blank ("Jul  3 2014").
    return QString::fromLatin1(__DATE__).simplified();
}

namespace {

QLabel* Text(QWidget* parent, const QString& text, int pixelSize, bool bold,
             const char* color = "white") {
    auto* label = new QLabel(text, parent);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(color)));
    // Only as wide as its text, so the free space beside it is background;
    // the large title may take two lines.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // The 21-pixel title passes this test and wraps; the 12-pixel lines do not.
    label->setWordWrap(pixelSize > 12);
    // A click on a text leaves the window open; only the background and the
    // picture close it.
    label->setAttribute(Qt::WA_NoMousePropagation);
    return label;
}

} // namespace

TSplashScreenForm::TSplashScreenForm(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint), mainWindow_(mainWindow) {
    // Comes before the picture is loaded, since a ":/" path resolves only when its resources are
    // registered.
    InitBrenkoResources();
    setObjectName(QStringLiteral("SplashScreenForm"));
    setModal(true);
    setFixedSize(691, 264);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The labels have transparent backgrounds and white or aqua text, so they need this black fill
    // to be readable.
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/brenko/splash.jpg")));
    // Three pixels taller than the window, which clips the bottom edge.
    Image1->setGeometry(0, 0, 320, 267);

    // The texts stand in a column right of the picture; the column's free
    // space between them is background, and a click there closes the window.
    auto* column = new QWidget(this);
    // Starts 12 pixels right of the picture and keeps 8 pixels free at the other edges: 351 wide,
    // 248 high.
    column->setGeometry(332, 8, 691 - 332 - 8, 264 - 16);
    auto* texts = new QVBoxLayout(column);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    texts->addWidget(Text(column, QStringLiteral("Brenko! Modbus Master Simulator"), 21, true));
    texts->addWidget(Text(column, QStringLiteral("Supported Modbus modes : RTU, TCP"), 12, false));
    texts->addSpacing(6);
    texts->addWidget(Text(column, QStringLiteral("Brenko is free. A donation keeps it going."), 12,
                          true, "aqua"));
    texts->addSpacing(6);
    auto* versionLine = new QHBoxLayout;
    versionLine->setSpacing(0);
    versionLine->addWidget(Text(column, QStringLiteral("Version 0.1.8"), 12, true));
    versionLine->addSpacing(24);
    versionLine->addWidget(Text(column, QStringLiteral("Build date : "), 12, false));
    lblBuildDate = Text(column, QString(), 12, false);
    lblBuildDate->setObjectName(QStringLiteral("lblBuildDate"));
    versionLine->addWidget(lblBuildDate);
    versionLine->addStretch();
    texts->addLayout(versionLine);
    texts->addSpacing(10);
    texts->addWidget(Text(column, QStringLiteral("Credits"), 12, true));
    texts->addWidget(Text(
        column, QStringLiteral("Written and maintained by the Brenko contributors"), 12, false));
    texts->addWidget(Text(
        column, QStringLiteral("Questions and reports: the project's issue tracker"), 12, false));
    texts->addWidget(Text(column, QStringLiteral("Source and releases on the project's home page"),
                          12, false, "aqua"));
    // Takes up the height left over, so the texts stay packed at the top.
    texts->addStretch();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TSplashScreenForm::FormClick);

    // FormCreate
    lblBuildDate->setText(BuildDateText());
}

void TSplashScreenForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOn(this, mainWindow_);
    if (timer1Enabled_) Timer1->start();
}

// A timer left running after an early click could close a later showing, even one with the timer
// switched off.
void TSplashScreenForm::hideEvent(QHideEvent* event) {
    Timer1->stop();
    QDialog::hideEvent(event);
}

// Clicks on the picture and the column arrive here because plain labels and widgets leave them
// unhandled and Qt passes them to the parent.
void TSplashScreenForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) FormClick();
}

// accept() hides the dialog, which brings hideEvent and so stops the timer.
void TSplashScreenForm::FormClick() {
    accept();
}
