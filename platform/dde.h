// Dynamic data exchange between processes of one user: a server publishes
// topics holding named items with texts, and clients request an item's text,
// poke a text into it or hold an advise link that reports every change of the
// text and the item's removal. Service, topic and item names compare without
// regard to case.
//
// The server answers on the user-interface thread's event loop and never
// blocks it: every socket is non-blocking, a client's pending output is
// bounded (once it is full the server reads nothing more from that client,
// and a client that takes nothing for StallTimeout is dropped), and advise
// notices are sent after the current event, so a burst of changes leaves in
// one write. Changes that come faster than a client reads are merged: the
// link then reports the latest text. Only connections of this user are
// served; the endpoints live in a folder only this user may enter.
//
// Servers, topics and items are used on the user-interface thread only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class DdeServer;
class DdeTopic;
struct DdeLink;
struct DdeConnection;
class QSocketNotifier;
class QTimer;
namespace ddewire {
struct Message;
enum class Msg : uint8_t;
} // namespace ddewire

class DdeServerItem {
public:
    DdeServerItem(const DdeServerItem&) = delete;
    DdeServerItem& operator=(const DdeServerItem&) = delete;

    const QString& Name() const { return name_; }
    DdeTopic& Topic() const { return *topic_; }
    const QString& Text() const { return text_; }
    // Advise links hear of it when the text differs. Clears Poked().
    void SetText(const QString& text);
    // A client has poked a text into the item since the program last set it.
    bool Poked() const { return poked_; }

private:
    friend class DdeTopic;
    friend class DdeServer;
    friend struct std::default_delete<DdeServerItem>;
    DdeServerItem(DdeTopic* topic, const QString& name, const QString& key, const QString& text);
    ~DdeServerItem();

    DdeTopic* topic_;
    QString name_;
    QString key_; // the folded name; shares name_ when they are alike
    QString text_;
    bool poked_ = false;
    std::vector<DdeLink*> links_;
};

class DdeTopic {
public:
    DdeTopic(const DdeTopic&) = delete;
    DdeTopic& operator=(const DdeTopic&) = delete;

    const QString& Name() const { return name_; }
    DdeServer& Server() const { return *server_; }
    // Null when the topic holds an item of that name already, or the name is
    // empty or longer than clients may name.
    DdeServerItem* CreateItem(const QString& name, const QString& text = QString());
    DdeServerItem* FindItem(const QString& name) const;
    // Tells the item's advise links that it is gone.
    void DeleteItem(DdeServerItem* item);
    size_t ItemCount() const { return items_.size(); }
    // Called after a client has poked a text into an item of the topic (the
    // item's text is then the poked one). The handler may delete the item.
    // A periodic pass that takes up pokes keeps what this reports rather than
    // asking every item, so that a quiet pass touches none.
    std::function<void(DdeServerItem&)> OnPoke;

private:
    friend class DdeServer;
    friend class DdeServerItem;
    friend struct std::default_delete<DdeTopic>;
    DdeTopic(DdeServer* server, const QString& name, const QString& key);
    ~DdeTopic();

    DdeServer* server_;
    QString name_;
    QString key_;
    std::unordered_map<QString, std::unique_ptr<DdeServerItem>> items_;
};

class DdeServer : public QObject {
    Q_OBJECT
public:
    static constexpr size_t MaxClients = 64;
    static constexpr size_t MaxLinksPerClient = 1 << 17;
    // A client's pending output past which the server reads no more from it.
    static constexpr size_t OutputLimit = 256 * 1024;

    // An empty service name stands for the executable's base name.
    explicit DdeServer(const QString& service = QString(), QObject* parent = nullptr);
    ~DdeServer() override;

    const QString& Service() const { return service_; }
    // Registers an endpoint for the service so that clients reach it; the
    // first instance registered is the one they reach. False, with
    // LastError(), when no endpoint can be made.
    bool Open();
    // Drops every client and the endpoint; topics and items stay.
    void Close();
    bool IsOpen() const { return listenFd_ >= 0; }
    QString LastError() const { return lastError_; }
    // The endpoint's file, empty while closed.
    QByteArray EndpointPath() const { return endpointPath_; }

    // Null when a topic of that name exists, or the name is empty or too long.
    DdeTopic* CreateTopic(const QString& name);
    DdeTopic* FindTopic(const QString& name) const;
    // Deletes the topic with its items.
    void DeleteTopic(DdeTopic* topic);

    size_t ClientCount() const;
    // Bytes waiting to be sent to all clients together.
    size_t PendingOutput() const;
    // How long a client may leave its pending output untaken (10 s unless set).
    void SetStallTimeout(int ms) { stallTimeoutMs_ = ms; }

private:
    friend class DdeServerItem;
    friend class DdeTopic;

    void Accept();
    void Readable(DdeConnection* c);
    // Moves notices and buffered requests along as far as the client's output
    // allows; false once the connection has been dropped.
    bool Pump(DdeConnection* c);
    bool HandleInput(DdeConnection* c);
    void Handle(DdeConnection* c, const ddewire::Message& m);
    void FillNotices(DdeConnection* c);
    bool WriteOut(DdeConnection* c);
    void Drop(DdeConnection* c);
    void Sweep();
    void Changed(DdeServerItem* item);
    void Removing(DdeServerItem* item);
    void Enqueue(DdeLink* link);
    void FlushNotices();

    QString service_;
    QString lastError_;
    int listenFd_ = -1;
    QByteArray endpointPath_;
    ino_t endpointInode_ = 0;
    QByteArray folder_;
    QSocketNotifier* acceptNotifier_ = nullptr;
    QTimer* flushTimer_ = nullptr;
    int stallTimeoutMs_ = 10000;
    int busy_ = 0; // calls into the program under way; no connection is freed meanwhile
    std::unordered_map<QString, std::unique_ptr<DdeTopic>> topics_;
    std::vector<std::unique_ptr<DdeConnection>> connections_;
    std::vector<std::unique_ptr<DdeConnection>> dropped_;
    std::vector<DdeConnection*> toFlush_;
};

// What an advise link reports.
struct DdeNotice {
    enum class Kind { Changed, Removed };
    Kind kind = Kind::Changed;
    QString topic;
    QString item;
    QString text; // the new text; empty for a removal
};

// A blocking client of one topic of a service, for one thread at a time.
class DdeClient {
public:
    DdeClient() = default;
    DdeClient(const DdeClient&) = delete;
    DdeClient& operator=(const DdeClient&) = delete;
    ~DdeClient();

    // Reaches the first registered server of the service and opens the topic
    // there; false, with LastError(), when there is no such server or topic.
    bool Connect(const QString& service, const QString& topic);
    void Disconnect();
    bool IsConnected() const { return fd_ >= 0; }
    // How long a connect or a reply may take (5000 ms unless set).
    void SetTimeout(int ms) { timeoutMs_ = ms < 1 ? 1 : ms; }

    bool Request(const QString& item, QString& text);
    bool Poke(const QString& item, const QString& text);
    // Starts an advise link; `text` receives the item's present text.
    bool Advise(const QString& item, QString* text = nullptr);
    bool Unadvise(const QString& item);
    // The next notice of an advise link, waiting up to timeoutMs (-1: no
    // limit); false on a time-out (LastError() empty) or a lost connection.
    // Notices that came before a connection was lost are still handed out.
    bool WaitNotice(DdeNotice& notice, int timeoutMs);
    QString LastError() const { return lastError_; }

private:
    bool Exchange(ddewire::Msg type, const QString& item, const QString* text, QString* reply);
    // Deadlines are steady-clock milliseconds, -1 for none.
    bool Send(const QByteArray& message, int64_t deadline);
    // 1: a message (a notice is also queued), 0: none before the deadline,
    // -1: the connection is lost.
    int ReadMessage(ddewire::Message& m, int64_t deadline);
    void CloseSocket();
    bool Fail(const QString& error);

    int fd_ = -1;
    int timeoutMs_ = 5000;
    QString topic_;
    QString lastError_;
    QByteArray in_;
    std::deque<DdeNotice> notices_;
};
