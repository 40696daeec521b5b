// The client window driven as a user drives it: radio buttons clicked, times
// typed into the boxes, arrows clicked, the connection dialog filled in; and
// polling real peers over loopback.
#include "ClientTestSupport.h"
#include "MainForm.h"
#include "ServerTestSupport.h"
#include "SetServerIP1.h"
#include "frmClient1.h"
#include "updown.h"
#include "winsock.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

TEST_F(ClientWindow, CreatedWithItsDefaults) {
    TfrmClient& c = *client;
    EXPECT_EQ(c.windowTitle(), "Modbus/TCP Client");
    EXPECT_EQ(c.width(), 305);
    EXPECT_EQ(c.height(), main->height());
    // One entry for each value a one-byte unit identifier can hold, 0 - 255. The selected entry
    // and ClientUID must agree from the start.
    EXPECT_EQ(c.CBoxUID->count(), 256);
    EXPECT_EQ(c.CBoxUID->currentText(), "1");
    EXPECT_EQ(c.ClientUID, 1);
    EXPECT_TRUE(c.btnConn->isEnabled());
    EXPECT_FALSE(c.btnDisco->isEnabled());
    EXPECT_EQ(c.Label3->text(), "IP: --  Port: --");
    EXPECT_TRUE(c.RBCyclic->isChecked());
    EXPECT_EQ(c.Edit1->text(), "1000");
    EXPECT_EQ(c.Edit2->text(), "100");
    EXPECT_TRUE(c.Edit1->isEnabled());
    EXPECT_FALSE(c.Edit2->isEnabled());
    EXPECT_FALSE(c.UpDown2->isEnabled());
    // Timer1 holds the cycle or monitoring time shown in Edit1 and Timer3 the delay shown in
    // Edit2. Timer3 rests because the window starts in cyclic mode, and Timer4 rests until
    // flashing is switched on.
    const struct {
        QTimer* timer;
        int interval;
        bool running;
    } timers[] = {
        {c.Timer1, 1000, true},
        {c.Timer2, 800, true},
        {c.Timer3, 100, false},
        {c.Timer4, 200, false},
    };
    for (const auto& t : timers) {
        EXPECT_EQ(t.timer->interval(), t.interval) << t.timer->objectName().toStdString();
        EXPECT_EQ(t.timer->isActive(), t.running) << t.timer->objectName().toStdString();
    }
    EXPECT_TRUE(c.N1251->isChecked());
    EXPECT_TRUE(c.N1001->isChecked());
    EXPECT_EQ(c.ReadLimit, 125);
    EXPECT_EQ(c.WriteLimit, 100);
    // NoSingleWrite means that no one-off request is pending. Other tests put
    // ExceptionStatusAddress here to ask for one.
    EXPECT_EQ(c.WriteSingleHoldAddr, NoSingleWrite);
    EXPECT_EQ(c.PrevA, -1);
    EXPECT_EQ(c.Flash.MainFlashCount, 4);
    EXPECT_EQ(main->IHRegRW[77], 0);
    EXPECT_EQ(ClientSocket, -1);
    // Five lines are asked for and four expected, so this also checks that nothing follows the
    // hint.
    EXPECT_EQ(Lines(c.EList, 5),
              QStringList({"Connection events and errors detected during data",
                           "exchange are listed here.", "", "Double-click to clear"}));
    EXPECT_EQ(c.ClientStatus, "Disconnected");
    EXPECT_EQ(c.Set1->shortcut().toString(), "Ctrl+Alt+S");
    EXPECT_EQ(c.menuScanner->shortcut().toString(), "Ctrl+Alt+C");

    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    // Both edges are taken in the client window's coordinates. They are settled only once the
    // window has been laid out and shown, hence the wait before.
    EXPECT_EQ(c.StatusBar->geometry().top() - c.EList->mapTo(&c, QPoint(0, c.EList->height())).y(),
              7);
    // Nothing is called on the main window: it has to pick the new status up by itself within the
    // time allowed.
    c.ClientStatus = QStringLiteral("Idle");
    EXPECT_TRUE(WaitUntil([&] { return main->lblClient->text() == "Idle"; }, 1200));
}

// One click and the state it must leave behind. The rows run in order on the same window, so a row
// can depend on the one before it.
struct ModeCase {
    const char* button;
    bool timer1, timer3, delayBoxes;
    // Pause leaves the label as the previous mode set it. That is why RBPause appears twice, with
    // Monitor after RBImmediate and with Cycle after RBCyclic.
    const char* label1;
};

TEST_F(ClientWindow, PollModesSwitchTimersBoxesAndLabel) {
    client->show();
    const ModeCase cases[] = {
        {"RBWaitAfter", true, true, true, "Monitor"},
        {"RBImmediate", true, false, false, "Monitor"},
        {"RBPause", false, false, true, "Monitor"},
        {"RBCyclic", true, false, false, "Cycle"},
        {"RBPause", false, false, true, "Cycle"},
    };
    for (const ModeCase& m : cases) {
        auto* button = client->findChild<QRadioButton*>(QLatin1String(m.button));
        ASSERT_TRUE(button);
        Click(button);
        EXPECT_TRUE(button->isChecked());
        EXPECT_EQ(client->Timer1->isActive(), m.timer1) << m.button;
        EXPECT_EQ(client->Timer3->isActive(), m.timer3) << m.button;
        EXPECT_EQ(client->Edit2->isEnabled(), m.delayBoxes) << m.button;
        EXPECT_EQ(client->UpDown2->isEnabled(), m.delayBoxes) << m.button;
        EXPECT_TRUE(client->Edit1->isEnabled());
        EXPECT_EQ(client->Label1->text(), m.label1) << m.button;
    }
    EXPECT_EQ(client->ClientStatus, "Paused");

    // Cyclic does not restart a cycle that runs; immediate does.
    Click(client->RBCyclic);
    // Some 600 of the 1000 ms are left after this wait, so more than 800 after the click on
    // RBWaitAfter can only come from a restarted timer.
    QTest::qWait(400);
    Click(client->RBWaitAfter);
    const int waitAfterLeft = client->Timer1->remainingTime();
    EXPECT_GT(waitAfterLeft, 800);
    QTest::qWait(300);
    Click(client->RBCyclic);
    // About 300 ms have passed since waitAfterLeft was read. A restart would put the remaining
    // time back near 1000, and the margin of 200 instead of 300 leaves room for timer inaccuracy.
    EXPECT_LT(client->Timer1->remainingTime(), waitAfterLeft - 200);
}

struct BoxCase {
    // The name of a radio button is accepted too. Such a row only clicks that button, and its
    // other fields are not used.
    const char* box; // Edit1 or Edit2
    const char* typed;
    const char* shown;
    // Both are checked in each box row, because an entry in one box may move the other one's timer
    // as well.
    int cycle, delay; // the two timers' intervals afterwards
    const char* message;
};

TEST_F(ClientWindow, TimeBoxesTakeTypedNumbersOrPutTheDefaultBack) {
    client->show();
    client->activateWindow();
    // Keyboard focus needs an active window. Without it the focus change further down would not
    // reach Edit1, and its check on leaving would not run.
    ASSERT_TRUE(QTest::qWaitForWindowActive(client.get()));
    // The order of the rows matters, as each starts from the times the last one left. In the first
    // five the mode is cyclic, so a cycle of 100 is accepted beside a delay of 100. After
    // RBWaitAfter the monitor must be strictly longer: 100 against a delay of 100 becomes 100 + 50
    // = 150, and 400 against 500 becomes 550. A rejected number falls back to 1000 or 100, not to
    // the previous value.
    const BoxCase cases[] = {
        {"Edit1", "99", "1000", 1000, 100, "Range is 100 - 10000 ms"},
        {"Edit1", "100", "100", 100, 100, nullptr},
        {"Edit1", "10001", "1000", 1000, 100, "Range is 100 - 10000 ms"},
        {"Edit1", "10000", "10000", 10000, 100, nullptr},
        {"Edit1", "abc", "1000", 1000, 100, "Range is 100 - 10000 ms"},
        {"RBWaitAfter", "", "", 1000, 100, nullptr},
        // The monitor must outlast the delay: the box is pushed, and its
        // timer with it.
        {"Edit1", "100", "150", 150, 100, "Monitoring time must be longer than waiting time"},
        {"Edit2", "4", "100", 150, 100, "Range is 5 - 1000 ms"},
        {"Edit1", "1000", "1000", 1000, 100, nullptr},
        {"Edit2", "5", "5", 1000, 5, nullptr},
        {"Edit2", "1001", "100", 1000, 100, "Range is 5 - 1000 ms"},
        {"Edit2", "500", "500", 1000, 500, nullptr},
        {"Edit1", "400", "550", 550, 500, "Monitoring time must be longer than waiting time"},
        {"Edit2", "1000", "1000", 1050, 1000, nullptr},
    };
    for (const BoxCase& k : cases) {
        // The lookup by type doubles as the test for the kind of row: for Edit1 and Edit2 there is
        // no radio button of that name and the result is null.
        if (auto* mode = client->findChild<QRadioButton*>(QLatin1String(k.box))) {
            Click(mode);
            continue;
        }
        auto* box = client->findChild<QLineEdit*>(QLatin1String(k.box));
        Enter(box, QLatin1String(k.typed));
        EXPECT_EQ(box->text(), k.shown) << k.box << " " << k.typed;
        EXPECT_EQ(client->Timer1->interval(), k.cycle) << k.box << " " << k.typed;
        EXPECT_EQ(client->Timer3->interval(), k.delay) << k.box << " " << k.typed;
        // The arrows' position has to follow typed, pushed and defaulted times alike, or the next
        // arrow click would step from an outdated number.
        EXPECT_EQ(client->UpDown1->Position(), k.cycle) << k.box << " " << k.typed;
        // A row without a message expects an empty list even right after a row that had one, so
        // BoxTexts has to return just the boxes shown since its last call.
        const std::vector<std::string> expected =
            k.message ? std::vector<std::string>{k.message} : std::vector<std::string>{};
        EXPECT_EQ(BoxTexts(), expected) << k.box << " " << k.typed;
    }
    // The last row typed a delay of 1000 against a monitor of 550. That pushed Edit1 to 1000 + 50,
    // in its text as well as in its timer, and raised no message.
    EXPECT_EQ(client->Edit1->text(), "1050");

    // Leaving the box for another control checks it too.
    TypeInto(client->Edit1, QStringLiteral("2500"));
    // No Enter is sent here, so the new interval can only come from the loss of focus.
    client->Edit2->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(client->Timer1->interval(), 2500);

    // Beyond 32 bits the number test passes but the conversion does not:
    // the platform's error box, and nothing changes.
    Enter(client->Edit1, QStringLiteral("99999999999"));
    const std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("is not a valid integer value"), std::string::npos) << boxes[0];
    EXPECT_EQ(client->Timer1->interval(), 2500);
}

TEST_F(ClientWindow, ArrowsPushTheOtherBoxAndItsTimer) {
    client->show();
    Click(client->RBWaitAfter);
    Enter(client->Edit1, QStringLiteral("300"));
    // Edit1 steps by 100: 300, 200, 100, and the third click is held at the lower bound. At 100
    // the monitor is no longer longer than the delay of 100, so the delay is pushed down to 50.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(client->UpDown1->DownButton(), Qt::LeftButton);
    EXPECT_EQ(client->Edit1->text(), "100");
    EXPECT_EQ(client->Timer1->interval(), 100);
    EXPECT_EQ(client->Edit2->text(), "50");
    EXPECT_EQ(client->Timer3->interval(), 50);

    // Edit2 steps by 10, from 50 to 110. The monitor is pushed when the delay reaches it: at 100
    // it becomes 150, and 110 is below that again, so the result is 150 and not 160.
    for (int i = 0; i < 6; ++i)
        QTest::mouseClick(client->UpDown2->UpButton(), Qt::LeftButton);
    EXPECT_EQ(client->Edit2->text(), "110");
    EXPECT_EQ(client->Timer3->interval(), 110);
    EXPECT_EQ(client->Edit1->text(), "150");
    EXPECT_EQ(client->Timer1->interval(), 150);

    // Up and Down in the box step as the arrows do.
    QTest::keyClick(client->Edit1, Qt::Key_Up);
    EXPECT_EQ(client->Timer1->interval(), 250);
    // Unlike a typed time, a push by the arrows is silent.
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ClientWindow, EventListClearsCopiesAndPopsUpItsMenu) {
    client->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(client.get()));
    // In an item view the viewport receives the mouse events, so clicks sent to the list widget
    // itself would not act on its lines.
    QWidget* view = client->EList->viewport();
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(WaitUntil([&] { return client->EListPopupMenu->isVisible(); }, 1000));
    client->EListPopupMenu->close();
    client->CopytoClipboard1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Connection events and errors detected during data\nexchange are listed "
              "here.\n\nDouble-click to clear\n");

    // Any value other than 0 will do; it makes the reset by the double-click visible.
    client->EventNumber = 9;
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(client->EList->count(), 0);
    EXPECT_EQ(client->EventNumber, 0);
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(10, 10));
    // That a menu stays away cannot be waited for, so it gets some time to appear before the
    // check. An empty list must not open one.
    QTest::qWait(50);
    EXPECT_FALSE(client->EListPopupMenu->isVisible());
}

TEST_F(ClientWindow, LimiterMenusCheckOneItemEach) {
    // Each item changes the limit of its own menu and leaves the other. The untouched number in a
    // row is therefore the one from the row before, starting with the default write limit of 100.
    const std::tuple<QAction*, int, int> items[] = {
        {client->N51, 5, 100},     {client->N502, 50, 100}, {client->N1231, 50, 123},
        {client->N1002, 100, 123}, {client->N501, 100, 50}, {client->N1251, 125, 50},
        {client->N1001, 125, 100},
    };
    for (const auto& [item, read, write] : items) {
        item->trigger();
        EXPECT_EQ(client->ReadLimit, read);
        EXPECT_EQ(client->WriteLimit, write);
        // The action texts contain the & of their keyboard mnemonic, in front of the first or of
        // the second digit. For 125 both &125 and 1&25 are accepted.
        for (QAction* a : client->RegisterstoRead1->actions())
            EXPECT_EQ(a->isChecked(), a->text() == QString::number(read).insert(1, '&') ||
                                          a->text() == "&" + QString::number(read))
                << a->text().toStdString();
        EXPECT_TRUE(item->isChecked());
        int checked = 0;
        for (QMenu* m : {client->RegisterstoRead1, client->RegisterstoWrite1})
            for (QAction* a : m->actions())
                checked += a->isChecked();
        // One checked item in each menu. The loop above has already tied the read menu's check
        // mark to the read limit.
        EXPECT_EQ(checked, 2);
    }
}

TEST_F(ClientWindow, ShownAndHiddenFromTheMainWindow) {
    // The client has to centre itself on where the main window is now, so that window is moved
    // before the button is clicked.
    main->move(200, 150);
    main->show();
    QTest::mouseClick(main->BitBtnClient, Qt::LeftButton);
    EXPECT_TRUE(client->isVisible());
    const QPoint off = client->frameGeometry().center() - main->frameGeometry().center();
    // Halving odd widths or heights rounds, so the two centres may differ by a pixel in each
    // direction.
    EXPECT_LE(off.manhattanLength(), 2) << off.x() << "," << off.y();
    EXPECT_TRUE(main->ClientWindowVisible());
    EXPECT_EQ(main->BitBtnClient->text(), "Hide");
    EXPECT_TRUE(client->dont_flash);
    client->Close1->trigger();
    EXPECT_FALSE(client->isVisible());
    EXPECT_EQ(main->BitBtnClient->text(), "Show");
    QTest::mouseClick(main->BitBtnClient, Qt::LeftButton);
    EXPECT_TRUE(client->isVisible());
    QTest::mouseClick(main->BitBtnClient, Qt::LeftButton);
    EXPECT_FALSE(client->isVisible());
    EXPECT_FALSE(main->ClientWindowVisible());

    // Either window's scanner item shows the scanner in the first free slot
    // of the child windows; the main window's item follows the client's.
    QWidget scanner, other;
    client->ScannerWindow = &scanner;
    // Slot 0 is occupied so that the first free slot is 1. The scanner keeps that number in its
    // Tag property, and FreeChildWindow(1) empties the same slot at the end.
    client->frmWriteMaskHandle[0] = &other;
    // Showing the client above has set this flag. It is cleared so that finding it set again
    // proves the scanner item did it.
    client->dont_flash = false;
    main->menuScanner->trigger();
    EXPECT_TRUE(scanner.isVisible());
    EXPECT_EQ(client->frmWriteMaskHandle[1], &scanner);
    EXPECT_EQ(scanner.property("Tag").toInt(), 1);
    EXPECT_TRUE(client->dont_flash);
    EXPECT_FALSE(client->menuScanner->isEnabled());
    client->menuScanner->setEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return main->menuScanner->isEnabled(); }, 1200));
    client->menuScanner->setEnabled(false);
    EXPECT_TRUE(WaitUntil([&] { return !main->menuScanner->isEnabled(); }, 1200));
    client->FreeChildWindow(1);
    EXPECT_EQ(client->frmWriteMaskHandle[1], nullptr);
}

} // namespace

namespace {

// "<text> hh:nn:ss:zzz" and what follows it, as the list shows a time.
bool StartsWithTimed(const QString& line, const QString& text, const QString& tail = {}) {
    // The fixed parts are escaped because they may contain characters with a meaning in a pattern,
    // such as dots. The anchors make the match cover the whole line, so an unexpected ending fails
    // too.
    const QRegularExpression re(QStringLiteral("^") + QRegularExpression::escape(text) +
                                QStringLiteral("\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d") +
                                QRegularExpression::escape(tail) + QStringLiteral("$"));
    return re.match(line).hasMatch();
}

// Builds the reply of unit 1 to a register read: a byte count, then each value with its high byte
// first. Three values give 1 + 6 data bytes, and with the 7-byte header and the function code a
// frame of 15 bytes. The count is a single byte, so at most 127 values fit.
Bytes ReadReply(uint16_t tid, const std::vector<uint16_t>& values, uint8_t fc = 3) {
    Bytes data{static_cast<uint8_t>(2 * values.size())};
    for (uint16_t v : values) {
        data.push_back(static_cast<uint8_t>(v >> 8));
        data.push_back(static_cast<uint8_t>(v));
    }
    return Mb(tid, 1, fc, data);
}

int LinesStartingWith(const QListWidget* list, const QString& prefix) {
    int n = 0;
    for (int i = 0; i < list->count(); ++i)
        n += list->item(i)->text().startsWith(prefix);
    return n;
}

TEST_F(ClientWindow, ConnectsThroughTheDialogPollsAndStores) {
    RawServer server;
    // Neighbouring addresses are read together: 1, 2 and 3 make one request for three registers,
    // and 10 follows in a request of its own.
    HoldReadList({1, 2, 3, 10});
    client->show();
    Enter(client->Edit1, QStringLiteral("200"));
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    EXPECT_FALSE(client->btnConn->isEnabled());
    EXPECT_TRUE(client->btnDisco->isEnabled());
    EXPECT_EQ(client->Label3->text(), QStringLiteral("IP: 127.0.0.1  Port: %1").arg(server.Port()));
    EXPECT_EQ(client->ClientStatus, "Connected");
    const QStringList top = Lines(client->EList, 3);
    EXPECT_TRUE(StartsWithTimed(top[0], QStringLiteral("Connection established at ")))
        << top[0].toStdString();
    EXPECT_EQ(top.mid(1), QStringList({"---", ""}));
    EXPECT_EQ(client->EventNumber, 1);

    // Transaction 1, protocol 0, length 6, unit 1, function 3, start address 1, count 3. The
    // length counts the bytes after itself, from the unit on.
    EXPECT_EQ(server.Request(), (Bytes{0, 1, 0, 0, 0, 6, 1, 3, 0, 1, 0, 3}));
    EXPECT_EQ(client->StatusBar->currentMessage(),
              "TI 1. Read holding registers 1 -> 3. Waiting..");
    EXPECT_EQ(client->ClientStatus, "Active");
    ASSERT_TRUE(server.Send(ReadReply(1, {0x1234, 2, 0xFFFF})));
    // The last register of the group is waited for; the others can then be compared at once.
    EXPECT_TRUE(WaitUntil([&] { return main->HoldReg[3] == 0xFFFF; }));
    EXPECT_EQ(main->HoldReg[1], 0x1234);
    EXPECT_EQ(main->HoldReg[2], 2);
    EXPECT_EQ(client->StatusBar->currentMessage(), "TI: 1/1  15 bytes received");
    EXPECT_EQ(server.Request(), (Bytes{0, 2, 0, 0, 0, 6, 1, 3, 0, 10, 0, 1}));
    EXPECT_TRUE(WaitUntil([&] { return main->lblClient->text() == "Active"; }, 1200));

    QTest::mouseClick(client->btnDisco, Qt::LeftButton);
    // The server has to see the end of the connection, not just the window's own state change. The
    // list entry names the user as the cause, in contrast to a close by the server.
    EXPECT_TRUE(server.WaitClosed());
    EXPECT_EQ(ClientSocket, -1);
    EXPECT_FALSE(client->Timer1->isActive());
    EXPECT_EQ(client->ClientStatus, "Disconnected");
    EXPECT_EQ(client->Label3->text(), "IP: --  Port: --");
    EXPECT_TRUE(client->StatusBar->currentMessage().isEmpty());
    EXPECT_TRUE(StartsWithTimed(client->EList->item(0)->text(), QStringLiteral("Disconnected at "),
                                QStringLiteral(" by user")));
}

TEST_F(ClientWindow, RefusedConnectionIsListedAndItsSocketClosedOnce) {
    const uint16_t nobody = FreeListenPort();
    EXPECT_FALSE(Connect(nobody));
    EXPECT_EQ(dialogStatus, "Connection creation failed");
    // A second close of the socket would have left "not a socket" behind.
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAECONNREFUSED);
    EXPECT_EQ(ClientSocket, -1);
    EXPECT_TRUE(StartsWithTimed(client->EList->item(0)->text(),
                                QStringLiteral("Failed connection attempt at ")));
    EXPECT_EQ(Lines(client->EList, 3).mid(1), QStringList({"---", ""}));
    EXPECT_EQ(client->Label3->text(), "IP: --  Port: --");
    EXPECT_EQ(client->ClientStatus, "Disconnected");
    EXPECT_TRUE(client->btnConn->isEnabled());
    EXPECT_FALSE(client->btnDisco->isEnabled());
}

// A listener whose queue is full answers no handshake, as an address where
// nothing answers: the connect gives up at its bound with a time-out.
TEST_F(ClientWindow, ConnectionThatIsNeverAnsweredFailsAtTheBound) {
    SilentListener nobody;
    EXPECT_FALSE(Connect(nobody.Port()));
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAETIMEDOUT);
    EXPECT_EQ(dialogStatus, "Connection creation failed");
    EXPECT_TRUE(StartsWithTimed(client->EList->item(0)->text(),
                                QStringLiteral("Failed connection attempt at ")));
}

TEST_F(ClientWindow, AServerThatClosesEndsTheConnectionAndNothingFollows) {
    RawServer server;
    HoldReadList({5});
    Click(client->RBImmediate);
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    // Immediate mode sends at once; "Connected" stands until a reply.
    EXPECT_EQ(server.Request(), (Bytes{0, 1, 0, 0, 0, 6, 1, 3, 0, 5, 0, 1}));
    EXPECT_EQ(client->ClientStatus, "Connected");
    ASSERT_TRUE(server.Send(ReadReply(1, {9})));
    // In immediate mode the reply itself triggers the next request. Byte 1 is the low byte of the
    // transaction number, enough to tell the requests of these short tests apart.
    EXPECT_EQ(server.Request()[1], 2);
    // Closed while request 2 is still unanswered, so the client must also give up a transaction
    // that is under way.
    server.Close();
    ASSERT_TRUE(WaitUntil([&] { return !client->Connected(); }));
    EXPECT_EQ(client->ClientStatus, "Disconnected");
    EXPECT_EQ(ClientSocket, -1);
    EXPECT_TRUE(StartsWithTimed(client->EList->item(0)->text(), QStringLiteral("Disconnected at "),
                                QStringLiteral(" by external reason")));
    // No new connection may arrive within 300 ms: the client does not reconnect by itself.
    EXPECT_FALSE(server.Accept(300));
}

// Every line of the event list can be read at the window's own size: the
// list scrolls sideways as far as its widest line, whichever entry holds it.
TEST_F(ClientWindow, EventLinesWiderThanTheListCanBeScrolledTo) {
    client->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(client.get()));
    QListWidget* list = client->EList;
    // Measures the widest line in the list's own font and compares it with the rightmost pixel
    // that scrolling reaches, which is the scroll bar's maximum plus the visible width. The short
    // wait lets the view update its scroll range first.
    auto widestReachable = [list] {
        QTest::qWait(50);
        int widest = 0;
        for (int i = 0; i < list->count(); ++i)
            widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->item(i)->text()));
        // A precondition of the check below: if all lines fitted, the scroll range would prove
        // nothing.
        EXPECT_GT(widest, list->viewport()->width());
        EXPECT_GE(list->horizontalScrollBar()->maximum() + list->viewport()->width(), widest);
    };
    RawServer server;
    HoldReadList({5});
    Click(client->RBImmediate);
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    server.Request();
    // A transaction number that was never sent makes the client list an error entry with a long
    // line.
    ASSERT_TRUE(server.Send(ReadReply(54321, {9})));
    ASSERT_TRUE(WaitUntil([&] { return client->ClientStatus == "Error detected"; }));
    // Stops polling so that no further entry changes the list while it is measured.
    Click(client->RBPause);
    widestReachable();

    // Emptied, then the disconnect by the server and a new connection.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(list->count(), 0);
    server.Close();
    ASSERT_TRUE(WaitUntil([&] { return !client->Connected(); }));
    // No Accept is needed for this connection, as the listening socket's queue completes the
    // handshake.
    ASSERT_TRUE(Connect(server.Port()));
    widestReachable();
}

TEST_F(ClientWindow, ExitClosesTheClientsConnectionWithTheSocketLayer) {
    RawServer server;
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    // The shutdown routine is called directly. The client window still exists, so its connection
    // must be ended by the main window's clean-up.
    main->FormDestroy();
    EXPECT_TRUE(server.WaitClosed());
    EXPECT_EQ(ClientSocket, -1);
}

// The monitor time and the delay are bounds: after a mode is chosen, the
// delay's request and the monitor's come no sooner than their times, from
// whatever moment the mode is chosen at.
TEST_F(ClientWindow, MonitorAndDelayEndNoSoonerThanTheirTime) {
    RawServer server;
    HoldReadList({5});
    // With polling paused, no request goes out before the first measurement starts.
    Click(client->RBPause);
    Enter(client->Edit1, QStringLiteral("600"));
    Enter(client->Edit2, QStringLiteral("300"));
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    QElapsedTimer clock;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Started before the click, so the measured time is never shorter than the timer's own.
        // The lower bounds of 300 and 600 ms can therefore be exact, without a tolerance.
        clock.start();
        Click(client->RBWaitAfter);
        // The first request comes from the delay and the second from the monitor, which expires
        // because nothing is answered. Both times count from the click.
        ASSERT_EQ(server.Request().size(), 12u);
        EXPECT_GE(clock.elapsed(), 300);
        ASSERT_EQ(server.Request().size(), 12u);
        EXPECT_GE(clock.elapsed(), 600);
        // The moment of choosing lands elsewhere in the second each round.
        QTest::qWait(37 * round);
        clock.start();
        Click(client->RBImmediate);
        // Immediate mode sends the first request at once, so just the second one, sent by the
        // monitor, is timed.
        ASSERT_EQ(server.Request().size(), 12u);
        ASSERT_EQ(server.Request().size(), 12u);
        EXPECT_GE(clock.elapsed(), 600);
    }
}

TEST_F(ClientWindow, MonitorExpiryIsListedWhileTheListsHoldAddresses) {
    RawServer server;
    Click(client->RBImmediate);
    Enter(client->Edit1, QStringLiteral("150"));
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    // Long enough for the 150 ms monitor to expire twice. With no addresses in the lists these
    // expiries must neither send nor list anything.
    QTest::qWait(400);
    EXPECT_EQ(client->ClientStatus, "Idle");
    EXPECT_TRUE(client->EList->item(0)->text().startsWith("Connection established at "));

    HoldReadList({7});
    // The number is still 1, which confirms that nothing was sent while the lists were empty.
    EXPECT_EQ(server.Request()[1], 1);
    const QStringList entry = Lines(client->EList, 3);
    // Event 1 was the connection itself.
    EXPECT_TRUE(StartsWithTimed(entry[0], QStringLiteral("Event #2  "))) << entry[0].toStdString();
    EXPECT_EQ(entry.mid(1), QStringList({"No reply received within monitoring time.", ""}));
    EXPECT_EQ(client->ClientStatus, "Monitor time expired");
    // Unanswered, the monitor sends again at every expiry.
    EXPECT_EQ(server.Request(500)[1], 2);
}

TEST_F(ClientWindow, ImmediateChainHealsAfterALateReply) {
    RawServer server;
    HoldReadList({1});
    Click(client->RBImmediate);
    Enter(client->Edit1, QStringLiteral("300"));
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    ASSERT_EQ(server.Request()[1], 1);
    // Not answered in time: the monitor sends the next request.
    ASSERT_EQ(server.Request(1000)[1], 2);
    // Transaction 2 is already expected, so this late reply is listed as incorrect and must not
    // trigger a request. The reply to 2 that follows resumes the chain with request 3.
    ASSERT_TRUE(server.Send(ReadReply(1, {11})));
    ASSERT_TRUE(server.Send(ReadReply(2, {22})));
    for (uint8_t tid = 3; tid < 10; ++tid) {
        const Bytes request = server.Request();
        ASSERT_EQ(request.size(), 12u);
        EXPECT_EQ(request[1], tid);
        // One request on its way at a time.
        EXPECT_TRUE(server.Drain(20).empty()) << int(tid);
        ASSERT_TRUE(server.Send(ReadReply(tid, {tid})));
    }
    // Just the late reply was rejected; the replies to 2 - 9 all matched. The second count pins
    // the numbers shown for it.
    EXPECT_EQ(LinesStartingWith(client->EList, "Incorrect TI. "), 1);
    EXPECT_EQ(LinesStartingWith(client->EList, "Incorrect TI. Expected: 2. Received: 1"), 1);
    EXPECT_TRUE(WaitUntil([&] { return main->HoldReg[1] == 9; }));

    // A reply that comes twice moves the chain on once.
    ASSERT_EQ(server.Request()[1], 10);
    ASSERT_TRUE(server.Send(ReadReply(10, {10})));
    ASSERT_EQ(server.Request()[1], 11);
    // By now 11 is expected, so the repeated 10 is a mismatch. Had it counted as an answer,
    // request 12 would appear in the drain that follows.
    ASSERT_TRUE(server.Send(ReadReply(10, {10})));
    EXPECT_TRUE(server.Drain(100).empty());
    ASSERT_TRUE(server.Send(ReadReply(11, {11})));
    EXPECT_EQ(server.Request()[1], 12);
    EXPECT_TRUE(server.Drain(50).empty());
    EXPECT_EQ(LinesStartingWith(client->EList, "Incorrect TI. Expected: 11. Received: 10"), 1);
}

TEST_F(ClientWindow, RepliesSplitOrJoinedAreTakenOneAtATime) {
    RawServer server;
    HoldReadList({10, 11});
    // With the timers out of the way, each call of CheckAndSendData below sends one request at a
    // known moment.
    Click(client->RBPause);
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    client->CheckAndSendData();
    ASSERT_EQ(server.Request()[1], 1);
    const Bytes reply = ReadReply(1, {0x0A0A, 0x0B0B});
    // Four bytes end before the header's length field, so the client cannot even know yet how long
    // the frame will be. It must keep them, store nothing and go on waiting.
    ASSERT_TRUE(server.Send(Bytes(reply.begin(), reply.begin() + 4)));
    QTest::qWait(100);
    EXPECT_EQ(main->HoldReg[10], 0);
    EXPECT_EQ(client->StatusBar->currentMessage(),
              "TI 1. Read holding registers 10 -> 11. Waiting..");
    ASSERT_TRUE(server.Send(Bytes(reply.begin() + 4, reply.end())));
    EXPECT_TRUE(WaitUntil([&] { return main->HoldReg[11] == 0x0B0B; }));
    // The count covers the whole frame, 7 + 1 + 1 + 4 = 13 bytes, not just the piece that arrived
    // last.
    EXPECT_EQ(client->StatusBar->currentMessage(), "TI: 1/1  13 bytes received");

    // Two replies in one segment: each is checked and stored on its own.
    Click(client->ForceTI);
    client->CheckAndSendData();
    client->CheckAndSendData();
    ASSERT_EQ(server.Request().size(), 12u);
    ASSERT_EQ(server.Request().size(), 12u);
    Bytes two = ReadReply(0, {1, 2});
    const Bytes second = ReadReply(0, {3, 4});
    two.insert(two.end(), second.begin(), second.end());
    const int entries = client->EList->count();
    ASSERT_TRUE(server.Send(two));
    // The value 4 comes from the second reply, so both frames have been taken once it is there.
    EXPECT_TRUE(WaitUntil([&] { return main->HoldReg[11] == 4; }));
    QTest::qWait(50);
    // An unchanged list shows that neither frame was rejected, and 13 bytes rather than 26 that
    // they were counted separately.
    EXPECT_EQ(client->EList->count(), entries);
    EXPECT_EQ(client->StatusBar->currentMessage(), "TI: 0/0  13 bytes received");
}

TEST_F(ClientWindow, RepliesFailingTheirChecksAreListed) {
    RawServer server;
    HoldReadList({100});
    Click(client->RBPause);
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    // Row n answers the nth request and so carries the right transaction number. Each reply then
    // fails on one point: an exception (0x83 is function 3 with the top bit set), an unknown
    // function (0x85 = 133), or a unit other than 1.
    struct Case {
        Bytes reply;
        QStringList lines;
        const char* status;
    };
    const Case cases[] = {
        {Mb(1, 1, 0x83, {2}),
         {"Exception. FC: 0x83 Code: 2", "ILLEGAL DATA ADDRESS", "Reference: 100, word count: 1",
          ""},
         "Exception detected"},
        {Mb(2, 1, 0x85, {1}), {"Data discarded. Unknown function. 133", ""}, "Error detected"},
        {Mb(3, 7, 3, {2, 0, 1}), {"Incorrect UID. Received: 7", ""}, "Error detected"},
    };
    for (const Case& k : cases) {
        client->CheckAndSendData();
        ASSERT_EQ(server.Request().size(), 12u);
        const int before = client->EList->count();
        ASSERT_TRUE(server.Send(k.reply));
        ASSERT_TRUE(WaitUntil([&] { return client->EList->count() > before; }));
        // One more than the expected lines, because each entry opens with a line holding the event
        // number, date and time. That line is matched by pattern and the rest exactly.
        const QStringList lines = Lines(client->EList, 1 + k.lines.size());
        EXPECT_TRUE(
            StartsWithTimed(lines[0], QStringLiteral("Event #%1  ").arg(client->EventNumber) +
                                          QDate::currentDate().toString("dd.MM.yyyy ")))
            << lines[0].toStdString();
        EXPECT_EQ(lines.mid(1), k.lines);
        EXPECT_EQ(client->ClientStatus, k.status);
    }
    // None of the rejected replies may leave a value behind, not even the last one, which carries
    // data.
    EXPECT_EQ(main->HoldReg[100], 0);
}

TEST_F(ClientWindow, PollsALibmodbusServerFrameForFrame) {
    LibmodbusServer server;
    ASSERT_TRUE(server.Listening());
    for (int a = PollRound::HoldFirst; a < PollRound::HoldFirst + PollRound::HoldCount; ++a)
        server.SetHolding(a, PollRound::ServerHolding(a));
    for (int a = PollRound::InputFirst; a < PollRound::InputFirst + PollRound::InputCount; ++a)
        server.SetInput(a, PollRound::ServerInput(a));
    // The client's frames pass through the relay on their way to the server, so the traffic can be
    // compared as well as the values that result.
    Relay relay(server.Port());
    PollRound::FillLists(*client, main->HoldReg.data());
    PollRoundsThrough(*client, relay, 3);
    for (int a = PollRound::HoldFirst; a < PollRound::HoldFirst + PollRound::HoldCount; ++a)
        EXPECT_EQ(main->HoldReg[a], PollRound::ServerHolding(a)) << a;
    for (int a = PollRound::InputFirst; a < PollRound::InputFirst + PollRound::InputCount; ++a)
        EXPECT_EQ(main->InputReg[a], PollRound::ServerInput(a)) << a;
    // Registers the client writes are checked at the server, where they must have arrived, while
    // the read ones above are checked in the main window's arrays.
    for (int a = PollRound::WriteFirst; a < PollRound::WriteFirst + PollRound::WriteCount; ++a)
        EXPECT_EQ(server.Holding(a), PollRound::Written(a)) << a;
    ExpectRoundReadBack(static_cast<uint16_t>(ServerPort));
}

TEST_F(ClientWindow, ExceptionStatusRepliesAndTheListKeptTo15000Lines) {
    RawServer server;
    Click(client->RBPause);
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    const std::pair<Bytes, const char*> replies[] = {
        {Mb(1, 1, 7, {0x3C}), "0x3C"},
        {Mb(2, 1, 0x87, {4}), "Failed"},
        {Mb(3, 1, 7, {0xA5}), "0xA5"},
    };
    for (const auto& [reply, status] : replies) {
        // The address and ReadExp together ask for one exception status request. Both are set anew
        // before each call.
        client->WriteSingleHoldAddr = ExceptionStatusAddress;
        client->ReadExp = true;
        // A text that no row expects, so the wait below cannot succeed on the result of the
        // previous row.
        client->ReturnedExpStatus = QStringLiteral("Waiting...");
        client->CheckAndSendData();
        // This request has no data: the length is 2, for the unit and the function code, and the
        // whole frame is 8 bytes.
        EXPECT_EQ(server.Request(), (Bytes{0, reply[1], 0, 0, 0, 2, 1, 7}));
        ASSERT_TRUE(server.Send(reply));
        EXPECT_TRUE(WaitUntil([&] { return client->ReturnedExpStatus == status; }))
            << client->ReturnedExpStatus.toStdString();
    }

    // Each reply trims the oldest lines first; its own entry comes after.
    for (int i = client->EList->count(); i < EventListLines + 10; ++i)
        client->EList->addItem(QStringLiteral("old"));
    // The line on top of the list now. New entries go in at the top and trimming takes lines from
    // the bottom, so after one entry of three lines it must stand at index 3.
    const QString oldest = client->EList->item(0)->text();
    client->WriteSingleHoldAddr = ExceptionStatusAddress;
    client->ReadExp = true;
    client->CheckAndSendData();
    ASSERT_EQ(server.Request().size(), 8u);
    // The answer of an earlier transaction: an entry of three lines.
    ASSERT_TRUE(server.Send(Mb(3, 1, 7, {0})));
    // Ten surplus lines are cut first and three are added afterwards, which leaves the limit plus
    // 3. Trimming after the entry would leave exactly the limit.
    ASSERT_TRUE(WaitUntil([&] { return client->EList->count() == EventListLines + 3; }));
    EXPECT_EQ(client->EList->item(3)->text(), oldest);
    client->WriteSingleHoldAddr = ExceptionStatusAddress;
    client->ReadExp = true;
    client->CheckAndSendData();
    ASSERT_EQ(server.Request().size(), 8u);
    // Request 5 is answered correctly, so no entry is added and the trim brings the list back to
    // the limit.
    ASSERT_TRUE(server.Send(Mb(5, 1, 7, {0})));
    EXPECT_TRUE(WaitUntil([&] { return client->EList->count() == EventListLines; }));
    EXPECT_EQ(client->ReturnedExpStatus, "0x00");
}

// The answer a sound server gives to one of the client's requests, with
// values of its own.
Bytes SoundReply(const Bytes& request, std::mt19937& rng) {
    const uint16_t tid = static_cast<uint16_t>(request[0] << 8 | request[1]);
    const uint8_t fc = request[7];
    if (fc == 3 || fc == 4) {
        // Byte 11 is the low byte of the register count. A read covers at most 125 registers, so
        // the high byte is 0 and the byte count of up to 250 fits in one byte.
        Bytes data{static_cast<uint8_t>(2 * request[11])};
        for (int i = 0; i < 2 * request[11]; ++i)
            data.push_back(static_cast<uint8_t>(rng()));
        return Mb(tid, request[6], fc, data);
    }
    // A write is confirmed by repeating the four bytes that follow the function code.
    return Mb(tid, request[6], fc, Bytes(request.begin() + 8, request.begin() + 12));
}

Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// A server that answers the window's requests with replies of every kind of
// wrong for a while: nothing may crash or read beyond what arrived, the
// window keeps polling, and a sound server's values are stored right after.
TEST_F(ClientWindow, HostileRepliesDoNoHarm) {
    // A new seed for each run. It is printed with any failure, so the same random choices can be
    // made again by putting it in here.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // A number from 0 to n - 1; n must be greater than 0.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    std::vector<int32_t> hold;
    for (int32_t a = 1; a <= 20; ++a)
        hold.push_back(a);
    // The highest address, so that reads at the very end of the register array are tried too.
    hold.push_back(65535);
    HoldReadList(hold);
    client->InputReadCount = 3;
    for (int i = 0; i < 3; ++i)
        client->ReadInputRegAddr[i] = 100 + i;
    client->HoldWriteCount = 2;
    client->WriteHoldRegAddr[0] = 300;
    client->WriteHoldRegAddr[1] = 301;
    // Five registers per read split the addresses 1 - 20 into several requests, so wrong replies
    // meet different ranges. The write list adds write replies to the mix.
    client->N51->trigger();
    Click(client->RBImmediate);
    Enter(client->Edit1, QStringLiteral("100"));

    RawServer hostile;
    int requests = 0, connections = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 6000) {
        if (!client->Connected()) {
            ASSERT_TRUE(Connect(hostile.Port()));
            ASSERT_TRUE(hostile.Accept());
            ++connections;
        }
        // The monitor sends at least every 100 ms, whatever came before.
        const Bytes request = hostile.Request(1500);
        ASSERT_GE(request.size(), 12u) << "after " << requests << " requests";
        ++requests;
        const Bytes sound = SoundReply(request, rng);
        Bytes reply;
        // Every 25th request at the latest the connection ends, so that
        // reconnecting is fuzzed in every run however slow the machine is.
        const bool endForced = requests % 25 == 0;
        switch (endForced ? 12 : pick(13)) {
        case 0:
        case 1:
            reply = sound;
            break;
        case 2: // one byte changed
            reply = sound;
            // The mask is 1 - 255 and never 0, so the byte really changes.
            reply[static_cast<size_t>(pick(static_cast<int>(reply.size())))] ^=
                static_cast<uint8_t>(1 + pick(255));
            break;
        case 3: // cut short; the rest never comes
            // The length runs from 0 to one less than the full frame. A cut at 0 sends nothing and
            // acts as silence.
            reply.assign(sound.begin(), sound.begin() + pick(static_cast<int>(sound.size())));
            break;
        case 4: // followed by junk
            reply = sound;
            for (uint8_t b : RandomBytes(rng, static_cast<size_t>(1 + pick(40))))
                reply.push_back(b);
            break;
        case 5: // twice in one segment
            reply = sound;
            reply.insert(reply.end(), sound.begin(), sound.end());
            break;
        case 6: { // in two pieces
            // From 1 to the size minus 1, so neither piece is empty.
            const auto cut = static_cast<long>(1 + pick(static_cast<int>(sound.size()) - 1));
            ASSERT_TRUE(hostile.Send(Bytes(sound.begin(), sound.begin() + cut)));
            QTest::qWait(pick(30));
            reply.assign(sound.begin() + cut, sound.end());
            break;
        }
        case 7: // noise of any length
            reply = RandomBytes(rng, static_cast<size_t>(pick(600)));
            break;
        case 8: // a header that claims anything
            reply = sound;
            // Bytes 2 - 5 are the protocol and length fields. A false length makes the client
            // expect more or fewer bytes than follow.
            reply[2 + pick(4)] = static_cast<uint8_t>(rng());
            break;
        case 9: // an exception, or a function code of any value
            reply = Mb(static_cast<uint16_t>(request[0] << 8 | request[1]), request[6],
                       static_cast<uint8_t>(pick(2) ? request[7] | 0x80 : rng()),
                       RandomBytes(rng, static_cast<size_t>(pick(3))));
            break;
        case 10: // silence
            break;
        case 11: // a read claiming more than it carries, or the reverse
            reply = sound;
            // Byte 8 is the byte count of a read reply, which may now contradict the frame's
            // length. Write replies have no such field and stay sound.
            if (request[7] == 3 || request[7] == 4) reply[8] = static_cast<uint8_t>(rng());
            break;
        default: // the connection ends, now and then without a word
            // A forced round ends the connection for certain, a picked one in one of four cases;
            // otherwise the reply is sound.
            if (endForced || pick(4) == 0) {
                if (pick(2))
                    hostile.Reset();
                else
                    hostile.Close();
                // The client has to notice the end before the next pass, which reconnects only if
                // Connected() is false and would otherwise wait for a request in vain.
                ASSERT_TRUE(WaitUntil([&] { return !client->Connected(); }));
                continue;
            }
            reply = sound;
            break;
        }
        if (!reply.empty()) hostile.Send(reply);
    }
    // Guard against a run that tested next to nothing. Past 25 requests a forced end has occurred,
    // so more than one connection must have been made.
    EXPECT_GT(requests, 30);
    EXPECT_GT(connections, 1);
    // Entries are added after trimming, so the list may exceed its limit by a few lines.
    EXPECT_LE(client->EList->count(), EventListLines + 20);

    // Against a sound server the values are stored right again.
    QTest::mouseClick(client->btnDisco, Qt::LeftButton);
    hostile.Close();
    LibmodbusServer sound;
    ASSERT_TRUE(sound.Listening());
    // Each address gets a value of its own, so a value stored in the wrong place shows. The sum is
    // cut to 16 bits: address 65535 gives 0x59FF.
    for (int32_t a : hold)
        sound.SetHolding(a, static_cast<uint16_t>(0x5A00 + a));
    for (int a = 100; a < 103; ++a)
        sound.SetInput(a, static_cast<uint16_t>(0xC300 + a));
    ASSERT_TRUE(Connect(sound.Port()));
    const auto storedRight = [&] {
        for (int32_t a : hold)
            if (main->HoldReg[a] != static_cast<uint16_t>(0x5A00 + a)) return false;
        for (int a = 100; a < 103; ++a)
            if (main->InputReg[a] != static_cast<uint16_t>(0xC300 + a)) return false;
        return true;
    };
    EXPECT_TRUE(WaitUntil(storedRight, 5000));
    EXPECT_TRUE(client->Connected());
}

TEST_F(ClientWindow, FlashingForWindowsBroughtToTheFront) {
    std::vector<QWidget*> flashed;
    // A flash is reported with the mark set and cleared; just the calls with invert set are
    // recorded, in order.
    SetFlashWindowHook([&](QWidget* w, bool invert) {
        if (invert) flashed.push_back(w);
    });
    auto front = [](QWidget* w) {
        w->show();
        w->activateWindow();
        return QTest::qWaitForWindowActive(w);
    };
    QWidget child;
    child.setWindowTitle(QStringLiteral("child"));
    client->frmWriteMaskHandle[3] = &child;

    // Alone, no instance flashes; another instance's mark switches it on.
    main->Flashtmr->stop();
    main->FlashtmrTimer();
    EXPECT_FALSE(client->Timer4->isActive());
    ASSERT_NE(GlobalAddAtom(QStringLiteral("SECONDARY_FLASH_ATOM")), 0);
    main->FlashtmrTimer();
    ASSERT_TRUE(client->Timer4->isActive());

    ASSERT_TRUE(front(main.get()));
    QTest::qWait(500);
    EXPECT_TRUE(flashed.empty());

    ASSERT_TRUE(front(client.get()));
    ASSERT_TRUE(WaitUntil([&] { return flashed.size() == 2; }, 2000));
    // Two more 200 ms ticks of Timer4 fit into this wait, so a third flash would be caught before
    // the comparison.
    QTest::qWait(450);
    EXPECT_EQ(flashed, (std::vector<QWidget*>{main.get(), main.get()}));

    flashed.clear();
    ASSERT_TRUE(front(&child));
    ASSERT_TRUE(WaitUntil([&] { return flashed.size() == 4; }, 2000));
    QTest::qWait(450);
    // With a child window in front, the client and the main window flash in turn, twice each, the
    // client first.
    EXPECT_EQ(flashed, (std::vector<QWidget*>{client.get(), main.get(), client.get(), main.get()}));

    // The client showing a window of its own drops what is pending. The
    // timer waits while the desktop brings the window up, which Windows does
    // within the click.
    client->close();
    ASSERT_TRUE(front(main.get()));
    QTest::qWait(300);
    flashed.clear();
    client->Timer4->stop();
    main->ClientClick();
    ASSERT_TRUE(front(client.get()));
    client->Timer4->start();
    // Several ticks of Timer4 long, enough for a flash still pending to appear.
    QTest::qWait(900);
    EXPECT_TRUE(flashed.empty());

    // Nor after the connection dialog, back in the window that opened it.
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        QTest::qWait(300);
        client->Timer4->stop();
        QTest::mouseClick(d->Button2, Qt::LeftButton);
    });
    QTest::mouseClick(client->btnConn, Qt::LeftButton);
    ASSERT_TRUE(front(client.get()));
    client->Timer4->start();
    QTest::qWait(900);
    EXPECT_TRUE(flashed.empty());

    // A request for a flash of its own. The flag must be cleared once it has been taken up, so
    // that it is served once.
    main->flash_main_window = true;
    ASSERT_TRUE(WaitUntil([&] { return flashed.size() == 2; }, 2000));
    EXPECT_FALSE(main->flash_main_window);

    // The last instance gone, flashing stops.
    ASSERT_EQ(GlobalDeleteAtom(GlobalFindAtom(QStringLiteral("SECONDARY_FLASH_ATOM"))), 0);
    main->FlashtmrTimer();
    EXPECT_FALSE(client->Timer4->isActive());
}

} // namespace

namespace {

// Rows of the list's viewport that hold any text, as the view paints it now.
int PaintedTextRows(QListWidget* list) {
    // Grabbing paints the viewport at that moment, so the image shows what the view would draw for
    // the list as it stands now.
    const QImage image = list->viewport()->grab().toImage();
    const int background = qGray(list->palette().color(QPalette::Base).rgb());
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Grey values are compared so that text of any colour counts. The threshold of 64
            // ignores faint differences such as smoothed edges.
            if (std::abs(qGray(image.pixel(x, y)) - background) > 64) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// Hands the reply waiting on the client's socket to the window the way its
// notice does, without the event loop in between.
void TakeWaitingReply(TfrmClient& client) {
    pollfd p{static_cast<int>(ClientSocket), POLLIN, 0};
    // A failed ASSERT leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    winsock::TMessage notice;
    notice.Msg = WM_CLIENTSOCKET;
    notice.WParam = static_cast<uintptr_t>(ClientSocket);
    // The low word of LParam holds the event and the high word an error code, so FD_READ alone
    // means readable without error.
    notice.LParam = winsock::FD_READ;
    client.SocketEvent(notice);
}

} // namespace

// Replies that come back to back change the full list between two paints:
// whichever change came last, the next paint shows the list's lines.
TEST_F(ClientWindow, EventListAtItsLimitPaintsItsLinesAfterEveryReply) {
    client->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(client.get()));
    QListWidget* list = client->EList;
    RawServer server;
    Click(client->RBPause);
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    for (int i = list->count(); i < EventListLines; ++i)
        list->addItem(QStringLiteral("old"));
    // Confirms that the full list paints text at all before anything changes, so that a later
    // count of 0 points to the changes.
    ASSERT_TRUE(WaitUntil([&] { return PaintedTextRows(list) > 0; }));

    // An error entry at the limit, then an accepted reply that only trims.
    ASSERT_TRUE(server.Send(ReadReply(54321, {9})));
    ASSERT_NO_FATAL_FAILURE(TakeWaitingReply(*client));
    ASSERT_EQ(list->count(), EventListLines + 3);
    EXPECT_GT(PaintedTextRows(list), 0);
    client->WriteSingleHoldAddr = ExceptionStatusAddress;
    client->ReadExp = true;
    client->CheckAndSendData();
    const Bytes request = server.Request();
    ASSERT_EQ(request.size(), 8u);
    // The transaction number is copied from the request, so the reply is accepted and adds no
    // entry; it just removes the three surplus lines.
    ASSERT_TRUE(server.Send(Mb(static_cast<uint16_t>(request[0] << 8 | request[1]), 1, 7, {0})));
    ASSERT_NO_FATAL_FAILURE(TakeWaitingReply(*client));
    ASSERT_EQ(list->count(), EventListLines);
    EXPECT_EQ(client->ReturnedExpStatus, "0x00");
    // The last change was a removal this time, and the view must still paint lines and not an
    // empty area.
    EXPECT_GT(PaintedTextRows(list), 0);
}
