// Where a window manager has placed a window, for the tests that run under
// one (testsupport/on-desktop).
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <string>

// Where the X server has a window, asked of it: the toolkit may keep a
// position the window manager's reparenting reported for a moment (the
// corner of a frame not yet placed) when no later notice corrects it.
inline QPoint ScreenPosition(const QWidget* w) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w->winId())});
    if (!info.waitForFinished(5000)) return {-1, -1};
    const QString out = QString::fromLocal8Bit(info.readAllStandardOutput());
    const auto field = [&](const char* name) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)))
                .match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y")};
}

// The window manager's answers come as events: a window is placed once it
// is on screen and two looks 100 ms apart agree. Its outer rectangle is its
// inside with the frame around it; a dialog re-shown does not always learn
// its frame again, and has the one the frame window has (`frameOf`).
inline QRect Placed(const QWidget* w, const QWidget* frameOf = nullptr) {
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
        } else if (ready) {
            now.moveTopLeft(ScreenPosition(w));
        }
        if (ready && now == last) break;
        last = ready ? now : QRect();
    }
    return last;
}

inline std::string RectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// Centres within 2 pixels: the window manager's frame extents may come in a
// little after the window itself.
inline void ExpectCentredOn(const QRect& form, const QRect& frame) {
    EXPECT_LE(std::abs(form.center().x() - frame.center().x()), 2)
        << RectText(form) << " on " << RectText(frame);
    EXPECT_LE(std::abs(form.center().y() - frame.center().y()), 2)
        << RectText(form) << " on " << RectText(frame);
}
