// A main window with its two DDE topic windows, publishing in a runtime
// folder of the test's own, and the DDE dialog answered as a user answers it.
#pragma once

#include "Controls.h"
#include "DDESelections.h"
#include "MainForm.h"
#include "ServerTestSupport.h"
#include "dde.h"
#include "frmDDEHold.h"
#include "frmDDEInput.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

class DdeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        if (const char* old = getenv("XDG_RUNTIME_DIR")) oldRuntime_ = old;
        hadRuntime_ = getenv("XDG_RUNTIME_DIR") != nullptr;
        setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
        TakeRecordedBoxes();
        UseFreeServerPort();
        form = std::make_unique<TChatForm>();
        holding = std::make_unique<Tddeholding>();
        input = std::make_unique<Tddeinput>();
        ASSERT_NE(DdeService(), nullptr);
        ASSERT_TRUE(DdeService()->IsOpen()) << DdeService()->LastError().toStdString();
    }
    void TearDown() override {
        form.reset();
        input.reset();
        holding.reset();
        if (hadRuntime_)
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    DdeTopic* InputTopic() const { return input->Topic(); }
    DdeTopic* HoldingTopic() const { return holding->Topic(); }
    QString Service() const { return DdeService()->Service(); }

    // Opens the dialog from the menu and runs `answer` on it while it is
    // open; false when the menu command opened no dialog.
    bool WithDialog(const std::function<void(TfrmDDESelections&)>& answer) {
        bool opened = false;
        QTimer timer; // gone with this call, so it never fires later
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TfrmDDESelections*>(QApplication::activeModalWidget());
            if (!dialog) return;
            opened = true;
            // Mouse input reaches a window once it is on the screen.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
            answer(*dialog);
        });
        timer.start(0);
        form->DDE1->trigger();
        return opened;
    }
    // Clicks the choice's round mark: a click beyond the end of its caption
    // misses it.
    static void ClickRadio(TfrmDDESelections& dialog, int choice) {
        QRadioButton* button = dialog.RadioGroup1->Button(choice);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    // Picks the choice, types the range into empty boxes and clicks OK.
    static void Choose(TfrmDDESelections& dialog, int choice, const QString& low = QString(),
                       const QString& high = QString()) {
        ClickRadio(dialog, choice);
        dialog.EditLow->clear();
        dialog.Edithigh->clear();
        QTest::keyClicks(dialog.EditLow, low);
        QTest::keyClicks(dialog.Edithigh, high);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    }
    bool Publish(int choice, const QString& low = QString(), const QString& high = QString()) {
        return WithDialog([&](TfrmDDESelections& d) { Choose(d, choice, low, high); });
    }
    // Until every thread asked for has made its items.
    bool WaitCreated(int ms = 60000) {
        return WaitUntil(
            [&] {
                return !form->StartInputDDEReq && !form->StartHoldDDEReq &&
                       (form->InputDDEThreadRunning || form->HoldDDEThreadRunning);
            },
            ms);
    }
    // Stops the publication from the menu and waits for both threads to end.
    bool StopAndWait(int ms = 60000) {
        form->DDE1->trigger();
        return WaitUntil(
            [&] {
                return !form->InputDDEThreadRunning && !form->HoldDDEThreadRunning &&
                       form->DDE1->isEnabled();
            },
            ms);
    }

    static ProcessRun Client(const QStringList& args) {
        return RunProcess(QStringLiteral(DDECLIENT_PATH), args);
    }

    std::unique_ptr<TChatForm> form;
    std::unique_ptr<Tddeholding> holding;
    std::unique_ptr<Tddeinput> input;

private:
    QTemporaryDir runtime_;
    bool hadRuntime_ = false;
    std::string oldRuntime_;
};
