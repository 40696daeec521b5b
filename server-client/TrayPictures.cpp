/*
 * Paints the tray icons in code, each on a transparent 16 by 16 image. An index picks the picture:
 * 13 is the red body with an exclamation mark, 1 to 12 add a light to the plain server, and any
 * other number gives the server alone. TrayImageList turns the images into icons, with list
 * position equal to index.
 */
#include "TrayPictures.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace {

const QColor Body(0x1F, 0x4E, 0x8C);
const QColor Edge(0x0B, 0x22, 0x44);
const QColor SlotFill(0xC8, 0xD8, 0xEE);
const QColor Light(0x3C, 0xE8, 0x4C);
const QColor Alarm(0xD8, 0x1E, 0x1E);

void DrawBody(QPainter& p, const QColor& body) {
    p.setPen(QPen(Edge, 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
}

void DrawServer(QPainter& p) {
    DrawBody(p, Body);
    p.setPen(Qt::NoPen);
    p.setBrush(SlotFill);
    p.drawRect(QRectF(5, 5, 6, 1.5));
    p.drawRect(QRectF(5, 9.5, 6, 1.5));
}

} // namespace

QImage TrayPictureImage(int index) {
    QImage image(TrayPictureSize, TrayPictureSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (index == 13) {
        DrawBody(p, Alarm);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3.5, 2, 6));
        p.drawRect(QRectF(7, 10.5, 2, 2));
    } else {
        DrawServer(p);
        if (index >= 1 && index <= 12) {
            // One twelfth of a turn per frame, starting at twelve o'clock.
            const double angle = (index - 1) * 2 * M_PI / 12;
            // Image y grows downwards, so the cosine is subtracted to start at the top. Index 1
            // gives (8, 3.5); index 4 is a quarter turn and gives (12.5, 8).
            const QPointF centre(8 + 4.5 * std::sin(angle), 8 - 4.5 * std::cos(angle));
            p.setBrush(Light);
            p.setPen(QPen(Edge, 0.5));
            p.drawEllipse(centre, 1.8, 1.8);
        }
    }
    return image;
}

QVector<QIcon> TrayImageList() {
    QVector<QIcon> list;
    list.reserve(TrayPictureCount);
    for (int i = 0; i < TrayPictureCount; ++i)
        list << QIcon(QPixmap::fromImage(TrayPictureImage(i)));
    return list;
}
