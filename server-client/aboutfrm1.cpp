#include "aboutfrm1.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace {

QPixmap AboutPicture() {
    QPixmap picture(360, 200);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, picture.height());
    sky.setColorAt(0, QColor(0x1d, 0x3b, 0x6e));
    sky.setColorAt(1, QColor(0x6f, 0xa8, 0xdc));
    painter.fillRect(picture.rect(), sky);
    // A stylised register column with a signal arc: the program serves registers over a wire.
    painter.setPen(QPen(QColor(255, 255, 255, 200), 2));
    for (int i = 0; i < 6; ++i)
        painter.drawRect(24, 30 + i * 24, 60, 18);
    for (int r = 30; r <= 90; r += 30)
        painter.drawArc(QRectF(84 - r, 102 - r, 2 * r, 2 * r), -40 * 16, 80 * 16);
    painter.setPen(Qt::white);
    QFont title = painter.font();
    title.setPixelSize(44);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(150, 40, 200, 60), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Ostrel"));
    QFont sub = painter.font();
    sub.setPixelSize(14);
    sub.setBold(false);
    painter.setFont(sub);
    painter.drawText(QRect(150, 100, 200, 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("Modbus/TCP server - client"));
    return picture;
}

} // namespace

TAboutfrm::TAboutfrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("Aboutfrm"));
    setWindowTitle(QStringLiteral("About  Ostrel"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    resize(400, 300);

    Image1 = new TClickLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(AboutPicture());
    // FitToPicture measures this label, so it must have taken the pixmap's size.
    Image1->adjustSize();
    Image1->move(8, 8);
    Label1 = new QLabel(QStringLiteral("Version:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("-bit"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    StaticText1 = new QLabel(QStringLiteral("Modbus test tools"), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    connect(Image1, &TClickLabel::Click, this, &TAboutfrm::Image1Click);
}

void TAboutfrm::FitToPicture() {
    const QSize picture = Image1->size();
    // The 360 by 200 picture gives a 360 by 230 window with the texts at y 206; the last is 162
    // wide and ends 8 short of the right edge.
    setFixedSize(picture.width(), picture.height() + 30);
    Image1->move(0, 0);
    const int strip = picture.height() + 6;
    Label1->setGeometry(8, strip, 110, 20);
    Label2->setGeometry(120, strip, 60, 20);
    StaticText1->setGeometry(190, strip, picture.width() - 198, 20);
    StaticText1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TAboutfrm::Image1Click() {
    close();
}

void TAboutfrm::FormKeyPress(QChar Key) {
    if (Key.unicode() == 27) close();
}

void TAboutfrm::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Keys that carry text stop here and never reach QDialog, which sees only the rest.
    if (event->key() == Qt::Key_Escape)
        FormKeyPress(QChar(27));
    else if (!text.isEmpty())
        FormKeyPress(text.front());
    else
        QDialog::keyPressEvent(event);
}
