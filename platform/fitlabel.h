// A label that always shows its whole text. A label of fixed size changes
// its text without laying out its window again, but a text wider than the
// label would be cut off; this one draws such a text in a font just small
// enough to fit, and any other text as a plain label does.
#pragma once

#include <QLabel>

class TFitLabel : public QLabel {
public:
    using QLabel::QLabel;

    // The font the current text is drawn in.
    QFont PaintFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The width of the widest of texts in font.
int WidestText(const QFont& font, const QStringList& texts);
