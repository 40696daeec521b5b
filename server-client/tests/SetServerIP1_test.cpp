// The server connection dialog opened by the client window's Connect button.
#include "ClientTestSupport.h"
#include "frmPower1.h"
#include "winsock.h"

#include <QLabel>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

QStringList Boxes(const TSetServerIP* d) {
    return {d->Edit1->text(), d->Edit2->text(), d->Edit3->text(), d->Edit4->text(),
            d->Edit5->text()};
}

// The address and port that open the picture window for the client.
void TypeFixedPair(TSetServerIP* d) {
    for (auto [box, text] : {std::pair{d->Edit1, "203"},
                             {d->Edit2, "147"},
                             {d->Edit3, "229"},
                             {d->Edit4, "186"},
                             {d->Edit5, "947"}})
        TypeInto(box, QLatin1String(text));
}

TEST_F(ClientWindow, DialogOffersTheLocalAddressFirstThenThePreviousOne) {
    LocalIP = QStringLiteral("192.168.7.21");
    QStringList shown;
    bool okEnabled = false;
    const uint16_t nobody = FreeListenPort();
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        shown = Boxes(d);
        okEnabled = d->Button3->isEnabled();
        EXPECT_EQ(d->windowTitle(), "Server connection");
        EXPECT_FALSE(d->CBoxKA->isChecked());
        TypeInto(d->Edit1, QStringLiteral("127"));
        TypeInto(d->Edit2, QStringLiteral("0"));
        TypeInto(d->Edit3, QStringLiteral("0"));
        TypeInto(d->Edit4, QStringLiteral("2"));
        TypeInto(d->Edit5, QString::number(nobody));
        QTest::keyClick(d->Edit5, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->StatusBar1->currentMessage(), "Connection creation failed");
        QTest::keyClick(d, Qt::Key_Escape);
    });
    QTest::mouseClick(client->btnConn, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList({"192", "168", "7", "21", "502"}));
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(client->ClientServerIP, "127.0.0.2");
    EXPECT_EQ(client->ClientRemotePort, nobody);

    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        shown = Boxes(d);
        d->Button2->click();
    });
    QTest::mouseClick(client->btnConn, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList({"127", "0", "0", "2", QString::number(nobody)}));

    // No local address: the octet boxes stay empty.
    client->PrevA = -1;
    LocalIP.clear();
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        shown = Boxes(d);
        okEnabled = d->Button3->isEnabled();
        d->Button2->click();
    });
    QTest::mouseClick(client->btnConn, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList({"", "", "", "", QString::number(nobody)}));
    EXPECT_FALSE(okEnabled);
}

// Keys typed as soon as the dialog opens, digit by digit with Tab to the
// next box, replace what the boxes offer, and Enter connects to that. Only a
// window manager activates the dialog after it has taken the keyboard.
TEST_F(ClientWindow, DesktopAnAddressTypedAtOnceReplacesTheOneOffered) {
    SKIP_OFF_A_DESKTOP();
    ASSERT_NO_FATAL_FAILURE(ShowActive(client.get()));
    RawServer server;
    const QStringList parts{"127", "0", "0", "1", QString::number(server.Port())};
    client->PrevA = 10;
    client->PrevB = client->PrevC = client->PrevD = 20;
    client->PrevPort = 1502;
    QStringList typed;
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        QTest::qWaitForWindowActive(d);
        if (WaitUntil([d] { return QApplication::focusWidget() == d->Edit1; }, 2000)) {
            for (int i = 0; i < parts.size(); ++i) {
                if (i > 0) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QTest::keyClicks(QApplication::focusWidget(), parts[i]);
            }
        }
        typed = Boxes(d);
        QTest::keyClick(d->Edit5, Qt::Key_Return);
        if (d->isVisible()) d->Button2->click();
    });
    QTest::mouseClick(client->btnConn, Qt::LeftButton);
    EXPECT_EQ(typed, parts);
    EXPECT_TRUE(client->Connected());
}

TEST_F(ClientWindow, DialogBoxesKeepToTheirRangeAndOKFollowsTheLastOneTyped) {
    struct Typed {
        int box; // 1 to 5
        const char* text;
        const char* shown;
        bool ok;
    };
    const Typed steps[] = {
        {1, "999", "255", true}, {5, "70000", "65535", true}, {5, "0", "1", true},
        {2, "-", "-", false},    {3, "7", "7", true},         {4, "", "", false},
        {4, "+12", "12", true},  {2, "-5", "0", true},
    };
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        QLineEdit* boxes[] = {d->Edit1, d->Edit2, d->Edit3, d->Edit4, d->Edit5};
        for (const Typed& t : steps) {
            TypeInto(boxes[t.box - 1], QLatin1String(t.text));
            EXPECT_EQ(boxes[t.box - 1]->text(), t.shown) << t.box << " " << t.text;
            EXPECT_EQ(d->Button3->isEnabled(), t.ok) << t.box << " " << t.text;
        }
        // Enter does nothing while OK is disabled.
        TypeInto(d->Edit4, QStringLiteral("x"));
        QTest::keyClick(d->Edit4, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->StatusBar1->currentMessage().isEmpty());
        d->Button2->click();
    });
    QTest::mouseClick(client->btnConn, Qt::LeftButton);
    EXPECT_FALSE(client->Connected());
    EXPECT_EQ(client->PrevA, -1);
}

TEST_F(ClientWindow, TheFixedPairOpensThePictureInsteadOfConnecting) {
    bool pictureShown = false;
    int entries = 0;
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        entries = client->EList->count();
        TypeFixedPair(d);
        OnModal<TfrmPower>([&](TfrmPower* p) {
            pictureShown = true;
            EXPECT_FALSE(p->Image1->pixmap().isNull());
            EXPECT_FALSE(p->Label1->text().isEmpty());
            EXPECT_FALSE(p->windowTitle().isEmpty());
            EXPECT_EQ(p->palette().color(QPalette::Window), QColor(Qt::white));
            QTest::keyClick(p, Qt::Key_Escape);
        });
        QTest::mouseClick(d->Button3, Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->StatusBar1->currentMessage().isEmpty());
        d->Button2->click();
    });
    QTest::mouseClick(client->btnConn, Qt::LeftButton);
    EXPECT_TRUE(pictureShown);
    EXPECT_EQ(client->EList->count(), entries);
    EXPECT_EQ(ClientSocket, -1);
    EXPECT_EQ(client->PrevA, 203);
    EXPECT_EQ(client->PrevPort, 947);
}

TEST_F(ClientWindow, KeepAliveChoiceIsKeptAtOnceAndSetOnTheSocket) {
    // Chosen and then cancelled: the choice stays.
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        Click(d->CBoxKA);
        EXPECT_TRUE(client->Use_keepalive);
        d->Button2->click();
    });
    QTest::mouseClick(client->btnConn, Qt::LeftButton);
    EXPECT_TRUE(client->Use_keepalive);

    RawServer server;
    ASSERT_TRUE(Connect(server.Port(), QStringLiteral("127.0.0.1"), true));
    ASSERT_TRUE(server.Accept());
    int on = 0;
    socklen_t len = sizeof on;
    ASSERT_EQ(::getsockopt(static_cast<int>(ClientSocket), SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
    EXPECT_EQ(on, 1);
    sockaddr_in local{};
    socklen_t localLen = sizeof local;
    ::getsockname(static_cast<int>(ClientSocket), reinterpret_cast<sockaddr*>(&local), &localLen);
    QProcess ss;
    ss.start(QStringLiteral("ss"),
             {QStringLiteral("-tno"), QStringLiteral("sport = :%1").arg(ntohs(local.sin_port))});
    ASSERT_TRUE(ss.waitForFinished(5000));
    EXPECT_TRUE(ss.readAllStandardOutput().contains("timer:(keepalive"));

    QTest::mouseClick(client->btnDisco, Qt::LeftButton);
    bool shownChecked = false;
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        shownChecked = d->CBoxKA->isChecked();
        Click(d->CBoxKA);
        d->Button2->click();
    });
    QTest::mouseClick(client->btnConn, Qt::LeftButton);
    EXPECT_TRUE(shownChecked);
    EXPECT_FALSE(client->Use_keepalive);

    server.Close();
    ASSERT_TRUE(Connect(server.Port()));
    ASSERT_TRUE(server.Accept());
    ASSERT_EQ(::getsockopt(static_cast<int>(ClientSocket), SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
    EXPECT_EQ(on, 0);
}

TEST_F(ClientWindow, FailureTextLeavesTheStatusBarAfterThreeSeconds) {
    const uint16_t nobody = FreeListenPort();
    QString later = QStringLiteral("unchanged");
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        TypeInto(d->Edit5, QString::number(nobody));
        QTest::mouseClick(d->Button3, Qt::LeftButton);
        EXPECT_EQ(d->StatusBar1->currentMessage(), "Connection creation failed");
        EXPECT_TRUE(d->Timer1->isActive());
        WaitUntil([&] { return !d->Timer1->isActive(); }, 3500);
        later = d->StatusBar1->currentMessage();
        // A failure after the first tick stays.
        QTest::mouseClick(d->Button3, Qt::LeftButton);
        QTest::qWait(100);
        EXPECT_EQ(d->StatusBar1->currentMessage(), "Connection creation failed");
        d->Button2->click();
    });
    QTest::mouseClick(client->btnConn, Qt::LeftButton);
    EXPECT_TRUE(later.isEmpty()) << later.toStdString();
}

// A window of its own plugged into the dialog as the scanner plugs itself in.
struct OtherCaller {
    QString ServerIP;
    int32_t RemotePort = 0, PrevA = -1, PrevB = 0, PrevC = 0, PrevD = 0, PrevPort = 0;
    bool Use_keepalive = false;
    QLabel label{QStringLiteral("IP: 1.2.3.4  Port: 5")};
    QLabel* Label3 = &label;
    QStringList attempts;
    bool succeed = false;
    QString connectedTo;
    TConnectionCaller Caller() {
        TConnectionCaller c = CallerFields(*this, ServerIP, RemotePort);
        c.CreateConnection = [this] {
            attempts << ServerIP + QLatin1Char(':') + QString::number(RemotePort);
            return succeed;
        };
        c.Connected = [this](const QString& address, const QString& port) {
            connectedTo = address + QLatin1Char(':') + port;
        };
        return c;
    }
};

TEST_F(ClientWindow, DialogServesAnotherCallerWithItsOwnFields) {
    OtherCaller other;
    ScannerConnectionCaller = [&other] { return other.Caller(); };
    client->PrevA = 10;
    client->PrevPort = 1502;
    main->calledFromScanner = true;
    QStringList shown;
    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        shown = Boxes(d);
        // The client's fixed pair is tried like any other address.
        TypeFixedPair(d);
        Click(d->CBoxKA);
        QTest::mouseClick(d->Button3, Qt::LeftButton);
        EXPECT_EQ(d->StatusBar1->currentMessage(), "Connection creation failed");
        EXPECT_EQ(other.Label3->text(), "IP: --  Port: --");
        other.succeed = true;
        TypeInto(d->Edit5, QStringLiteral("1503"));
        QTest::mouseClick(d->Button3, Qt::LeftButton);
    });
    TSetServerIP dialog(client.get());
    dialog.exec();
    EXPECT_EQ(shown, QStringList({"127", "0", "0", "1", "502"}));
    EXPECT_EQ(other.attempts, QStringList({"203.147.229.186:947", "203.147.229.186:1503"}));
    EXPECT_EQ(other.connectedTo, "203.147.229.186:1503");
    EXPECT_TRUE(other.Use_keepalive);
    EXPECT_EQ(other.PrevA, 203);
    EXPECT_EQ(other.PrevPort, 1503);
    // The client's own fields are untouched.
    EXPECT_EQ(client->PrevA, 10);
    EXPECT_FALSE(client->Use_keepalive);
    EXPECT_FALSE(client->Connected());

    OnModal<TSetServerIP>([&](TSetServerIP* d) {
        shown = Boxes(d);
        EXPECT_TRUE(d->CBoxKA->isChecked());
        d->Button2->click();
    });
    TSetServerIP again(client.get());
    again.exec();
    EXPECT_EQ(shown, QStringList({"203", "147", "229", "186", "1503"}));
    ScannerConnectionCaller = nullptr;
    main->calledFromScanner = false;
}

} // namespace
