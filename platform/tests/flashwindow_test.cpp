/*
 * Checks FlashWindow and GetForegroundWindow against real top-level widgets. While a hook is set
 * it records the flash requests, and each test waits for a window to become active before
 * asserting, because activation arrives through events and not within the call.
 */
#include "flashwindow.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(FlashWindowTest, FlashesReachTheHookAndTellWhetherTheWindowWasActive) {
    std::vector<std::pair<QWidget*, bool>> flashes;
    SetFlashWindowHook([&](QWidget* w, bool invert) { flashes.emplace_back(w, invert); });
    QWidget front, back;
    back.show();
    front.show();
    front.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
    EXPECT_TRUE(FlashWindow(&front, true));
    EXPECT_FALSE(FlashWindow(&back, true));
    // A null window gives false and never reaches the hook, so three calls leave two entries in
    // the list.
    EXPECT_FALSE(FlashWindow(nullptr, true));
    EXPECT_EQ(flashes, (std::vector<std::pair<QWidget*, bool>>{{&front, true}, {&back, true}}));
    SetFlashWindowHook({});
    // Without the hook the desktop gets it; nothing reaches the old hook.
    FlashWindow(&back, true);
    EXPECT_EQ(flashes.size(), 2u);
}

TEST(FlashWindowTest, ForegroundIsTheActiveWindowOrNone) {
    QWidget first, second;
    first.show();
    second.show();
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    EXPECT_EQ(GetForegroundWindow(), &second);
    first.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first));
    EXPECT_EQ(GetForegroundWindow(), &first);
    // No window of the program in front: none.
    first.hide();
    second.hide();
    // Losing the active window also takes events, so the loop gets 50 ms to deliver them.
    QTest::qWait(50);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

} // namespace
