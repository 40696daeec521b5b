// Repaints of a window at a bounded rate. A window whose contents change at
// the rate of network traffic would otherwise repaint at that rate too and
// spend its thread painting rather than serving; Windows defers painting the
// same way, behind the other messages of the queue.
#pragma once

class QWidget;

// From now on the window repaints at most once per minIntervalMs: a repaint
// asked for sooner waits until the interval has passed, and every change made
// meanwhile goes out with it. The first repaint after a quiet spell is not
// delayed.
void PaceRepaints(QWidget* window, int minIntervalMs);
