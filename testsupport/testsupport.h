// Helpers every test program shares.
#pragma once

#include "sysutils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <ostream>
#include <vector>

// Lets GoogleTest show a QString as text in its failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Message boxes shown so far (the shared main answers them all).
std::vector<MessageBoxRequest> RecordedBoxes();
std::vector<MessageBoxRequest> TakeRecordedBoxes();
// How boxes are answered from now on; an empty function restores OK/Yes.
void AnswerBoxesWith(std::function<int(const MessageBoxRequest&)> fn);

// Serves events until pred holds or timeoutMs passes; returns pred().
template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}
