/*
 * Drives widgets that count their paints through a real event loop, with and without a pacer, and
 * uses version numbers to tell whether the newest change has been painted.
 */
#include "repaintpace.h"

#include "testsupport.h"

#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class Counting : public QWidget {
public:
    int version = 0;
    // Differs from version at the start, so a widget never painted does not pass for up to date.
    int paintedVersion = -1;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        paintedVersion = version;
    }
};

// Changes as fast as the event loop turns, for ms milliseconds.
void Churn(Counting& w, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        ++w.version;
        w.update();
        QCoreApplication::processEvents();
    }
}

TEST(RepaintPace, BoundsTheRateAndPaintsTheLastChange) {
    Counting w;
    w.resize(50, 50);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.paints > 0; }));

    Counting unpaced;
    unpaced.resize(50, 50);
    unpaced.show();
    ASSERT_TRUE(WaitUntil([&] { return unpaced.paints > 0; }));
    unpaced.paints = 0;
    Churn(unpaced, 300);
    // Shows that the loop can paint often enough; otherwise the upper bound below would hold
    // without any pacing.
    ASSERT_GT(unpaced.paints, 30) << "the loop turns too slowly to tell";

    PaceRepaints(&w, 50);
    w.paints = 0;
    Churn(w, 300);
    // 300 / 50 + 2 is 8: six intervals and two paints of slack.
    EXPECT_LE(w.paints, 300 / 50 + 2);
    EXPECT_GE(w.paints, 3);
    EXPECT_TRUE(WaitUntil([&] { return w.paintedVersion == w.version; }, 500));
}

TEST(RepaintPace, AChangeAfterAQuietSpellIsPaintedAtOnce) {
    Counting w;
    w.resize(50, 50);
    PaceRepaints(&w, 1000);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.paints > 0; }));
    PaceRepaints(&w, 1000); // again: one pacer, not two
    EXPECT_EQ(w.findChildren<QObject*>().size(), 1);
    Sleep(1100);
    ++w.version;
    w.update();
    EXPECT_TRUE(WaitUntil([&] { return w.paintedVersion == w.version; }, 200));
}

} // namespace
