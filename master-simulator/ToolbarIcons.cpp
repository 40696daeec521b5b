/*
 * Paints the icons with QPainter on a grid of 16 by 16 units. ToolbarIcon and ProgramIcon pass a
 * drawing function to Rendered, which runs it once per scale and collects the pixmaps in one
 * QIcon. Draw sets the outline pen and selects the picture, using Page, Frame and Plug as shared
 * shapes. These change the painter's brush, and Plug its pen too, without restoring them; every
 * pixmap gets a new painter, so nothing carries over to the next size.
 */
#include "ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

// A white sheet with its top right corner cut off by 4 units, outlined with the caller's pen. For
// New the cut runs from (9.5, 1.5) to (13.5, 5.5).
void Page(QPainter& p, const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 4, r.top());
    path.lineTo(r.right(), r.top() + 4);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(path);
}

void Frame(QPainter& p, const QRectF& r) {
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawRect(r);
    p.setBrush(QColor(0x1E, 0x5A, 0xB4));
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 3));
}

void Plug(QPainter& p, bool joined) {
    p.setBrush(QColor(0x30, 0x30, 0x30));
    // Only the inner ends move: joined, the halves span 2 to 7 and 9 to 14; apart, 2 to 5.5 and
    // 10.5 to 14. The leads therefore meet them at 2 and 14 either way.
    const double gap = joined ? 0 : 3;
    p.drawRect(QRectF(2, 7, 5 - gap / 2, 4));
    p.drawRect(QRectF(9 + gap / 2, 7, 5 - gap / 2, 4));
    p.drawLine(QPointF(0, 9), QPointF(2, 9));
    p.drawLine(QPointF(14, 9), QPointF(16, 9));
    // Set only now, because the halves and leads above use the caller's thin dark pen.
    p.setPen(QPen(joined ? QColor(0x10, 0xA0, 0x10) : QColor(0xC0, 0x10, 0x10), 2));
    if (joined) {
        p.drawLine(QPointF(6, 4), QPointF(10, 4));
    } else {
        p.drawLine(QPointF(6, 2), QPointF(10, 6));
        p.drawLine(QPointF(10, 2), QPointF(6, 6));
    }
}

void Draw(QPainter& p, ToolbarPicture picture) {
    // Coordinates ending in .5 suit this 1-unit pen: at scale 1 a vertical line at x = 1.5 covers
    // exactly the pixel from 1 to 2, so antialiasing does not blur it.
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    switch (picture) {
    case ToolbarPicture::New:
        Page(p, QRectF(3.5, 1.5, 10, 13));
        break;
    case ToolbarPicture::Open:
        p.setBrush(QColor(0xE8, 0xC0, 0x40));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.setBrush(QColor(0xF6, 0xD8, 0x70));
        p.drawPolygon(QPolygonF(
            {QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
        break;
    case ToolbarPicture::Cut:
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2.5, 10.5, 4, 4));
        p.drawEllipse(QRectF(9.5, 10.5, 4, 4));
        p.drawLine(QPointF(5.5, 10.5), QPointF(11, 1.5));
        p.drawLine(QPointF(10.5, 10.5), QPointF(5, 1.5));
        break;
    case ToolbarPicture::Copy:
        Page(p, QRectF(1.5, 1.5, 8, 10));
        // Drawn second so that its white fill hides the part of the first sheet behind it.
        Page(p, QRectF(6.5, 4.5, 8, 10));
        break;
    case ToolbarPicture::Paste:
        p.setBrush(QColor(0xB0, 0x80, 0x40));
        p.drawRect(QRectF(2.5, 2.5, 10, 12));
        p.setBrush(QColor(0x90, 0x90, 0x90));
        p.drawRect(QRectF(5.5, 1.5, 4, 2));
        Page(p, QRectF(7.5, 6.5, 7, 8));
        break;
    case ToolbarPicture::Cascade:
        Frame(p, QRectF(1.5, 1.5, 9, 7));
        Frame(p, QRectF(3.5, 4.5, 9, 7));
        Frame(p, QRectF(5.5, 7.5, 9, 7));
        break;
    case ToolbarPicture::TileHorizontal:
        Frame(p, QRectF(1.5, 1.5, 13, 6));
        Frame(p, QRectF(1.5, 8.5, 13, 6));
        break;
    case ToolbarPicture::TileVertical:
        Frame(p, QRectF(1.5, 1.5, 6, 13));
        Frame(p, QRectF(8.5, 1.5, 6, 13));
        break;
    case ToolbarPicture::Connect:
        Plug(p, true);
        break;
    case ToolbarPicture::Disconnect:
        Plug(p, false);
        break;
    case ToolbarPicture::Settings: {
        p.setBrush(QColor(0x70, 0x70, 0x80));
        QPainterPath gear;
        // Sixteen points 22.5 degrees apart alternate between radius 7 and 5, which makes eight
        // teeth. Point 0 is (15, 8), point 1 about (12.6, 9.9).
        for (int i = 0; i < 16; ++i) {
            const double a = i * M_PI / 8;
            const double r = (i % 2) ? 5 : 7;
            const QPointF pt(8 + r * std::cos(a), 8 + r * std::sin(a));
            if (i == 0)
                gear.moveTo(pt);
            else
                gear.lineTo(pt);
        }
        gear.closeSubpath();
        // Belongs to the same path, whose default odd-even fill leaves this circle as a hole.
        gear.addEllipse(QPointF(8, 8), 2, 2);
        p.drawPath(gear);
        break;
    }
    }
}

// A data window in small: a caption bar over a grid of values, one of them
// just polled.
void DrawProgram(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x4E, 0x6B));
    p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
    p.setBrush(QColor(0x6F, 0xC2, 0xE8));
    p.drawRect(QRectF(2, 2, 12, 2.5));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col) {
            // The highlighted cell starts at (8.5, 9) and ends at x = 14, flush with the caption
            // bar.
            p.setBrush(row == 1 && col == 1 ? QColor(0xFF, 0xB0, 0x20) : QColor(Qt::white));
            p.drawRect(QRectF(2 + col * 6.5, 6 + row * 3, 5.5, 2));
        }
}

// Draws at each scale instead of enlarging one bitmap, so scale 2 gives a sharp 32-pixel picture.
// QPixmap needs the application object to exist first.
template <typename DrawFn> QIcon Rendered(std::initializer_list<int> scales, DrawFn draw) {
    QIcon icon;
    for (int scale : scales) {
        QPixmap pm(16 * scale, 16 * scale);
        // A new pixmap's contents are undefined until it is filled.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        draw(p);
        // The painter must release the pixmap before the icon takes it.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

QIcon ToolbarIcon(ToolbarPicture picture) {
    return Rendered({1, 2}, [picture](QPainter& p) { Draw(p, picture); });
}

QIcon ProgramIcon() {
    return Rendered({1, 2, 3, 4}, DrawProgram);
}
