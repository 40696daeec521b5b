#include "SplashScreen.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QTest>
#include <QTimer>

namespace {

QLabel* LabelWithText(QWidget& parent, const QString& text) {
    for (QLabel* l : parent.findChildren<QLabel*>())
        if (l->text() == text) return l;
    return nullptr;
}

class InfoWindows : public ::testing::Test {
protected:
    void SetUp() override {
        mainWindow.setGeometry(10, 20, 1001, 777);
        mainWindow.show();
    }
    QWidget mainWindow;
};

} // namespace

TEST(BuildDateText, IsAMonthDayAndYearNoLaterThanToday) {
    const QString text = BuildDateText();
    const QDate date = QLocale::c().toDate(text, QStringLiteral("MMM d yyyy"));
    ASSERT_TRUE(date.isValid()) << text.toStdString();
    EXPECT_LE(date, QDate::currentDate().addDays(1));
    EXPECT_GE(date.year(), 2024);
}

TEST_F(InfoWindows, StartUpSplashIsCentredAndClosesByItself) {
    TSplashScreenForm splash(&mainWindow);
    EXPECT_EQ(splash.size(), QSize(691, 264));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash.lblBuildDate->text(), BuildDateText());
    EXPECT_EQ(splash.Timer1->interval(), 3000);
    EXPECT_FALSE(splash.Image1->pixmap().isNull());
    EXPECT_EQ(splash.Image1->pixmap().size(), QSize(320, 267));

    splash.Timer1->setInterval(40); // the same path as the 3 seconds, sooner
    splash.show();
    const QRect m = mainWindow.frameGeometry(), d = splash.frameGeometry();
    EXPECT_EQ(splash.pos(), QPoint(m.left() + m.width() / 2 - d.width() / 2,
                                   m.top() + m.height() / 2 - d.height() / 2));
    EXPECT_TRUE(splash.Timer1->isActive());
    EXPECT_TRUE(WaitUntil([&] { return !splash.isVisible(); }, 3000));
    EXPECT_FALSE(splash.Timer1->isActive());
}

TEST_F(InfoWindows, AboutShowingStaysUntilThePictureOrBackgroundIsClicked) {
    TSplashScreenForm splash(&mainWindow);
    splash.SetTimer1Enabled(false);
    splash.show();
    EXPECT_FALSE(splash.Timer1->isActive());

    for (const char* text : {"Brenko! Modbus Master Simulator", "Supported Modbus modes : RTU, TCP",
                             "Version 0.1.8", "Build date : "}) {
        QLabel* label = LabelWithText(splash, QString::fromLatin1(text));
        ASSERT_TRUE(label) << text;
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_TRUE(splash.isVisible()) << text;
    }
    QTest::mouseClick(splash.lblBuildDate, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(splash.isVisible());

    QTest::mouseClick(splash.Image1, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_FALSE(splash.isVisible());

    splash.show();
    QTest::mouseClick(&splash, Qt::LeftButton, {}, QPoint(680, 255));
    EXPECT_FALSE(splash.isVisible());
}
