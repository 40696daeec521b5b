// Peers for the client window: a raw server the test drives byte by byte, a
// libmodbus server on its own thread that keeps every query it receives and
// a relay that keeps what passes through it; and one round of polling over
// all three lists with the frames it carries.
#pragma once

#include "LibmodbusClient.h"
#include "LibmodbusServer.h"
#include "MainForm.h"
#include "ModbusFrames.h"
#include "ServerTestSupport.h"
#include "SetServerIP1.h"
#include "atoms.h"
#include "flashwindow.h"
#include "frmClient1.h"
#include "testsupport.h"
#include "winsock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A loopback listener whose queue is full, so that it answers no handshake,
// as an address where nothing answers; while it lives, a blocking connect
// gives up after `limitMs`.
class SilentListener {
public:
    explicit SilentListener(int limitMs = 300) {
        sockaddr_in a = LoopbackAddress(0);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 0);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        for (int& fd : fillers_) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        savedLimit_ = winsock::SetBlockingConnectLimit(limitMs);
    }
    ~SilentListener() {
        winsock::SetBlockingConnectLimit(savedLimit_);
        for (int fd : fillers_)
            ::close(fd);
        ::close(listener_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    uint16_t Port() const { return port_; }

private:
    int listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int fillers_[2] = {-1, -1};
    uint16_t port_ = 0;
    int savedLimit_ = 0;
};

// A listening socket on a free loopback port and the one connection it
// accepts.
class RawServer : public RawStream {
public:
    RawServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a = LoopbackAddress(0);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RawServer() { ::close(listener_); }

    uint16_t Port() const { return port_; }
    bool Accept(int timeoutMs = 3000) {
        Close();
        return WaitUntil(
            [&] {
                fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
                return fd_ >= 0;
            },
            timeoutMs);
    }
    // One request of the client window.
    Bytes Request(int timeoutMs = 3000) { return Frame(timeoutMs); }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
};

// Passes one connection on to `target` and keeps the bytes of each direction.
class Relay {
public:
    explicit Relay(uint16_t target) : target_(target) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Relay() {
        stop_ = true;
        thread_.join();
    }
    uint16_t Port() const { return server_.Port(); }
    Bytes ToServer() {
        std::lock_guard<std::mutex> lock(mutex_);
        return up_;
    }
    Bytes ToClient() {
        std::lock_guard<std::mutex> lock(mutex_);
        return down_;
    }

private:
    // Only the listening socket of a RawServer: this thread accepts itself.
    struct Listener {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        uint16_t port = 0;
        Listener() {
            sockaddr_in a = LoopbackAddress(0);
            ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::listen(fd, 1);
            socklen_t len = sizeof a;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            port = ntohs(a.sin_port);
        }
        ~Listener() { ::close(fd); }
        uint16_t Port() const { return port; }
    };
    void Run() {
        int client = -1;
        while (!stop_ && client < 0) {
            pollfd p{server_.fd, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) client = ::accept(server_.fd, nullptr, nullptr);
        }
        if (client < 0) return;
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = LoopbackAddress(target_);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        int one = 1;
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!stop_) {
            if (::poll(fds, 2, 50) <= 0) continue;
            bool ended = false;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                uint8_t buf[4096];
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ended = true;
                    continue;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    (i == 0 ? up_ : down_).insert((i == 0 ? up_ : down_).end(), buf, buf + n);
                }
                ::send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
            if (ended) break;
        }
        ::close(client);
        ::close(server);
    }
    uint16_t target_;
    Listener server_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Bytes up_, down_;
    std::thread thread_;
};

// Acts on the first visible modal window of class W once it is up, while the
// call that opened it waits in its own event loop.
template <typename W> void OnModal(std::function<void(W*)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

// Replaces a box's text by typing, key by key, as a user does.
inline void TypeInto(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        QTest::keyClicks(box, text);
}

inline QStringList Lines(const QListWidget* list, int n) {
    QStringList lines;
    for (int i = 0; i < n && i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// Clicks a radio button or check box on its own text.
inline void Click(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}

inline void Enter(QLineEdit* box, const QString& text) {
    TypeInto(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

inline std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& r : TakeRecordedBoxes())
        texts.push_back(r.text.toStdString());
    return texts;
}

// Which window gets the keyboard is decided by a window manager only: the
// tests of it run on a desktop (ClientWindowsOnADesktop) and are skipped
// elsewhere.
#define SKIP_OFF_A_DESKTOP()                                                                       \
    if (QGuiApplication::platformName() != QLatin1String("xcb"))                                   \
    GTEST_SKIP() << "runs under a window manager (ClientWindowsOnADesktop)"

// Shows a window and waits until the window manager has made it active.
inline void ShowActive(QWidget* w) {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Clicks a window's Connect button and fills in the dialog it opens as a
// user does: the address and port typed into the boxes, then OK. A dialog
// left open after OK (a failed connection) is cancelled; `status` then gets
// its status bar's text.
inline void ConnectThroughDialog(QAbstractButton* connectButton, uint16_t port,
                                 const QString& address = QStringLiteral("127.0.0.1"),
                                 bool keepalive = false, QString* status = nullptr) {
    OnModal<TSetServerIP>([=](TSetServerIP* d) {
        const QStringList octets = address.split(QLatin1Char('.'));
        QLineEdit* boxes[] = {d->Edit1, d->Edit2, d->Edit3, d->Edit4};
        for (int i = 0; i < 4; ++i)
            TypeInto(boxes[i], octets.value(i));
        TypeInto(d->Edit5, QString::number(port));
        if (keepalive != d->CBoxKA->isChecked()) Click(d->CBoxKA);
        QTest::mouseClick(d->Button3, Qt::LeftButton);
        if (d->isVisible()) {
            if (status) *status = d->StatusBar1->currentMessage();
            QTest::mouseClick(d->Button2, Qt::LeftButton);
        }
    });
    QTest::mouseClick(connectButton, Qt::LeftButton);
}

// The same for the client window; true when it is connected afterwards.
inline bool ConnectThroughDialog(TfrmClient* client, uint16_t port,
                                 const QString& address = QStringLiteral("127.0.0.1"),
                                 bool keepalive = false, QString* status = nullptr) {
    ConnectThroughDialog(client->btnConn, port, address, keepalive, status);
    return client->Connected();
}

// The frames of a stream, each as long as its header says; an incomplete
// last frame is left out.
inline std::vector<Bytes> SplitFrames(const Bytes& stream) {
    std::vector<Bytes> frames;
    size_t at = 0;
    while (at + 6 <= stream.size()) {
        const size_t length = 6 + (stream[at + 4] << 8 | stream[at + 5]);
        if (at + length > stream.size()) break;
        frames.emplace_back(stream.begin() + at, stream.begin() + at + length);
        at += length;
    }
    return frames;
}

// One round over all three lists against a real server: holding registers
// 1 to 10 and input registers 100 to 104 read, holding registers 200 and 201
// written; and the frames each step and its reply carry.
struct PollRound {
    static constexpr int HoldFirst = 1, HoldCount = 10;
    static constexpr int InputFirst = 100, InputCount = 5;
    static constexpr int WriteFirst = 200, WriteCount = 2;
    // What the server holds, and what the client writes from its table.
    static uint16_t ServerHolding(int a) { return static_cast<uint16_t>(0x1200 + 7 * a); }
    static uint16_t ServerInput(int a) { return static_cast<uint16_t>(0x8100 + a); }
    static uint16_t Written(int a) { return static_cast<uint16_t>(0xA000 + a); }

    static void FillLists(TfrmClient& c, uint16_t* clientHoldReg) {
        c.HoldReadCount = HoldCount;
        for (int i = 0; i < HoldCount; ++i)
            c.ReadHoldRegAddr[i] = HoldFirst + i;
        c.InputReadCount = InputCount;
        for (int i = 0; i < InputCount; ++i)
            c.ReadInputRegAddr[i] = InputFirst + i;
        c.HoldWriteCount = WriteCount;
        for (int i = 0; i < WriteCount; ++i) {
            c.WriteHoldRegAddr[i] = WriteFirst + i;
            clientHoldReg[WriteFirst + i] = Written(WriteFirst + i);
        }
    }
    static Bytes Words(std::initializer_list<int> words) {
        Bytes b;
        for (int w : words) {
            b.push_back(static_cast<uint8_t>(w >> 8));
            b.push_back(static_cast<uint8_t>(w));
        }
        return b;
    }
    static Bytes Values(int first, int count, uint16_t (*value)(int)) {
        Bytes b;
        for (int a = first; a < first + count; ++a) {
            const Bytes w = Words({value(a)});
            b.insert(b.end(), w.begin(), w.end());
        }
        return b;
    }
    // The step with transaction identifier tid, counted from 1 after connecting.
    static Bytes Request(uint16_t tid) {
        switch ((tid - 1) % 3) {
        case 0:
            return Mb(tid, 1, 3, Words({HoldFirst, HoldCount}));
        case 1:
            return Mb(tid, 1, 4, Words({InputFirst, InputCount}));
        default: {
            Bytes data = Words({WriteFirst, WriteCount});
            data.push_back(2 * WriteCount);
            const Bytes v = Values(WriteFirst, WriteCount, Written);
            data.insert(data.end(), v.begin(), v.end());
            return Mb(tid, 1, 16, data);
        }
        }
    }
    static Bytes Reply(uint16_t tid) {
        Bytes data;
        switch ((tid - 1) % 3) {
        case 0:
            data = Values(HoldFirst, HoldCount, ServerHolding);
            data.insert(data.begin(), 2 * HoldCount);
            return Mb(tid, 1, 3, data);
        case 1:
            data = Values(InputFirst, InputCount, ServerInput);
            data.insert(data.begin(), 2 * InputCount);
            return Mb(tid, 1, 4, data);
        default:
            return Mb(tid, 1, 16, Words({WriteFirst, WriteCount}));
        }
    }
};

// Polls through `relay` in immediate mode until `rounds` rounds have been
// answered, pauses, and checks every frame that passed, both ways.
inline void PollRoundsThrough(TfrmClient& client, Relay& relay, int rounds) {
    Click(client.RBImmediate);
    ASSERT_TRUE(ConnectThroughDialog(&client, relay.Port()));
    ASSERT_TRUE(
        WaitUntil([&] { return SplitFrames(relay.ToClient()).size() >= 3u * rounds; }, 10000));
    Click(client.RBPause);
    // The request on its way when the pause came gets its reply.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return SplitFrames(relay.ToClient()).size() == SplitFrames(relay.ToServer()).size();
        },
        3000));
    QTest::qWait(100);
    const std::vector<Bytes> up = SplitFrames(relay.ToServer());
    const std::vector<Bytes> down = SplitFrames(relay.ToClient());
    ASSERT_EQ(up.size(), down.size());
    Bytes upStream, downStream;
    for (size_t i = 0; i < up.size(); ++i) {
        const auto tid = static_cast<uint16_t>(i + 1);
        EXPECT_EQ(up[i], PollRound::Request(tid)) << "request " << tid;
        EXPECT_EQ(down[i], PollRound::Reply(tid)) << "reply " << tid;
        upStream.insert(upStream.end(), up[i].begin(), up[i].end());
        downStream.insert(downStream.end(), down[i].begin(), down[i].end());
    }
    // Nothing passed but these frames.
    EXPECT_EQ(relay.ToServer(), upStream);
    EXPECT_EQ(relay.ToClient(), downStream);
}

// What a client of the client's own server reads back: holding registers
// 1 to 10 and input registers 100 to 104.
inline void ExpectRoundReadBack(uint16_t ownPort) {
    std::vector<uint16_t> hold(PollRound::HoldCount), input(PollRound::InputCount);
    int readHold = -1, readInput = -1;
    WithModbusClient(ownPort, [&](modbus_t* ctx) {
        readHold =
            modbus_read_registers(ctx, PollRound::HoldFirst, PollRound::HoldCount, hold.data());
        readInput = modbus_read_input_registers(ctx, PollRound::InputFirst, PollRound::InputCount,
                                                input.data());
    });
    ASSERT_EQ(readHold, PollRound::HoldCount);
    ASSERT_EQ(readInput, PollRound::InputCount);
    for (int i = 0; i < PollRound::HoldCount; ++i)
        EXPECT_EQ(hold[i], PollRound::ServerHolding(PollRound::HoldFirst + i)) << i;
    for (int i = 0; i < PollRound::InputCount; ++i)
        EXPECT_EQ(input[i], PollRound::ServerInput(PollRound::InputFirst + i)) << i;
}

class ClientWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(atomDir.isValid());
        previousAtomTable = qgetenv(AtomTableVariable);
        qputenv(AtomTableVariable, QFile::encodeName(atomDir.filePath(QStringLiteral("atoms"))));
        TakeRecordedBoxes();
        UseFreeServerPort();
        main = std::make_unique<TChatForm>();
        main->IHRegRW[77] = RW_HOLD_DDE;
        client = std::make_unique<TfrmClient>(main.get());
        LocalIP = QStringLiteral("127.0.0.1");
    }
    void TearDown() override {
        client.reset();
        main.reset();
        TakeRecordedBoxes();
        SetFlashWindowHook({});
        qputenv(AtomTableVariable, previousAtomTable);
    }
    bool Connect(uint16_t port, const QString& address = QStringLiteral("127.0.0.1"),
                 bool keepalive = false) {
        return ConnectThroughDialog(client.get(), port, address, keepalive, &dialogStatus);
    }
    void HoldReadList(const std::vector<int32_t>& addresses) {
        client->HoldReadCount = static_cast<int32_t>(addresses.size());
        for (size_t i = 0; i < addresses.size(); ++i)
            client->ReadHoldRegAddr[i] = addresses[i];
    }
    std::unique_ptr<TChatForm> main;
    std::unique_ptr<TfrmClient> client;
    QString dialogStatus;
    // The flash marks of other instances are none of these tests' business.
    QTemporaryDir atomDir;
    QByteArray previousAtomTable;
};
