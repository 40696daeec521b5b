// The master simulator's frame and data windows polling the server-client
// program's server over loopback: both real windows in one process, the
// master's polling thread on one side, the server on the UI thread.
#include "CHILDWIN.h"
#include "ModbusThread.h"
#include "RegisterDialogInput.h"
#include "ServerTestSupport.h"
#include "Settings.h"
#include "main.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

int Number(const QLabel* l) {
    return l->text().toInt();
}

class MasterPollsServer : public ::testing::Test {
protected:
    void SetUp() override {
        TakeRecordedBoxes();
        UseFreeServerPort();
        server_ = std::make_unique<TChatForm>();
        ASSERT_NE(ListenSocket, -1);
        // Moved the way the port dialog moves it, so the port is known.
        ServerPort = FreeListenPort();
        server_->DisconnectSock(3);
        port_ = static_cast<uint16_t>(ServerPort);
        ServerCounters = {};

        QFile::remove(SettingsFilePath());
        master_ = std::make_unique<TMainForm>();
        CreateWriteForms();
        master_->show();
        ASSERT_TRUE(TakeRecordedBoxes().empty());
    }
    void TearDown() override {
        if (master_->Connected()) master_->Disconnect1Click();
        if (PoolThread) PoolThread->WaitUntilIdle(5000);
        master_.reset();
        server_.reset();
        ServerCounters = {};
        QFile::remove(SettingsFilePath());
        TakeRecordedBoxes();
    }
    void Connect() {
        QFile f(SettingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral(
                    "[Protocol]\nProtocol=ModbusTCP\n[TCPPortSettings]\nIPAddress=127.0.0.1\n"
                    "TCPPort=%1\n[General]\nTimeout=500\nScanRate=20\nDelayBetweenPolls=0\n")
                    .arg(port_)
                    .toUtf8());
        f.close();
        master_->Connect1Click();
        ASSERT_TRUE(master_->Connected());
    }
    Ti* NewWindow(int function, int address, int length) {
        master_->FileNew1->trigger();
        Ti* w = master_->WindowSlots[master_->WindowCount.load() - 1].load();
        EXPECT_NE(nullptr, w);
        if (!w) return nullptr;
        w->ComboBox1->setCurrentIndex(function - 1);
        w->EDeviceID->setText(QStringLiteral("1"));
        w->EAddress->setText(QString::number(address));
        w->ELength->setText(QString::number(length));
        return w;
    }
    // Waits for a complete poll that began after now.
    static bool NextValid(Ti* w) {
        const int valid = Number(w->ValidLabel) + 1;
        return WaitUntil([&] { return Number(w->ValidLabel) > valid; }, 5000);
    }
    static QString Value(Ti* w, int index) { return w->Cells(ValueColumn(index), ValueRow(index)); }

    std::unique_ptr<TChatForm> server_;
    std::unique_ptr<TMainForm> master_;
    uint16_t port_ = 0;
};

} // namespace

TEST_F(MasterPollsServer, ReadsHoldingAndInputRegistersAndTheServerSeesTheQueries) {
    server_->HoldReg[200] = 1234;
    server_->HoldReg[201] = 0xFFFF;
    server_->HoldReg[209] = 40000;
    server_->InputReg[300] = 7;
    server_->InputReg[301] = 0x8000;
    Ti* holding = NewWindow(3, 200, 10);
    Ti* inputs = NewWindow(4, 300, 2);
    inputs->RBInteger->setChecked(true);
    Connect();
    ASSERT_TRUE(NextValid(holding));
    ASSERT_TRUE(NextValid(inputs));

    EXPECT_EQ(QStringLiteral("1234"), Value(holding, 0));
    EXPECT_EQ(QStringLiteral("65535"), Value(holding, 1));
    EXPECT_EQ(QStringLiteral("0"), Value(holding, 2));
    EXPECT_EQ(QStringLiteral("40000"), Value(holding, 9));
    EXPECT_EQ(QStringLiteral("7"), Value(inputs, 0));
    EXPECT_EQ(QStringLiteral("-32768"), Value(inputs, 1));
    for (Ti* w : {holding, inputs}) {
        EXPECT_EQ(0, Number(w->ErrorLabel));
        EXPECT_TRUE(w->LError->text().isEmpty());
    }

    // A value changed in the server shows at the next poll.
    server_->HoldReg[205] = 555;
    ASSERT_TRUE(NextValid(holding));
    EXPECT_EQ(QStringLiteral("555"), Value(holding, 5));

    // The server's panel, while the master is connected.
    EXPECT_EQ(QStringLiteral("127.0.0.1"), RemoteIP1);
    WaitForStatusLabels(server_.get());
    EXPECT_EQ(QStringLiteral("Passed"), server_->lblHeaderCheck1->text());
    // The last query the server saw is one of the two windows' reads.
    const QString fc = server_->lblFC1->text();
    EXPECT_TRUE(fc == QStringLiteral("03     (3)") || fc == QStringLiteral("04     (4)"))
        << fc.toStdString();
    const QString start = server_->lblStartAdd1->text();
    EXPECT_TRUE(start == QStringLiteral("00 C8  (200)") || start == QStringLiteral("01 2C  (300)"))
        << start.toStdString();
    EXPECT_GT(Number(server_->lblDataRecv1), 0);
    EXPECT_GT(Number(server_->lblDataSent1), 0);

    master_->Disconnect1Click();
    ASSERT_TRUE(PoolThread->WaitUntilIdle(5000));
    QCoreApplication::processEvents();
    const int answered = Number(holding->ValidLabel) + Number(inputs->ValidLabel);
    EXPECT_GE(ServerCounters.MessageCount, static_cast<uint64_t>(answered));
    EXPECT_LE(ServerCounters.MessageCount,
              static_cast<uint64_t>(Number(holding->PollsLabel) + Number(inputs->PollsLabel)));
    EXPECT_EQ(0u, ServerCounters.ExceptionCount);
}

TEST_F(MasterPollsServer, WritesTypedInTheWindowArriveInTheHoldingRegisters) {
    Ti* regs = NewWindow(3, 100, 20);
    Connect();
    ASSERT_TRUE(NextValid(regs));

    TypeIntoRegisterDialog(regs, regs->RBDecimal, QStringLiteral("4321"), 3);
    ASSERT_TRUE(WaitUntil([&] { return server_->HoldReg[103] == 4321; }, 5000));
    ASSERT_TRUE(NextValid(regs));
    EXPECT_EQ(QStringLiteral("4321"), Value(regs, 3));
    EXPECT_EQ(0, server_->HoldReg[102]);
    EXPECT_EQ(0, server_->HoldReg[104]);

    // A float goes out as one write of two registers, low word first.
    TypeIntoRegisterDialog(regs, regs->RBFloat, QStringLiteral("123.456"), 12);
    ASSERT_TRUE(WaitUntil([&] { return server_->HoldReg[113] == 0x42F6; }, 5000));
    EXPECT_EQ(0xE979, server_->HoldReg[112]);
    EXPECT_EQ(0, server_->HoldReg[111]);
    EXPECT_EQ(0, server_->HoldReg[114]);
    ASSERT_TRUE(NextValid(regs));
    EXPECT_TRUE(Value(regs, 12).startsWith(QStringLiteral("123.45")))
        << Value(regs, 12).toStdString();

    EXPECT_EQ(0u, ServerCounters.ExceptionCount);
    EXPECT_EQ(0, Number(regs->ErrorLabel));
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(MasterPollsServer, AFunctionSwitchedOffInTheServerIsAFailedPollOfTheWindow) {
    server_->InputReg[10] = 99;
    server_->HoldReg[10] = 11;
    Ti* inputs = NewWindow(4, 10, 1);
    Ti* holding = NewWindow(3, 10, 1);
    server_->FC41->trigger();
    ASSERT_FALSE(server_->FC41->isChecked());
    Connect();
    ASSERT_TRUE(WaitUntil(
        [&] { return Number(inputs->ErrorLabel) >= 2 && Number(holding->ValidLabel) >= 2; }, 5000));
    ASSERT_GE(ServerCounters.ExceptionCount, 2u);
    // Over TCP the master takes a reply of an unexpected length, which an
    // exception reply is, for a time-out.
    EXPECT_EQ(QStringLiteral("Modbus message timeout"), inputs->LError->text());
    EXPECT_EQ(0, Number(inputs->ValidLabel));
    EXPECT_EQ(QString(), Value(inputs, 0));
    EXPECT_EQ(QStringLiteral("11"), Value(holding, 0));
    EXPECT_TRUE(holding->LError->text().isEmpty());

    // Switched on again: the next poll is answered and clears the text.
    server_->FC41->trigger();
    ASSERT_TRUE(NextValid(inputs));
    EXPECT_EQ(QStringLiteral("99"), Value(inputs, 0));
    EXPECT_TRUE(inputs->LError->text().isEmpty());
    master_->Disconnect1Click();
    ASSERT_TRUE(PoolThread->WaitUntilIdle(5000));
    QCoreApplication::processEvents();
    for (Ti* w : {inputs, holding})
        EXPECT_EQ(Number(w->PollsLabel), Number(w->ValidLabel) + Number(w->ErrorLabel));
}

TEST_F(MasterPollsServer, WithTheAddressOffsetTheLastRegisterIsPastTheServersTable) {
    server_->HoldReg[0] = 1;
    server_->HoldReg[1] = 2;
    server_->HoldReg[2] = 3;
    server_->HoldReg[65535] = 4;
    server_->Useaddressoffset1->trigger();
    ASSERT_TRUE(server_->Useaddressoffset1->isChecked());
    Ti* first = NewWindow(3, 0, 2);
    Ti* last = NewWindow(3, 65535, 1);
    Connect();
    ASSERT_TRUE(WaitUntil(
        [&] { return Number(last->ErrorLabel) >= 2 && Number(first->ValidLabel) >= 2; }, 5000));
    // Address n of the master is register n + 1 of the server.
    EXPECT_EQ(QStringLiteral("2"), Value(first, 0));
    EXPECT_EQ(QStringLiteral("3"), Value(first, 1));
    EXPECT_EQ(0, Number(last->ValidLabel));
    EXPECT_EQ(QStringLiteral("Modbus message timeout"), last->LError->text());
    EXPECT_GE(ServerCounters.ExceptionCount, 2u);

    server_->Useaddressoffset1->trigger();
    ASSERT_TRUE(NextValid(last));
    EXPECT_EQ(QStringLiteral("4"), Value(last, 0));
    EXPECT_TRUE(last->LError->text().isEmpty());
    EXPECT_EQ(QStringLiteral("1"), Value(first, 0));
}
