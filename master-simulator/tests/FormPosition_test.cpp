// Where the splash and the dialogs open on a desktop with a window manager,
// which places the frame only after the program has shown it and moves it
// when asked. This program runs on a display of its own (testsupport/on-desktop).
#include "FormPosition.h"
#include "ModalHelpers.h"
#include "Settings.h"
#include "SplashScreen.h"
#include "main.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

namespace {

// The window manager's answers come as events: a window is placed once it
// is on screen and two looks 100 ms apart agree. Its outer rectangle is its
// inside with the frame around it; a dialog re-shown does not always learn
// its frame again, and has the one the frame window has (`frameOf`).
QRect Placed(const QWidget* w, const QWidget* frameOf = nullptr) {
    QRect last;
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(100);
        QRect now = w->frameGeometry();
        bool ready = w->windowHandle() && w->windowHandle()->isExposed();
        if (frameOf) {
            const QRect outer = frameOf->frameGeometry(), inner = frameOf->geometry();
            now = w->geometry().adjusted(outer.left() - inner.left(), outer.top() - inner.top(),
                                         outer.right() - inner.right(),
                                         outer.bottom() - inner.bottom());
        } else if (!(w->windowFlags() & Qt::FramelessWindowHint)) {
            ready = ready && now.size() != w->size();
        }
        if (ready && now == last) break;
        last = ready ? now : QRect();
    }
    return last;
}

// Centres within 2 pixels: the window manager's frame extents may come in a
// little after the window itself.
std::string Text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

void ExpectCentredOn(const QRect& form, const QRect& frame) {
    EXPECT_LE(std::abs(form.center().x() - frame.center().x()), 2)
        << Text(form) << " on " << Text(frame);
    EXPECT_LE(std::abs(form.center().y() - frame.center().y()), 2)
        << Text(form) << " on " << Text(frame);
}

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
