// Where the splash and the dialogs open on a desktop with a window manager,
// which places the frame only after the program has shown it and moves it
// when asked. This program runs on a display of its own (testsupport/on-desktop).
#include "FormPosition.h"
#include "ModalHelpers.h"
#include "Placement.h"
#include "Settings.h"
#include "SplashScreen.h"
#include "main.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

namespace {

TEST(FormPositionOnADesktop, TheSplashSitsOnTheFrameWhereTheWindowManagerPutIt) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto* form = new TMainForm();
    CreateFormSettings();
    CreateSplashScreenForm();
    QRect splash, frame;
    WhenModal([&](QWidget* m) {
        EXPECT_EQ(m, SplashScreenForm);
        frame = Placed(form);
        splash = Placed(m);
        QTest::mouseClick(m, Qt::LeftButton, {}, QPoint(5, 5));
    });
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->StatusPanelText(0) == "Not connected"; }, 20000));
    ASSERT_FALSE(splash.isNull());
    ExpectCentredOn(splash, frame);
    delete form;
}

TEST(FormPositionOnADesktop, TheSettingsDialogCentresOnTheFrameWhereItNowStands) {
    auto* form = new TMainForm();
    CreateFormSettings();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    for (const QPoint to : {QPoint(300, 200), QPoint(60, 40)}) {
        form->move(to);
        const QRect frame = Placed(form);
        QRect dialog;
        WhenModal([&](QWidget* m) {
            EXPECT_EQ(m, FormSettings);
            dialog = Placed(m, form);
            QMetaObject::invokeMethod(m, "reject", Qt::QueuedConnection);
        });
        form->Settings1->trigger();
        ASSERT_FALSE(dialog.isNull());
        ExpectCentredOn(dialog, frame);
    }
    delete form;
}

} // namespace
