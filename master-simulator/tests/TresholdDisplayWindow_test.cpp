#include "TresholdDisplayWindow.h"
#include "colorbox.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

namespace {

constexpr TColor Red = 0x0000FF, Green = 0x008000, Black = 0;

bool Same(const TCellThreshold& a, const TCellThreshold& b) {
    return a.Enabled == b.Enabled && a.Type == b.Type && a.Param1 == b.Param1 &&
           a.Param2 == b.Param2 && a.Color1 == b.Color1 && a.Color2 == b.Color2;
}

void Pick(TColorBox* box, TColor color) {
    int n = 0;
    const TColorBox::NamedColor* named = TColorBox::StandardColors(n);
    for (int i = 0; i < n; ++i)
        if (named[i].color == color) box->setCurrentIndex(i);
}

// Clicks the button's own text rather than the middle of a stretched control.
void Click(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}

// Whether the closed box has room for its swatch and the whole text of its
// current entry, as the style lays them out.
bool ShowsWholeEntry(const TColorBox* box) {
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.currentText = box->currentText();
    opt.currentIcon = box->itemIcon(box->currentIndex());
    opt.iconSize = box->iconSize();
    const QRect field =
        box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
    const int needed =
        box->iconSize().width() + 4 + box->fontMetrics().horizontalAdvance(opt.currentText);
    return field.width() >= needed;
}

class ThresholdDialog : public ::testing::Test {
protected:
    void SetUp() override {
        mainWindow.setGeometry(50, 40, 900, 700);
        mainWindow.show();
        dialog.ReadThreshold = [this](int32_t w, int32_t c, int32_t r) {
            EXPECT_EQ(w, dialog.WindowIndex);
            return table[c][r];
        };
        dialog.StoreThreshold = [this](int32_t, int32_t c, int32_t r, const TCellThreshold& t) {
            table[c][r] = t;
            ++stores;
        };
        TakeRecordedBoxes();
    }
    void Open(int32_t window, int32_t col, int32_t row) {
        dialog.WindowIndex = window;
        dialog.CellCol = col;
        dialog.CellRow = row;
        dialog.show();
    }
    QWidget mainWindow;
    TThresholdWindow dialog{&mainWindow};
    TCellThreshold table[GridColumns][GridRows] = {};
    int stores = 0;
};

} // namespace

TEST_F(ThresholdDialog, ANeverSetCellShowsDisabledZeroLimitsAndBlack) {
    Open(3, 2, 1);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Threshold for window3"));
    const QRect m = mainWindow.frameGeometry(), d = dialog.frameGeometry();
    EXPECT_EQ(dialog.pos(), QPoint(m.left() + m.width() / 2 - d.width() / 2,
                                   m.top() + m.height() / 2 - d.height() / 2));
    EXPECT_FALSE(dialog.CheckBox1->isChecked());
    for (QWidget* w :
         {static_cast<QWidget*>(dialog.EParam1), static_cast<QWidget*>(dialog.EParam2),
          static_cast<QWidget*>(dialog.Threshold1CB), static_cast<QWidget*>(dialog.Threshold2CB),
          static_cast<QWidget*>(dialog.RadioButton1), static_cast<QWidget*>(dialog.RadioButton2)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(dialog.EParam1->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog.EParam2->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog.Threshold1CB->Selected(), Black);
    EXPECT_EQ(dialog.Threshold1CB->currentText(), QStringLiteral("Black"));
    EXPECT_EQ(dialog.Threshold2CB->Selected(), Black);
    EXPECT_TRUE(dialog.RadioButton1->isChecked());
    EXPECT_EQ(dialog.LParam1->text(), QStringLiteral("Threshold value"));
    EXPECT_EQ(dialog.LColor1->text(), QStringLiteral("Below color"));
    EXPECT_EQ(dialog.LColor2->text(), QStringLiteral("Above color"));
    EXPECT_FALSE(dialog.EParam2->isVisible());
    EXPECT_EQ(dialog.DialogThresholdType, 1);
    EXPECT_EQ(dialog.DialogThresholdEnabled, 0);
}

TEST_F(ThresholdDialog, StoresASimpleThresholdKeepingTheHiddenHighLimit) {
    table[4][3].Param2 = 77;
    Open(0, 4, 3);
    Click(dialog.CheckBox1);
    EXPECT_TRUE(dialog.EParam1->isEnabled());
    EXPECT_EQ(dialog.DialogThresholdEnabled, 1);
    Click(dialog.RadioButton1);
    dialog.EParam1->selectAll();
    QTest::keyClicks(dialog.EParam1, QStringLiteral("100"));
    Pick(dialog.Threshold1CB, Red);
    Pick(dialog.Threshold2CB, Green);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_TRUE(Same(table[4][3], TCellThreshold{1, 1, 100, 77, Red, Green}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(stores, 1);
}

TEST_F(ThresholdDialog, RangeModeLabelsTheBoxesAsThePaintingUsesThem) {
    Open(1, 6, 5);
    Click(dialog.CheckBox1);
    Click(dialog.RadioButton2);
    EXPECT_EQ(dialog.DialogThresholdType, 2);
    EXPECT_TRUE(dialog.EParam2->isVisible());
    EXPECT_TRUE(dialog.LParam2->isVisible());
    EXPECT_EQ(dialog.LParam1->text(), QStringLiteral("Low threshold"));
    EXPECT_EQ(dialog.LParam2->text(), QStringLiteral("High threshold"));
    // Color1, the first box, paints the values from the low to the high limit.
    EXPECT_EQ(dialog.LColor1->text(), QStringLiteral("Inside range color"));
    EXPECT_EQ(dialog.LColor2->text(), QStringLiteral("Outside range color"));
    dialog.EParam1->setText(QStringLiteral("10"));
    dialog.EParam2->setText(QStringLiteral("$14"));
    Pick(dialog.Threshold1CB, Green);
    Pick(dialog.Threshold2CB, Red);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_TRUE(Same(table[6][5], TCellThreshold{1, 2, 10, 20, Green, Red}));

    // Another range cell, opened after a simple one was shown, shows the range texts.
    table[2][2] = TCellThreshold{1, 1, 5, 0, Red, Red};
    Open(1, 2, 2);
    EXPECT_FALSE(dialog.EParam2->isVisible());
    dialog.hide();
    Open(1, 6, 5);
    EXPECT_TRUE(dialog.RadioButton2->isChecked());
    EXPECT_TRUE(dialog.EParam2->isVisible());
    EXPECT_EQ(dialog.EParam2->text(), QStringLiteral("20"));
}

TEST_F(ThresholdDialog, StoresOnlyWhenBothLimitsConvert) {
    table[2][1] = TCellThreshold{1, 2, 10, 20, Green, Red};
    Open(0, 2, 1);
    dialog.EParam2->setText(QStringLiteral("twenty"));
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(stores, 0);
    EXPECT_TRUE(dialog.isVisible());
    auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("'twenty' is not a valid integer value")));

    // Hidden in simple mode, the high limit is still read.
    Click(dialog.RadioButton1);
    dialog.EParam1->setText(QStringLiteral("1"));
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(stores, 0);
    EXPECT_EQ(TakeRecordedBoxes().size(), 1u);

    dialog.EParam2->setText(QStringLiteral("-3"));
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(stores, 1);
    EXPECT_TRUE(Same(table[2][1], TCellThreshold{1, 1, 1, -3, Green, Red}));
}

TEST_F(ThresholdDialog, SwitchingOffKeepsLimitsAndCancelKeepsTheRecord) {
    table[8][4] = TCellThreshold{1, 2, 10, 20, 0x123456, Red};
    Open(0, 8, 4);
    // A colour the list does not hold is still what the box shows and gives back.
    EXPECT_EQ(dialog.Threshold1CB->Selected(), 0x123456u);
    Click(dialog.CheckBox1);
    EXPECT_FALSE(dialog.EParam1->isEnabled());
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_TRUE(Same(table[8][4], TCellThreshold{0, 2, 10, 20, 0x123456, Red}));

    Open(0, 8, 4);
    EXPECT_FALSE(dialog.CheckBox1->isChecked());
    EXPECT_FALSE(dialog.EParam1->isEnabled());
    EXPECT_EQ(dialog.EParam1->text(), QStringLiteral("10"));
    Click(dialog.CheckBox1);
    dialog.EParam1->setText(QStringLiteral("999"));
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(table[8][4].Param1, 10);
    EXPECT_EQ(dialog.EParam1->text(), QStringLiteral("999")); // kept until the next showing

    // A type other than 1 or 2 leaves the radio buttons as they were.
    table[1][1] = TCellThreshold{1, 7, 0, 0, 0, 0};
    Open(0, 1, 1);
    EXPECT_TRUE(dialog.RadioButton2->isChecked());
    EXPECT_EQ(dialog.DialogThresholdType, 2);
}

TEST_F(ThresholdDialog, ColourBoxesShowTheirWholeEntryInBothModes) {
    for (const TColor custom : {0x123456u, 0xDDDDDDu, 0xFF00000Fu}) {
        SCOPED_TRACE(custom);
        table[2][1] = TCellThreshold{1, 2, 10, 20, custom, 0xFF00FF};
        Open(0, 2, 1);
        for (QAbstractButton* mode : {static_cast<QAbstractButton*>(dialog.RadioButton2),
                                      static_cast<QAbstractButton*>(dialog.RadioButton1)}) {
            Click(mode);
            EXPECT_TRUE(ShowsWholeEntry(dialog.Threshold1CB))
                << dialog.Threshold1CB->currentText().toStdString() << " in "
                << dialog.Threshold1CB->width() << " pixels";
            EXPECT_TRUE(ShowsWholeEntry(dialog.Threshold2CB));
            for (const QLabel* label :
                 {dialog.LParam1, dialog.LParam2, dialog.LColor1, dialog.LColor2}) {
                if (!label->isVisible()) continue;
                const QFontMetrics fm = label->fontMetrics();
                const QSize needed = label->wordWrap()
                                         ? fm.boundingRect(QRect(0, 0, label->width(), 1000),
                                                           Qt::TextWordWrap, label->text())
                                               .size()
                                         : QSize(fm.horizontalAdvance(label->text()), fm.height());
                EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
                EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
            }
        }
        dialog.hide();
    }
    Click(dialog.RadioButton2);
    for (int i = 0; i < dialog.Threshold2CB->count(); ++i) {
        dialog.Threshold2CB->setCurrentIndex(i);
        EXPECT_TRUE(ShowsWholeEntry(dialog.Threshold2CB))
            << dialog.Threshold2CB->currentText().toStdString();
    }
}
