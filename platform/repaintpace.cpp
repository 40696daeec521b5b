/*
 * An event filter on the window swallows update requests that come too soon after the last one,
 * and a single-shot timer sends one on when the interval is over. PaceRepaints installs the
 * filter, or changes the interval of the one already there. The window owns the filter, so the
 * filter goes when the window does.
 */
#include "repaintpace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Holds back the window's update requests. The widget machinery asks for no
// further update until the one it asked for has been handled, so the changes
// gather until the held-back request is sent on.
class RepaintPacer : public QObject {
public:
    RepaintPacer(QWidget* window, int interval)
        : QObject(window), window_(window), interval_(interval) {
        setObjectName(QStringLiteral("RepaintPacer"));
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { SendOn(); });
        window->installEventFilter(this);
    }
    void SetInterval(int interval) { interval_ = interval; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::UpdateRequest || sending_) return false;
        if (!last_.isValid() || last_.elapsed() >= interval_) {
            last_.restart();
            return false;
        }
        // The wait is only what is left of the interval: at 50 ms, a request 20 ms after the last
        // starts the timer at 30.
        if (!timer_.isActive()) timer_.start(static_cast<int>(interval_ - last_.elapsed()));
        return true;
    }

private:
    void SendOn() {
        if (!window_) return;
        last_.restart();
        // Lets eventFilter pass this request instead of holding it back again.
        sending_ = true;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window_, &request);
        sending_ = false;
    }

    QPointer<QWidget> window_;
    int interval_;
    QElapsedTimer last_;
    QTimer timer_;
    bool sending_ = false;
};

} // namespace

void PaceRepaints(QWidget* window, int minIntervalMs) {
    if (!window) return;
    QObject* found =
        window->findChild<QObject*>(QStringLiteral("RepaintPacer"), Qt::FindDirectChildrenOnly);
    if (auto* existing = dynamic_cast<RepaintPacer*>(found)) {
        existing->SetInterval(minIntervalMs);
        return;
    }
    new RepaintPacer(window, minIntervalMs);
}
