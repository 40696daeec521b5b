// The poll cycle end to end: the real frame, data windows and polling thread
// against a libmodbus server over TCP and over a pseudo-terminal pair.
#include "CHILDWIN.h"
#include "ModbusPeer.h"
#include "ModbusThread.h"
#include "main.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Text that is empty or not a number gives 0, so a counter label that has not been filled yet
// reads as zero.
int Number(const QLabel* l) {
    return l->text().toInt();
}

// Both ends are allowed. The size is cast to int so that it can be compared with counts read from
// labels without mixing signed and unsigned values.
void ExpectBetween(int low, size_t n, int high) {
    EXPECT_LE(low, static_cast<int>(n));
    EXPECT_LE(static_cast<int>(n), high);
}

// Gives every test a main form of its own and passes settings the way a user's would arrive,
// through Vendamur.ini in the program's folder. The usual order is: open windows, connect, wait
// for counters, Stop, then compare cells and labels with what the peer recorded.
class PollCycle : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(ExeDir() + QStringLiteral("Vendamur.ini"));
        frame_ = std::make_unique<TMainForm>();
    }
    // A failed assertion can leave a test while it is still connected, so the connection is ended
    // here before the form is destroyed.
    void TearDown() override {
        if (frame_->Connected()) frame_->Disconnect1Click();
        frame_.reset();
        QFile::remove(ExeDir() + QStringLiteral("Vendamur.ini"));
        TakeRecordedBoxes();
    }
    // A failed ASSERT leaves only this helper: the test is marked as failed, but its next lines
    // still run. The file is closed on return, so its text is on disk before Connect1Click is
    // called.
    void WriteSettings(const QString& text) {
        QFile f(ExeDir() + QStringLiteral("Vendamur.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    // The settings are written anew on each call, so a test can connect a second time with another
    // timeout. A scan rate of 0 leaves no pause between cycles.
    void ConnectTcp(int port, int timeoutMs = 300, int scanRate = 0) {
        WriteSettings(QStringLiteral(
                          "[Protocol]\nProtocol=ModbusTCP\n[TCPPortSettings]\nIPAddress=127.0.0.1\n"
                          "TCPPort=%1\n[General]\nTimeout=%2\nScanRate=%3\nDelayBetweenPolls=0\n")
                          .arg(port)
                          .arg(timeoutMs)
                          .arg(scanRate));
        frame_->Connect1Click();
        ASSERT_TRUE(frame_->Connected());
    }
    void ConnectRtu(const QString& path, int timeoutMs = 200) {
        WriteSettings(
            QStringLiteral(
                "[Protocol]\nProtocol=ModbusRTU\n[RTUPortSettings]\nPort=%1\nBitrate=115200\n"
                "[General]\nTimeout=%2\nScanRate=0\nDelayBetweenPolls=0\n")
                .arg(path)
                .arg(timeoutMs));
        frame_->Connect1Click();
        ASSERT_TRUE(frame_->Connected());
    }
    // File > New, then the definition typed into the window.
    Ti* NewWindow(int function, int device, int address, int length) {
        frame_->FileNew1Execute();
        // Slots are handed out in rising order and not reused after a close, so the newest window
        // is always the one at WindowCount - 1.
        Ti* w = frame_->WindowSlots[frame_->WindowCount.load() - 1].load();
        // ASSERT_NE cannot be used here, because it returns without a value and this function
        // returns a pointer. The null check below ends the function instead.
        EXPECT_NE(nullptr, w);
        if (!w) return nullptr;
        // The list starts at function code 1, so the index is one less than the code: function 3
        // is index 2.
        w->ComboBox1->setCurrentIndex(function - 1);
        w->EDeviceID->setText(QString::number(device));
        w->EAddress->setText(QString::number(address));
        w->ELength->setText(QString::number(length));
        return w;
    }
    static void Close(Ti* w) { w->parentWidget()->close(); }
    // Stops polling and waits until the thread has parked.
    void Stop() {
        frame_->Disconnect1Click();
        ASSERT_TRUE(PoolThread->WaitUntilIdle(5000));
        // Whatever the thread queued for the GUI before it parked is delivered here, so the labels
        // and cells are final when the test reads them.
        QCoreApplication::processEvents();
    }
    // Picks the requests for one unit and keeps their order. Tests give windows different units so
    // that their traffic can be told apart, and neighbours in the result are successive requests
    // to that unit.
    static std::vector<TPeerRequest> Of(const std::vector<TPeerRequest>& all, uint8_t unit) {
        std::vector<TPeerRequest> out;
        for (const TPeerRequest& r : all)
            if (r.Unit == unit) out.push_back(r);
        return out;
    }
    std::unique_ptr<TMainForm> frame_;
};

TEST_F(PollCycle, SeveralWindowsAreServedInTurnOverTcp) {
    auto peer = TModbusPeer::Tcp();
    for (int i = 0; i < 12; ++i)
        peer->SetRegister(100 + i, static_cast<uint16_t>(1000 + i));
    // The integer display is signed, so 0xFFFF must show as -1, while 0x4142 is 16640 + 66 =
    // 16706.
    peer->SetInputRegister(0, 0xFFFF);
    peer->SetInputRegister(1, 0x4142);
    peer->SetCoil(7, true);
    Ti* regs = NewWindow(3, 1, 100, 12);
    Ti* inputs = NewWindow(4, 2, 0, 2);
    inputs->RBInteger->setChecked(true);
    Ti* coils = NewWindow(1, 3, 5, 10);
    EXPECT_EQ(0, regs->WindowIndex);
    EXPECT_EQ(2, coils->WindowIndex);
    ConnectTcp(peer->Port());
    ASSERT_TRUE(WaitUntil([&] {
        return Number(regs->ValidLabel) >= 3 && Number(inputs->ValidLabel) >= 3 &&
               Number(coils->ValidLabel) >= 3;
    }));
    for (Ti* w : {regs, inputs, coils}) {
        EXPECT_EQ(0, Number(w->ErrorLabel));
        EXPECT_TRUE(w->LError->text().isEmpty());
    }
    Stop();
    // Values fill ten rows, then go on two columns to the right. Index 0 is at column 2, row 1;
    // index 11, holding 1000 + 11, is at column 4, row 2.
    EXPECT_EQ(QStringLiteral("1000"), regs->Cells(2, 1));
    EXPECT_EQ(QStringLiteral("1011"), regs->Cells(4, 2));
    EXPECT_EQ(QString(), regs->Cells(4, 3)); // past the count
    EXPECT_EQ(QStringLiteral("-1"), inputs->Cells(2, 1));
    EXPECT_EQ(QStringLiteral("16706"), inputs->Cells(2, 2));
    // The window starts at coil 5, so coil 7 is index 2 and stands in row 3; coil 8 in row 4 was
    // never set.
    EXPECT_EQ(QStringLiteral("1"), coils->Cells(2, 3));
    EXPECT_EQ(QStringLiteral("0"), coils->Cells(2, 4));
    EXPECT_EQ(1011, regs->Values[11]);
    const auto all = peer->Requests();
    // One request per window per cycle, in slot order.
    ASSERT_GE(all.size(), 9u);
    // Slot 0 is served first, so every third request starts a cycle. The bound skips a last cycle
    // that was cut short: with 7 requests, k takes 0 and 3, and request 6 is not checked.
    for (size_t k = 0; k + 2 < all.size(); k += 3) {
        EXPECT_EQ(1, all[k].Unit);
        EXPECT_EQ(3, all[k].Function);
        EXPECT_EQ(100, all[k].Address);
        EXPECT_EQ(2, all[k + 1].Unit);
        EXPECT_EQ(4, all[k + 1].Function);
        EXPECT_EQ(3, all[k + 2].Unit);
        EXPECT_EQ(1, all[k + 2].Function);
    }
    // Every poll is counted before its reply is looked at; the transactions
    // of the cycle that Disconnect cut short fail as time-outs.
    for (Ti* w : {regs, inputs, coils}) {
        EXPECT_EQ(Number(w->PollsLabel), Number(w->ValidLabel) + Number(w->ErrorLabel));
        EXPECT_LE(Number(w->ErrorLabel), 1);
    }
    // The request under way at Disconnect may or may not have reached the peer, so the peer's
    // count can lie anywhere between valid replies and polls.
    ExpectBetween(Number(regs->ValidLabel), Of(all, 1).size(), Number(regs->PollsLabel));
}

TEST_F(PollCycle, AQueuedWriteTakesThePlaceOfARead) {
    auto peer = TModbusPeer::Tcp();
    Ti* regs = NewWindow(3, 1, 100, 10);
    Ti* coils = NewWindow(1, 2, 0, 10);
    ConnectTcp(peer->Port());
    ASSERT_TRUE(WaitUntil([&] { return Number(regs->ValidLabel) >= 2; }));

    regs->WriteFunction = 6;
    regs->WriteDevice = 1;
    regs->WriteAddress = 105;
    regs->WriteCount = 1;
    regs->WriteValues[0] = 4242;
    // The flag is set last because the polling thread is already running and may take the write as
    // soon as it sees it; the fields above must be complete by then.
    regs->WritePending = 1;
    // The cell changes only when a later read brings the value back, so this waits for both the
    // write and the next poll. Register 105 is index 5 from address 100, hence row 6.
    ASSERT_TRUE(WaitUntil([&] { return regs->Cells(2, 6) == QStringLiteral("4242"); }));
    EXPECT_EQ(4242, peer->Register(105));

    // The fields can be filled again because the first write has been read back. WriteDevice still
    // holds 1 from before.
    regs->WriteFunction = 16;
    regs->WriteAddress = 108;
    regs->WriteCount = 2;
    regs->WriteValues[0] = 0x1234;
    regs->WriteValues[1] = 0x5678;
    regs->WritePending = 1;
    coils->WriteFunction = 5;
    coils->WriteDevice = 2;
    coils->WriteAddress = 3;
    coils->WriteCount = 1;
    coils->WriteValues[0] = 1;
    coils->WritePending = 1;
    ASSERT_TRUE(WaitUntil([&] {
        // Register 109 is index 9, so row 10, and 0x5678 is 22136. It is the second value of the
        // write, so seeing it shows that both registers were sent.
        return regs->Cells(2, 10) == QStringLiteral("22136") && coils->Cells(2, 4) == "1";
    }));
    EXPECT_EQ(0x1234, peer->Register(108));
    EXPECT_TRUE(peer->Coil(3));
    Stop();

    const auto mine = Of(peer->Requests(), 1);
    int reads = 0, writes = 0;
    for (size_t k = 0; k < mine.size(); ++k) {
        if (mine[k].Function == 3) {
            ++reads;
            continue;
        }
        ++writes;
        EXPECT_TRUE(mine[k].Function == 6 || mine[k].Function == 16);
        // The window is read before and after, never twice written in a row.
        ASSERT_GT(k, 0u);
        EXPECT_EQ(3, mine[k - 1].Function);
    }
    EXPECT_EQ(2, writes);
    // A write is neither a poll nor a response of the window.
    ExpectBetween(Number(regs->ValidLabel), reads, Number(regs->PollsLabel));
    // The thread has cleared the flag itself; left set, it would send the same write again.
    EXPECT_EQ(0, regs->WritePending);
}

TEST_F(PollCycle, ErrorsAreCountedAndShown) {
    auto peer = TModbusPeer::Tcp();
    peer->IgnoreUnit(7);
    peer->SetRegister(0, 5);
    Ti* silent = NewWindow(3, 7, 0, 10);
    Ti* exception = NewWindow(3, 1, 9995, 10); // past the server's registers
    Ti* good = NewWindow(3, 1, 0, 10);
    // Two of the three windows wait out the timeout in every cycle, so 100 ms keeps a cycle near
    // 200 ms.
    ConnectTcp(peer->Port(), 100);
    // The exception window needs no condition of its own: its slot comes before that of the good
    // window, so two valid replies there mean it was polled at least twice.
    ASSERT_TRUE(WaitUntil(
        [&] { return Number(silent->ErrorLabel) >= 2 && Number(good->ValidLabel) >= 2; }));
    // This is checked before Stop, because Disconnect may cut off a poll of the good window and
    // count it as an error.
    EXPECT_TRUE(good->LError->text().isEmpty());
    EXPECT_EQ(0, Number(good->ErrorLabel));
    Stop();
    EXPECT_EQ(QStringLiteral("Modbus message timeout"), silent->LError->text());
    EXPECT_EQ(0, Number(silent->ValidLabel));
    EXPECT_EQ(QString(), silent->Cells(2, 1));
    // Over TCP an exception reply has the wrong length: a time-out.
    EXPECT_EQ(QStringLiteral("Modbus message timeout"), exception->LError->text());
    EXPECT_GE(Number(exception->ErrorLabel), 2);
    for (Ti* w : {silent, exception, good})
        EXPECT_EQ(Number(w->PollsLabel), Number(w->ValidLabel) + Number(w->ErrorLabel));

    // The next good reply clears the text.
    exception->EAddress->setText(QStringLiteral("0"));
    ConnectTcp(peer->Port(), 100);
    const int valid = Number(exception->ValidLabel);
    ASSERT_TRUE(WaitUntil([&] { return Number(exception->ValidLabel) > valid; }));
    EXPECT_TRUE(exception->LError->text().isEmpty());
    EXPECT_EQ(QStringLiteral("5"), exception->Cells(2, 1));
}

TEST_F(PollCycle, WindowsOpenedAndClosedWhilePolling) {
    auto peer = TModbusPeer::Tcp();
    std::vector<Ti*> open;
    ConnectTcp(peer->Port());
    // Connected without a window: nothing is sent.
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(0u, peer->RequestCount());
    for (int round = 0; round < 24; ++round) {
        Ti* w = NewWindow(3, round % 5 + 1, round, 10);
        ASSERT_NE(nullptr, w);
        EXPECT_EQ(round, w->WindowIndex);
        w->WriteFunction = 6;
        w->WriteDevice = 1;
        w->WriteAddress = static_cast<uint16_t>(500 + round);
        w->WriteCount = 1;
        w->WriteValues[0] = static_cast<uint16_t>(round + 1);
        w->WritePending = 1;
        open.push_back(w);
        // Waits of 0, 3 and 6 ms in turn make the closes fall at different points of the poll
        // cycle.
        WaitUntil([] { return false; }, round % 3 * 3);
        if (round % 2 == 1) {
            // Close an older window, while its poll may be under way.
            Ti* gone = open[open.size() / 2];
            // The slot number is read first, since the window may no longer exist after Close.
            const int slot = gone->WindowIndex;
            Close(gone);
            open.erase(open.begin() + static_cast<long>(open.size() / 2));
            EXPECT_EQ(nullptr, frame_->WindowSlots[slot].load());
        }
    }
    const size_t before = peer->RequestCount();
    // Each window still open must get one more valid reply, which shows that closing its
    // neighbours did not stop the thread or make it skip a slot.
    for (Ti* w : open) {
        const int valid = Number(w->ValidLabel);
        ASSERT_TRUE(WaitUntil([&] { return Number(w->ValidLabel) > valid; })) << w->WindowIndex;
    }
    Stop();
    EXPECT_GT(peer->RequestCount(), before);
    for (Ti* w : open) {
        EXPECT_EQ(w, frame_->WindowSlots[w->WindowIndex].load());
        // Each window queued a write of its round number plus one, and the round equals its slot:
        // the window in slot 4 wrote 5 to register 504.
        EXPECT_EQ(w->WindowIndex + 1, peer->Register(500 + w->WindowIndex));
    }
    // The count covers slots handed out, not windows open: 12 of the 24 were closed.
    EXPECT_EQ(24, frame_->WindowCount.load());
}

TEST_F(PollCycle, DisconnectParksTheThreadAtTheEndOfTheCycle) {
    auto peer = TModbusPeer::Tcp();
    Ti* w = NewWindow(3, 1, 0, 10);
    ConnectTcp(peer->Port());
    ASSERT_TRUE(WaitUntil([&] { return Number(w->ValidLabel) >= 2; }));
    Stop();
    const size_t parked = peer->RequestCount();
    const int polls = Number(w->PollsLabel);
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(parked, peer->RequestCount());
    EXPECT_EQ(polls, Number(w->PollsLabel));
    // Unless the counters go back to zero here, the wait for two valid replies below would be met
    // at once by those of the first connection.
    w->Button1Click();
    ConnectTcp(peer->Port());
    ASSERT_TRUE(WaitUntil([&] { return Number(w->ValidLabel) >= 2; }));
    Stop();
    EXPECT_EQ(Number(w->PollsLabel), Number(w->ValidLabel) + Number(w->ErrorLabel));
}

// Without pauses the next read's definition is taken while the request
// before it is under way: a change reaches the wire by the second request
// after it, and none taken before a Disconnect goes out after the Connect.
TEST_F(PollCycle, AChangedDefinitionIsSentWithoutStaleReadsInBetween) {
    auto peer = TModbusPeer::Tcp();
    Ti* w = NewWindow(3, 1, 0, 10);
    ConnectTcp(peer->Port());
    for (int address : {20, 40}) {
        ASSERT_TRUE(WaitUntil([&] { return Number(w->ValidLabel) >= 3; }));
        const size_t before = peer->RequestCount();
        w->EAddress->setText(QString::number(address));
        // Six more requests leave at least four to check after the two that may still carry the
        // old address. With 10 requests before the change, numbers 10 and 11 are exempt and 12
        // onwards must have the new one.
        ASSERT_TRUE(WaitUntil([&] { return peer->RequestCount() >= before + 6; }));
        const auto all = peer->Requests();
        for (size_t k = before + 2; k < all.size(); ++k)
            EXPECT_EQ(address, all[k].Address) << k;
    }
    Stop();
    EXPECT_EQ(Number(w->PollsLabel), Number(w->ValidLabel) + Number(w->ErrorLabel));
    w->EAddress->setText(QStringLiteral("60"));
    w->Button1Click();
    // Taken while the thread is parked, so nothing is under way and no request is exempt: the very
    // first one after the Connect must carry address 60.
    const size_t parked = peer->RequestCount();
    ConnectTcp(peer->Port());
    ASSERT_TRUE(WaitUntil([&] { return Number(w->ValidLabel) >= 3; }));
    Stop();
    const auto all = peer->Requests();
    ASSERT_GT(all.size(), parked);
    for (size_t k = parked; k < all.size(); ++k)
        EXPECT_EQ(60, all[k].Address) << k;
    EXPECT_EQ(Number(w->PollsLabel), Number(w->ValidLabel) + Number(w->ErrorLabel));
}

TEST_F(PollCycle, PausesAfterEachServedSlotAndEachCycle) {
    auto peer = TModbusPeer::Tcp();
    Ti* a = NewWindow(3, 1, 0, 10);
    Ti* closed = NewWindow(3, 2, 0, 10);
    Ti* b = NewWindow(3, 3, 0, 10);
    // Closing the middle window leaves an empty slot between two served ones.
    Close(closed);
    // A TCP Connect keeps the delay between polls of an earlier serial one.
    PoolThread->PollDelayMs = 100;
    ConnectTcp(peer->Port(), 300, 300);
    // A cycle: two served slots of 100 ms each, the empty one without a
    // pause, then 300 ms. Without the pauses this would be hundreds.
    WaitUntil([] { return false; }, 1000);
    const size_t sent = peer->RequestCount();
    // At 500 ms a cycle, about four requests fit into the second. The wide bounds allow for a slow
    // machine and still fail if the pauses are missing.
    EXPECT_GE(sent, 1u);
    EXPECT_LE(sent, 8u);
    Stop();
    for (const TPeerRequest& r : peer->Requests())
        EXPECT_NE(2, r.Unit);
    EXPECT_GE(Number(a->ValidLabel), 1);
    EXPECT_EQ(Number(b->PollsLabel), Number(b->ValidLabel) + Number(b->ErrorLabel));
}

TEST_F(PollCycle, RtuOverAPseudoTerminal) {
    auto peer = TModbusPeer::Rtu(1);
    // 0x3F80 followed by 0x0000 is 1.0 as a 32-bit float with the high word in the lower register.
    peer->SetRegister(10, 0x3F80);
    peer->SetRegister(11, 0x0000);
    Ti* regs = NewWindow(3, 1, 10, 2);
    regs->RBSwFloat->setChecked(true);
    Ti* absent = NewWindow(3, 2, 0, 10);      // no such device on the line
    Ti* exception = NewWindow(4, 1, 9999, 5); // an exception reply: short
    ConnectRtu(peer->TerminalPath());
    ASSERT_TRUE(WaitUntil([&] {
        return Number(regs->ValidLabel) >= 2 && Number(absent->ErrorLabel) >= 1 &&
               Number(exception->ErrorLabel) >= 1;
    }));
    EXPECT_EQ(QStringLiteral("1.0000").replace('.', QLocale().decimalPoint()), regs->Cells(2, 1));
    // Two registers make one float, so the second row has no value to show.
    EXPECT_EQ(QString(), regs->Cells(2, 2));
    EXPECT_EQ(QStringLiteral("Modbus message timeout"), absent->LError->text());
    // An exception reply in RTU has 5 bytes, where five registers would take 15. Unlike over TCP,
    // the window reports it as invalid, not as a timeout.
    EXPECT_EQ(QStringLiteral("Invalid response to Modbus message"), exception->LError->text());

    regs->WriteFunction = 16;
    regs->WriteDevice = 1;
    regs->WriteAddress = 10;
    // Both halves go out in one request, so no poll can read a float made of an old and a new
    // word. 0x4000 and 0x0000 are 2.0.
    regs->WriteCount = 2;
    regs->WriteValues[0] = 0x4000;
    regs->WriteValues[1] = 0x0000;
    regs->WritePending = 1;
    ASSERT_TRUE(WaitUntil([&] {
        return regs->Cells(2, 1) == QStringLiteral("2.0000").replace('.', QLocale().decimalPoint());
    }));
    EXPECT_EQ(0x4000, peer->Register(10));
    Stop();
    EXPECT_EQ(Number(regs->PollsLabel), Number(regs->ValidLabel) + Number(regs->ErrorLabel));
}

} // namespace
