// Writes typed into the write dialogs, as the frames a Modbus server receives.
#include "main.h"

#include "CHILDWIN.h"
#include "ModalHelpers.h"
#include "Settings.h"
#include "WriteCoil.h"
#include "WriteRegister.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A libmodbus server that keeps every request as the bytes it received.
class RecordingServer {
public:
    RecordingServer() {
        ctx_ = modbus_new_tcp("127.0.0.1", 0);
        map_ = modbus_mapping_new(200, 0, 200, 0);
        listen_ = modbus_tcp_listen(ctx_, 1);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RecordingServer() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        if (const int fd = client_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
        modbus_mapping_free(map_);
        modbus_free(ctx_);
    }
    int Port() const { return port_; }
    std::vector<QByteArray> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    bool Received(const QByteArray& frame) {
        for (const QByteArray& r : Requests())
            if (r == frame) return true;
        return false;
    }

private:
    void Serve() {
        while (!stop_) {
            int listening = listen_;
            const int fd = modbus_tcp_accept(ctx_, &listening);
            if (fd < 0) return;
            client_ = fd;
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            while (!stop_) {
                const int n = modbus_receive(ctx_, query);
                if (n < 0) break;
                if (n == 0) continue;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.emplace_back(reinterpret_cast<const char*>(query), n);
                }
                modbus_reply(ctx_, query, n, map_);
            }
            client_ = -1;
            ::close(fd);
        }
    }
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<int> client_{-1};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<QByteArray> requests_;
    std::thread thread_;
};

class DialogWrites : public ::testing::Test {
protected:
    void SetUp() override {
        TakeRecordedBoxes();
        form = new TMainForm();
        CreateWriteForms();
        form->show();
    }
    void TearDown() override {
        if (form->Connected()) form->Disconnect1Click();
        delete form;
        QFile::remove(SettingsFilePath());
    }
    Ti* NewWindow() {
        form->FileNew1->trigger();
        return form->WindowSlots[form->WindowCount.load() - 1].load();
    }
    TMainForm* form = nullptr;
};

}  // namespace

TEST_F(DialogWrites, GoOutAsTheFramesTheyWereTypedFor) {
    RecordingServer server;
    {
        QFile f(SettingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[Protocol]\nProtocol=ModbusTCP\n[TCPPortSettings]\nIPAddress=127.0.0.1\n"
                               "TCPPort=%1\n[General]\nTimeout=500\nScanRate=20\nDelayBetweenPolls=0\n")
                    .arg(server.Port())
                    .toUtf8());
    }
    Ti* regs = NewWindow();
    regs->ComboBox1->setCurrentIndex(2);
    regs->EDeviceID->setText("9");
    regs->EAddress->setText("100");
    Ti* coils = NewWindow();
    coils->EAddress->setText("10");
    form->Connect1Click();
    ASSERT_TRUE(form->Connected());

    const auto typeInto = [&](Ti* w, QRadioButton* format, const QString& text, int index) {
        format->setChecked(true);
        WhenModal([text](QWidget* m) {
            auto* d = qobject_cast<TWriteRegisterForm*>(m);
            ASSERT_TRUE(d);
            QTest::keyClicks(d->Edit3, text);
            QTest::keyClick(d->Edit3, Qt::Key_Return);
        });
        w->StringGrid1DblClick(ValueColumn(index), ValueRow(index));
    };
    typeInto(regs, regs->RBDecimal, "1234", 12);
    EXPECT_TRUE(WaitUntil([&] {
        return server.Received(QByteArray::fromHex("00000000000609" "06" "0070" "04D2"));
    }, 3000));
    typeInto(regs, regs->RBFloat, "123.456", 12);
    EXPECT_TRUE(WaitUntil([&] {
        return server.Received(QByteArray::fromHex("0000000000 0B09" "10" "0070" "0002" "04" "E97942F6"));
    }, 3000));
    typeInto(regs, regs->RBSwDouble, "123.456", 2);
    EXPECT_TRUE(WaitUntil([&] {
        return server.Received(
            QByteArray::fromHex("0000000000 0F09" "10" "0066" "0004" "08" "405EDD2F1A9FBE77"));
    }, 3000));

    WhenModal([](QWidget* m) {
        auto* d = qobject_cast<TWriteCoilForm*>(m);
        ASSERT_TRUE(d);
        Click(d->RBOn);
        QTest::mouseClick(d->Button1, Qt::LeftButton);
    });
    coils->StringGrid1DblClick(ValueColumn(3), ValueRow(3));
    EXPECT_TRUE(WaitUntil([&] {
        return server.Received(QByteArray::fromHex("00000000000601" "05" "000D" "FF00"));
    }, 3000));
    form->Disconnect1Click();
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}
