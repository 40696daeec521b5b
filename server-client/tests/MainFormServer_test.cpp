// The server of the real main window, seen from outside over loopback.
#include "LibmodbusClient.h"
#include "ServerTestSupport.h"

#include "fitlabel.h"
#include "winsock.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>
#include <modbus.h>
#include <poll.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

namespace {

// Twelve bytes on the wire: transaction 0x0102, protocol 0, length 6, unit 1, function 3, start
// address 10, quantity 2. Replies to it are 13 bytes long, which is the length most tests pass to
// Ask.
const Bytes kRead10 = Mb(0x0102, 1, 3, {0, 10, 0, 2});

// The options, connections and counters are globals that outlive a form, so without this reset one
// test's switches and counts would leak into the next.
void ResetServerState() {
    ServerOptions = {};
    ServerConnections = {};
    ServerCounters = {};
}

// Gives a test a fresh main window whose server listens on a free port, with two known register
// values to read back. The window is driven directly through its members, while RawClient talks to
// the same server over TCP, so a test can compare what goes over the wire with what the window
// holds.
class ServerTest : public ::testing::Test {
protected:
    // The steps depend on their order: boxes left by an earlier test are dropped first, and a free
    // port is chosen before the constructor runs, because the constructor already starts
    // listening. The empty-box check after the move shows that neither the start nor the change of
    // port raised a message.
    void SetUp() override {
        TakeRecordedBoxes();
        UseFreeServerPort();
        form = std::make_unique<TChatForm>();
        ASSERT_NE(ListenSocket, -1);
        // The port dialog's way of moving the server.
        ServerPort = FreeListenPort();
        // Makes the server listen on the new ServerPort; port is copied from it afterwards and is
        // what the clients connect to. A test may change ServerPort later without affecting port.
        form->DisconnectSock(3);
        port = static_cast<uint16_t>(ServerPort);
        ASSERT_TRUE(TakeRecordedBoxes().empty());
        form->HoldReg[10] = 0x1234;
        form->HoldReg[11] = 0xBEEF;
    }
    // The form goes first, so whatever its destruction still writes to the globals is wiped by the
    // reset that follows.
    void TearDown() override {
        form.reset();
        ResetServerState();
    }
    // One exchange on an open connection. The caller gives the exact reply length; a failed send
    // is recorded but does not end the test, and a missing or short reply shows up in the caller's
    // comparison.
    Bytes Ask(RawClient& c, const Bytes& request, size_t replyLength) {
        EXPECT_TRUE(c.Send(request));
        return c.Receive(replyLength);
    }
    // The reply to kRead10 with the given transaction identifier.
    static Bytes Read10Reply(uint16_t tid = 0x0102) {
        // The leading 4 is the byte count of two registers; the values are those SetUp puts in
        // HoldReg[10] and HoldReg[11], high byte first.
        return Mb(tid, 1, 3, {4, 0x12, 0x34, 0xBE, 0xEF});
    }

    std::unique_ptr<TChatForm> form;
    uint16_t port = 0;
};

// The clients are connected and answered one after the other, so that c1 holds the first slot and
// c2 the second before their state is compared.
TEST_F(ServerTest, TwoConnectionsAndAThirdAcceptedWhenASlotFrees) {
    auto c1 = std::make_unique<RawClient>(port);
    ASSERT_EQ(Ask(*c1, kRead10, 13), Read10Reply());
    RawClient c2(port);
    ASSERT_EQ(Ask(c2, kRead10, 13), Read10Reply());
    EXPECT_EQ(RemoteIP1, "127.0.0.1");
    EXPECT_EQ(RemoteIP2, "127.0.0.1");
    EXPECT_TRUE(form->mConnection1->isEnabled());
    EXPECT_TRUE(form->mConnection2->isEnabled());
    EXPECT_TRUE(form->RecBitBtn->isEnabled());

    // Both slots taken: the third waits in the listen queue, unanswered.
    RawClient c3(port);
    // Connecting succeeds although the server has not accepted yet, because the system completes
    // the handshake for sockets in the listen queue. The request sent now stays buffered until the
    // server takes the connection.
    ASSERT_TRUE(c3.Connected());
    ASSERT_TRUE(c3.Send(Mb(7, 1, 3, {0, 11, 0, 1})));
    EXPECT_TRUE(c3.Drain(300).empty());
    ASSERT_EQ(Ask(c2, kRead10, 13), Read10Reply());

    // Freeing the first slot lets the waiting connection in, and its buffered request is answered
    // without being sent again.
    c1.reset();
    EXPECT_EQ(c3.Receive(11), Mb(7, 1, 3, {2, 0xBE, 0xEF}));
    EXPECT_NE(form->CommSocket1, -1);
    // Four requests were served: one from c1, two from c2 and one from c3.
    EXPECT_EQ(ServerCounters.MessageCount, 4u);
}

// TCP keeps no message borders, so the server has to assemble frames by their length field. The
// test covers a cut inside the header, a cut right behind the length field, and two frames in one
// segment.
TEST_F(ServerTest, FramesSplitAndJoinedInSegments) {
    RawClient c(port);
    ASSERT_EQ(Ask(c, kRead10, 13), Read10Reply());
    // Four bytes end before the length field at offsets 4 and 5, so the server cannot know yet how
    // long the frame is.
    Bytes head(kRead10.begin(), kRead10.begin() + 4), tail(kRead10.begin() + 4, kRead10.end());
    ASSERT_TRUE(c.Send(head));
    EXPECT_TRUE(c.Drain(200).empty());
    ASSERT_TRUE(c.Send(tail));
    EXPECT_EQ(c.Receive(13), Read10Reply());

    // Six header bytes announcing more than arrive: nothing until the rest.
    ASSERT_TRUE(c.Send({0, 9, 0, 0, 0, 6}));
    EXPECT_TRUE(c.Drain(200).empty());
    // PacketSize stands at the six header bytes received so far, although the length field has
    // already announced six more.
    EXPECT_EQ(ServerConnection(1).PacketSize, 6);
    ASSERT_TRUE(c.Send({1, 3, 0, 10, 0, 2}));
    EXPECT_EQ(c.Receive(13), Read10Reply(9));

    Bytes two = Mb(0x0A, 1, 3, {0, 10, 0, 1});
    Bytes second = Mb(0x0B, 1, 3, {0, 11, 0, 1});
    two.insert(two.end(), second.begin(), second.end());
    // Both requests go out in one send and must give two replies of 11 bytes, in the order of the
    // requests.
    ASSERT_TRUE(c.Send(two));
    Bytes replies = c.Receive(22);
    Bytes expected = Mb(0x0A, 1, 3, {2, 0x12, 0x34});
    Bytes e2 = Mb(0x0B, 1, 3, {2, 0xBE, 0xEF});
    expected.insert(expected.end(), e2.begin(), e2.end());
    EXPECT_EQ(replies, expected);
    // Five requests of 12 bytes were completed: the first, the two split ones and the joined pair,
    // 60 bytes together. PacketSize, in contrast, is that of the last frame alone.
    EXPECT_EQ(ServerConnection(1).BytesReceived, 12u * 5);
    EXPECT_EQ(ServerConnection(1).PacketSize, 12);
}

TEST_F(ServerTest, BadHeaderIsAnsweredWhenOwedThenClosedInOrder) {
    RawClient c(port);
    // Unserved function code with a bad protocol identifier, and bytes behind
    // it that are never read (more than any read-ahead takes): the exception
    // must still arrive, then a FIN.
    Bytes frame{0, 5, 0, 1, 0, 2, 1, 0x41};
    frame.insert(frame.end(), 6000, 0x55);
    ASSERT_TRUE(c.Send(frame));
    // The reply repeats the transaction and the wrong protocol identifier 1, with length 3 for
    // unit, function and code. The function is 0x41 with the top bit set, 0xC1, and the exception
    // code is 1.
    EXPECT_EQ(c.Receive(9), (Bytes{0, 5, 0, 1, 0, 3, 1, 0xC1, 1}));
    ASSERT_TRUE(c.WaitClosed());
    // A socket closed with unread input normally sends a reset, which can destroy a reply still on
    // its way. An error of 0 shows that the client saw an orderly end instead.
    EXPECT_EQ(c.CloseError(), 0);
    EXPECT_TRUE(WaitUntil([&] { return form->CommSocket1 == -1; }));
    const QString panel = form->StatusBar->Panels[1]->text();
    // One frame collects three complaints: protocol identifier 1 instead of 0, length 2, which
    // covers just unit and function, and the function code 0x41.
    EXPECT_TRUE(panel.endsWith(
        " #1: Disconnecting: Bad protocol identifier. Bad message length. Illegal function. "))
        << panel.toStdString();
    EXPECT_EQ(ServerConnection(1).BytesReceived, 0u);

    // A served function gets nothing and the connection is closed.
    RawClient d(port);
    // The length field is 0x0106, so its upper byte is 1. Function 3 is one the server knows,
    // hence no exception is owed and the client sees just the close.
    ASSERT_TRUE(d.Send({0, 6, 0, 0, 1, 6, 1, 3, 0, 10, 0, 1}));
    EXPECT_TRUE(d.Receive(1, 1000).empty());
    EXPECT_TRUE(d.WaitClosed());
    EXPECT_TRUE(form->StatusBar->Panels[1]->text().endsWith(
        " #1: Disconnecting: Length field, illegal upper byte. "));
}

// Both ways a peer can vanish must free the slot: an orderly close, which a read reports as end of
// stream, and a reset, which it reports as an error.
TEST_F(ServerTest, PeerCloseAndResetFreeTheSlot) {
    auto c = std::make_unique<RawClient>(port);
    ASSERT_EQ(Ask(*c, kRead10, 13), Read10Reply());
    c->Close();
    ASSERT_TRUE(WaitUntil([&] { return form->CommSocket1 == -1; }));
    EXPECT_EQ(RemoteIP1, "--");
    EXPECT_FALSE(form->mConnection1->isEnabled());
    EXPECT_FALSE(form->RecBitBtn->isEnabled());
    // The slot is back in its initial state, so the next client in it starts afresh; the second
    // half of the test connects to the same slot.
    EXPECT_TRUE(ServerConnection(1).FirstFrame);

    c = std::make_unique<RawClient>(port);
    ASSERT_EQ(Ask(*c, kRead10, 13), Read10Reply());
    c->Reset();
    ASSERT_TRUE(WaitUntil([&] { return form->CommSocket1 == -1; }));
}

TEST_F(ServerTest, IdleConnectionsAreReleasedOnlyWhileTheOptionIsOn) {
    // A short interval makes the idle release happen within the waits below.
    form->tmrMonitorSock1->setInterval(2);
    RawClient c(port);
    ASSERT_EQ(Ask(c, kRead10, 13), Read10Reply());
    // The timer runs while a connection is open and the option is on, and is stopped again once
    // the idle connection has been released.
    ASSERT_TRUE(form->tmrMonitorSock1->isActive());
    ASSERT_TRUE(c.WaitClosed(5000));
    EXPECT_EQ(form->CommSocket1, -1);
    EXPECT_FALSE(form->tmrMonitorSock1->isActive());

    // Triggering the action goes the way of a user's click, while calling the Click method
    // directly, as further down, goes the way of code. Both must flip the option and keep the
    // menu's check mark in step with it.
    form->menuFreeSocket->trigger();
    EXPECT_FALSE(ReleaseIdleConnections);
    EXPECT_FALSE(form->menuFreeSocket->isChecked());
    RawClient d(port);
    ASSERT_EQ(Ask(d, kRead10, 13), Read10Reply());
    EXPECT_FALSE(form->tmrMonitorSock1->isActive());
    // Far longer than the shortened interval, so a timer left running would have closed the
    // connection by now.
    EXPECT_TRUE(d.Drain(400).empty());
    EXPECT_NE(form->CommSocket1, -1);

    // Switching the option on with a connection already open must start its timer at once, not
    // just for later connections.
    form->menuFreeSocketClick();
    EXPECT_TRUE(ReleaseIdleConnections);
    EXPECT_TRUE(form->tmrMonitorSock1->isActive());
    EXPECT_TRUE(d.WaitClosed(5000));
}

// Switching listening off closes the open connection too, and switching it on again has to work at
// once on the same port. A bind to a port with ends in TIME_WAIT can be refused unless address
// reuse is set, which is why the server is made to close first.
TEST_F(ServerTest, ListeningOffAndOnAgainOnTheSamePort) {
    {
        RawClient c(port);
        ASSERT_EQ(Ask(c, kRead10, 13), Read10Reply());
        form->Listen->trigger(); // the server closes first: its end lingers in TIME_WAIT
        EXPECT_TRUE(c.WaitClosed());
    }
    EXPECT_FALSE(form->Listen->isChecked());
    EXPECT_FALSE(form->Changeport1->isEnabled());
    EXPECT_EQ(ListenSocket, -1);
    RawClient refused(port);
    EXPECT_FALSE(refused.Connected());
    // A refusal, not a timeout, shows that no socket is left listening on the port.
    EXPECT_EQ(refused.ConnectError(), ECONNREFUSED);

    form->ListenClick();
    EXPECT_TRUE(form->Listen->isChecked());
    EXPECT_TRUE(form->Changeport1->isEnabled());
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    RawClient c(port);
    EXPECT_EQ(Ask(c, kRead10, 13), Read10Reply());
}

// A foreign socket occupies the port. The failure must surface as an exception when DisconnectSock
// moves the server, and as a message box when the menu item is used.
TEST_F(ServerTest, ListeningFailsOnAPortInUse) {
    int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(FreeListenPort());
    // The address is left at zero, which binds the port on every local interface, so the server's
    // own bind collides with it.
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(other, 1), 0);

    ServerPort = ntohs(a.sin_port);
    try {
        form->DisconnectSock(3);
        ADD_FAILURE() << "no exception";
    } catch (const EWinSockException& e) {
        // Winsock's number for an address already in use (WSAEADDRINUSE), carried as the text of
        // the exception.
        EXPECT_EQ(e.Message(), "10048");
    }
    EXPECT_EQ(ListenSocket, -1);

    // The closed listening socket is never closed again, whatever now holds
    // its descriptor number.
    int bystander = ::socket(AF_INET, SOCK_STREAM, 0);
    form->DisconnectSock(4);
    int type = 0;
    socklen_t len = sizeof type;
    EXPECT_EQ(::getsockopt(bystander, SOL_SOCKET, SO_TYPE, &type, &len), 0);
    ::close(bystander);

    // The failed move left the menu item checked, so it takes one trigger to switch off and a
    // second to try listening again.
    form->Listen->trigger(); // off
    form->Listen->trigger(); // on: fails with its message
    auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Socket initialisation failed. Possible reason: Port 502 already used by other "
              "application. Errorcode: 10048");
    EXPECT_EQ(ListenSocket, -1);
    ::close(other);
}

// The switch must reach the socket itself, not just the flag and the check mark, and must leave
// the other connection alone.
TEST_F(ServerTest, NagleSwitchPerConnectionReadsBack) {
    RawClient c1(port), c2(port);
    ASSERT_EQ(Ask(c1, kRead10, 13), Read10Reply());
    ASSERT_EQ(Ask(c2, kRead10, 13), Read10Reply());
    auto nodelay = [](std::intptr_t s) {
        // Starts at -1, so a failed query cannot be mistaken for either state of the option.
        int v = -1, len = sizeof v;
        winsock::getsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&v), &len);
        return v;
    };
    form->mConnection1->trigger();
    EXPECT_TRUE(ServerConnection(1).NagleOff);
    EXPECT_TRUE(form->mConnection1->isChecked());
    // TCP_NODELAY at 1 means the Nagle algorithm is off, matching NagleOff and the checked menu
    // item; connection 2 stays at 0.
    EXPECT_EQ(nodelay(form->CommSocket1), 1);
    EXPECT_EQ(nodelay(form->CommSocket2), 0);
    EXPECT_FALSE(ServerConnection(2).NagleOff);
    form->mConnection1Click();
    EXPECT_FALSE(ServerConnection(1).NagleOff);
    EXPECT_FALSE(form->mConnection1->isChecked());
    EXPECT_EQ(nodelay(form->CommSocket1), 0);
    form->mConnection2->trigger();
    EXPECT_TRUE(ServerConnection(2).NagleOff);
    EXPECT_TRUE(TakeRecordedBoxes().empty());

    // Closing resets the switch.
    c2.Close();
    ASSERT_TRUE(WaitUntil([&] { return form->CommSocket2 == -1; }));
    // The setting belongs to the connection, not to the slot: a later client in it must begin with
    // the default.
    EXPECT_FALSE(ServerConnection(2).NagleOff);
    EXPECT_FALSE(form->mConnection2->isChecked());
    EXPECT_FALSE(form->mConnection2->isEnabled());
}

// With the option on, replies lag one request behind: A gets silence, B gets the reply to A, C
// gets the reply to B.
TEST_F(ServerTest, RepliesOutOfStep) {
    RawClient c(port);
    auto read = [](uint16_t tid) { return Mb(tid, 1, 3, {0, 10, 0, 1}); };
    auto reply = [](uint16_t tid) { return Mb(tid, 1, 3, {2, 0x12, 0x34}); };
    form->PostponeReply1->trigger();
    EXPECT_TRUE(ServerOptions.PostponeReply);
    ASSERT_TRUE(c.Send(read(0xA)));
    EXPECT_TRUE(c.Drain(200).empty());
    EXPECT_EQ(Ask(c, read(0xB), 11), reply(0xA));
    EXPECT_EQ(Ask(c, read(0xC), 11), reply(0xB));
    form->PostponeReply1Click();
    EXPECT_FALSE(ServerOptions.PostponeReply);
    // Once the option is off the reply matches its request again. The reply to C, still held back
    // at that moment, is dropped, as the empty drain that follows shows.
    EXPECT_EQ(Ask(c, read(0xD), 11), reply(0xD));
    EXPECT_TRUE(c.Drain(200).empty());
}

TEST_F(ServerTest, UnitIdentifierAndFunctionSwitchesOverTheWire) {
    RawClient c(port);
    // With 5 selected the server answers unit 5 alone. A request for unit 0 gets no reply, not
    // even an exception, but is counted and noted in the packet status.
    form->ComboBoxUID->setCurrentText("5");
    ASSERT_TRUE(c.Send(Mb(1, 0, 3, {0, 10, 0, 1})));
    EXPECT_TRUE(c.Drain(200).empty());
    EXPECT_EQ(ServerCounters.NoResponseCount, 1u);
    EXPECT_EQ(ServerConnection(1).PacketStatus, "--Illegal UID. ");
    EXPECT_EQ(Ask(c, Mb(2, 5, 3, {0, 10, 0, 1}), 11), Mb(2, 5, 3, {2, 0x12, 0x34}));
    // Selecting 0 lifts the restriction; the requests below use unit 1 and are answered.
    form->ComboBoxUID->setCurrentText("0");

    // Switching function 16 off makes the server refuse it with exception 1, as function 0x90
    // (0x10 with the top bit set), and the register must keep its old value.
    form->FC161->trigger();
    EXPECT_FALSE(form->FC161->isChecked());
    EXPECT_EQ(Ask(c, Mb(3, 1, 16, {0, 10, 0, 1, 2, 0, 9}), 9),
              (Bytes{0, 3, 0, 0, 0, 3, 1, 0x90, 1}));
    EXPECT_EQ(form->HoldReg[10], 0x1234);
    form->FC161Click();
    EXPECT_TRUE(form->FC161->isChecked());
    // The same write of value 9 to register 10 now succeeds, and the reply repeats just the start
    // address and the quantity.
    EXPECT_EQ(Ask(c, Mb(4, 1, 16, {0, 10, 0, 1, 2, 0, 9}), 12), Mb(4, 1, 16, {0, 10, 0, 1}));
    EXPECT_EQ(form->HoldReg[10], 9);
}

TEST_F(ServerTest, FaultOptionItems) {
    RawClient c(port);
    form->exp6->trigger();
    EXPECT_TRUE(ServerOptions.ForceException);
    EXPECT_EQ(ServerOptions.ForcedExceptionCode, 6);
    // The forced exception codes exclude one another: choosing 10 takes the check mark from 6 and
    // replaces the code.
    form->exp10Click();
    EXPECT_FALSE(form->exp6->isChecked());
    EXPECT_TRUE(form->exp10->isChecked());
    EXPECT_EQ(ServerOptions.ForcedExceptionCode, 10);
    EXPECT_EQ(Ask(c, Mb(1, 1, 6, {0, 20, 0, 7}), 9), (Bytes{0, 1, 0, 0, 0, 3, 1, 0x86, 10}));
    // The write was carried out although the client was told it failed: the forced exception
    // changes the reply, not the handling of the request.
    EXPECT_EQ(form->HoldReg[20], 7);
    // Triggering the chosen code a second time switches forced exceptions off.
    form->exp10->trigger();
    EXPECT_FALSE(ServerOptions.ForceException);

    form->UsewrongTI1->trigger();
    EXPECT_TRUE(ServerOptions.IncorrectTI);
    // While wrong transaction identifiers are on, the submenu for forced exceptions is disabled;
    // it comes back when the option goes off.
    EXPECT_FALSE(form->ReturnException1->menuAction()->isEnabled());
    EXPECT_EQ(Ask(c, Mb(0x12AD, 1, 7, {}), 9), Mb(0xBABE, 1, 7, {0}));
    form->UsewrongTI1Click();
    EXPECT_TRUE(form->ReturnException1->menuAction()->isEnabled());

    form->ReturnIncorrectProtocolID1->trigger();
    form->ReturnIncorrectLengthHB1->trigger();
    EXPECT_TRUE(ServerOptions.IncorrectPID);
    EXPECT_TRUE(ServerOptions.IncorrectLengthHB);
    // Both faults show in one header: the protocol identifier becomes 0xABCD and the upper length
    // byte 0xEF, while the lower length byte keeps the right value 3. The reply is therefore read
    // by its known size of 9, not by its length field.
    EXPECT_EQ(Ask(c, Mb(2, 1, 7, {}), 9), (Bytes{0, 2, 0xAB, 0xCD, 0xEF, 3, 1, 7, 0}));
    form->ReturnIncorrectProtocolID1Click();
    form->ReturnIncorrectLengthHB1Click();

    form->Useaddressoffset1->trigger();
    EXPECT_TRUE(form->CheckBoxOffset->isChecked());
    // With the offset on, address 10 reads register 11, hence 0xBEEF instead of 0x1234.
    EXPECT_EQ(Ask(c, Mb(3, 1, 3, {0, 10, 0, 1}), 11), Mb(3, 1, 3, {2, 0xBE, 0xEF}));
    form->Useaddressoffset1Click();
    EXPECT_FALSE(form->CheckBoxOffset->isChecked());
}

// Switching functions 7 and 8 on explains which holding register feeds them; switching them off is
// silent. Both start switched on, so it takes two clicks to get a message.
TEST_F(ServerTest, SpecialRegisterItemsExplainThemselves) {
    // Must exist before the first trigger, since a spy records just the signals emitted after its
    // creation.
    QSignalSpy editor(form.get(), &TChatForm::ValueEditorRequested);
    form->FC71->trigger(); // off: nothing to say
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    form->FC71->trigger();
    auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Exception status returned by this function is low byte of holding register 65535.");
    EXPECT_EQ(form->VLEPointedRegister, "65535");
    ASSERT_EQ(editor.count(), 1);

    // In hexadecimal mode the message writes the register with a 0x prefix, whereas
    // VLEPointedRegister holds the bare digits, FFFF for 65535.
    form->Showregistersathex->setChecked(true);
    form->FC81Click();
    form->FC81Click();
    boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "\"Diagnostic register\" used by sub-functions 2 and 10 is holding register 0xFFFE.");
    form->FC71Click();
    form->FC71Click();
    boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(form->VLEPointedRegister, "FFFF");
}

TEST_F(ServerTest, RequestWithoutAnyConnection) {
    // Calls the request handler directly with no client connected: it must report this in a box
    // and leave the message count untouched.
    form->ProcessRequest(1, 12);
    auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Not connected.");
    EXPECT_EQ(ServerCounters.MessageCount, 0u);
}

TEST_F(ServerTest, TrafficIsLoggedWhileRecording) {
    RawClient c(port, "127.0.0.3");
    // This exchange comes before recording starts and must not appear in the log; it also makes
    // sure the connection is open, which the record button needs.
    ASSERT_EQ(Ask(c, kRead10, 13), Read10Reply());
    ASSERT_TRUE(form->RecBitBtn->isEnabled());
    form->RecBitBtn->click();
    ASSERT_TRUE(LoggingActive);
    // Copied while recording is on, to find the file after the closing connection has ended the
    // recording.
    const QString name = TrafficLogName;
    ASSERT_EQ(Ask(c, kRead10, 13), Read10Reply());
    form->ComboBoxUID->setCurrentText("9");
    // Unit 1 is refused while 9 is selected: the client gets nothing, but the log must hold the
    // query's packet error.
    ASSERT_TRUE(c.Send(Mb(5, 1, 3, {0, 10, 0, 1})));
    EXPECT_TRUE(c.Drain(200).empty());
    form->ComboBoxUID->setCurrentText("0");
    c.Close();
    ASSERT_TRUE(WaitUntil([&] { return form->CommSocket1 == -1; }));
    EXPECT_FALSE(LoggingActive); // the last connection closed
    EXPECT_FALSE(form->RecBitBtn->isEnabled());

    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QString log = QString::fromLocal8Bit(file.readAll());
    file.close();
    QFile::remove(name);
    EXPECT_TRUE(log.contains("Query: \r\n01 02 00 00 00 06 01 03 00 0A 00 02 \r\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Reply: \r\n01 02 00 00 00 07 01 03 04 12 34 BE EF \r\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Connection #1, packet error(s): --Illegal UID. "))
        << log.toStdString();
    // Of three requests one was served before recording and one was refused, so a single reply is
    // left to log.
    EXPECT_EQ(log.count("Reply: "), 1);
}

TEST_F(ServerTest, StatusLabelsKeepTheirPlaceWhateverTheyShow) {
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->isVisible(); }));
    // Lets the layout settle before the geometry is taken as reference.
    QCoreApplication::processEvents();
    const QRect before = form->lblDataSent1->geometry();
    EXPECT_GT(before.width(), 100);
    EXPECT_EQ(form->lblIP1->width(), before.width());
    EXPECT_LT(form->lblIP1->x() + form->lblIP1->width(), form->lblIP2->x());
    RawClient c(port);
    ASSERT_EQ(Ask(c, kRead10, 13), Read10Reply());
    WaitForStatusLabels(form.get());
    // The largest 64-bit unsigned value, the longest text a byte counter can give. It must neither
    // move nor widen the label.
    form->lblDataSent1->setText("18446744073709551615");
    QCoreApplication::processEvents();
    EXPECT_EQ(form->lblDataSent1->geometry(), before);
    EXPECT_EQ(form->lblDataSent2->x(), form->lblIP2->x());
}

// On screen the labels follow the requests at the window's next paint, with
// the state of the last request served.
TEST_F(ServerTest, ShownWindowPaintsTheLastRequest) {
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->isVisible(); }));
    RawClient c(port);
    ASSERT_EQ(Ask(c, kRead10, 13), Read10Reply());
    ASSERT_EQ(Ask(c, Mb(0x0304, 1, 3, {0, 10, 0, 2}), 13), Read10Reply(0x0304));
    // 0x0304 is 772, the identifier of the second request. Waiting for this one label is enough
    // for the counters below, as the labels are painted from the same state: 2 x 13 bytes sent and
    // 2 x 12 received.
    EXPECT_TRUE(WaitUntil([&] { return form->lblTI1->text() == "03 04  (772)"; }, 2000))
        << form->lblTI1->text().toStdString();
    EXPECT_EQ(form->lblDataSent1->text(), "26");
    EXPECT_EQ(form->lblDataRecv1->text(), "24");
}

// Fills the labels with the longest texts they can show and measures them in the font they are
// drawn with.
TEST_F(ServerTest, StatusLabelsShowTheirWidestTextsWhole) {
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->isVisible(); }));
    QCoreApplication::processEvents();
    ServerConnection(1).BytesSent = ServerConnection(2).BytesSent =
        ServerConnection(1).BytesReceived = ServerConnection(2).BytesReceived =
            18446744073709551615ULL;
    // The counters go through the normal update, and the wait lets it finish; a refresh still to
    // come would overwrite the texts set by hand below.
    form->UpdateServerPanel(0);
    WaitForStatusLabels(form.get());
    // Texts of their widest forms where no state gives them here.
    const std::pair<QLabel*, const char*> widest[] = {
        {form->lblIP1, "255.255.255.255"}, {form->lblPoll2, "4294967295 ms"},
        {form->lblTI1, "FF FF  (65535)"},  {form->lblRetExc, "On 0B  (11)"},
        {form->lblRecords, "4294967295"},  {form->lblPort, "65535    DEACTIVE"},
        {form->lblNagle2, "Disabled"},     {form->lblOutOfSynchStatus, "Off"},
    };
    for (const auto& [label, text] : widest)
        label->setText(text);
    QCoreApplication::processEvents();
    for (QLabel* label : form->GroupBoxServer->findChildren<QLabel*>()) {
        if (!label->objectName().startsWith("lbl")) continue;
        SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
        auto* fit = dynamic_cast<TFitLabel*>(label);
        // A TFitLabel may draw in a smaller font than its own, so its PaintFont is what has to be
        // measured; a plain label draws in font().
        const QFont font = fit ? fit->PaintFont() : label->font();
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(label->text()),
                  label->contentsRect().width());
        // Only a byte count too long for its column is drawn smaller.
        if (!label->objectName().startsWith("lblData")) {
            EXPECT_EQ(font, label->font());
        }
    }
    // Fitting changes the font and must not shorten the text.
    EXPECT_EQ(form->lblDataSent1->text(), "18446744073709551615");
}

// Needs no window, hence no fixture. Four parts between dots show that the address is an IPv4 one.
TEST(ServerHost, LocalAddressLookup) {
    QString host, ip, error;
    ASSERT_TRUE(GetLocalIP(host, ip, error)) << error.toStdString();
    EXPECT_FALSE(host.isEmpty());
    EXPECT_EQ(ip.split('.').size(), 4);
}

// The whole reply of a raw request, read off the client's socket.
Bytes RawReply(modbus_t* ctx, size_t length) {
    Bytes got;
    int fd = modbus_get_socket(ctx);
    // A reply may arrive in pieces, so reading goes on until the length is reached. After two
    // seconds of silence, an error or a close it gives up and returns what it has; callers check
    // the size before they index.
    while (got.size() < length) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) break;
        uint8_t b[300];
        // Asks for no more than is still missing, which leaves the bytes of a later reply in the
        // socket.
        ssize_t n = ::recv(fd, b, std::min(sizeof b, length - got.size()), 0);
        if (n <= 0) break;
        got.insert(got.end(), b, b + n);
    }
    return got;
}

// Every reply is as long as its length field says, so the stream stays in
// step: read quantities whose byte count a one-byte length cannot announce
// are refused with exception 3, the others wrap by their low byte.
TEST_F(ServerTest, ReadRepliesKeepTheStreamInStepWhateverTheQuantity) {
    RawClient c(port);
    uint16_t tid = 0;
    for (const uint8_t fc : {3, 4, 23}) {
        // Two bytes per register: 126 gives 252 and a length field of 255, the largest that fits
        // one byte. 127 gives 254 and would need 257. From 128 on the byte count wraps: 128 and
        // 256 give 0, 255 gives 254 again.
        for (const int quantity : {126, 127, 128, 255, 256}) {
            SCOPED_TRACE(testing::Message() << "FC " << int(fc) << " quantity " << quantity);
            ++tid;
            const auto high = static_cast<uint8_t>(quantity >> 8);
            const auto low = static_cast<uint8_t>(quantity);
            // Function 23 also carries a write part, here empty: address, quantity and byte count
            // are zero.
            ASSERT_TRUE(c.Send(fc == 23 ? Mb(tid, 1, fc, {0, 0, high, low, 0, 0, 0, 0, 0})
                                        : Mb(tid, 1, fc, {0, 0, high, low})));
            // Reads just the six bytes up to the length field, then as many as it announces. One
            // surplus or missing byte would spoil the transaction identifier checked in the next
            // round.
            const Bytes header = c.Receive(6);
            ASSERT_EQ(header.size(), 6u);
            EXPECT_EQ(header[0] << 8 | header[1], tid);
            EXPECT_EQ(header[4], 0);
            const Bytes rest = c.Receive(header[5]);
            ASSERT_EQ(rest.size(), header[5]);
            ASSERT_GE(rest.size(), 3u);
            // Byte counts are even, so 254 is the one value that overflows the length once unit,
            // function and count are added.
            const bool refused = (2 * quantity) % 256 == 254;
            EXPECT_EQ(rest[1], refused ? fc | 0x80 : fc);
            EXPECT_EQ(rest[2], refused ? 3 : (2 * quantity) % 256);
        }
    }
    EXPECT_TRUE(c.Drain(100).empty());
    EXPECT_EQ(Ask(c, kRead10, 13), Read10Reply());
    // Two refused quantities, 127 and 255, for three functions.
    EXPECT_EQ(ServerCounters.ExceptionCount, 6u);
}

// A client that sends a run of requests before it reads a single reply, into
// a small receive buffer, fills the server's send buffer: each reply still
// arrives whole and in order, the server takes no further request while one
// waits to go, and the other connection is served meanwhile.
TEST_F(ServerTest, PipelinedRequestsIntoAFullSendBufferAreAnsweredWhole) {
    // The high byte is the register number and the low byte 7, so a shifted or mixed-up reply is
    // noticed. This also replaces the values from SetUp: register 10 now holds 0x0A07.
    for (int i = 0; i < 125; ++i)
        form->HoldReg[i] = static_cast<uint16_t>(0x0100 * i + 7);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    // Set before connecting, so the small receive window holds from the start of the connection.
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The client's connect returns once the system has completed the handshake, which may be
    // before the server accepts. The server's socket must exist before its buffer can be set.
    ASSERT_TRUE(WaitUntil([] { return ServerConnections[0].Open(); }));
    // The server's side as small, so that it fills whatever the system's
    // defaults.
    ASSERT_EQ(::setsockopt(static_cast<int>(ServerConnections[0].CommSocket), SOL_SOCKET, SO_SNDBUF,
                           &small, sizeof small),
              0);

    // 2000 requests are 24000 bytes, but their replies of 259 bytes come to 518000, far more than
    // the two small buffers hold.
    constexpr int Requests = 2000;
    Bytes run;
    for (int i = 0; i < Requests; ++i) {
        const Bytes r = Mb(static_cast<uint16_t>(i), 1, 3, {0, 0, 0, 125});
        run.insert(run.end(), r.begin(), r.end());
    }
    ASSERT_EQ(::send(fd, run.data(), run.size(), MSG_NOSIGNAL), static_cast<ssize_t>(run.size()));
    // Stalled: a reply waits to go and no request is taken any more.
    uint64_t taken = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const uint64_t before = ServerConnections[0].BytesReceived;
            // The condition is never true, so this is a plain pause of 500 ms. An unchanged byte
            // count across it, together with a pending reply, is taken as the stall.
            WaitUntil([] { return false; }, 500);
            taken = ServerConnections[0].BytesReceived;
            return taken == before && ServerConnections[0].ReplyPending();
        },
        10000));
    RawClient other(port);
    EXPECT_EQ(Ask(other, kRead10, 13), Mb(0x0102, 1, 3, {4, 0x0A, 0x07, 0x0B, 0x07}));
    // Serving the other client must not have restarted the stalled one, and part of its run is
    // still unread.
    EXPECT_EQ(ServerConnections[0].BytesReceived, taken);
    EXPECT_LT(taken, run.size());

    Bytes expected;
    for (int i = 0; i < Requests; ++i) {
        Bytes reply = Mb(static_cast<uint16_t>(i), 1, 3, {250});
        for (int r = 0; r < 125; ++r) {
            reply.push_back(static_cast<uint8_t>(form->HoldReg[r] >> 8));
            reply.push_back(static_cast<uint8_t>(form->HoldReg[r]));
        }
        // Mb saw just the count byte and set the length for that; the registers were appended
        // later. The complete frame has 259 bytes, so the field becomes 253.
        reply[5] = static_cast<uint8_t>(reply.size() - 6);
        expected.insert(expected.end(), reply.begin(), reply.end());
    }
    Bytes got;
    uint8_t buf[65536];
    WaitUntil(
        [&] {
            ssize_t n;
            // Reads without blocking and returns to WaitUntil when nothing is there, so the server
            // can send the next replies. A result of 0, the server's close, ends the wait early
            // and the size check reports it.
            while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
                got.insert(got.end(), buf, buf + n);
            return got.size() >= expected.size() || n == 0;
        },
        20000);
    ::close(fd);
    // Must hold before the comparison below, which reads both buffers in whole blocks of 259
    // bytes.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t at = 0; at < got.size(); at += 259)
        ASSERT_TRUE(std::equal(got.begin() + at, got.begin() + at + 259, expected.begin() + at))
            << "reply " << at / 259;
}

TEST_F(ServerTest, LibmodbusClient) {
    // The source of the exception status (function 7), which takes the low byte 0xA5; register
    // 65534 below is the diagnostic register that function 8 returns for sub-function 2.
    form->HoldReg[65535] = 0x00A5;
    form->HoldReg[65534] = 0x0102;
    form->InputReg[300] = 4321;
    WithModbusClient(port, [](modbus_t* ctx) {
        uint16_t regs[4] = {};
        ASSERT_EQ(modbus_read_registers(ctx, 10, 2, regs), 2) << modbus_strerror(errno);
        EXPECT_EQ(regs[0], 0x1234);
        EXPECT_EQ(regs[1], 0xBEEF);
        ASSERT_EQ(modbus_read_input_registers(ctx, 300, 1, regs), 1);
        EXPECT_EQ(regs[0], 4321);
        EXPECT_EQ(modbus_write_register(ctx, 40, 0x0012), 1);
        // The result is (value AND and-mask) OR (or-mask AND NOT and-mask): 0x12 AND 0xF2 is 0x12,
        // 0x25 AND 0x0D is 0x05, together 0x17, which is checked after the session.
        EXPECT_EQ(modbus_mask_write_register(ctx, 40, 0x00F2, 0x0025), 1);
        const uint16_t values[3] = {7, 8, 9};
        EXPECT_EQ(modbus_write_registers(ctx, 50, 3, values), 3);
        const uint16_t w[2] = {0xAAAA, 0xBBBB};
        uint16_t r[3] = {};
        // Writes registers 61 and 62, then reads 60 to 62. The new values at r[1] and r[2] show
        // that the write comes before the read.
        ASSERT_EQ(modbus_write_and_read_registers(ctx, 61, 2, w, 60, 3, r), 3)
            << modbus_strerror(errno);
        EXPECT_EQ(r[1], 0xAAAA);
        EXPECT_EQ(r[2], 0xBBBB);
        // Past the table: an exception, which libmodbus reports as such.
        EXPECT_EQ(modbus_read_registers(ctx, 65535, 2, regs), -1);
        EXPECT_EQ(errno, EMBXILADD);

        const uint8_t fc7[] = {1, 0x07};
        // libmodbus puts the header in front of a raw request, so 2 bytes given become 8 sent.
        ASSERT_EQ(modbus_send_raw_request(ctx, fc7, sizeof fc7), 8);
        uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
        ASSERT_EQ(modbus_receive_confirmation(ctx, rsp), 9);
        EXPECT_EQ(rsp[7], 0x07);
        EXPECT_EQ(rsp[8], 0xA5);

        const uint8_t echo[] = {1, 0x08, 0, 0, 0x12, 0x34};
        ASSERT_EQ(modbus_send_raw_request(ctx, echo, sizeof echo), 12);
        Bytes reply = RawReply(ctx, 12);
        ASSERT_EQ(reply.size(), 12u);
        // Compared from the length field on, because libmodbus chooses the transaction identifier
        // itself.
        EXPECT_EQ(Bytes(reply.begin() + 4, reply.end()), (Bytes{0, 6, 1, 8, 0, 0, 0x12, 0x34}));
        const uint8_t diag[] = {1, 0x08, 0, 2, 0, 0};
        ASSERT_EQ(modbus_send_raw_request(ctx, diag, sizeof diag), 12);
        reply = RawReply(ctx, 12);
        ASSERT_EQ(reply.size(), 12u);
        EXPECT_EQ(reply[10], 0x01);
        EXPECT_EQ(reply[11], 0x02);
        const uint8_t count[] = {1, 0x08, 0, 14, 0, 0};
        ASSERT_EQ(modbus_send_raw_request(ctx, count, sizeof count), 12);
        reply = RawReply(ctx, 18);
        ASSERT_EQ(reply.size(), 18u);
        EXPECT_EQ(reply[5], 12);
        // Queries are counted from the start of the session, the refused read included: seven
        // library calls, then function 7, the echo, the diagnostic register and this one. A
        // request added above changes this number and the count below.
        EXPECT_EQ(reply[17], 11); // this query is the eleventh
    });
    EXPECT_EQ(form->HoldReg[40], 0x0017);
    EXPECT_EQ(form->HoldReg[52], 9);
    EXPECT_EQ(ServerCounters.MessageCount, 11u);
    EXPECT_EQ(ServerCounters.ExceptionCount, 1u);
}

TEST_F(ServerTest, Mbpoll) {
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("mbpoll"), args);
        // Waits through WaitUntil because the form lives in this thread and has to handle its
        // events for mbpoll to get an answer.
        EXPECT_TRUE(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    };
    const QString p = QString::number(port);
    // The options read registers 10 and 11 of unit 1 once, in hexadecimal; -0 makes the addresses
    // count from zero as in HoldReg.
    const QString read = run({"-m", "tcp", "-p", p, "-a", "1", "-0", "-r", "10", "-c", "2", "-t",
                              "4:hex", "-1", "127.0.0.1"});
    EXPECT_TRUE(read.contains("[10]: \t0x1234")) << read.toStdString();
    EXPECT_TRUE(read.contains("[11]: \t0xBEEF")) << read.toStdString();
    // Values behind the host make mbpoll write instead of read: 111 goes to register 30 and 222 to
    // register 31.
    run({"-m", "tcp", "-p", p, "-a", "1", "-0", "-r", "30", "127.0.0.1", "111", "222"});
    EXPECT_EQ(form->HoldReg[30], 111);
    EXPECT_EQ(form->HoldReg[31], 222);
}

// A client that sends without pause takes nothing from the other
// connection: it is answered while the flood goes on.
TEST_F(ServerTest, AFloodingClientDoesNotHoldUpTheOther) {
    // Shared between the flooding thread and this one, hence atomic.
    std::atomic<bool> stop{false}, flooding{false};
    std::atomic<long> repliesSeen{0};
    std::thread flood([&] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        Bytes burst;
        for (int i = 0; i < 100; ++i)
            burst.insert(burst.end(), kRead10.begin(), kRead10.end());
        uint8_t sink[65536];
        while (!stop) {
            pollfd p{fd, POLLOUT | POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            // The flooder keeps taking its replies, so the server is not stalled by a full send
            // buffer and really has work without pause.
            if (p.revents & POLLIN) {
                ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
                if (n <= 0) break;
                repliesSeen += n;
            }
            if ((p.revents & POLLOUT) &&
                ::send(fd, burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0)
                flooding = true;
        }
        ::close(fd);
    });
    // A thousand replies of 13 bytes show that the flood is running and holds the first slot
    // before the other client connects.
    ASSERT_TRUE(WaitUntil([&] { return repliesSeen > 13 * 1000; }, 10000));
    RawClient other(port);
    for (uint16_t tid = 1; tid <= 5; ++tid)
        EXPECT_EQ(Ask(other, Mb(tid, 1, 3, {0, 11, 0, 1}), 11), Mb(tid, 1, 3, {2, 0xBE, 0xEF}));
    const long seen = repliesSeen;
    // Another thousand replies after the five exchanges show that those were answered during the
    // flood, not after it had ended.
    EXPECT_TRUE(WaitUntil([&] { return repliesSeen > seen + 13 * 1000; }, 5000)); // still flooding
    // Must come before the join; the poll timeout of 100 ms bounds how long the thread takes to
    // notice it.
    stop = true;
    flood.join();
    EXPECT_TRUE(flooding);
    EXPECT_EQ(RemoteIP2, "127.0.0.1");
}

// Random and mutated frames, split at random points, on two connections at
// once; afterwards a well-formed request is still answered exactly.
TEST_F(ServerTest, FuzzedFramesLeaveTheServerServing) {
    // A fixed seed gives the same sequence of random numbers in each run, though the number of
    // rounds depends on the clock.
    std::mt19937 rng(20261221);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Starting points for mutation, some irregular already: the function 16 frame asks for 250
    // registers from 0xFFF0, beyond the table's end, with a byte count of 0.
    const std::vector<Bytes> seeds = {
        kRead10,
        Mb(1, 1, 4, {0, 0, 0, 125}),
        Mb(2, 1, 6, {0, 1, 0, 2}),
        Mb(3, 1, 7, {}),
        Mb(4, 1, 8, {0, 14, 0, 0}),
        Mb(5, 1, 16, {0xFF, 0xF0, 0, 250, 0, 1, 2}),
        Mb(6, 1, 22, {0, 3, 0xFF, 0, 0, 1}),
        Mb(7, 1, 23, {0, 0, 0, 255, 0xFE, 0, 0, 255, 0, 1}),
    };
    auto frame = [&] {
        Bytes f;
        // Equal chances for pure noise of up to 600 bytes, a seed with one to four bytes
        // overwritten, and an untouched seed that the server should be able to serve.
        switch (pick(0, 2)) {
        case 0:
            f.resize(static_cast<size_t>(pick(0, 600)));
            for (auto& b : f)
                b = static_cast<uint8_t>(pick(0, 255));
            break;
        case 1:
            f = seeds[static_cast<size_t>(pick(0, static_cast<int>(seeds.size()) - 1))];
            for (int i = pick(1, 4); i > 0; --i)
                f[static_cast<size_t>(pick(0, static_cast<int>(f.size()) - 1))] =
                    static_cast<uint8_t>(pick(0, 255));
            // Comes after the overwriting, because the new size may be 0 and there would be no
            // byte left to pick.
            if (pick(0, 3) == 0)
                f.resize(static_cast<size_t>(pick(0, 600)), static_cast<uint8_t>(pick(0, 255)));
            break;
        default:
            f = seeds[static_cast<size_t>(pick(0, static_cast<int>(seeds.size()) - 1))];
            break;
        }
        return f;
    };
    // The index drawn in the loop runs from 0 to 5 and has to match this array.
    QAction* toggles[] = {form->PostponeReply1, form->Useaddressoffset1,
                          form->exp4,           form->UsewrongTI1,
                          form->FC231,          form->ReturnIncorrectLengthHB1};

    std::unique_ptr<RawClient> clients[2];
    QStringList logs;
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (clock.elapsed() < 4000) {
        for (auto& c : clients) {
            // The server closes connections with bad headers, so clients are replaced as needed.
            if (!c || !c->Connected()) c = std::make_unique<RawClient>(port, "127.0.0.2");
            Bytes f = frame();
            size_t at = 0;
            while (at < f.size()) {
                size_t n = std::min(f.size() - at, static_cast<size_t>(pick(1, 80)));
                // A failed send means the connection has gone; the rest of the frame is given up
                // and the loop goes on.
                if (!c->Send(Bytes(f.begin() + at, f.begin() + at + n))) break;
                at += n;
                if (pick(0, 3) == 0) QCoreApplication::processEvents();
            }
            ++sent;
            // Takes replies off the socket, so that unread ones do not pile up and stall the
            // server.
            c->Drain(1);
            if (pick(0, 20) == 0) c.reset();
        }
        if (pick(0, 30) == 0) toggles[pick(0, 5)]->trigger();
        // The traffic log records whatever comes, the verbose form included.
        if (!LoggingActive && form->RecBitBtn->isEnabled() && pick(0, 10) == 0) {
            form->CheckBoxInterp->setChecked(pick(0, 1) == 1);
            form->RecBitBtn->click();
            // Recording ends with the last connection, so several files can come up during the
            // run; their names are kept for removal.
            if (LoggingActive) logs << TrafficLogName;
        }
        QCoreApplication::processEvents();
    }
    for (auto& c : clients)
        c.reset();
    EXPECT_GT(sent, 100);
    EXPECT_FALSE(logs.isEmpty());
    // With both clients gone the recording must end by itself; the files are removed after that.
    ASSERT_TRUE(WaitUntil([&] { return !LoggingActive; }));
    for (const QString& name : logs)
        QFile::remove(name);

    // The random triggers left the switches in an unknown state. Function 23 should be on and the
    // five fault options off, or the final requests would not get plain replies.
    for (QAction* a : toggles) {
        const bool wanted = a == form->FC231;
        if (a->isChecked() != wanted) a->trigger();
    }
    ASSERT_FALSE(ServerOptions.PostponeReply);
    ASSERT_FALSE(ServerOptions.ForceException);
    // Fuzzed writes may have changed these registers, so the values that Read10Reply expects are
    // put back.
    form->HoldReg[10] = 0x1234;
    form->HoldReg[11] = 0xBEEF;
    // Two fresh clients, both answered, show that neither slot was left blocked.
    RawClient a(port), b(port);
    EXPECT_EQ(Ask(a, kRead10, 13), Read10Reply());
    EXPECT_EQ(Ask(b, kRead10, 13), Read10Reply());
}

} // namespace
