// Peers for the client window: a raw server the test drives byte by byte, a
// libmodbus server on its own thread that keeps every query it receives, a
// relay that keeps what passes through it, and a libmodbus client.
#pragma once

#include "MainForm.h"
#include "ModbusFrames.h"
#include "ServerTestSupport.h"
#include "SetServerIP1.h"
#include "atoms.h"
#include "flashwindow.h"
#include "frmClient1.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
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

// A listening socket on a free loopback port and the one connection it
// accepts, non-blocking; every wait serves the event loop, since the client
// window runs on this very thread.
class RawServer {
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
    ~RawServer() {
        Close();
        ::close(listener_);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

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
    int Fd() const { return fd_; }
    bool Send(const Bytes& b) {
        return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
    }
    // Exactly n bytes, or fewer when they do not come within timeoutMs.
    Bytes Receive(size_t n, int timeoutMs = 3000) {
        Bytes got;
        WaitUntil(
            [&] {
                Pull(got, n);
                return got.size() >= n || eof_;
            },
            timeoutMs);
        return got;
    }
    // One request: the header, then the bytes its length announces.
    Bytes Request(int timeoutMs = 3000) {
        Bytes head = Receive(6, timeoutMs);
        if (head.size() < 6) return head;
        Bytes rest = Receive(static_cast<size_t>(head[4] << 8 | head[5]), timeoutMs);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    // Whatever arrives within ms.
    Bytes Drain(int ms) {
        Bytes got;
        WaitUntil(
            [&] {
                Pull(got, 1 << 20);
                return false;
            },
            ms);
        return got;
    }
    bool PeerClosed(int timeoutMs = 3000) {
        Bytes ignored;
        return WaitUntil(
            [&] {
                Pull(ignored, 1 << 20);
                return eof_;
            },
            timeoutMs);
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        eof_ = false;
    }
    void Reset() {
        linger lg{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        Close();
    }

private:
    void Pull(Bytes& got, size_t n) {
        uint8_t buf[4096];
        while (fd_ >= 0 && got.size() < n && !eof_) {
            ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - got.size()), 0);
            if (r > 0)
                got.insert(got.end(), buf, buf + r);
            else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                eof_ = true;
            else
                return;
        }
    }
    int listener_ = -1;
    int fd_ = -1;
    uint16_t port_ = 0;
    bool eof_ = false;
};

// A libmodbus server on a thread of its own, answering one connection after
// the other from its register map and keeping every query it receives.
class LibmodbusServer {
public:
    LibmodbusServer() {
        port_ = FreeListenPort();
        ctx_ = modbus_new_tcp("127.0.0.1", port_);
        map_ = modbus_mapping_new(0, 0, 65536, 65536);
        listener_ = modbus_tcp_listen(ctx_, 1);
        // A receive that waits no longer than this lets the thread see the stop.
        modbus_set_indication_timeout(ctx_, 0, 100000);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LibmodbusServer() {
        stop_ = true;
        thread_.join();
        if (listener_ >= 0) ::close(listener_);
        modbus_mapping_free(map_);
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    LibmodbusServer(const LibmodbusServer&) = delete;
    LibmodbusServer& operator=(const LibmodbusServer&) = delete;

    uint16_t Port() const { return port_; }
    bool Listening() const { return listener_ >= 0; }
    void SetHolding(int address, uint16_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        map_->tab_registers[address] = value;
    }
    void SetInput(int address, uint16_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        map_->tab_input_registers[address] = value;
    }
    uint16_t Holding(int address) {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_->tab_registers[address];
    }
    std::vector<Bytes> Queries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queries_;
    }
    size_t QueryCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queries_.size();
    }
    // Stop keeping queries (a benchmark's run would fill memory).
    void KeepQueries(bool keep) { keep_ = keep; }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            int s = modbus_tcp_accept(ctx_, &listener_);
            if (s < 0) continue;
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            while (!stop_) {
                const int n = modbus_receive(ctx_, query);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (keep_) queries_.emplace_back(query, query + n);
                    modbus_reply(ctx_, query, n, map_);
                } else if (n == -1 && errno != ETIMEDOUT) {
                    break;
                }
            }
            ::close(s);
            modbus_set_socket(ctx_, -1);
        }
    }
    uint16_t port_ = 0;
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> keep_{true};
    std::mutex mutex_;
    std::vector<Bytes> queries_;
    std::thread thread_;
};

// A libmodbus client on its own thread, while this thread serves the windows.
template <typename Fn> bool WithLibmodbusClient(uint16_t port, Fn fn) {
    std::atomic<bool> done{false};
    bool connected = false;
    std::thread t([&] {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
        modbus_set_response_timeout(ctx, 2, 0);
        connected = modbus_connect(ctx) == 0;
        if (connected) fn(ctx);
        modbus_close(ctx);
        modbus_free(ctx);
        done = true;
    });
    WaitUntil([&] { return done.load(); }, 30000);
    t.join();
    return connected;
}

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

// Clicks a Connect button and fills in the dialog it opens as a user does:
// the address and port typed into its boxes, then OK. A dialog still open
// afterwards leaves its status text and is cancelled.
inline void ConnectThroughDialog(QAbstractButton* connectButton, uint16_t port,
                                 const QString& address, bool keepalive, QString& status) {
    OnModal<TSetServerIP>([=, &status](TSetServerIP* d) {
        const QStringList octets = address.split(QLatin1Char('.'));
        QLineEdit* boxes[] = {d->Edit1, d->Edit2, d->Edit3, d->Edit4};
        for (int i = 0; i < 4; ++i)
            TypeInto(boxes[i], octets.value(i));
        TypeInto(d->Edit5, QString::number(port));
        if (keepalive != d->CBoxKA->isChecked()) Click(d->CBoxKA);
        QTest::mouseClick(d->Button3, Qt::LeftButton);
        if (d->isVisible()) {
            status = d->StatusBar1->currentMessage();
            QTest::mouseClick(d->Button2, Qt::LeftButton);
        }
    });
    QTest::mouseClick(connectButton, Qt::LeftButton);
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
    // Connects through the dialog as a user does: the address and port typed
    // into its boxes, then OK.
    bool Connect(uint16_t port, const QString& address = QStringLiteral("127.0.0.1"),
                 bool keepalive = false) {
        ConnectThroughDialog(client->btnConn, port, address, keepalive, dialogStatus);
        return client->Connected();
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
