// The register scanner driven as a user drives it: the range typed into its
// boxes, the connection dialog filled in, Start and Stop clicked; scanning a
// libmodbus server, the program's own server, and a raw server that answers
// late, never, twice at once, with exceptions or with broken replies.
#include "ClientTestSupport.h"
#include "MainForm.h"
#include "ModbusPeer.h"
#include "ServerTestSupport.h"
#include "SetServerIP1.h"
#include "digitedit.h"
#include "frmClient1.h"
#include "listbox.h"
#include "priority.h"
#include "progressbar.h"
#include "scanner1.h"
#include "updown.h"
#include "winsock.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace {

using modbus::FrameReader;

// What the partner label reads while no connection stands. The tests compare against it both to
// see a disconnect finished and, in the label width test, to wait until a connected address has
// replaced it.
const QString NoPartner = QStringLiteral("IP: --  Port: --");

// A read reply of one register.
Bytes OneRegister(uint16_t tid, uint16_t value, uint8_t fc = 3, uint8_t uid = 0) {
    return Mb(tid, uid, fc, {2, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// Written out byte by byte, so the expected query does not depend on the builder under test. The
// length field is 6 (unit, function code, two address bytes, two count bytes) and the count is
// fixed at 1, since the scanner asks for one register per query. Transaction identifier and
// address are separate arguments because the address offset makes them differ.
Bytes Query(uint16_t tid, uint8_t uid, uint8_t fc, uint16_t address) {
    return {static_cast<uint8_t>(tid >> 8),     static_cast<uint8_t>(tid),     0, 0, 0, 6, uid, fc,
            static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0, 1};
}

// Turns a list of expected queries into one byte run, so that it can be compared with everything a
// relay recorded. The comparison then covers order and count as well as content: an extra, missing
// or repeated query makes the runs unequal.
Bytes Joined(const std::vector<Bytes>& frames) {
    Bytes all;
    for (const Bytes& f : frames)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

QStringList AllLines(const TListBox* list) {
    return list->Lines();
}

// Each test gets fresh forms, but the server options, the record of message boxes and the scan
// state are shared by the whole process. The fixture therefore saves, empties or restores what it
// can around each test. ScanRunning, ScanSucceeded, ScanFailed and ScannerSocket are read directly
// by the tests as globals.
class Scanner : public ::testing::Test {
protected:
    // The port is chosen before the main form is built, so that the form's server can come up on
    // it. The client and scanner windows take the main form as their parent argument and so are
    // made after it. LocalIP is set last, to give the connection dialog a loopback address
    // whatever the machine's own is.
    void SetUp() override {
        TakeRecordedBoxes();
        savedOptions = ServerOptions;
        serverPort = UseFreeServerPort();
        main = std::make_unique<TChatForm>();
        client = std::make_unique<TfrmClient>(main.get());
        scan = std::make_unique<Tscanner>(main.get());
        LocalIP = QStringLiteral("127.0.0.1");
    }
    // The windows go in the reverse of their creation, so neither child window outlives the main
    // form it was given. The options are put back only after the forms are gone. A test may end
    // with a scan still running, and destroying the scanner first has to cope with that.
    void TearDown() override {
        scan.reset();
        client.reset();
        main.reset();
        ServerOptions = savedOptions;
        TakeRecordedBoxes();
    }
    // Success is read from the window itself: the Connect button is disabled exactly while a
    // connection stands. The dialog's last status text is kept in dialogStatus for the tests that
    // expect a failure.
    bool Connect(uint16_t port, bool keepalive = false) {
        ConnectThroughDialog(scan->btnConn, port, QStringLiteral("127.0.0.1"), keepalive,
                             &dialogStatus);
        return !scan->btnConn->isEnabled();
    }
    // The window shown and connected to the raw server.
    bool ConnectTo(RawServer& server) {
        scan->show();
        return Connect(server.Port()) && server.Accept();
    }
    // A text typed as it stands, or pasted where the box would refuse a key.
    static void Put(TDigitEdit* box, const QString& text) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
        if (digits.match(text).hasMatch()) return TypeInto(box, text);
        box->setFocus();
        box->selectAll();
        QGuiApplication::clipboard()->setText(text);
        box->paste();
    }
    // Works only while no scan runs, since a scan disables both boxes. The end box is filled last
    // and keeps the focus, which the keyboard test relies on.
    void Range(int from, int to) {
        Put(scan->Edit1, QString::number(from));
        Put(scan->Edit2, QString::number(to));
    }
    // Entering the value, and not just setting the text, makes the box accept it and pass it on to
    // the timer's interval.
    void Timeout(int ms) { Enter(scan->Edit3, QString::number(ms)); }
    void Start() { QTest::mouseClick(scan->btnStart, Qt::LeftButton); }
    // Waits for the running flag to fall while events go on being handled. It also returns true at
    // once if no scan was started, so a passing wait alone does not prove that a scan took place;
    // the tests check the list or the summary as well.
    bool Finished(int timeoutMs = 10000) {
        return WaitUntil([] { return !ScanRunning; }, timeoutMs);
    }
    // Lines, status and counters of a finished scan.
    QString Status() const { return scan->StatusBar->currentMessage(); }
    // Builds a pattern because the duration varies from run to run. It accepts only the plain
    // millisecond form, so it fits scans shorter than one second: 999 ms matches, while "1s 0ms"
    // does not. Scans that may take longer need a pattern of their own.
    static QString Summary(int n, int ok, int failed) {
        return QStringLiteral("^%1 registers scanned, total duration \\d+ ms\\. %2 times "
                              "succeeded, %3 times failed\\.$")
            .arg(n)
            .arg(ok)
            .arg(failed);
    }
    // Checks the whole set of controls against the two facts that decide them. While scanning, the
    // range boxes, their arrows and the register type are locked, because the running scan depends
    // on them. Time-out, unit, offset and the two list options stay open in every state, and Start
    // needs a connection as well as no scan in progress.
    void ExpectState(bool connected, bool scanning) {
        EXPECT_EQ(scan->btnConn->isEnabled(), !connected);
        EXPECT_EQ(scan->btnDisco->isEnabled(), connected);
        EXPECT_EQ(scan->btnStart->isEnabled(), connected && !scanning);
        EXPECT_EQ(scan->btnStop->isEnabled(), scanning);
        for (QWidget* w :
             std::initializer_list<QWidget*>{scan->Edit1, scan->Edit2, scan->UpDown1, scan->UpDown2,
                                             scan->RBInput, scan->RBHolding})
            EXPECT_EQ(w->isEnabled(), !scanning) << w->objectName().toStdString();
        for (QWidget* w :
             std::initializer_list<QWidget*>{scan->Edit3, scan->scanUID, scan->OffsetCBox,
                                             scan->CBListOnlyFailed, scan->CopyValuesCBox})
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_EQ(ScanRunning, scanning);
    }

    std::unique_ptr<TChatForm> main;
    std::unique_ptr<TfrmClient> client;
    std::unique_ptr<Tscanner> scan;
    uint16_t serverPort = 0;
    QString dialogStatus;
    TServerOptions savedOptions;
};

// ---- The rules on their own ----

TEST(ScannerRules, DurationForms) {
    const struct {
        uint32_t D;
        const char* text;
    } cases[] = {
        {0, "0 ms. "},
        {999, "999 ms. "},
        {1000, "1s 0ms. "},
        {5007, "5s 7ms. "},
        {59999, "59s 999ms. "},
        {60000, "1m 0s 0ms. "},
        {61234, "1m 1s 234ms. "},
        {3725042, "62m 5s 42ms. "},
        {4294967295u, "71582m 47s 295ms. "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanDurationText(c.D), c.text) << c.D;
    // The duration text already ends in a full stop and a blank, so the summary puts the counts
    // straight after it. The range size is a separate argument and is not computed from the two
    // counts, which matters when late replies make their sum larger.
    EXPECT_EQ(ScanSummaryText(3, 12, 3, 0),
              "3 registers scanned, total duration 12 ms. 3 times succeeded, 0 times failed.");
    EXPECT_EQ(ScanSummaryText(65536, 61234, 65000, 536),
              "65536 registers scanned, total duration 1m 1s 234ms. 65000 times succeeded, 536 "
              "times failed.");
}

// Codes 0, 9 and 12 fall in or beside the known range and must still give the fallback text, so
// the table is walked from below its first known entry to past its last. 255 covers the top of the
// byte, where an index without a bound check would run off a table.
TEST(ScannerRules, ExceptionTexts) {
    const char* texts[] = {"Unknown exception received", "Illegal function",
                           "Illegal data address",       "Illegal data value",
                           "Slave device failure",       "Acknowledge",
                           "Slave device busy",          "Negative acknowledge",
                           "Memory parity error",        "Unknown exception received",
                           "Gateway path unavailable",   "Gateway target device failed to respond",
                           "Unknown exception received"};
    for (int code = 0; code <= 12; ++code)
        EXPECT_EQ(ScannerExceptionText(static_cast<uint8_t>(code)), texts[code]) << code;
    EXPECT_EQ(ScannerExceptionText(255), "Unknown exception received");
}

// The test accepts anything that reads as a decimal number, including a leading blank, a sign, a
// fraction or an exponent. That is wider than a whole number: "1.5" and "1e3" pass here and are
// stopped only later by the integer conversion. A comma, a hexadecimal prefix or trailing letters
// make the whole text fail.
TEST(ScannerRules, IsNumberReadsTheWholeText) {
    for (const char* yes : {"0", "65535", " 7", "-5", "+5", "1.5", "1e3", "2.5E-2", "00"})
        EXPECT_TRUE(IsNumber(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"", " ", "abc", "5x", "1,5", "--1", "e3", "0x10", "$10"})
        EXPECT_FALSE(IsNumber(QString::fromLatin1(no))) << no;
}

// Decisions are made on the bytes the peek returned, never on what an earlier
// reply left in the buffer; exactly one reply is taken at a time.
TEST(ScannerRules, WhatAPeekAllowsToTake) {
    // For a whole reply the length to take is 6 plus the length field: 6 + 5 = 11 for a value and
    // 6 + 3 = 9 for an exception. Every other action has length 0, so nothing is removed from the
    // socket. The result column is what the peek returned, either a byte count or -1 with the
    // error beside it.
    const struct {
        const char* what;
        Bytes peeked;
        int result, error;
        TScanTake::Action action;
        int length;
    } cases[] = {
        {"a whole reply", OneRegister(7, 1), 11, 0, TScanTake::Take, 11},
        {"two replies: only the first",
         [] {
             Bytes b = OneRegister(7, 1);
             Bytes c = OneRegister(8, 2);
             b.insert(b.end(), c.begin(), c.end());
             return b;
         }(),
         22, 0, TScanTake::Take, 11},
        {"an exception reply", Mb(7, 0, 0x83, {2}), 9, 0, TScanTake::Take, 9},
        {"part of a reply", Bytes{0, 7, 0, 0, 0, 5, 0, 3}, 8, 0, TScanTake::Wait, 0},
        {"a header without its length low byte", Bytes{0, 7, 0, 0, 0}, 5, 0, TScanTake::Wait, 0},
        {"protocol identifier not zero", Bytes{0, 7, 0, 1, 0}, 5, 0, TScanTake::BadHeader, 0},
        {"length high byte not zero", Bytes{0, 7, 0, 0, 1, 5, 0, 3, 2, 0, 0}, 11, 0,
         TScanTake::BadHeader, 0},
        {"would block", Bytes{}, -1, winsock::WSAEWOULDBLOCK, TScanTake::Wait, 0},
        {"a reset", Bytes{}, -1, winsock::WSAECONNRESET, TScanTake::SocketError, 0},
        {"nothing at all", Bytes{}, 0, 0, TScanTake::Wait, 0},
    };
    // The reader is built over exactly the bytes of the row, so a decision that looked past them
    // could not pass by finding suitable bytes there. The error code is compared only for a socket
    // error, since it has no meaning for the other actions.
    for (const auto& c : cases) {
        const TScanTake t =
            ScannerTake(FrameReader(c.peeked.data(), c.peeked.size()), c.result, c.error);
        EXPECT_EQ(t.What, c.action) << c.what;
        EXPECT_EQ(t.Length, c.length) << c.what;
        if (c.action == TScanTake::SocketError) {
            EXPECT_EQ(t.Error, c.error);
        }
    }
    // A failed peek over a buffer full of an old frame's bytes.
    const uint8_t stale[] = {0, 7, 9, 9, 9, 5, 0, 3, 2, 0, 1};
    // The old bytes hold the protocol identifier 9 9, which would be judged a bad header if they
    // were read. The reset must win because the peek returned -1.
    EXPECT_EQ(ScannerTake(FrameReader(stale, 0), -1, winsock::WSAECONNRESET).What,
              TScanTake::SocketError);
    // Only the two identifier bytes count as received here. The 9 9 behind them is left over, so
    // the right answer is to wait for more and not to reject the header.
    EXPECT_EQ(ScannerTake(FrameReader(stale, 2), 2, 0).What, TScanTake::Wait);
}

// The register number serves as the transaction identifier in every case, and only the address
// field is lowered by the offset: 0x1234 is sent as address 0x1233 under identifier 0x1234. The
// fourth argument selects function code 4 instead of 3. One buffer is reused for all three
// queries, so each call has to write every byte afresh.
TEST(ScannerRules, QueryBytes) {
    std::array<uint8_t, ScannerRequestSize> q{};
    BuildScannerQuery(q, 1, 0, false, false);
    EXPECT_EQ(Bytes(q.begin(), q.end()), Query(1, 0, 3, 1));
    BuildScannerQuery(q, 0x1234, 255, true, true);
    EXPECT_EQ(Bytes(q.begin(), q.end()), Query(0x1234, 255, 4, 0x1233));
    BuildScannerQuery(q, 65535, 7, false, false);
    EXPECT_EQ(Bytes(q.begin(), q.end()), Query(65535, 7, 3, 65535));
}

// ---- The window ----

TEST_F(Scanner, CreatedHiddenWithItsDefaults) {
    EXPECT_FALSE(scan->isVisible());
    EXPECT_EQ(scan->windowTitle(), "Register Scanner");
    // The constructor also sets the global pointer through which other code reaches the scanner
    // window.
    EXPECT_EQ(scanner, scan.get());
    ExpectState(false, false);
    EXPECT_EQ(scan->btnConn->text(), "&Connect...");
    EXPECT_EQ(scan->btnConn->toolTip(), "Open server connection parameter window");
    EXPECT_EQ(scan->btnDisco->text(), "&Disconnect");
    EXPECT_EQ(scan->btnDisco->toolTip(), "Disconnect client from server");
    EXPECT_EQ(scan->Label3->text(), NoPartner);
    EXPECT_EQ(scan->Label3->toolTip(), "Connection partner's IP and remote port used");
    EXPECT_EQ(scan->RBInput->text(), "&Input");
    EXPECT_EQ(scan->RBInput->toolTip(), "Use Input registers");
    EXPECT_EQ(scan->RBHolding->text(), "&Holding");
    EXPECT_EQ(scan->RBHolding->toolTip(), "Use Holding registers");
    EXPECT_TRUE(scan->RBHolding->isChecked());
    EXPECT_FALSE(scan->RBInput->isChecked());
    ASSERT_EQ(scan->scanUID->count(), 256);
    EXPECT_EQ(scan->scanUID->itemText(255), "255");
    EXPECT_EQ(scan->scanUID->currentText(), "0");
    EXPECT_EQ(scan->scanUID->toolTip(), "UID (MB slave address) used for connection");
    EXPECT_FALSE(scan->scanUID->isEditable());
    // The time-out box takes at most four typed digits although its range ends at 10000. The top
    // value can therefore be reached with the arrows but not typed.
    const struct {
        TDigitEdit* box;
        TUpDown* arrows;
        const char *text, *hint;
        int limit, min, max, step;
    } boxes[] = {
        {scan->Edit1, scan->UpDown1, "1", "Starting address of polling range", 5, 0, 65535, 1},
        {scan->Edit2, scan->UpDown2, "1", "End address of polling range", 5, 0, 65535, 1},
        {scan->Edit3, scan->UpDown3, "100", "Maximum reply wait time", 4, 50, 10000, 10},
    };
    for (const auto& b : boxes) {
        EXPECT_EQ(b.box->text(), b.text);
        EXPECT_EQ(b.box->toolTip(), b.hint);
        EXPECT_EQ(b.box->Limit(), b.limit);
        EXPECT_EQ(b.arrows->Associate(), b.box);
        EXPECT_EQ(b.arrows->Min(), b.min);
        EXPECT_EQ(b.arrows->Max(), b.max);
        EXPECT_EQ(b.arrows->Increment(), b.step);
    }
    const struct {
        QCheckBox* box;
        const char *text, *hint;
    } checks[] = {
        {scan->OffsetCBox, "Use address offset", "Address offset (-1)"},
        {scan->CBListOnlyFailed, "List failed polls only",
         "Only failed polls are added to Results-list"},
        {scan->CopyValuesCBox, "Copy value to register",
         "If poll succeed, copy value to corresponding register"},
    };
    for (const auto& c : checks) {
        EXPECT_EQ(c.box->text(), c.text);
        EXPECT_EQ(c.box->toolTip(), c.hint);
        EXPECT_FALSE(c.box->isChecked());
    }
    EXPECT_EQ(scan->btnStart->text(), "&Start");
    EXPECT_EQ(scan->btnStart->toolTip(), "Start scan");
    EXPECT_EQ(scan->btnStop->text(), "S&top");
    EXPECT_EQ(scan->btnStop->toolTip(), "Interrupt scan");
    EXPECT_EQ(scan->scanList->toolTip(), "Double-click for horizontal scrollbar");
    EXPECT_EQ(scan->scanList->Count(), 0);
    EXPECT_EQ(scan->ScrollWidth(), 0);
    ASSERT_EQ(scan->scanPopupMenu->actions().size(), 3);
    EXPECT_EQ(scan->scanPopupMenu->actions()[0]->text(), "Copy to Clipboard");
    EXPECT_TRUE(scan->scanPopupMenu->actions()[1]->isSeparator());
    EXPECT_EQ(scan->scanPopupMenu->actions()[2]->text(), "Clear");
    EXPECT_EQ(scan->Exit1->text(), "C&lose!");
    EXPECT_TRUE(scan->menuBar()->actions().contains(scan->Exit1));
    EXPECT_FALSE(scan->Timer1->isActive());
    EXPECT_EQ(scan->Timer1->interval(), 100);
    EXPECT_TRUE(scan->StatusBar->currentMessage().isEmpty());
    // The titles are sorted before the comparison because the order in which child widgets are
    // found follows their construction, which is of no interest to this test.
    QStringList groups;
    for (const QGroupBox* g : scan->findChildren<QGroupBox*>())
        groups << g->title();
    groups.sort();
    EXPECT_EQ(groups,
              QStringList({"Connection", "Misc", "Range", "Register type and UID", "Results"}));
    QStringList labels;
    for (const QLabel* l : scan->findChildren<QLabel*>())
        labels << l->text();
    for (const char* l : {"From:", "To:", "Timeout [ms]:"})
        EXPECT_TRUE(labels.contains(l)) << l;
    // Equal minimum and maximum sizes are what make the window fixed in size.
    EXPECT_EQ(scan->minimumSize(), scan->maximumSize());
}

TEST_F(Scanner, OpenedByBothMenuItemsAndClosedByItsOwn) {
    // Slot 0 is occupied beforehand, so the scanner has to find the next free one. Its slot
    // number, here 1, is kept in the window's Tag property, which closing uses to empty that slot
    // and no other.
    client->frmWriteMaskHandle[0] = client.get();
    client->menuScanner->trigger();
    EXPECT_TRUE(scan->isVisible());
    EXPECT_EQ(client->frmWriteMaskHandle[1], scan.get());
    EXPECT_EQ(scan->property("Tag").toInt(), 1);
    EXPECT_TRUE(client->dont_flash);
    EXPECT_FALSE(client->menuScanner->isEnabled());

    scan->Exit1->trigger();
    EXPECT_FALSE(scan->isVisible());
    EXPECT_TRUE(client->menuScanner->isEnabled());
    EXPECT_EQ(client->frmWriteMaskHandle[1], nullptr);
    EXPECT_EQ(client->frmWriteMaskHandle[0], client.get());

    main->menuScanner->trigger();
    EXPECT_TRUE(scan->isVisible());
    EXPECT_FALSE(main->menuScanner->isEnabled());
    EXPECT_FALSE(client->menuScanner->isEnabled());
    // Opening from the main form registers the scanner with the client window too, and both menu
    // items are disabled, whichever of them was used.
    EXPECT_EQ(client->frmWriteMaskHandle[1], scan.get());
    scan->close();
    EXPECT_EQ(client->frmWriteMaskHandle[1], nullptr);
    // The main form's item is not enabled again within the close itself, unlike the client's, so
    // it is waited for with a bound of two seconds.
    EXPECT_TRUE(WaitUntil([&] { return main->menuScanner->isEnabled(); }, 2000));
}

// With every slot taken the scanner is not registered, and its closing
// empties no slot of another window, also where it had a slot before.
TEST_F(Scanner, ClosingEmptiesOnlyItsOwnSlot) {
    // The first opening gives the scanner slot 0, so its Tag is 0 when all slots are then filled
    // by another window. If the second opening left that old Tag in place, closing would empty
    // slot 0, which now belongs to the other window. The property must therefore be invalid and
    // not merely hold some number.
    client->menuScanner->trigger();
    EXPECT_EQ(scan->property("Tag").toInt(), 0);
    scan->close();
    EXPECT_EQ(client->frmWriteMaskHandle[0], nullptr);
    client->frmWriteMaskHandle.fill(client.get());
    client->menuScanner->trigger();
    EXPECT_TRUE(scan->isVisible());
    EXPECT_FALSE(scan->property("Tag").isValid());
    scan->close();
    for (QWidget* w : client->frmWriteMaskHandle)
        EXPECT_EQ(w, client.get());
}

TEST_F(Scanner, ConnectsThroughTheDialogAndDisconnects) {
    LibmodbusServer server;
    scan->show();
    ASSERT_TRUE(Connect(server.Port(), true));
    ExpectState(true, false);
    EXPECT_EQ(scan->Label3->text(), QStringLiteral("IP: 127.0.0.1  Port: %1").arg(server.Port()));
    EXPECT_TRUE(main->scannerConnected);
    // The process runs at normal priority while the scanner is connected and goes back to below
    // normal once it disconnects, as checked further down.
    EXPECT_EQ(GetPriorityClass(), NORMAL_PRIORITY_CLASS);
    EXPECT_TRUE(main->calledFromScanner);
    // Keep-alive as chosen in the dialog.
    int on = 0, size = sizeof on;
    // The option is read back from the socket itself, so the test proves more than that the check
    // box was remembered. Any value other than 0 means on, which is why it is not compared with 1.
    ASSERT_EQ(winsock::getsockopt(ScannerSocket, SOL_SOCKET, SO_KEEPALIVE,
                                  reinterpret_cast<char*>(&on), &size),
              0);
    EXPECT_NE(on, 0);
    EXPECT_TRUE(scan->Use_keepalive);
    EXPECT_EQ(scan->PrevPort, server.Port());
    // The scanner remembers address and port in its own fields. The client's remembered address
    // must still be -1, its value before any connection.
    EXPECT_EQ(client->PrevA, -1);

    QTest::mouseClick(scan->btnDisco, Qt::LeftButton);
    ExpectState(false, false);
    EXPECT_EQ(ScannerSocket, -1);
    EXPECT_EQ(scan->Label3->text(), NoPartner);
    EXPECT_FALSE(main->scannerConnected);
    EXPECT_EQ(GetPriorityClass(), BELOW_NORMAL_PRIORITY_CLASS);

    // The next opening shows the scanner's own address and port, also after
    // the client has connected elsewhere; keep-alive stays chosen.
    client->PrevA = 10;
    client->PrevPort = 1502;
    // The handler is set up before the click because the dialog is modal: the click does not
    // return until the dialog has closed. Button2 leaves the dialog without connecting, so the
    // scanner has to be disconnected afterwards just as before.
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        EXPECT_EQ(d->Edit1->text(), "127");
        EXPECT_EQ(d->Edit4->text(), "1");
        EXPECT_EQ(d->Edit5->text(), QString::number(server.Port()));
        EXPECT_TRUE(d->CBoxKA->isChecked());
        d->Button2->click();
    });
    scan->btnConn->click();
    ExpectState(false, false);
}

// The longest partner text fits at the window's fixed size, and the result
// list stays whole beside it.
TEST_F(Scanner, LongestPartnerFitsBesideTheResults) {
    // The listener is made by hand because it must sit on a long loopback address. The port is
    // left 0 for the system to choose and is read back with getsockname. Nobody calls accept: the
    // system completes the handshake for a connection waiting in the queue, which is enough for
    // the scanner to count as connected.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.100.200.250", &a.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t port = ntohs(a.sin_port);
    scan->show();
    // The size is taken before connecting, so that the later comparison shows whether the longer
    // label made the window grow.
    const QSize size = scan->size();
    ConnectThroughDialog(scan->btnConn, port, QStringLiteral("127.100.200.250"));
    ASSERT_FALSE(scan->btnConn->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return scan->Label3->text() != NoPartner; }));
    // Lets pending layout work finish before widths and positions are measured; otherwise the
    // numbers could still belong to the shorter text.
    QCoreApplication::processEvents();
    const QString text = scan->Label3->text();
    ASSERT_EQ(text, QStringLiteral("IP: 127.100.200.250  Port: %1").arg(port));
    EXPECT_GE(scan->Label3->contentsRect().width(),
              scan->Label3->fontMetrics().horizontalAdvance(text));
    EXPECT_EQ(scan->size(), size);
    const QWidget* central = scan->centralWidget();
    EXPECT_TRUE(central->rect().contains(scan->GroupBoxResults->geometry()));
    EXPECT_GE(scan->GroupBoxResults->width(), scan->GroupBoxResults->minimumWidth());
    ::close(listener);
}

TEST_F(Scanner, FirstOpeningShowsTheLocalAddressWhateverTheClientDid) {
    client->PrevA = 10;
    client->PrevB = 0;
    client->PrevC = 0;
    client->PrevD = 7;
    client->PrevPort = 1502;
    LocalIP = QStringLiteral("192.168.5.9");
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        EXPECT_EQ(d->Edit1->text(), "192");
        EXPECT_EQ(d->Edit2->text(), "168");
        EXPECT_EQ(d->Edit3->text(), "5");
        EXPECT_EQ(d->Edit4->text(), "9");
        EXPECT_EQ(d->Edit5->text(), "502");
        d->Button2->click();
    });
    scan->btnConn->click();
    // Leaving the dialog stores nothing: -1 still marks that the scanner has no address of its
    // own, so the next opening would again start from the local address.
    EXPECT_EQ(scan->PrevA, -1);
}

TEST_F(Scanner, RefusedConnectionLeavesItNotConnected) {
    EXPECT_FALSE(Connect(FreeListenPort()));
    EXPECT_EQ(dialogStatus, "Connection creation failed");
    // The error code tells a refusal, answered at once by the other side, from the time-out that
    // the next test provokes. The dialog shows the same text for both.
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAECONNREFUSED);
    EXPECT_EQ(ScannerSocket, -1);
    EXPECT_EQ(scan->Label3->text(), NoPartner);
    EXPECT_FALSE(main->scannerConnected);
    ExpectState(false, false);
}

// A listener whose queue is full answers no handshake: the connect gives up
// at the socket layer's bound, as the client's does.
TEST_F(Scanner, ConnectionThatIsNeverAnsweredFailsAtTheBound) {
    SilentListener nobody;
    EXPECT_FALSE(Connect(nobody.Port()));
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAETIMEDOUT);
    EXPECT_EQ(dialogStatus, "Connection creation failed");
    ExpectState(false, false);
}

// The eleven checks in their order: the first that fails shows its message,
// focuses its box and selects its text (the order check only focuses).
TEST_F(Scanner, StartChecksInTheirOrder) {
    RawServer server;
    ASSERT_TRUE(ConnectTo(server));
    // Several rows break more than one rule on purpose, to pin down which check comes first. "x"
    // with an empty end and time-out reports only the start; 10 to 5 is an order error before any
    // limit is looked at; -5 to 3 reaches the check below 0 only because start is not greater than
    // end. "00" shows that the offset rule compares the number and not the text.
    const struct {
        const char *from, *to, *timeout;
        bool offset;
        const char* message;
        int box; // 1 to 3
        bool selected;
    } cases[] = {
        {"", "5", "100", false, "Check starting value.", 1, true},
        {"x", "", "", false, "Check starting value.", 1, true},
        {"1", "", "100", false, "Check end value.", 2, true},
        {"1", "1,5", "", false, "Check end value.", 2, true},
        {"1", "5", "", false, "Check timeout value.", 3, true},
        {"10", "5", "100", false, "Check values. Start value > end value.", 2, false},
        {"70000", "70000", "100", false, "Check start value. Value > 65535.", 1, true},
        {"1", "70000", "100", false, "Check end value. Value > 65535.", 2, true},
        {"-5", "3", "100", false, "Check start value. Value < 0.", 1, true},
        {"-5", "-3", "100", false, "Check start value. Value < 0.", 1, true},
        {"1", "5", "30", false, "Check timeout value. Value < 50.", 3, true},
        {"0", "5", "100", true, "Check start value. Value < 1.", 1, true},
        {"00", "5", "100", true, "Check start value. Value < 1.", 1, true},
    };
    TDigitEdit* boxes[] = {nullptr, scan->Edit1, scan->Edit2, scan->Edit3};
    for (const auto& c : cases) {
        const std::string row = std::string(c.from) + "/" + c.to + "/" + c.timeout;
        if (scan->OffsetCBox->isChecked() != c.offset) Click(scan->OffsetCBox);
        Put(scan->Edit1, c.from);
        Put(scan->Edit2, c.to);
        // Leaving the time-out box on the way checks it; that is not the row.
        TakeRecordedBoxes();
        // As it stands in the box, unchecked: the box has not been left.
        scan->Edit3->setText(c.timeout);
        scan->StatusBar->showMessage(QStringLiteral("before"));
        // The focus is moved to the button first, so a box that has it afterwards got it from the
        // failed check and not from the filling in. click() is used because it does not itself
        // change the focus.
        scan->btnStart->setFocus();
        scan->btnStart->click();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message}) << row;
        EXPECT_EQ(scan->focusWidget(), boxes[c.box]) << row;
        EXPECT_EQ(boxes[c.box]->selectedText(), c.selected ? boxes[c.box]->text() : QString())
            << row;
        ExpectState(true, false);
        // A refused start must leave the status bar alone, which the marker text shows for every
        // row.
        EXPECT_EQ(Status(), "before") << row;
    }
    // None of the refused starts may have sent a query, and the connection is still the one made
    // at the beginning.
    EXPECT_EQ(server.Drain(50), Bytes{});
    // Past the fourth check the progress bar's range has been taken to 0.
    EXPECT_EQ(scan->ProgressBar->Min(), 0);
    EXPECT_EQ(scan->ProgressBar->Max(), 0);

    // A number that is no whole number fails its conversion: the error box,
    // and no scan.
    Put(scan->Edit1, "1.5");
    Put(scan->Edit2, "3");
    scan->Edit3->setText("100");
    scan->btnStart->click();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"'1.5' is not a valid integer value."});
    ExpectState(true, false);
    Put(scan->Edit1, "1");
    Put(scan->Edit3, "1e3");
    scan->btnStart->click();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"'1e3' is not a valid integer value."});
    ExpectState(true, false);

    // With the offset, 1 is the lowest start.
    scan->Edit3->setText("100");
    scan->btnStart->click();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    ExpectState(true, true);
    // The offset box is still checked from the last row of the table. Register 1 therefore goes
    // out as address 0 while its transaction identifier stays 1. The scan is left running for the
    // teardown to end.
    EXPECT_EQ(server.Request(), Query(1, 0, 3, 0));
}

TEST_F(Scanner, ScansHoldingRegistersOfALibmodbusServer) {
    LibmodbusServer server;
    server.SetHolding(1, 0x1234);
    server.SetHolding(2, 0);
    server.SetHolding(3, 0xFFFF);
    // The relay stands between scanner and server and records what passes, so the test can compare
    // the queries themselves and not only their results.
    Relay relay(server.Port());
    scan->show();
    ASSERT_TRUE(Connect(relay.Port()));
    Range(1, 3);
    Start();
    EXPECT_EQ(Status(), "Scanning 3 holding registers..");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(AllLines(scan->scanList),
              QStringList({"Register 1, value: 4660, Poll: OK", "Register 2, value: 0, Poll: OK",
                           "Register 3, value: 65535, Poll: OK"}));
    EXPECT_TRUE(QRegularExpression(Summary(3, 3, 0)).match(Status()).hasMatch())
        << Status().toStdString();
    // Identifier and address both run from 1 to 3, unit 0 and function code 3 throughout, with
    // nothing sent twice and nothing after the last register.
    EXPECT_EQ(relay.ToServer(), Joined({Query(1, 0, 3, 1), Query(2, 0, 3, 2), Query(3, 0, 3, 3)}));
    ExpectState(true, false);
    // At the end of the scan the bar goes back to the start of its range, here 1, not to 0 and not
    // to the end.
    EXPECT_EQ(scan->ProgressBar->Position(), 1);
    // Nothing was copied without the check box.
    EXPECT_EQ(main->HoldReg[1], 0);
    EXPECT_FALSE(scan->Timer1->isActive());

    // A second scan empties the list first; one register, 0 to 0.
    Range(0, 0);
    Start();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(AllLines(scan->scanList), QStringList({"Register 0, value: 0, Poll: OK"}));
    EXPECT_TRUE(QRegularExpression(Summary(1, 1, 0)).match(Status()).hasMatch());
}

// Unit, function code and offset come from the controls; the list and the
// copy use the transaction identifier, which is the register's own address.
TEST_F(Scanner, InputRegistersWithTheOffsetAreCopied) {
    LibmodbusServer server;
    // The server's values give away the address that was read. With the offset, register 1 reads
    // address 0 and gets 1000, and register 10 reads address 9 and gets 1009. Address 10 is also
    // filled, so a scan without the offset would return 1010 for register 10 and be noticed.
    for (int a = 0; a <= 10; ++a)
        server.SetInput(a, static_cast<uint16_t>(1000 + a));
    Relay relay(server.Port());
    scan->show();
    ASSERT_TRUE(Connect(relay.Port()));
    Click(scan->RBInput);
    EXPECT_TRUE(scan->RBInput->isChecked());
    EXPECT_FALSE(scan->RBHolding->isChecked());
    scan->scanUID->setCurrentIndex(5);
    Click(scan->OffsetCBox);
    Click(scan->CopyValuesCBox);
    Range(1, 10);
    Start();
    EXPECT_EQ(Status(), "Scanning 10 input registers..");
    ASSERT_TRUE(Finished());
    std::vector<Bytes> expected;
    QStringList lines;
    for (int a = 1; a <= 10; ++a) {
        expected.push_back(Query(static_cast<uint16_t>(a), 5, 4, static_cast<uint16_t>(a - 1)));
        lines << QStringLiteral("Register %1, value: %2, Poll: OK").arg(a).arg(1000 + a - 1);
        EXPECT_EQ(main->InputReg[a], 1000 + a - 1) << a;
        EXPECT_EQ(main->HoldReg[a], 0) << a;
    }
    EXPECT_EQ(relay.ToServer(), Joined(expected));
    EXPECT_EQ(AllLines(scan->scanList), lines);
    // The neighbours on both sides of the range stay 0, which shows that the copy goes to the
    // register's own number and is not shifted by the offset.
    EXPECT_EQ(main->InputReg[0], 0);
    EXPECT_EQ(main->InputReg[11], 0);
    EXPECT_TRUE(QRegularExpression(Summary(10, 10, 0)).match(Status()).hasMatch());
    Click(scan->RBHolding);
    EXPECT_FALSE(scan->RBInput->isChecked());
}

// The range covers all 65536 addresses, so the scan has to end after 65535 although the next
// number no longer fits in 16 bits. Server and scanner run in the same process here, and both are
// served by the event loop that the wait keeps going.
TEST_F(Scanner, WholeTableOfTheProgramsOwnServer) {
    for (int a = 0; a < RegisterCount; ++a)
        main->HoldReg[a] = static_cast<uint16_t>(a ^ 0x5A5A);
    scan->show();
    ASSERT_TRUE(Connect(serverPort));
    Click(scan->CopyValuesCBox);
    Click(scan->CBListOnlyFailed);
    Range(0, 65535);
    Start();
    ASSERT_TRUE(Finished(120000));
    // Has its own pattern because a scan of this length may well last over a second, and then the
    // duration is written with seconds or minutes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^65536 registers scanned, total duration "
                                                  ".* 65536 times succeeded, 0 times failed\\.$"))
                    .match(Status())
                    .hasMatch())
        << Status().toStdString();
    EXPECT_EQ(scan->scanList->Count(), 0);
    // One message per register: nothing was asked twice, as would happen if a query had timed out
    // and a late reply had started another.
    EXPECT_EQ(ServerCounters.MessageCount, 65536u);
}

// The own server with a unit of its own answers no other unit: each query
// times out and the scan goes on; a forced exception is listed with its text.
TEST_F(Scanner, OwnServerSilentForAnotherUnitAndForcedExceptions) {
    // The scanner is set to unit 7 while the server answers only unit 1. The connection stays up,
    // so silence is the only sign, and both registers have to end by time-out.
    ServerOptions.UnitId = 1;
    scan->show();
    ASSERT_TRUE(Connect(serverPort));
    Timeout(50);
    EXPECT_EQ(scan->Timer1->interval(), 50);
    scan->scanUID->setCurrentIndex(7);
    Range(5, 6);
    const uint32_t began = GetTickCount();
    Start();
    ASSERT_TRUE(Finished());
    // Two time-outs of 50 ms make 100 ms; the bound of 95 leaves a little room for the tick
    // counter's resolution.
    EXPECT_GE(GetTickCount() - began, 95u);
    EXPECT_EQ(AllLines(scan->scanList),
              QStringList({"Register 5, Timeout", "Register 6, Timeout"}));
    EXPECT_TRUE(QRegularExpression(Summary(2, 0, 2)).match(Status()).hasMatch());
    EXPECT_EQ(scan->ScrollWidth(), 0);

    scan->scanUID->setCurrentIndex(1);
    ServerOptions.ForceException = true;
    ServerOptions.ForcedExceptionCode = 2;
    Range(7, 7);
    Start();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(AllLines(scan->scanList), QStringList({"Register 7, Illegal data address"}));
    // An exception text widens the list's scroll range to 300, while the time-out lines above left
    // it at 0.
    EXPECT_EQ(scan->ScrollWidth(), 300);
    EXPECT_TRUE(QRegularExpression(Summary(1, 0, 1)).match(Status()).hasMatch());
}

// What each reply to the query for register 7 adds, with "Copy value to
// register" checked.
TEST_F(Scanner, RepliesAndWhatTheyAdd) {
    RawServer server;
    ASSERT_TRUE(ConnectTo(server));
    Click(scan->CopyValuesCBox);
    // The rows fall into three groups. Value replies are counted as succeeded and listed,
    // exceptions and truncated values as failed and listed, and other function codes are neither
    // counted nor listed. All of them end this one-register scan, so a reply that adds nothing
    // still moves the scan on. The unit in the reply is not compared with the one asked for.
    const struct {
        const char* what;
        Bytes reply;
        const char* line; // nullptr: nothing listed
        int ok, failed;
        int copied; // the register that takes the value, or -1
    } cases[] = {
        {"a value", OneRegister(7, 0x1234), "Register 7, value: 4660, Poll: OK", 1, 0, 7},
        {"an exception", Mb(7, 0, 0x83, {2}), "Register 7, Illegal data address", 0, 1, -1},
        {"an unknown exception", Mb(7, 0, 0x83, {9}), "Register 7, Unknown exception received", 0,
         1, -1},
        {"an input exception", Mb(7, 0, 0x84, {11}),
         "Register 7, Gateway target device failed to respond", 0, 1, -1},
        {"function code 6", Mb(7, 0, 6, {0, 7, 0, 1}), nullptr, 0, 0, -1},
        {"function code 0x90", Mb(7, 0, 0x90, {1}), nullptr, 0, 0, -1},
        {"a reply without its value", Mb(7, 0, 3, {2}), "Register 7, Incorrect data received", 0, 1,
         -1},
        {"a reply of no register", Mb(7, 0, 3, {0}), "Register 7, Incorrect data received", 0, 1,
         -1},
        {"a stray identifier", OneRegister(9, 0x4321), "Register 9, value: 17185, Poll: OK", 1, 0,
         -1},
        {"identifier 65535", OneRegister(65535, 5), "Register 65535, value: 5, Poll: OK", 1, 0, -1},
        {"an input register's reply", OneRegister(7, 0x5555, 4),
         "Register 7, value: 21845, Poll: OK", 1, 0, -1},
        {"another unit", OneRegister(7, 0x0102, 3, 99), "Register 7, value: 258, Poll: OK", 1, 0,
         7},
    };
    for (const auto& c : cases) {
        // Both tables are emptied for each row, so a value copied in an earlier row cannot pass
        // for one copied now.
        main->HoldReg.fill(0);
        main->InputReg.fill(0);
        Range(7, 7);
        Start();
        ASSERT_EQ(server.Request(), Query(7, 0, 3, 7)) << c.what;
        ASSERT_TRUE(server.Send(c.reply));
        ASSERT_TRUE(Finished()) << c.what;
        EXPECT_EQ(AllLines(scan->scanList), c.line ? QStringList{c.line} : QStringList{}) << c.what;
        EXPECT_TRUE(QRegularExpression(Summary(1, c.ok, c.failed)).match(Status()).hasMatch())
            << c.what << ": " << Status().toStdString();
        // Besides register 7, the two stray identifiers are looked at: their values are listed
        // under the number the reply carries, but copied nowhere, because 9 and 65535 lie outside
        // the range scanned. An input register's reply to a holding query is likewise not copied
        // into either table.
        for (int a : {7, 9, 65535}) {
            EXPECT_EQ(main->HoldReg[a] != 0, a == c.copied) << c.what << " " << a;
            EXPECT_EQ(main->InputReg[a], 0) << c.what;
        }
        // reply[7] is the function code. Only the exceptions 0x83 and 0x84 widen the list, and as
        // rows without an exception follow rows with one, each start must have set the width back
        // to 0.
        EXPECT_EQ(scan->ScrollWidth() == 300, c.reply[7] >= 0x83 && c.reply[7] <= 0x84) << c.what;
    }
    EXPECT_TRUE(scan->btnDisco->isEnabled());
}

// A late reply is still handled and sends the next query beside the one the
// time-out sent: two are then outstanding, every address goes out once and in
// order, and two replies that arrive together are both taken.
TEST_F(Scanner, LateRepliesLeaveTwoQueriesOutstanding) {
    RawServer server;
    ASSERT_TRUE(ConnectTo(server));
    Click(scan->CopyValuesCBox);
    // Long enough for the test to read the second query and send both replies before that query
    // times out as well.
    Timeout(200);
    Range(1, 3);
    Start();
    ASSERT_EQ(server.Request(), Query(1, 0, 3, 1));
    // No reply within the time-out: the next query goes out.
    ASSERT_EQ(server.Request(), Query(2, 0, 3, 2));
    EXPECT_EQ(AllLines(scan->scanList), QStringList({"Register 1, Timeout"}));
    Bytes both = OneRegister(1, 11);
    const Bytes second = OneRegister(2, 22);
    both.insert(both.end(), second.begin(), second.end());
    ASSERT_TRUE(server.Send(both));
    // The reply to 1 sends query 3. The reply to 2 then finds no address left and ends the scan,
    // although query 3 is still unanswered. The summary counts one time-out and two values, which
    // makes 3 registers only because register 1 was counted twice and register 3 not yet.
    ASSERT_EQ(server.Request(), Query(3, 0, 3, 3));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(AllLines(scan->scanList),
              QStringList({"Register 1, Timeout", "Register 1, value: 11, Poll: OK",
                           "Register 2, value: 22, Poll: OK"}));
    EXPECT_TRUE(QRegularExpression(Summary(3, 2, 1)).match(Status()).hasMatch());
    // The reply to the last query comes after the end: counted and listed,
    // copied, and nothing more is sent.
    const QString summary = Status();
    ASSERT_TRUE(server.Send(OneRegister(3, 33)));
    // Waits for the list to grow, since ScanRunning is already false and cannot show that the
    // reply was handled. The counter now reads 3 succeeded beside 1 failed, but the summary in the
    // status bar keeps the numbers it had when the scan ended.
    EXPECT_TRUE(WaitUntil([&] { return scan->scanList->Count() == 4; }));
    EXPECT_EQ(scan->scanList->Line(3), "Register 3, value: 33, Poll: OK");
    EXPECT_EQ(ScanSucceeded, 3);
    EXPECT_EQ(main->HoldReg[1], 11);
    EXPECT_EQ(main->HoldReg[2], 22);
    EXPECT_EQ(main->HoldReg[3], 33);
    EXPECT_EQ(server.Drain(150), Bytes{});
    EXPECT_EQ(Status(), summary);
    ExpectState(true, false);
}

// The time-out is the user's: a query unanswered is given up no sooner. The
// clock starts before the click that sends the first query, so it can only
// read long.
TEST_F(Scanner, UnansweredQueryWaitsTheWholeTimeout) {
    RawServer server;
    ASSERT_TRUE(ConnectTo(server));
    Timeout(300);
    Range(1, 2);
    QElapsedTimer clock;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // The moment of starting lands elsewhere in the second each round.
        QTest::qWait(37 * round);
        // The clock stops mattering once query 2 arrives, for that query is what shows query 1 was
        // given up. Finished then waits for the second time-out, so the next round starts with no
        // scan in progress.
        clock.start();
        Start();
        ASSERT_EQ(server.Request(), Query(1, 0, 3, 1));
        ASSERT_EQ(server.Request(), Query(2, 0, 3, 2));
        EXPECT_GE(clock.elapsed(), 300);
        ASSERT_TRUE(Finished());
    }
}

// Unit identifier and offset stay open to change during a scan, and each
// query takes them as they stand when it is built.
TEST_F(Scanner, EachQueryTakesTheControlsAsTheyStand) {
    RawServer server;
    ASSERT_TRUE(ConnectTo(server));
    Range(20, 22);
    Start();
    ASSERT_EQ(server.Request(), Query(20, 0, 3, 20));
    scan->scanUID->setCurrentIndex(9);
    Click(scan->OffsetCBox);
    ASSERT_TRUE(server.Send(OneRegister(20, 1)));
    // Identifier 21 goes with address 20, because the offset was checked after query 20 had been
    // sent. The next query takes the offset off again and carries unit 255, so neither setting is
    // kept from the start of the scan.
    ASSERT_EQ(server.Request(), Query(21, 9, 3, 20));
    scan->scanUID->setCurrentIndex(255);
    Click(scan->OffsetCBox);
    ASSERT_TRUE(server.Send(OneRegister(21, 2, 3, 9)));
    ASSERT_EQ(server.Request(), Query(22, 255, 3, 22));
    ASSERT_TRUE(server.Send(OneRegister(22, 3, 3, 255)));
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(QRegularExpression(Summary(3, 3, 0)).match(Status()).hasMatch());
}

// Stop empties the status bar and keeps the list; a reply arriving afterwards
// is counted and listed but sends nothing. Esc is the Stop button.
TEST_F(Scanner, StopInTheMiddle) {
    RawServer server;
    ASSERT_TRUE(ConnectTo(server));
    // Five seconds keep a time-out from slipping in between the steps, so each query after the
    // first is caused by a reply.
    Timeout(5000);
    Range(10, 100);
    Start();
    ExpectState(true, true);
    ASSERT_EQ(server.Request(), Query(10, 0, 3, 10));
    ASSERT_TRUE(server.Send(OneRegister(10, 1)));
    ASSERT_EQ(server.Request(), Query(11, 0, 3, 11));
    // The bar runs one ahead of the query just sent: after register 11 it stands at 12. Stopping
    // puts it back to the start of the range, 10.
    EXPECT_EQ(scan->ProgressBar->Position(), 12);
    scan->activateWindow();
    // A key only reaches the button through its shortcut if the window is active, so the test
    // waits for that first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(scan.get()));
    QTest::keyClick(scan.get(), Qt::Key_Escape);
    ExpectState(true, false);
    EXPECT_TRUE(Status().isEmpty());
    EXPECT_EQ(scan->ProgressBar->Position(), 10);
    EXPECT_EQ(AllLines(scan->scanList), QStringList({"Register 10, value: 1, Poll: OK"}));
    ASSERT_TRUE(server.Send(OneRegister(11, 2)));
    EXPECT_TRUE(WaitUntil([&] { return scan->scanList->Count() == 2; }));
    // The reply to register 11 was already on its way when the scan was stopped. It raises the
    // counter and the list together, but with the scan stopped it must not send query 12, which
    // the drain confirms.
    EXPECT_EQ(ScanSucceeded, 2);
    EXPECT_EQ(server.Drain(150), Bytes{});
    EXPECT_TRUE(Status().isEmpty());
    // Esc does nothing while no scan runs.
    QTest::keyClick(scan.get(), Qt::Key_Escape);
    ExpectState(true, false);
}

// Started from the keyboard while the end box has the focus, which the scan
// disables: the focus goes to the button that stops it, not into the time-out
// box, where the next digits typed would replace the time-out.
TEST_F(Scanner, KeyboardStartAndStopKeepTheFocusOnTheButtons) {
    RawServer server;
    ASSERT_TRUE(ConnectTo(server));
    scan->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scan.get()));
    Range(10, 100);
    ASSERT_EQ(QApplication::focusWidget(), scan->Edit2);
    // Alt+S is the shortcut from the button's label "&Start". The click comes a little later than
    // the key, when the button's animation ends, hence the wait for ScanRunning.
    QTest::keyClick(scan->Edit2, Qt::Key_S, Qt::AltModifier); // clicks as it animates
    ASSERT_TRUE(WaitUntil([] { return ScanRunning; }));
    ASSERT_EQ(server.Request(), Query(10, 0, 3, 10));
    EXPECT_EQ(QApplication::focusWidget(), scan->btnStop);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_FALSE(ScanRunning);
    // Stopping disables the Stop button in its turn, so the focus has to move again, and it goes
    // back to Start. The space bar can then start the next scan without the mouse.
    EXPECT_EQ(QApplication::focusWidget(), scan->btnStart);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(ScanRunning);
    EXPECT_EQ(QApplication::focusWidget(), scan->btnStop);
    EXPECT_EQ(scan->Edit3->text(), "100");
}

TEST_F(Scanner, FailedPollsOnlyListsNeitherValuesNorCopies) {
    RawServer server;
    ASSERT_TRUE(ConnectTo(server));
    // Listing only failures also switches off the copying, although its own box is checked. The
    // value 77 for register 1 is counted as succeeded, yet neither listed nor written to the
    // table.
    Click(scan->CBListOnlyFailed);
    Click(scan->CopyValuesCBox);
    Timeout(50);
    Range(1, 3);
    Start();
    ASSERT_EQ(server.Request(), Query(1, 0, 3, 1));
    ASSERT_TRUE(server.Send(OneRegister(1, 77)));
    ASSERT_EQ(server.Request(), Query(2, 0, 3, 2));
    ASSERT_EQ(server.Request(), Query(3, 0, 3, 3));
    ASSERT_TRUE(server.Send(Mb(3, 0, 0x83, {1})));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(AllLines(scan->scanList),
              QStringList({"Register 2, Timeout", "Register 3, Illegal function"}));
    EXPECT_EQ(main->HoldReg[1], 0);
    EXPECT_TRUE(QRegularExpression(Summary(3, 1, 2)).match(Status()).hasMatch());
}

TEST_F(Scanner, BrokenHeaderAndServerClosingDisconnect) {
    RawServer server;
    ASSERT_TRUE(ConnectTo(server));
    Range(1, 5);
    Start();
    ASSERT_EQ(server.Request(), Query(1, 0, 3, 1));
    // The reply's protocol identifier is 1 instead of 0. Such a header gives no reliable length
    // and so no place where the next reply would begin, which is why the scanner drops the
    // connection instead of listing a failed poll.
    ASSERT_TRUE(server.Send(Bytes{0, 1, 0, 1, 0, 5, 0, 3, 2, 0, 1}));
    ASSERT_TRUE(WaitUntil([&] { return scan->btnConn->isEnabled(); }));
    EXPECT_EQ(Status(), "Incorrect data received");
    ExpectState(false, false);
    EXPECT_EQ(ScannerSocket, -1);
    EXPECT_FALSE(main->scannerConnected);
    EXPECT_TRUE(server.WaitClosed());
    EXPECT_EQ(scan->Label3->text(), NoPartner);

    // Connecting again needs a second Accept. The scan can be started without typing the range,
    // because the boxes kept 1 and 5 through the disconnect.
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    Start();
    ASSERT_EQ(server.Request(), Query(1, 0, 3, 1));
    server.Close();
    ASSERT_TRUE(WaitUntil([&] { return scan->btnConn->isEnabled(); }));
    ExpectState(false, false);
    // A close by the server ends the scan without an error text: the status bar is emptied, in
    // contrast to the message for the broken header above.
    EXPECT_TRUE(Status().isEmpty());
    EXPECT_FALSE(scan->Timer1->isActive());
    EXPECT_EQ(scan->Label3->text(), NoPartner);
}

// A reset while a reply is awaited: the error stands in the status bar or
// the close ends the connection; nothing is read from an earlier reply.
TEST_F(Scanner, ResetDuringAScan) {
    RawServer server;
    ASSERT_TRUE(ConnectTo(server));
    Range(1, 5);
    Start();
    ASSERT_EQ(server.Request(), Query(1, 0, 3, 1));
    // One reply is completed first, so that old bytes of a valid frame exist when the reset comes.
    // If they were read again, register 1 would be listed twice or the header judged broken; the
    // checks at the end exclude both.
    ASSERT_TRUE(server.Send(OneRegister(1, 5)));
    ASSERT_EQ(server.Request(), Query(2, 0, 3, 2));
    server.Reset();
    ASSERT_TRUE(WaitUntil([&] { return scan->btnConn->isEnabled(); }));
    ExpectState(false, false);
    EXPECT_NE(Status(), "Incorrect data received");
    EXPECT_EQ(AllLines(scan->scanList), QStringList({"Register 1, value: 5, Poll: OK"}));
}

TEST_F(Scanner, TimeoutBoxAndItsArrows) {
    scan->show();
    scan->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scan.get()));
    TypeInto(scan->Edit3, "30");
    scan->Edit1->setFocus(Qt::TabFocusReason);
    // Leaving the box with 30 brings up the message and puts the text back to 100. The interval
    // was still at its initial 100, so this step alone does not show which value it keeps; the
    // step with 10001 below does.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Range is 50 - 10000 ms"});
    EXPECT_EQ(scan->Edit3->text(), "100");
    EXPECT_EQ(scan->Timer1->interval(), 100);
    Enter(scan->Edit3, "250");
    EXPECT_EQ(scan->Timer1->interval(), 250);
    EXPECT_EQ(scan->UpDown3->Position(), 250);
    QTest::mouseClick(scan->UpDown3->UpButton(), Qt::LeftButton);
    EXPECT_EQ(scan->Edit3->text(), "260");
    EXPECT_EQ(scan->Timer1->interval(), 260);
    // Out of range after an accepted value: the box reads 100, the time-out
    // keeps the value last accepted.
    Enter(scan->Edit3, "20000");
    EXPECT_EQ(scan->Edit3->text(), "2000");
    EXPECT_EQ(scan->Timer1->interval(), 2000);
    // setText gets round the limit on typed digits, which is the way to have five digits in the
    // box. 10001 is one above the allowed range.
    scan->Edit3->setText("10001");
    QTest::keyClick(scan->Edit3, Qt::Key_Return);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Range is 50 - 10000 ms"});
    EXPECT_EQ(scan->Edit3->text(), "100");
    EXPECT_EQ(scan->Timer1->interval(), 2000);
    // The arrows reach 10000, more than the box lets be typed.
    scan->UpDown3->SetPosition(9990);
    QTest::mouseClick(scan->UpDown3->UpButton(), Qt::LeftButton);
    EXPECT_EQ(scan->Edit3->text(), "10000");
    EXPECT_EQ(scan->Timer1->interval(), 10000);
    // A further click at the upper end changes nothing and shows no message, as the arrows stop at
    // their own maximum.
    QTest::mouseClick(scan->UpDown3->UpButton(), Qt::LeftButton);
    EXPECT_EQ(scan->Timer1->interval(), 10000);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

TEST_F(Scanner, StartArrowsPullTheEndAlong) {
    scan->show();
    // The end is raised only when it would fall below the new start: 5 goes to 6 and takes 3 along
    // to 6, while an end of 10 stays when the start becomes 7. The empty box counts as 0, so even
    // a step down from 7 to 6 fills it with 6.
    TypeInto(scan->Edit1, "5");
    TypeInto(scan->Edit2, "3");
    QTest::mouseClick(scan->UpDown1->UpButton(), Qt::LeftButton);
    EXPECT_EQ(scan->Edit1->text(), "6");
    EXPECT_EQ(scan->Edit2->text(), "6");
    TypeInto(scan->Edit2, "10");
    QTest::mouseClick(scan->UpDown1->UpButton(), Qt::LeftButton);
    EXPECT_EQ(scan->Edit2->text(), "10");
    // An empty end box counts as 0.
    TypeInto(scan->Edit2, "");
    QTest::mouseClick(scan->UpDown1->DownButton(), Qt::LeftButton);
    EXPECT_EQ(scan->Edit2->text(), "6");
    // The end box's arrows push nothing.
    QTest::mouseClick(scan->UpDown2->DownButton(), Qt::LeftButton);
    EXPECT_EQ(scan->Edit1->text(), "6");
    EXPECT_EQ(scan->Edit2->text(), "5");
}

TEST_F(Scanner, ResultListMenuClipboardAndScrollWidth) {
    scan->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scan.get()));
    QWidget* view = scan->scanList->viewport();
    // Over an empty list, moving the mouse takes away the hint and the right button opens no menu.
    // Both depend on the list having lines, so the same steps are repeated after two have been
    // added.
    QTest::mouseMove(view, QPoint(20, 20));
    EXPECT_TRUE(scan->scanList->toolTip().isEmpty());
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_FALSE(scan->scanPopupMenu->isVisible());

    scan->scanList->Add("Register 1, value: 5, Poll: OK");
    scan->scanList->Add("Register 2, Timeout");
    QTest::mouseMove(view, QPoint(22, 22));
    EXPECT_EQ(scan->scanList->toolTip(), "Double-click to show/hide horizontal scrollbar");
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_TRUE(scan->scanPopupMenu->isVisible());
    const QPoint list = view->mapTo(scan.get(), QPoint(0, 0));
    // The menu has to open at the mouse position, so the point in the list is carried over to the
    // window and from there to the screen.
    EXPECT_EQ(scan->scanPopupMenu->pos(), scan->frameGeometry().topLeft() + list + QPoint(20, 20));
    scan->scanPopupMenu->close();
    scan->CopytoClipboard1->trigger();
    // Every line ends in a carriage return and line feed, the last one too.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Register 1, value: 5, Poll: OK\r\nRegister 2, Timeout\r\n");

    EXPECT_EQ(scan->scanList->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(20, 20));
    // Double-clicking switches between a scroll width of 300 and 0, and the scroll bar's policy
    // follows, so the second double-click undoes the first.
    EXPECT_EQ(scan->ScrollWidth(), 300);
    EXPECT_NE(scan->scanList->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(scan->ScrollWidth(), 0);

    scan->Clear1->trigger();
    EXPECT_EQ(scan->scanList->Count(), 0);
}

// Closing hides the window and disconnects; list, counters and boxes stay.
TEST_F(Scanner, ClosingDisconnectsAndKeepsTheRest) {
    LibmodbusServer server;
    client->menuScannerClick();
    ASSERT_TRUE(Connect(server.Port()));
    Range(4, 5);
    Start();
    ASSERT_TRUE(Finished());
    // Kept only to show that there was a summary before closing; without it, the empty status bar
    // at the end could also mean that none had ever been shown.
    const QString summary = Status();
    scan->close();
    EXPECT_FALSE(scan->isVisible());
    ExpectState(false, false);
    EXPECT_FALSE(main->scannerConnected);
    EXPECT_EQ(ScannerSocket, -1);
    // Opening again does not rebuild the window: the same object is shown, so the two lines, the
    // range, the counter and the remembered port are those of the scan before.
    client->menuScannerClick();
    EXPECT_EQ(scan->scanList->Count(), 2);
    EXPECT_EQ(scan->Edit1->text(), "4");
    EXPECT_EQ(scan->Edit2->text(), "5");
    EXPECT_EQ(ScanSucceeded, 2);
    EXPECT_EQ(scan->PrevPort, server.Port());
    // The disconnect emptied the status bar, as a disconnect does.
    EXPECT_TRUE(Status().isEmpty());
    EXPECT_FALSE(summary.isEmpty());
}

// A hostile server answers each query with random or mutated replies, joined
// or split, with silence and resets. The scanner never reads past what
// arrived, every address goes out once in order within one connection, and
// the result list holds exactly what was counted.
TEST_F(Scanner, HostileServer) {
    // A fixed seed gives the same series of random numbers in each run. The course of the test can
    // still differ, since the loop is bounded by time and depends on when queries arrive.
    std::mt19937 rng(20240611);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    RawServer server;
    scan->show();
    Click(scan->CopyValuesCBox);
    Timeout(50);
    int next = -1; // the address the next query must have
    // Each query continues the scan's sequence.
    auto check = [&](const Bytes& q) {
        if (q.size() < 12) return;
        const int tid = q[0] << 8 | q[1];
        EXPECT_EQ(tid, next);
        EXPECT_EQ(Bytes(q.begin(), q.begin() + 12),
                  Query(static_cast<uint16_t>(tid), 0, 3, static_cast<uint16_t>(tid)));
        next = tid + 1;
    };
    auto start = [&] {
        // What the last scan sent and was not read yet belongs to it.
        const Bytes rest = server.Drain(20);
        for (size_t i = 0; i + 12 <= rest.size(); i += 12)
            check(Bytes(rest.begin() + static_cast<long>(i),
                        rest.begin() + static_cast<long>(i) + 12));
        const int from = pick(100);
        // Start is 0 to 99 and the length adds up to 99 more, so the highest address that can be
        // scanned is 198. The check on the register table after the loop rests on this.
        Range(from, from + pick(100));
        next = from;
        Start();
    };
    QElapsedTimer clock;
    clock.start();
    int connections = 0, replies = 0;
    while (clock.elapsed() < 6000) {
        // The scanner may have dropped the connection after a bad header or a reset, so each round
        // first restores what is missing: connection and scan, or just the scan.
        if (!scan->btnDisco->isEnabled()) {
            ASSERT_TRUE(Connect(server.Port()));
            ASSERT_TRUE(server.Accept());
            ++connections;
            start();
        } else if (!ScanRunning) {
            start();
        }
        const Bytes q = server.Request(300);
        check(q);
        if (q.size() < 12) continue;
        const uint16_t tid = static_cast<uint16_t>(q[0] << 8 | q[1]);
        Bytes reply;
        switch (pick(8)) {
        case 0:
            break; // silence
        case 1:
            reply = OneRegister(tid, static_cast<uint16_t>(pick(65536)));
            break;
        case 2:
            // The function code lies between 0x80 and 0x87 and the exception code is any byte, so
            // exceptions to other functions and unknown codes both occur.
            reply =
                Mb(tid, 0, static_cast<uint8_t>(0x80 | pick(8)), {static_cast<uint8_t>(pick(256))});
            break;
        case 3:
            // Up to 19 bytes, about three quarters of them 0. The many zeros let some headers pass
            // the protocol and length checks, so the noise gets further than the first test. A
            // size of 0 sends nothing.
            reply.resize(static_cast<size_t>(pick(20)));
            for (auto& b : reply)
                b = static_cast<uint8_t>(pick(4) ? 0 : pick(256));
            break;
        case 4:
            reply =
                OneRegister(static_cast<uint16_t>(pick(65536)), 1, static_cast<uint8_t>(pick(6)));
            // The frame keeps its 11 bytes while its length field says 0 to 11 instead of 5. Too
            // small a length leaves bytes that are read as the next header; too large a one makes
            // the scanner wait and swallow part of the next reply.
            reply[5] = static_cast<uint8_t>(pick(12));
            break;
        case 5:
            reply = OneRegister(tid, 2);
            // Cuts the reply to 1 to 10 of its 11 bytes. The missing end never comes, so the next
            // reply is joined to the piece.
            reply.resize(static_cast<size_t>(1 + pick(10)));
            break;
        case 6:
            if (pick(4) == 0) server.Reset();
            break;
        default: {
            reply = OneRegister(tid, 3);
            // A second reply with the same identifier but function code 4 arrives in the same
            // packet. Its value may be listed, but must not reach either table, as the queries ask
            // for holding registers.
            const Bytes more = OneRegister(tid, 4, 4);
            reply.insert(reply.end(), more.begin(), more.end());
            break;
        }
        }
        if (!reply.empty() && server.Fd() >= 0) replies += server.Send(reply);
        // The condition is never true, so this only lets events run for 0, 20 or 40 ms. Against
        // the time-out of 50 ms that varies whether replies are handled before or after the next
        // query is due.
        WaitUntil([] { return false; }, pick(3) * 20);
        // Every poll counted is listed, and only those.
        EXPECT_EQ(scan->scanList->Count(), ScanSucceeded + ScanFailed);
    }
    EXPECT_GE(connections, 1);
    EXPECT_GT(replies, 20);
    // Only the registers scanned were ever written.
    for (int a = 200; a < RegisterCount; ++a)
        ASSERT_EQ(main->HoldReg[a], 0) << a;
    for (int a = 0; a < RegisterCount; ++a)
        ASSERT_EQ(main->InputReg[a], 0) << a;
    // A sound server afterwards is scanned right.
    if (scan->btnDisco->isEnabled()) QTest::mouseClick(scan->btnDisco, Qt::LeftButton);
    LibmodbusServer sound;
    sound.SetHolding(3, 33);
    ASSERT_TRUE(Connect(sound.Port()));
    Range(3, 3);
    Start();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(AllLines(scan->scanList), QStringList({"Register 3, value: 33, Poll: OK"}));
    EXPECT_EQ(main->HoldReg[3], 33);
}

} // namespace
