/*
 * Builds a fixed-size tool window that shows a picture painted at run time above a line of text.
 * The constructor does all the setup once: it has the picture painted into a pixmap, hands that to
 * a label and stacks the labels in a layout. After that only the key handler has work to do.
 */
#include "frmPower1.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// A bolt over a dusk sky: the picture is drawn, not stored.
QPixmap PowerPicture() {
    QPixmap picture(240, 160);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs straight down and ends at 160, the height of the pixmap; a new height must
    // be changed in both places.
    QLinearGradient sky(0, 0, 0, 160);
    sky.setColorAt(0, QColor(0x1b, 0x26, 0x4f));
    sky.setColorAt(1, QColor(0xf2, 0x8c, 0x38));
    p.fillRect(picture.rect(), sky);
    QPainterPath bolt;
    bolt.moveTo(132, 12);
    bolt.lineTo(92, 88);
    bolt.lineTo(118, 88);
    bolt.lineTo(100, 148);
    bolt.lineTo(152, 62);
    bolt.lineTo(126, 62);
    // Draws the last edge, from 126,62 back to the start at 132,12.
    bolt.closeSubpath();
    p.setPen(QPen(QColor(0xff, 0xf4, 0xc2), 2));
    p.setBrush(QColor(0xff, 0xd6, 0x3a));
    p.drawPath(bolt);
    return picture;
}

} // namespace

TfrmPower::TfrmPower(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmPower"));
    setWindowTitle(QStringLiteral("Full power"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(PowerPicture());
    Label1 = new QLabel(QStringLiteral("Every register charged and ready."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(Image1);
    layout->addWidget(Label1);
    // The window takes its size from the picture and caption, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmPower::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
