// The write, mask and exception-status windows opened from the client's
// "Modbus" menu, typed into as a user does, their requests read on the wire
// by a libmodbus server, a server the test drives and the program's own.
#include "ClientTestSupport.h"
#include "write_mask1.h"

#include <QAction>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPointer>
#include <QRadioButton>

namespace {

using Strings = std::vector<std::string>;

class WriteMask : public ClientWindow {
protected:
    // The window the menu item opens.
    TfrmWriteMask* Open(QAction* item) {
        const int before = Windows();
        item->trigger();
        const QList<TfrmWriteMask*> all = client->findChildren<TfrmWriteMask*>();
        return all.size() == before + 1 ? all.last() : nullptr;
    }
    int Windows() const { return static_cast<int>(client->findChildren<TfrmWriteMask*>().size()); }
    int SlotsTaken() const {
        return static_cast<int>(std::count_if(client->frmWriteMaskHandle.begin(),
                                              client->frmWriteMaskHandle.end(),
                                              [](QWidget* w) { return w != nullptr; }));
    }
    static void Paste(QLineEdit* box, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }
    // Closes as the title bar's close box does, and lets the window go.
    static void CloseByTitleBar(QWidget* w) {
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void Apply(TfrmWriteMask* w) {
        // The button follows the boxes at the window's next 200 ms tick.
        w->Timer2Timer();
        ASSERT_TRUE(w->Button2->isEnabled());
        QTest::mouseClick(w->Button2, Qt::LeftButton);
    }
    // The frames that passed on to the server after the first `seen`.
    static std::vector<Bytes> NewQueries(Relay& relay, size_t seen, size_t expected) {
        WaitUntil([&] { return SplitFrames(relay.ToServer()).size() >= seen + expected; }, 3000);
        QTest::qWait(100);
        const std::vector<Bytes> all = SplitFrames(relay.ToServer());
        return std::vector<Bytes>(all.begin() + static_cast<long>(std::min(seen, all.size())),
                                  all.end());
    }
};

TEST_F(WriteMask, EachMenuItemOpensItsMode) {
    client->show();
    struct Case {
        QAction* item;
        const char* caption;
        const char* apply;
        const char* group;
        const char* valueHint;
        const char* addressHint;
        const char* applyHint;
        bool mask, status;
    } cases[] = {
        {client->Set1, "Write single register [FC6]", "Write", "Value", "Value to write",
         "Register to write", "Write value", false, false},
        {client->Mask1, "Mask write register [FC22]", "Mask", "AND (Hex)", "AND pattern of masking",
         "Register to mask", "Mask value", true, false},
        {client->Readexceptionstatus1, "Read exception status [FC7]", "Query", "Status",
         "Status received", "", "Read exception status", false, true},
    };
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        client->dont_flash = false;
        TfrmWriteMask* w = Open(c.item);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(client->dont_flash);
        EXPECT_EQ(w->windowTitle(), c.caption);
        EXPECT_EQ(w->Button2->text(), c.apply);
        EXPECT_EQ(w->GroupBox2->title(), c.group);
        EXPECT_EQ(w->Edit1->toolTip(), c.valueHint);
        EXPECT_EQ(w->Edit3->toolTip(), c.addressHint);
        EXPECT_EQ(w->Button2->toolTip(), c.applyHint);
        EXPECT_EQ(w->Button1->text(), "Close");
        EXPECT_EQ(w->frameGeometry().left(), client->frameGeometry().left() - 20);
        EXPECT_EQ(w->Tag, slot);
        EXPECT_EQ(client->frmWriteMaskHandle[slot], w);
        ++slot;
        EXPECT_EQ(w->GroupBox3->isVisible(), c.mask);
        EXPECT_EQ(w->Edit2->isEnabled(), c.mask);
        EXPECT_EQ(w->CB_FC16->isVisible(), !c.mask && !c.status);
        EXPECT_EQ(w->GroupBox1->isVisible(), !c.status);
        EXPECT_EQ(w->Edit1->isReadOnly(), c.status);
        EXPECT_FALSE(w->CheckBox1->isVisible());
        EXPECT_FALSE(w->CheckBoxExp->isVisible());
        if (!c.status) {
            EXPECT_EQ(w->focusWidget(), w->Edit3);
        }
        // Only the status window may ask with nothing typed.
        w->Timer2Timer();
        EXPECT_EQ(w->Button2->isEnabled(), c.status);
    }
}

// The status window keeps the room of the boxes it hides: it opens as wide
// as a single-write window, with its status box where the value box is, and
// so with room for its caption.
TEST_F(WriteMask, TheStatusWindowKeepsTheRoomOfWhatItHides) {
    client->show();
    TfrmWriteMask* single = Open(client->Set1);
    TfrmWriteMask* status = Open(client->Readexceptionstatus1);
    ASSERT_TRUE(single && status);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(status));
    EXPECT_EQ(status->size(), single->size());
    EXPECT_EQ(status->GroupBox2->geometry(), single->GroupBox2->geometry());
    EXPECT_EQ(status->Button2->geometry(), single->Button2->geometry());
}

// Typing straight after the menu item lands in the new window's address
// box, not in the client window the shortcut was pressed in. Only a window
// manager decides which window gets the keyboard.
TEST_F(WriteMask, DesktopANewWindowTakesTheKeysTypedNext) {
    SKIP_OFF_A_DESKTOP();
    ASSERT_NO_FATAL_FAILURE(ShowActive(client.get()));
    for (QAction* item : {client->Set1, client->Mask1}) {
        SCOPED_TRACE(item->objectName().toStdString());
        TfrmWriteMask* w = Open(item);
        ASSERT_NE(w, nullptr);
        // A tool window counts as active with its owner: the keyboard
        // is what tells.
        WaitUntil([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 1000);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        EXPECT_EQ(w->Edit3->text(), "12");
        client->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(client.get()));
    }
}

TEST_F(WriteMask, BoxesRefuseWhatTheirModeCannotSend) {
    TfrmWriteMask* single = Open(client->Set1);
    TfrmWriteMask* mask = Open(client->Mask1);
    struct Case {
        QLineEdit* box;
        const char* typed;
        const char* after;
        const char* message; // null: none
    } cases[] = {
        {single->Edit1, "a", "", "Digits, please"},
        {single->Edit1, "-", "", "Digits, please"},
        {single->Edit1, "123456", "12345", nullptr},
        {single->Edit3, "65536", "", nullptr},
        {single->Edit3, "65535", "65535", nullptr},
        {single->Edit3, "x", "", nullptr},
        {mask->Edit1, "1g", "", "Only \"0..9..A..F\" allowed"},
        {mask->Edit1, "aB1f9", "aB1f", nullptr},
        {mask->Edit2, "G", "", "Only \"0..9..A..F\" allowed"},
        {mask->Edit2, "00FF", "00FF", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        client->dont_flash = false;
        TypeInto(c.box, QLatin1String(c.typed));
        EXPECT_EQ(c.box->text(), c.after);
        EXPECT_EQ(BoxTexts(), c.message ? Strings{c.message} : Strings{});
        EXPECT_EQ(client->dont_flash, c.message && c.box == single->Edit1);
    }
    // A number beyond 32 bits pasted into the address box is emptied like
    // any other text that is no address, without an error box.
    Paste(single->Edit3, "99999999999");
    EXPECT_EQ(single->Edit3->text(), "");
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    // Apply follows the boxes.
    TypeInto(single->Edit3, "7");
    TypeInto(single->Edit1, "");
    single->Timer2Timer();
    EXPECT_FALSE(single->Button2->isEnabled());
    TypeInto(mask->Edit3, "7");
    TypeInto(mask->Edit1, "");
    mask->Timer2Timer();
    EXPECT_TRUE(mask->Button2->isEnabled()); // the OR box holds 00FF
}

TEST_F(WriteMask, ApplyWithoutAConnectionSendsNothing) {
    TfrmWriteMask* w = Open(client->Set1);
    TypeInto(w->Edit3, "1");
    TypeInto(w->Edit1, "2");
    Apply(w);
    EXPECT_EQ(BoxTexts(), Strings{"Connection is not established"});
    EXPECT_EQ(client->WriteSingleHoldAddr, NoSingleWrite);
}

TEST_F(WriteMask, SingleWritesReachALibmodbusServerExactly) {
    LibmodbusServer server;
    ASSERT_TRUE(server.Listening());
    Relay relay(server.Port());
    Click(client->RBPause);
    ASSERT_TRUE(Connect(relay.Port()));
    TfrmWriteMask* a = Open(client->Set1);
    TfrmWriteMask* b = Open(client->Set1);

    // A lone minus sign is refused while typing; pasted whole, -1 is 65535.
    TypeInto(a->Edit3, "0");
    Paste(a->Edit1, "-1");
    a->Timer2Timer();
    QTest::keyClick(a->Edit1, Qt::Key_Return);
    std::vector<Bytes> q = NewQueries(relay, 0, 1);
    EXPECT_EQ(q, (std::vector<Bytes>{{0, 1, 0, 0, 0, 6, 1, 6, 0, 0, 0xFF, 0xFF}}));
    EXPECT_EQ(server.Holding(0), 0xFFFF);

    // "Use Function 16" in one window makes the next write of either FC16.
    Click(b->CB_FC16);
    EXPECT_TRUE(client->UseFC16_for_single_write);
    TypeInto(a->Edit3, "300");
    TypeInto(a->Edit1, "4660");
    Apply(a);
    q = NewQueries(relay, 1, 1);
    EXPECT_EQ(q, (std::vector<Bytes>{{0, 2, 0, 0, 0, 9, 1, 16, 1, 0x2C, 0, 1, 2, 0x12, 0x34}}));
    EXPECT_EQ(server.Holding(300), 0x1234);

    // Closing either by its Close button makes the next write FC6 again.
    QPointer<TfrmWriteMask> gone = a;
    QTest::mouseClick(a->Button1, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(client->UseFC16_for_single_write);
    EXPECT_TRUE(b->CB_FC16->isChecked());
    TypeInto(b->Edit3, "65535");
    TypeInto(b->Edit1, "65535");
    Apply(b);
    q = NewQueries(relay, 2, 1);
    EXPECT_EQ(q, (std::vector<Bytes>{{0, 3, 0, 0, 0, 6, 1, 6, 0xFF, 0xFF, 0xFF, 0xFF}}));

    // With the address offset, address 1 goes out as 0.
    Click(client->OffsetCBox);
    TypeInto(b->Edit3, "1");
    TypeInto(b->Edit1, "7");
    Apply(b);
    q = NewQueries(relay, 3, 1);
    EXPECT_EQ(q, (std::vector<Bytes>{{0, 4, 0, 0, 0, 6, 1, 6, 0, 0, 0, 7}}));

    // Enter straight after the last digit, before the window's next tick
    // has looked at the boxes, writes as well.
    b->Timer2Timer();
    TypeInto(b->Edit3, "");
    b->Timer2Timer();
    ASSERT_FALSE(b->Button2->isEnabled());
    TypeInto(b->Edit3, "9");
    TypeInto(b->Edit1, "8");
    QTest::keyClick(b->Edit1, Qt::Key_Return);
    q = NewQueries(relay, 4, 1);
    EXPECT_EQ(q, (std::vector<Bytes>{{0, 5, 0, 0, 0, 6, 1, 6, 0, 8, 0, 8}}));
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(WriteMask, ValuesAndAddressesThatWouldGoOutChangedAreRefused) {
    LibmodbusServer server;
    Relay relay(server.Port());
    Click(client->RBPause);
    ASSERT_TRUE(Connect(relay.Port()));
    struct Case {
        const char* address;
        const char* value; // pasted, as a user can
        bool offset;
        const char* message; // null: sent
    } cases[] = {
        {"5", "70000", false, "Please, enter value"},
        {"5", "-32769", false, "Please, enter value"},
        {"5", "99999999999", false, "Please, enter value"},
        {"0", "1", true, "Invalid address value"},
        {"5", "-32768", false, nullptr},
        {"0", "1", false, nullptr},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.value);
        if (client->OffsetCBox->isChecked() != c.offset) Click(client->OffsetCBox);
        // A new window each time: its value box's length limit applies from
        // its first change on, so only a first paste can be longer.
        TfrmWriteMask* w = Open(client->Set1);
        TypeInto(w->Edit3, QLatin1String(c.address));
        Paste(w->Edit1, QLatin1String(c.value));
        ASSERT_EQ(w->Edit1->text(), c.value);
        Apply(w);
        EXPECT_EQ(BoxTexts(), c.message ? Strings{c.message} : Strings{});
        EXPECT_EQ(client->WriteSingleHoldAddr, NoSingleWrite);
        if (!c.message) ++sent;
        EXPECT_EQ(NewQueries(relay, 0, sent).size(), sent);
        CloseByTitleBar(w);
    }
    EXPECT_EQ(server.Holding(5), 0x8000);
    EXPECT_EQ(server.Holding(0), 1);
}

TEST_F(WriteMask, MaskWithAnEmptyAndBoxAndTheStatusQueryOnTheWire) {
    LibmodbusServer server;
    server.SetHolding(5, 0x1200);
    Relay relay(server.Port());
    Click(client->RBPause);
    ASSERT_TRUE(Connect(relay.Port()));
    TfrmWriteMask* mask = Open(client->Mask1);
    TypeInto(mask->Edit3, "5");
    TypeInto(mask->Edit2, "00FF");
    Apply(mask);
    std::vector<Bytes> q = NewQueries(relay, 0, 1);
    EXPECT_EQ(q, (std::vector<Bytes>{{0, 1, 0, 0, 0, 8, 1, 22, 0, 5, 0, 0, 0, 0xFF}}));
    EXPECT_EQ(server.Holding(5), 0x00FF);

    TfrmWriteMask* status = Open(client->Readexceptionstatus1);
    Apply(status);
    q = NewQueries(relay, 1, 1);
    EXPECT_EQ(q, (std::vector<Bytes>{{0, 2, 0, 0, 0, 2, 1, 7}}));
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(WriteMask, TheOwnServersExceptionStatusComesBack) {
    main->HoldReg[65535] = 0x1A5;
    Click(client->RBPause);
    ASSERT_TRUE(Connect(static_cast<uint16_t>(ServerPort)));
    TfrmWriteMask* status = Open(client->Readexceptionstatus1);
    Apply(status);
    EXPECT_TRUE(WaitUntil([&] { return status->Edit1->text() == "0xA5"; }, 3000))
        << status->Edit1->text().toStdString();
    EXPECT_TRUE(status->Timer1->isActive());
}

TEST_F(WriteMask, TheStatusWaitsForALateReply) {
    RawServer server;
    Click(client->RBPause);
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    TfrmWriteMask* first = Open(client->Readexceptionstatus1);
    TfrmWriteMask* second = Open(client->Readexceptionstatus1);
    Apply(second);
    Apply(first);
    EXPECT_EQ(server.Request(), (Bytes{0, 1, 0, 0, 0, 2, 1, 7}));
    EXPECT_EQ(server.Request(), (Bytes{0, 2, 0, 0, 0, 2, 1, 7}));
    EXPECT_TRUE(WaitUntil([&] { return first->Edit1->text() == "Waiting..."; }, 1000));
    QTest::qWait(400);
    EXPECT_EQ(first->Edit1->text(), "Waiting...");
    ASSERT_TRUE(server.Send(Bytes{0, 2, 0, 0, 0, 3, 1, 7, 0x3C}));
    // Every status window shows the latest status.
    EXPECT_TRUE(WaitUntil([&] { return first->Edit1->text() == "0x3C"; }, 2000));
    EXPECT_TRUE(WaitUntil([&] { return second->Edit1->text() == "0x3C"; }, 2000));

    Apply(first);
    EXPECT_EQ(server.Request(), (Bytes{0, 3, 0, 0, 0, 2, 1, 7}));
    ASSERT_TRUE(server.Send(Bytes{0, 3, 0, 0, 0, 3, 1, 0x87, 1}));
    EXPECT_TRUE(WaitUntil([&] { return second->Edit1->text() == "Failed"; }, 2000));
}

TEST_F(WriteMask, EveryCloseGivesTheSlotBack) {
    std::vector<QPointer<TfrmWriteMask>> open;
    for (int i = 0; i < ChildWindowSlots; ++i)
        open.emplace_back(Open(i % 2 ? client->Mask1 : client->Set1));
    EXPECT_EQ(SlotsTaken(), ChildWindowSlots);
    EXPECT_EQ(open.back()->Tag, ChildWindowSlots - 1);
    // One more opens without a slot and frees none.
    QPointer<TfrmWriteMask> extra = Open(client->Readexceptionstatus1);
    ASSERT_FALSE(extra.isNull());
    EXPECT_EQ(extra->Tag, -1);
    CloseByTitleBar(extra);
    EXPECT_TRUE(extra.isNull());
    EXPECT_EQ(SlotsTaken(), ChildWindowSlots);

    // The title bar's close destroys the window too, and keeps the shared
    // "Use Function 16" as it is.
    client->UseFC16_for_single_write = true;
    CloseByTitleBar(open[7]);
    EXPECT_TRUE(open[7].isNull());
    EXPECT_EQ(client->frmWriteMaskHandle[7], nullptr);
    EXPECT_TRUE(client->UseFC16_for_single_write);
    TfrmWriteMask* again = Open(client->Set1);
    EXPECT_EQ(again->Tag, 7);
    QTest::keyClick(again->Edit3, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(client->UseFC16_for_single_write);
    for (auto& w : open)
        if (w) CloseByTitleBar(w);
    EXPECT_EQ(SlotsTaken(), 0);

    for (int i = 0; i < 2 * ChildWindowSlots; ++i)
        CloseByTitleBar(Open(client->Set1));
    EXPECT_EQ(SlotsTaken(), 0);
    EXPECT_EQ(Windows(), 0);
}

} // namespace
