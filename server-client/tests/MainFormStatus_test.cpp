#include "StatusLogTestSupport.h"
#include "fitlabel.h"

#include <QAction>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolTip>

namespace {

class MainFormStatusTest : public MainFormFixture {
protected:
    void SetRequest(std::initializer_list<int> bytes) { PutFrame(request, bytes); }
    modbus::FrameReader Request() const { return {request.data(), request.size()}; }
    TFrameBuffer request{};
};

TEST_F(MainFormStatusTest, BeforeAnyConnection) {
    for (QLabel* l : {form->lblIP1, form->lblIP2, form->lblNagle1, form->lblNagle2,
                      form->lblHeaderCheck1, form->lblHeaderCheck2, form->lblRecords})
        EXPECT_EQ(l->text(), "--") << l->objectName().toStdString();
    for (QLabel* l : {form->lblDataRecv1, form->lblDataSent1, form->lblDataRecv2,
                      form->lblDataSent2, form->lblPacketSize1, form->lblPacketSize2})
        EXPECT_EQ(l->text(), "0") << l->objectName().toStdString();
    EXPECT_EQ(form->lblPoll1->text(), "0 ms");
    EXPECT_EQ(form->lblPoll2->text(), "0 ms");
    EXPECT_EQ(form->lblTI1->text(), "00 00  (0)");
    EXPECT_EQ(form->lblPID2->text(), "00 00");
    EXPECT_EQ(form->lblUID1->text(), "00     (0)");
    EXPECT_EQ(form->lblFC2->text(), "00     (0)");
    EXPECT_EQ(form->lblMsgLen1->text(), "00 00  (0)");
    EXPECT_EQ(form->lblStartAdd2->text(), "00 00  (0)");
    EXPECT_EQ(form->lblWordCount1->text(), "00 00  (0)");
    for (QLabel* l : {form->lblRetExc, form->lblIncorrTI, form->lblIncorrPID, form->lblIncorrLength,
                      form->lblOutOfSynchStatus, form->lblAddrOffset})
        EXPECT_EQ(l->text(), "Off") << l->objectName().toStdString();
    EXPECT_EQ(form->lblPort->text(), QString::number(ServerPort));
    EXPECT_EQ(form->TrayPictureIndex, 1);
    EXPECT_EQ(form->TrayHint, "Ostrel");
    ASSERT_EQ(form->ImageList.size(), 14);
}

TEST_F(MainFormStatusTest, ConnectionColumnsShowTheLastQueryOfTheirOwn) {
    SetRequest({0x01, 0x02, 0, 0, 0, 6, 1, 3, 0, 0, 0x00, 0x0A});
    ServerOptions.AddressOffset = true;
    form->FormatHeaderFields(1, Request());
    RemoteIP1 = "127.0.0.1";
    form->CommSocket1 = 42;
    ServerConnection(1).NagleOff = true;
    ServerConnection(1).PacketSize = 12;
    ServerConnection(1).PollInterval = 250;
    ServerConnection(1).PacketStatus = "Passed";
    ServerConnection(1).BytesReceived = 5000000000ull;
    ServerConnection(1).BytesSent = 4294967296ull;
    form->UpdateServerPanel(2);
    EXPECT_EQ(form->lblTI1->text(), "00 00  (0)"); // connection 2 only
    form->UpdateServerPanel(1);
    EXPECT_EQ(form->lblTI1->text(), "01 02  (258)");
    EXPECT_EQ(form->lblStartAdd1->text(), "00 00  (1)");
    EXPECT_EQ(form->lblWordCount1->text(), "00 0A  (10)");
    EXPECT_EQ(form->lblIP1->text(), "127.0.0.1");
    EXPECT_EQ(form->lblNagle1->text(), "Disabled");
    EXPECT_EQ(form->lblPacketSize1->text(), "12");
    EXPECT_EQ(form->lblPoll1->text(), "250 ms");
    EXPECT_EQ(form->lblHeaderCheck1->text(), "Passed");
    EXPECT_EQ(form->lblDataRecv1->text(), "5000000000");
    EXPECT_EQ(form->lblDataSent1->text(), "4294967296");
    EXPECT_EQ(form->lblTI2->text(), "00 00  (0)");
    EXPECT_TRUE(form->StatusBar->Panels[1]->text().isEmpty());

    SetRequest({0, 5, 0, 0, 0, 6, 1, 6, 0, 1, 0xBE, 0xEF});
    form->FormatHeaderFields(22, Request());
    form->FormatHeaderFields(3, Request()); // no connection of that number
    form->UpdateServerPanel(7);
    EXPECT_EQ(form->lblTI2->text(), "00 00  (0)");
    form->UpdateServerPanel(0);
    EXPECT_EQ(form->lblTI2->text(), "00 05  (5)");
    EXPECT_EQ(form->lblWordCount2->text(), "00 01  (1)");
    EXPECT_EQ(form->lblTI1->text(), "01 02  (258)");
    form->CommSocket1 = -1;
}

TEST_F(MainFormStatusTest, FailedQueryShowsInTheStatusPanel) {
    ServerConnection(2).HeaderError = true;
    ServerConnection(2).PacketStatus = "--Illegal function. ";
    form->UpdateServerPanel(2);
    EXPECT_EQ(form->lblHeaderCheck2->text(), "Failed");
    const QString panel = form->StatusBar->Panels[1]->text();
    EXPECT_TRUE(panel.endsWith(" #2: Illegal function. ")) << panel.toStdString();
    EXPECT_FALSE(panel.startsWith(" #2"));
    ServerConnection(2).HeaderError = false;
}

TEST_F(MainFormStatusTest, ResetPutsBackTheInitialStateForTheNextRefresh) {
    SetRequest({0x01, 0x02, 0, 0, 0, 6, 1, 3, 0, 7, 0, 1});
    form->FormatHeaderFields(11, Request());
    RemoteIP1 = "10.1.1.1";
    ServerConnection(1).BytesSent = 77;
    ServerConnection(1).PacketStatus = "Passed";
    ServerConnection(1).PollInterval = 9;
    ServerConnection(1).PacketSize = 12;
    form->UpdateServerPanel(1);
    const uint32_t before = GetTickCount();
    form->ResetConnectionStats(1);
    EXPECT_EQ(form->lblTI1->text(), "01 02  (258)"); // not refreshed yet
    EXPECT_EQ(RemoteIP1, "--");
    EXPECT_EQ(ServerConnection(1).PacketStatus, "--");
    EXPECT_EQ(ServerConnection(1).BytesSent, 0u);
    EXPECT_EQ(ServerConnection(1).PollInterval, 0u);
    EXPECT_EQ(ServerConnection(1).PacketSize, 0);
    EXPECT_GE(ServerConnection(1).LastRequestTick - before, 0u);
    EXPECT_LT(ServerConnection(1).LastRequestTick - before, 1000u);
    form->UpdateServerPanel(1);
    EXPECT_EQ(form->lblTI1->text(), "00 00  (0)");
    EXPECT_EQ(form->lblStartAdd1->text(), "00 00  (0)");
    EXPECT_EQ(form->lblIP1->text(), "--");
    EXPECT_EQ(form->lblDataSent1->text(), "0");

    form->StatusBar->Panels[1]->setText("x");
    ErrorSinceLastTick = true;
    LoggingActive = true;
    form->ResetConnectionStats(3);
    EXPECT_FALSE(ErrorSinceLastTick);
    EXPECT_FALSE(LoggingActive);
    EXPECT_TRUE(form->StatusBar->Panels[1]->text().isEmpty());
}

TEST_F(MainFormStatusTest, OptionLabelsFollowTheirItems) {
    form->exp10->trigger();
    form->PostponeReply1->trigger();
    form->Useaddressoffset1->trigger();
    form->Listen->trigger();
    EXPECT_EQ(form->lblRetExc->text(), "On 0A  (10)");
    EXPECT_EQ(form->lblOutOfSynchStatus->text(), "On");
    EXPECT_EQ(form->lblAddrOffset->text(), "On");
    EXPECT_EQ(form->lblPort->text(), QString::number(port) + "    DEACTIVE");
    form->exp1->trigger();
    EXPECT_EQ(form->lblRetExc->text(), "On 01  (1)");
    form->exp1->trigger();
    EXPECT_EQ(form->lblRetExc->text(), "Off");
    form->UsewrongTI1->trigger();
    form->ReturnIncorrectProtocolID1->trigger();
    form->ReturnIncorrectLengthHB1->trigger();
    EXPECT_EQ(form->lblIncorrTI->text(), "On");
    EXPECT_EQ(form->lblIncorrPID->text(), "On");
    EXPECT_EQ(form->lblIncorrLength->text(), "On");
    form->Listen->trigger();
    EXPECT_EQ(form->lblPort->text(), QString::number(port));
    form->PostponeReply1->trigger();
    form->Useaddressoffset1->trigger();
    for (QAction* a :
         {form->UsewrongTI1, form->ReturnIncorrectProtocolID1, form->ReturnIncorrectLengthHB1})
        a->trigger();
}

TEST_F(MainFormStatusTest, FaultMenuItemsExcludeEachOther) {
    QAction* headerFaults[] = {form->UsewrongTI1, form->ReturnIncorrectProtocolID1,
                               form->ReturnIncorrectLengthHB1};
    QAction* returnException = form->ReturnException1->menuAction();
    form->exp6->trigger();
    for (QAction* a : headerFaults)
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(returnException->isEnabled());
    form->exp6->trigger();
    for (QAction* a : headerFaults)
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

    for (QAction* fault : headerFaults) {
        fault->trigger();
        EXPECT_FALSE(returnException->isEnabled()) << fault->objectName().toStdString();
        fault->trigger();
        EXPECT_TRUE(returnException->isEnabled()) << fault->objectName().toStdString();
    }
    form->ReturnIncorrectLengthHB1->trigger();
    form->UsewrongTI1->trigger();
    form->UsewrongTI1->trigger(); // one fault still on keeps the submenu off
    EXPECT_FALSE(returnException->isEnabled());
    form->ReturnIncorrectLengthHB1->trigger();
    EXPECT_TRUE(returnException->isEnabled());
}

TEST_F(MainFormStatusTest, TrayTicksAnimateAndShowErrorsAndDDEProgress) {
    const QString caption = form->windowTitle();
    RemoteIP1 = "127.0.0.1";
    ServerConnection(1).BytesSent = 12;
    ServerConnection(1).BytesReceived = 12;
    form->Timer1Timer();
    EXPECT_EQ(form->TrayPictureIndex, 2);
    EXPECT_EQ(form->Timer1->interval(), 3000);
    EXPECT_EQ(form->TrayHint,
              "Ostrel - Client #1:[127.0.0.1]  Client #2:[--]. Sent 12 bytes, Received 12 bytes");
    form->Timer1Timer();
    EXPECT_EQ(form->TrayPictureIndex, 1); // nothing sent since

    ErrorSinceLastTick = true;
    ServerConnection(1).PacketStatus = "--Illegal UID. ";
    form->Timer1Timer();
    EXPECT_EQ(form->TrayPictureIndex, 13);
    EXPECT_EQ(form->TrayHint, "--Illegal UID.  | --");
    EXPECT_FALSE(ErrorSinceLastTick);

    RefreshRequested = false;
    form->DDEJobInputDonePerCent = 37;
    form->Timer1Timer();
    EXPECT_EQ(form->Timer1->interval(), 1000);
    EXPECT_TRUE(RefreshRequested);
    EXPECT_EQ(form->windowTitle(), caption + " ** DDE: 37|0%");
    EXPECT_TRUE(form->TrayHint.endsWith(" bytes. DDE: Input 37% / Holding 0%"));
    form->DDEJobInputDonePerCent = 100;
    form->Timer1Timer();
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_EQ(form->Timer1->interval(), 3000);
}

} // namespace

namespace {

// Every label of the group "Server" shows the longest text it can hold whole,
// and an option's value stands apart from its caption.
TEST_F(MainFormStatusTest, ServerLabelsShowTheirLongestTextsWhole) {
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->isVisible(); }));
    QCoreApplication::processEvents();
    RemoteIP1 = RemoteIP2 = "255.255.255.255";
    ServerConnection(1).PollInterval = ServerConnection(2).PollInterval = 4294967295u;
    SetRequest({0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ServerOptions.AddressOffset = true;
    form->FormatHeaderFields(1, Request());
    form->FormatHeaderFields(2, Request());
    ServerConnection(1).BytesReceived = ServerConnection(1).BytesSent =
        ServerConnection(2).BytesReceived = ServerConnection(2).BytesSent = 18446744073709551615ull;
    ServerOptions.ForceException = true;
    ServerOptions.ForcedExceptionCode = 11;
    LoggingActive = true;
    LoggedPackets = 4294967295u;
    ServerPort = 65535;
    ServerOptions.Listening = false;
    form->UpdateServerPanel(0);
    WaitForStatusLabels(form.get());
    LoggingActive = false;
    const QFont groupFont = form->GroupBoxServer->font();
    for (QLabel* label : form->GroupBoxServer->findChildren<QLabel*>()) {
        if (!label->objectName().startsWith("lbl")) continue;
        const std::string name = label->objectName().toStdString();
        // What is drawn counts: a fitting label may draw a long text smaller.
        const auto* fit = dynamic_cast<const TFitLabel*>(label);
        const QFont drawn = fit ? fit->PaintFont() : label->font();
        EXPECT_GE(label->contentsRect().width(),
                  QFontMetrics(drawn).horizontalAdvance(label->text()))
            << name << ": " << label->text().toStdString();
        EXPECT_LE(
            label->mapTo(form.get(), QPoint(label->width(), 0)).x(),
            form->GroupBoxServer->mapTo(form.get(), QPoint(form->GroupBoxServer->width(), 0)).x())
            << name;
        EXPECT_GE(drawn.pointSizeF(), groupFont.pointSizeF() * 0.75) << name;
    }
    EXPECT_EQ(form->lblDataSent2->text(), "18446744073709551615");
    EXPECT_EQ(form->lblPort->text(), "65535    DEACTIVE");

    // Back to short texts, back to the group's own font.
    ServerConnection(1).BytesReceived = ServerConnection(1).BytesSent =
        ServerConnection(2).BytesReceived = ServerConnection(2).BytesSent = 5;
    form->UpdateServerPanel(0);
    WaitForStatusLabels(form.get());
    EXPECT_EQ(dynamic_cast<TFitLabel*>(form->lblDataSent1)->PaintFont(), groupFont);

    for (QLabel* value : {form->lblRetExc, form->lblIncorrTI, form->lblRecords, form->lblPort}) {
        QLabel* caption = nullptr;
        for (QLabel* l : form->GroupBoxServer->findChildren<QLabel*>())
            if (l->objectName().isEmpty() && l->y() == value->y() && l->x() < value->x() &&
                (!caption || l->x() > caption->x()))
                caption = l;
        ASSERT_NE(caption, nullptr) << value->objectName().toStdString();
        const int captionEnd =
            caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
        EXPECT_GE(value->x() - captionEnd, 3) << value->objectName().toStdString();
    }
}

} // namespace

namespace {

// The longest failure a query can collect stays inside the window, cut short
// with an ellipsis, and the whole text can still be read from its tooltip.
TEST_F(MainFormStatusTest, LongFailureInTheStatusPanelStaysReadable) {
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->isVisible(); }));
    const int width = form->width();
    ServerConnection(1).HeaderError = true;
    ServerConnection(1).PacketStatus =
        "--Bad protocol identifier. Length field, illegal upper byte. Bad message "
        "length. Illegal function. Illegal UID. ";
    form->UpdateServerPanel(1);
    // The layouts settle over a few rounds of events, as on screen.
    QTest::qWait(100);
    auto* panel = qobject_cast<TElidedLabel*>(form->StatusBar->Panels[1]);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(form->width(), width);
    EXPECT_LE(form->StatusBar->width(), form->width());
    EXPECT_LE(panel->mapTo(form.get(), QPoint(panel->width(), 0)).x(), form->width());
    const QString full = panel->text();
    ASSERT_GT(panel->fontMetrics().horizontalAdvance(full), panel->contentsRect().width());
    const QString shown = panel->ShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), panel->contentsRect().width());
    const bool hints = ApplicationShowHint();
    SetApplicationShowHint(true);
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), panel->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(panel, &help);
    EXPECT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }, 2000));
    EXPECT_EQ(QToolTip::text(), full);
    QToolTip::hideText();
    SetApplicationShowHint(hints);

    // A short text shows whole.
    panel->setText(QStringLiteral("10:00:00 #1: Connected"));
    QTest::qWait(50);
    EXPECT_EQ(panel->ShownText(), panel->text());
}

} // namespace
