/*
 * Draws a label's text in a smaller font when its own font would overrun the width inside the
 * margins. Each paint calls PaintFont for a size that fits and leaves the drawing to QLabel when
 * nothing had to shrink. WidestText measures texts in a given font.
 */
#include "fitlabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace {

bool Fits(const QFont& font, const QString& text, int width) {
    // Rounded up because a width of 80.2 needs 81 whole pixels.
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text)) <= width;
}

} // namespace

QFont TFitLabel::PaintFont() const {
    QFont f = font();
    const QString t = text();
    const int width = contentsRect().width() - 2 * margin();
    if (Fits(f, t, width)) return f;
    // Point sizes shrink in small steps down to a size still readable; pixel
    // sized fonts (no point size) the same in pixels.
    const bool points = f.pointSizeF() > 0;
    qreal size = points ? f.pointSizeF() : f.pixelSize();
    const qreal step = points ? 0.25 : 1.0, smallest = points ? 5.0 : 7.0;
    // Testing the next size first keeps the result at or above the floor: 5.25 points may become
    // 5.0, but 5.1 stays.
    while (size - step >= smallest && !Fits(f, t, width)) {
        size -= step;
        if (points)
            f.setPointSizeF(size);
        else
            f.setPixelSize(static_cast<int>(size));
    }
    return f;
}

void TFitLabel::paintEvent(QPaintEvent* event) {
    const QFont f = PaintFont();
    if (f == font() || textFormat() == Qt::RichText || !pixmap().isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(f);
    // Must leave the same width that PaintFont measured against.
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&p, r, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), text(), foregroundRole());
}

int WidestText(const QFont& font, const QStringList& texts) {
    const QFontMetricsF m(font);
    qreal widest = 0;
    for (const QString& t : texts)
        widest = std::max(widest, m.horizontalAdvance(t));
    return static_cast<int>(std::ceil(widest));
}
