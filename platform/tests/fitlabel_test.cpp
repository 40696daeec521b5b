#include "fitlabel.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>

namespace {

int Advance(const QFont& f, const QString& t) {
    return static_cast<int>(std::ceil(QFontMetricsF(f).horizontalAdvance(t)));
}

// The rightmost column of the image that holds a pixel unlike the corner's.
int LastInkColumn(const QImage& img) {
    const QRgb background = img.pixel(0, 0);
    for (int x = img.width() - 1; x >= 0; --x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) != background) return x;
    return -1;
}

TEST(FitLabel, TextThatFitsKeepsTheFont) {
    TFitLabel label(QStringLiteral("0"));
    label.setFixedSize(200, 20);
    EXPECT_EQ(label.PaintFont(), label.font());
}

TEST(FitLabel, WiderTextIsDrawnWholeInASmallerFont) {
    const QString digits = QStringLiteral("18446744073709551615");
    TFitLabel label(digits);
    const int needed = Advance(label.font(), digits);
    label.setFixedSize(needed * 85 / 100, 20);
    const QFont f = label.PaintFont();
    EXPECT_LT(f.pointSizeF(), label.font().pointSizeF());
    EXPECT_LE(Advance(f, digits), label.contentsRect().width());
    // Not smaller than it has to be.
    QFont larger = f;
    larger.setPointSizeF(f.pointSizeF() + 0.25);
    EXPECT_GT(Advance(larger, digits), label.contentsRect().width());

    // What is painted is the whole text in that font, as a label wide enough
    // for it shows it.
    QLabel wide(digits);
    wide.setFont(f);
    wide.setFixedSize(needed + 20, label.height());
    const QImage painted = label.grab().toImage(), whole = wide.grab().toImage();
    EXPECT_EQ(
        painted,
        whole.copy(0, 0, painted.width(), painted.height()).convertToFormat(painted.format()));
    EXPECT_EQ(LastInkColumn(whole), LastInkColumn(painted));
}

TEST(FitLabel, WidestTextMeasuresTheWidest) {
    QFont f;
    const QString a = QStringLiteral("Off"), b = QStringLiteral("65535    DEACTIVE");
    EXPECT_EQ(WidestText(f, {a, b}), Advance(f, b));
    EXPECT_EQ(WidestText(f, {}), 0);
}

} // namespace
