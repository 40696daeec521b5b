// Driving the frame's modal windows from a test: the trigger that opens one
// runs in the test's own call while a timer acts on the window once it is up.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>

// Returns the timer, which a test may delete when no window is to come.
inline QTimer* WhenModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
    return timer;
}

// The name is typed into the dialog's name box, as a user does: selectFile()
// leaves that box alone once it has the keyboard, and the dialog then accepts
// only its folder, staying open. The dialog lists its folder on a thread of
// its own, so the name is typed and accepted again until the dialog closes.
inline void AcceptFileDialog(QFileDialog* dialog, const QString& path) {
    auto* retry = new QTimer(dialog);
    retry->setInterval(20);
    auto answer = [dialog, path, retry] {
        if (!dialog->isVisible()) return retry->stop();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(path);
        QMetaObject::invokeMethod(dialog, "accept");
    };
    QObject::connect(retry, &QTimer::timeout, dialog, answer);
    retry->start();
    QMetaObject::invokeMethod(dialog, answer, Qt::QueuedConnection);
}

inline void AnswerFileDialog(const QString& path) {
    WhenModal([path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_TRUE(dialog) << w->metaObject()->className();
        AcceptFileDialog(dialog, path);
    });
}

// Clicks a check box or radio button on its own text, not the middle of a
// control stretched by its layout.
inline void Click(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}
