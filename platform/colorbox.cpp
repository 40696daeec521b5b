#include "colorbox.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace {

const TColorBox::NamedColor kStandard[] = {
    {0x000000, "Black"},  {0x000080, "Maroon"},  {0x008000, "Green"}, {0x008080, "Olive"},
    {0x800000, "Navy"},   {0x800080, "Purple"},  {0x808000, "Teal"},  {0x808080, "Gray"},
    {0xC0C0C0, "Silver"}, {0x0000FF, "Red"},     {0x00FF00, "Lime"},  {0x00FFFF, "Yellow"},
    {0xFF0000, "Blue"},   {0xFF00FF, "Fuchsia"}, {0xFFFF00, "Aqua"},  {0xFFFFFF, "White"},
};

// Only the low 24 bits are shown; a system colour's high byte is not a colour.
QColor Shown(uint32_t color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QIcon Swatch(uint32_t color) {
    QPixmap pixmap(16, 12);
    pixmap.fill(Shown(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

} // namespace

const TColorBox::NamedColor* TColorBox::StandardColors(int& count) {
    count = static_cast<int>(sizeof kStandard / sizeof kStandard[0]);
    return kStandard;
}

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
    for (const NamedColor& c : kStandard)
        addItem(Swatch(c.color), QString::fromLatin1(c.name), QVariant::fromValue<uint>(c.color));
    namedCount_ = count();
    setCurrentIndex(0);
}

// A colour from outside the list may arrive after the box is laid out, so the
// box always leaves room for one: "#" and six of the widest digits.
QSize TColorBox::WithRoomForACustomColour(QSize hint) const {
    const QFontMetrics fm = fontMetrics();
    int digit = 0;
    for (const QChar c : QStringLiteral("0123456789ABCDEF"))
        digit = std::max(digit, fm.horizontalAdvance(c));
    const int text = fm.horizontalAdvance(QLatin1Char('#')) + 6 * digit;
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QSize content(iconSize().width() + 4 + text, hint.height());
    hint.setWidth(std::max(
        hint.width(), style()->sizeFromContents(QStyle::CT_ComboBox, &opt, content, this).width()));
    return hint;
}

QSize TColorBox::sizeHint() const {
    return WithRoomForACustomColour(QComboBox::sizeHint());
}

QSize TColorBox::minimumSizeHint() const {
    return WithRoomForACustomColour(QComboBox::minimumSizeHint());
}

uint32_t TColorBox::Selected() const {
    const int i = currentIndex();
    return i < 0 ? 0u : itemData(i).toUInt();
}

void TColorBox::SetSelected(uint32_t color) {
    // The custom entry always stands last and holds at most one colour.
    while (count() > namedCount_)
        removeItem(count() - 1);
    for (int i = 0; i < namedCount_; ++i) {
        if (itemData(i).toUInt() == color) {
            setCurrentIndex(i);
            return;
        }
    }
    addItem(Swatch(color), Shown(color).name(QColor::HexRgb).toUpper(),
            QVariant::fromValue<uint>(color));
    setCurrentIndex(count() - 1);
}
