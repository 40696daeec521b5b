#include "MainForm.h"
#include "Placement.h"
#include "ServerTestSupport.h"
#include "atoms.h"
#include "frmSetPort1.h"
#include "priority.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

const QString Primary = QStringLiteral("PRIMARY_FLASH_ATOM");
const QString Secondary = QStringLiteral("SECONDARY_FLASH_ATOM");

// The references of an atom, counted by deleting them and put back.
int References(const QString& name) {
    int n = 0;
    while (const ATOM atom = GlobalFindAtom(name)) {
        if (GlobalDeleteAtom(atom) != 0) break;
        ++n;
    }
    for (int i = 0; i < n; ++i)
        GlobalAddAtom(name);
    return n;
}

void Add(const QString& name, int references = 1) {
    for (int i = 0; i < references; ++i)
        ASSERT_NE(GlobalAddAtom(name), 0) << name.toStdString();
}

// A main window on a free port, with an atom table of the test's own.
class InstancesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousTable = qgetenv(AtomTableVariable);
        qputenv(AtomTableVariable, QFile::encodeName(Table()));
        AnswerBoxesWith({});
        OwnsPortAtom = false;
        testPort = UseFreeServerPort();
        form = std::make_unique<TChatForm>();
        form->Flashtmr->stop(); // the tests tick it themselves
        TakeRecordedBoxes();
    }
    void TearDown() override {
        form.reset();
        AnswerBoxesWith({});
        qputenv(AtomTableVariable, previousTable);
    }
    QString Table() const { return dir.filePath(QStringLiteral("table")); }
    void EmptyTable() const {
        for (const char* suffix : {"", ".new", ".lock"}) {
            const QString path = Table() + suffix;
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }
    // Every change of the table fails from now on.
    void BreakWrites() const { ASSERT_TRUE(QDir().mkdir(Table() + ".new")); }
    // What start-up leaves when it marks the port it listens on.
    void MarkOwnPort() {
        Add(PortAtomName(ServerPort));
        OwnsPortAtom = true;
    }
    std::vector<QString> BoxTexts() {
        std::vector<QString> texts;
        for (const MessageBoxRequest& r : TakeRecordedBoxes())
            texts.push_back(r.text);
        return texts;
    }

    QTemporaryDir dir;
    QByteArray previousTable;
    uint16_t testPort = 0;
    std::unique_ptr<TChatForm> form;
};

TEST_F(InstancesTest, StartUpPortIsTheFirstFreeOneAndOnlyAnAddedMarkIsReleased) {
    const QString moved =
        QStringLiteral(". Default port 502 is currently used by other instance of Ostrel.");
    const struct {
        int takenFrom, takenTo; // ports other instances mark, beside `alsoTaken`
        std::vector<int> alsoTaken;
        int port;
        QString box;
    } cases[] = {
        {0, -1, {}, 502, {}},
        {0, -1, {502}, 503, "Port changed to 503" + moved},
        {0, -1, {502, 503, 505}, 504, "Port changed to 504" + moved},
        {502, 1500, {}, 1501, "Port changed to 1501" + moved},
        {502, 1501, {}, 502, {}}, // every port taken: no mark, no message
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EmptyTable();
        // A thousand marks are written straight into the table, a line each.
        QByteArray lines;
        int atom = FirstStringAtom;
        for (int port = c.takenFrom; port <= c.takenTo; ++port)
            lines += QByteArray::number(atom++, 16).toUpper() + " 1 OSTREL_PORT_" +
                     QByteArray::number(port) + '\n';
        QFile file(Table());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines);
        file.close();
        for (const int port : c.alsoTaken)
            Add(PortAtomName(port));
        form->Listen->setText(QStringLiteral("&Monitor Port 502"));

        form->ChooseServerPort();
        EXPECT_EQ(ServerPort, c.port);
        EXPECT_EQ(form->Listen->text(), c.box.isEmpty()
                                            ? QStringLiteral("&Monitor Port 502")
                                            : "&Monitor port " + QString::number(c.port));
        EXPECT_EQ(BoxTexts(),
                  c.box.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.box});
        EXPECT_TRUE(form->PortAtomExist(c.port));
        EXPECT_EQ(References(PortAtomName(c.port)), 1);
        EXPECT_FALSE(form->PortAtomExist(c.port + 1000));

        // At exit only the instance's own mark goes; another instance's mark
        // of 502 stays when this one found no port of its own.
        form->ReleaseInstanceAtoms();
        EXPECT_EQ(form->PortAtomExist(c.port), c.takenTo == 1501);
    }
}

TEST_F(InstancesTest, PowerOfAtomSwitchClearsEveryFlashReference) {
    const struct { int primary, secondary; } cases[] = {{0, 0}, {1, 0}, {2, 3}};
    for (const auto& c : cases) {
        Add(Primary, c.primary);
        Add(Secondary, c.secondary);
        Add(PortAtomName(502));
        form.reset();
        // Any letter case, blanks around it; never read as a register list.
        form = std::make_unique<TChatForm>(QStringList{QStringLiteral("  /Power_Of_Atom  ")});
        EXPECT_EQ(form->StatusBar->Panels[1]->text(),
                  QStringLiteral("Primary Atoms deleted: %1 Secondary Atoms deleted: %2")
                      .arg(c.primary)
                      .arg(c.secondary));
        EXPECT_EQ(BoxTexts(), std::vector<QString>{});
        EXPECT_EQ(GlobalFindAtoms({Primary, Secondary}), (std::vector<ATOM>{0, 0}));
        // The port marks stay.
        EXPECT_EQ(References(PortAtomName(502)), 1);
        EmptyTable();
    }
}

// Deleting "until the atom no longer exists" would never end where a delete
// fails: the count stops at the first failure.
TEST_F(InstancesTest, ClearingFlashAtomsStopsAtAFailedDelete) {
    Add(Primary, 2);
    BreakWrites();
    form->ClearFlashAtoms();
    EXPECT_EQ(form->StatusBar->Panels[1]->text(),
              QStringLiteral("Primary Atoms deleted: 0 Secondary Atoms deleted: 0"));
    EXPECT_NE(GlobalFindAtom(Primary), 0);
}

TEST_F(InstancesTest, FlashAtomsHandOverBetweenInstances) {
    QTimer timer4;
    timer4.setInterval(200);
    form->ClientFlashTimer = &timer4;

    // Alone: the instance becomes primary and nothing flashes.
    form->FlashtmrTimer();
    EXPECT_TRUE(OwnsPrimaryFlashAtom);
    EXPECT_FALSE(OwnsSecondaryFlashAtom);
    form->FlashtmrTimer();
    EXPECT_EQ(References(Primary), 1);
    EXPECT_EQ(References(Secondary), 0);
    EXPECT_FALSE(form->Flashing());
    EXPECT_FALSE(timer4.isActive());

    // A second instance holds its secondary reference: flashing goes on here
    // too, and off again when it has gone.
    Add(Secondary);
    form->FlashtmrTimer();
    EXPECT_TRUE(form->Flashing());
    EXPECT_TRUE(timer4.isActive());
    form->flash_main_window = true;
    ASSERT_EQ(GlobalDeleteAtom(GlobalFindAtom(Secondary)), 0);
    form->FlashtmrTimer();
    EXPECT_FALSE(form->Flashing());
    EXPECT_FALSE(timer4.isActive());
    EXPECT_FALSE(form->flash_main_window);

    // At exit only what it owns goes: another instance's secondary stays.
    Add(Secondary);
    form->ReleaseInstanceAtoms();
    EXPECT_EQ(GlobalFindAtom(Primary), 0);
    EXPECT_EQ(References(Secondary), 1);
    EmptyTable();

    // Started after a primary: it holds a secondary reference and flashes.
    Add(Primary);
    form->FlashtmrTimer();
    EXPECT_FALSE(OwnsPrimaryFlashAtom);
    EXPECT_TRUE(OwnsSecondaryFlashAtom);
    EXPECT_TRUE(form->Flashing());
    // The primary ends: this one takes over at its next tick and, being the
    // only one left, gives up its secondary reference and stops flashing.
    ASSERT_EQ(GlobalDeleteAtom(GlobalFindAtom(Primary)), 0);
    form->FlashtmrTimer();
    EXPECT_TRUE(OwnsPrimaryFlashAtom);
    EXPECT_FALSE(OwnsSecondaryFlashAtom);
    EXPECT_EQ(References(Primary), 1);
    EXPECT_EQ(References(Secondary), 0);
    EXPECT_FALSE(form->Flashing());
    form->ClientFlashTimer = nullptr;
}

TEST_F(InstancesTest, PurgeRemovesOneReferenceOfEveryPortMark) {
    MarkOwnPort();
    Add(PortAtomName(0));
    Add(PortAtomName(503), 2);
    Add(PortAtomName(65535));
    for (const QString& other :
         {Primary, QStringLiteral("OSTREL_PORT_65536"), QStringLiteral("OSTREL_PORT_0503")})
        Add(other);

    // Declined: nothing happens.
    AnswerBoxesWith([](const MessageBoxRequest&) { return static_cast<int>(IDNO); });
    form->Releaseportblocking1->trigger();
    const std::vector<MessageBoxRequest> asked = TakeRecordedBoxes();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Are you sure you want to remove all port blockings?"));
    EXPECT_EQ(asked[0].caption, QStringLiteral("Port control"));
    EXPECT_EQ(asked[0].flags, MB_YESNO | MB_ICONWARNING);
    EXPECT_EQ(References(PortAtomName(0)), 1);

    std::vector<Qt::CursorShape> cursors;
    AnswerBoxesWith([&](const MessageBoxRequest&) {
        cursors.push_back(form->cursor().shape());
        return static_cast<int>(IDYES);
    });
    form->Releaseportblocking1->trigger();
    EXPECT_EQ(
        BoxTexts(),
        (std::vector<QString>{
            QStringLiteral("Are you sure you want to remove all port blockings?"),
            QStringLiteral("4 ports used by Ostrel found. 4 blocking(s) succesfully removed")}));
    // The hourglass is over before the result shows.
    EXPECT_EQ(cursors, (std::vector<Qt::CursorShape>{Qt::ArrowCursor, Qt::ArrowCursor}));
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(GlobalFindAtoms({PortAtomName(0), PortAtomName(ServerPort), PortAtomName(65535)}),
              (std::vector<ATOM>{0, 0, 0}));
    EXPECT_EQ(References(PortAtomName(503)), 1);
    for (const QString& other :
         {Primary, QStringLiteral("OSTREL_PORT_65536"), QStringLiteral("OSTREL_PORT_0503")})
        EXPECT_EQ(References(other), 1) << other.toStdString();
    EXPECT_EQ(ServerPort, testPort);

    // The purge took this instance's own mark: the port's next mark belongs
    // to another instance, which this one's exit leaves alone.
    Add(PortAtomName(ServerPort));
    form->ReleaseInstanceAtoms();
    EXPECT_EQ(References(PortAtomName(ServerPort)), 1);
}

TEST_F(InstancesTest, PurgeCountsTheDeletesThatFail) {
    MarkOwnPort();
    Add(PortAtomName(1501));
    BreakWrites();
    form->Releaseportblocking1->trigger();
    EXPECT_EQ(BoxTexts().back(),
              QStringLiteral("2 ports used by Ostrel found. 0 blocking(s) succesfully removed"));
    EXPECT_TRUE(OwnsPortAtom);
}

// ---- The port dialog ----

class PortDialogTest : public InstancesTest {
protected:
    // Opens the dialog from the menu, as the user does, and runs `act` on it
    // while it is open; closes it afterwards if `act` left it open.
    void WithDialog(const std::function<void(TfrmSetPort&)>& act) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TfrmSetPort*>(QApplication::activeModalWidget());
            if (!dialog) return;
            ran = true;
            act(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        form->Changeport1->trigger();
        EXPECT_TRUE(ran);
        EXPECT_EQ(frmSetPort, nullptr);
    }
    // Typed over the selected text, key by key.
    static void Type(TfrmSetPort& d, const QString& text) {
        d.PortNumber->selectAll();
        QTest::keyClick(d.PortNumber, Qt::Key_Delete);
        QTest::keyClicks(d.PortNumber, text);
    }
    static void Enter(TfrmSetPort& d) { QTest::keyClick(d.PortNumber, Qt::Key_Return); }
};

TEST_F(PortDialogTest, OpensBesideTheWindowOnTheCurrentPort) {
    MarkOwnPort();
    form->move(100, 80);
    const QString current = QString::number(ServerPort);
    WithDialog([&](TfrmSetPort& d) {
        EXPECT_EQ(frmSetPort, &d);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Server port"));
        EXPECT_EQ(d.pos(), form->pos() + QPoint(30, 30));
        EXPECT_EQ(d.GroupBox1->title(), QStringLiteral("Port to use"));
        EXPECT_EQ(d.PortNumber->text(), current);
        EXPECT_EQ(d.PortNumber->selectedText(), current);
        EXPECT_EQ(d.PortNumber->maxLength(), 5);
        EXPECT_EQ(d.PortNumber->toolTip(), QStringLiteral("Select port used by server"));
        EXPECT_EQ(d.Label1->text(), "Port currently used: " + current);
        EXPECT_EQ(d.Button1->text(), QStringLiteral("OK"));
        EXPECT_EQ(d.Button2->text(), QStringLiteral("Cancel"));
        // Its own port is marked: OK stays off, and Enter does nothing.
        EXPECT_FALSE(d.Button1->isEnabled());
        Enter(d);
        EXPECT_TRUE(d.isVisible());
        // Esc cancels.
        Type(d, QStringLiteral("4000"));
        QTest::keyClick(d.PortNumber, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(ServerPort, testPort);
    EXPECT_EQ(References(PortAtomName(ServerPort)), 1);
    EXPECT_EQ(GlobalFindAtom(PortAtomName(4000)), 0);
}

// Under a window manager, which frames the windows: the dialog's frame, not
// its inside, lies 30 pixels right of and below the main window's frame.
TEST_F(PortDialogTest, FrameOpensThirtyPixelsOffTheMainWindowsFrame) {
    MarkOwnPort();
    form->move(100, 80);
    form->show();
    const QRect main = Placed(form.get());
    WithDialog([&](TfrmSetPort& d) {
        // Within 2 pixels: the tool window's border is not the main window's.
        const QPoint off = Placed(&d).topLeft() - main.topLeft() - QPoint(30, 30);
        EXPECT_LE(std::abs(off.x()), 2) << off.x();
        EXPECT_LE(std::abs(off.y()), 2) << off.y();
    });
}

TEST_F(PortDialogTest, OkIsOfferedForNumbersNoInstanceMarks) {
    MarkOwnPort();
    Add(PortAtomName(40001)); // another instance's
    Add(PortAtomName(502));
    const struct {
        const char* typed;
        bool enabled;
        const char* shown; // when the box keeps less than was typed
    } cases[] = {
        {"", false, nullptr},     {"40001", false, nullptr}, {"40002", true, nullptr},
        {"$1F6", false, nullptr}, // 502 in hexadecimal
        {"x1F7", true, nullptr},  {"0x10", true, nullptr},   {"0", true, nullptr},
        {"-1", true, nullptr},    {"99999", true, nullptr},  {"123456", true, "12345"},
        {" 12", true, nullptr},   {"12 ", false, nullptr},   {"1.5", false, nullptr},
        {"abc", false, nullptr},  {"$", false, nullptr},
    };
    WithDialog([&](TfrmSetPort& d) {
        for (const auto& c : cases) {
            Type(d, QString::fromLatin1(c.typed));
            EXPECT_EQ(d.PortNumber->text(), QLatin1String(c.shown ? c.shown : c.typed));
            EXPECT_EQ(d.Button1->isEnabled(), c.enabled) << c.typed;
        }
        Type(d, QString::number(ServerPort));
        EXPECT_FALSE(d.Button1->isEnabled());
    });
}

TEST_F(PortDialogTest, IllegalPortIsRefusedAndTheBoxReset) {
    MarkOwnPort();
    WithDialog([&](TfrmSetPort& d) {
        for (const char* typed : {"0", "-1", "99999", "65536", "x0"}) {
            Type(d, QLatin1String(typed));
            ASSERT_TRUE(d.Button1->isEnabled()) << typed;
            Enter(d);
            EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral(
                                      "Illegal port number. Use value 1 - 65535")})
                << typed;
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.PortNumber->text(), QString::number(ServerPort));
            EXPECT_FALSE(d.Button1->isEnabled());
        }
    });
    EXPECT_EQ(ServerPort, testPort);
    EXPECT_EQ(References(PortAtomName(testPort)), 1);
}

TEST_F(PortDialogTest, NewPortIsMarkedAndListenedOn) {
    MarkOwnPort();
    const uint16_t newPort = FreeListenPort();
    WithDialog([&](TfrmSetPort& d) {
        Type(d, QString::number(newPort));
        Enter(d);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(ServerPort, newPort);
    EXPECT_EQ(form->Listen->text(), "&Monitor port " + QString::number(newPort));
    EXPECT_EQ(References(PortAtomName(newPort)), 1);
    EXPECT_EQ(GlobalFindAtom(PortAtomName(testPort)), 0);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{});
    RawClient client(newPort);
    EXPECT_TRUE(client.Connected());
    EXPECT_FALSE(RawClient(testPort).Connected());
    form->ReleaseInstanceAtoms();
    EXPECT_EQ(GlobalFindAtom(PortAtomName(newPort)), 0);
}

// The old port's mark is another instance's when this one never added it.
TEST_F(PortDialogTest, ChangeLeavesAMarkThisInstanceDoesNotHold) {
    Add(PortAtomName(ServerPort));
    const uint16_t newPort = FreeListenPort();
    WithDialog([&](TfrmSetPort& d) {
        Type(d, QString::number(newPort));
        QTest::mouseClick(d.Button1, Qt::LeftButton);
    });
    EXPECT_EQ(ServerPort, newPort);
    EXPECT_EQ(References(PortAtomName(testPort)), 1);
    EXPECT_EQ(References(PortAtomName(newPort)), 1);
}

TEST_F(PortDialogTest, FailedListenKeepsTheDialogOpenOnTheNewPort) {
    MarkOwnPort();
    const uint16_t busy = FreeListenPort();
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(busy);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    WithDialog([&](TfrmSetPort& d) {
        Type(d, QString::number(busy));
        QTest::mouseClick(d.Button1, Qt::LeftButton);
        const std::vector<MessageBoxRequest> boxes = TakeRecordedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("10048."));
        EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONSTOP);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.Label1->text(), "Port currently used: " + QString::number(busy));
        EXPECT_EQ(ServerPort, busy);
        EXPECT_TRUE(form->PortAtomExist(busy));
        EXPECT_EQ(form->Listen->text(), "&Monitor port " + QString::number(busy));
        QTest::mouseClick(d.Button2, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    });
    close(holder);
    EXPECT_EQ(GlobalFindAtom(PortAtomName(testPort)), 0);
    form->ReleaseInstanceAtoms();
    EXPECT_FALSE(form->PortAtomExist(busy));
}

// ---- Process priority ----

TEST_F(InstancesTest, PriorityClassFollowsWhatIsActive) {
    // Start-up ends with nothing active.
    EXPECT_EQ(GetPriorityClass(), BELOW_NORMAL_PRIORITY_CLASS);
    const struct {
        bool one, two, client, inputDde, holdDde, scanner;
        uint32_t expected;
    } cases[] = {
        {false, false, false, false, false, false, BELOW_NORMAL_PRIORITY_CLASS},
        {true, false, false, false, false, false, NORMAL_PRIORITY_CLASS},
        {false, true, false, false, false, false, NORMAL_PRIORITY_CLASS},
        {true, true, false, false, false, false, ABOVE_NORMAL_PRIORITY_CLASS},
        {false, false, true, false, false, false, NORMAL_PRIORITY_CLASS},
        {false, false, false, true, false, false, NORMAL_PRIORITY_CLASS},
        {false, false, false, false, true, false, NORMAL_PRIORITY_CLASS},
        {false, false, false, false, false, true, NORMAL_PRIORITY_CLASS},
        {true, true, true, true, true, true, ABOVE_NORMAL_PRIORITY_CLASS},
    };
    // The fields stand for open sockets without being any.
    for (const auto& c : cases) {
        form->CommSocket1 = c.one ? 1000 : -1;
        form->CommSocket2 = c.two ? 1001 : -1;
        ClientSocket = c.client ? 1002 : -1;
        form->InputDDEThreadRunning = c.inputDde;
        form->HoldDDEThreadRunning = c.holdDde;
        form->scannerConnected = c.scanner;
        form->SetMyPriority();
        EXPECT_EQ(GetPriorityClass(), c.expected)
            << c.one << c.two << c.client << c.inputDde << c.holdDde << c.scanner;
    }
    form->CommSocket1 = form->CommSocket2 = ClientSocket = -1;
    form->InputDDEThreadRunning = form->HoldDDEThreadRunning = false;
    form->scannerConnected = false;

    // Accepts and disconnects set it.
    form->SetMyPriority();
    auto one = std::make_unique<RawClient>(testPort);
    ASSERT_TRUE(WaitUntil([&] { return form->CommSocket1 != -1; }));
    EXPECT_EQ(GetPriorityClass(), NORMAL_PRIORITY_CLASS);
    RawClient two(testPort);
    ASSERT_TRUE(WaitUntil([&] { return form->CommSocket2 != -1; }));
    EXPECT_EQ(GetPriorityClass(), ABOVE_NORMAL_PRIORITY_CLASS);
    one.reset();
    ASSERT_TRUE(WaitUntil([&] { return form->CommSocket1 == -1; }));
    EXPECT_EQ(GetPriorityClass(), NORMAL_PRIORITY_CLASS);
    two.Close();
    ASSERT_TRUE(WaitUntil([&] { return form->CommSocket2 == -1; }));
    EXPECT_EQ(GetPriorityClass(), BELOW_NORMAL_PRIORITY_CLASS);
}

// A worker's call reads the window's fields on the window's own thread.
TEST_F(InstancesTest, PriorityFromAWorkerIsSetOnTheUserInterfaceThread) {
    form->scannerConnected = true;
    std::thread([&] { form->SetMyPriority(); }).join();
    EXPECT_EQ(GetPriorityClass(), BELOW_NORMAL_PRIORITY_CLASS);
    EXPECT_TRUE(WaitUntil([] { return GetPriorityClass() == NORMAL_PRIORITY_CLASS; }));
    form->scannerConnected = false;
}

} // namespace
