// A drop-down list of named colours that works in the runtime's colour values
// (red in the low byte, then green, then blue). A colour that is none of the
// named ones is shown as an extra entry, its "#RRGGBB" code with its own swatch,
// so the box always shows the colour it holds.
#pragma once

#include <QComboBox>

#include <cstdint>

class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    uint32_t Selected() const;
    void SetSelected(uint32_t color);

    struct NamedColor {
        uint32_t color;
        const char* name;
    };
    // The named colours in list order.
    static const NamedColor* StandardColors(int& count);

private:
    QSize WithRoomForACustomColour(QSize hint) const;
    int namedCount_ = 0;
};
