// The DDE server: endpoints, connections and advise links.
#include "dde.h"

#include "ddewire.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using ddewire::Fault;
using ddewire::Msg;

struct DdeLink {
    DdeLink(DdeConnection* c, DdeServerItem* i) : connection(c), item(i) {}
    DdeConnection* connection;
    DdeServerItem* item; // null once the item is gone or the link was ended
    bool queued = false;
    bool changed = false; // a change not yet reported
    // Kept for the notices of an item that has gone.
    QString topic;
    QString name;
    QString lastText;
};

struct DdeConnection {
    int fd = -1;
    // Owns the notifiers and the timer; freeing it also drops their events.
    std::unique_ptr<QObject> anchor;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    QTimer* stall = nullptr;
    QByteArray in;
    QByteArray out;
    qsizetype outSent = 0;
    std::deque<DdeLink*> queue;
    std::unordered_map<DdeServerItem*, DdeLink*> links;
    size_t linkObjects = 0; // live links and those still to report a removal
    bool flushPending = false;
    bool handling = false;
    bool dropped = false;

    size_t Pending() const { return static_cast<size_t>(out.size() - outSent); }
};

namespace {

QByteArray Utf8(const QString& s) {
    return s.toUtf8();
}

bool NameFits(const QString& name) {
    if (name.isEmpty()) return false;
    if (static_cast<size_t>(name.size()) * 3 <= ddewire::MaxName) return true;
    return static_cast<size_t>(name.toUtf8().size()) <= ddewire::MaxName;
}

template <typename T> using NameTable = std::unordered_map<QString, std::unique_ptr<T>>;

// Adds what make(key) returns under the folded name; null when the name is
// unfit or taken.
template <typename T, typename Make>
T* AddNamed(NameTable<T>& table, const QString& name, Make make) {
    if (!NameFits(name)) return nullptr;
    QString key = name.toCaseFolded();
    if (key == name) key = name; // one string for both
    auto [at, added] = table.try_emplace(key);
    if (!added) return nullptr;
    at->second.reset(make(key));
    return at->second.get();
}

template <typename T> T* FindNamed(const NameTable<T>& table, const QString& name) {
    const auto at = table.find(name.toCaseFolded());
    return at == table.end() ? nullptr : at->second.get();
}

// The entry that holds `p`, or end() when it holds something else.
template <typename T>
typename NameTable<T>::iterator Entry(NameTable<T>& table, const QString& key, const T* p) {
    const auto at = table.find(key);
    return at != table.end() && at->second.get() == p ? at : table.end();
}

QString ExecutableBaseName() {
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).completeBaseName();
}

// The folder and its lock, held while endpoints are added or removed.
class FolderLock {
public:
    explicit FolderLock(const QByteArray& folder) {
        fd_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) return;
        lock_ = ::openat(fd_, ".lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (lock_ >= 0 && ::flock(lock_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock() {
        if (lock_ >= 0) ::close(lock_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool Held() const { return lock_ >= 0; }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    int lock_ = -1;
};

// Removes endpoints whose server has gone without removing them. Every live
// endpoint listens before the lock is let go, so a refused connection means
// no one serves there.
void RemoveStaleEndpoints(const QByteArray& folder, int folderFd) {
    for (const ddewire::Endpoint& e : ddewire::Endpoints(folder, QByteArray())) {
        sockaddr_un address;
        socklen_t length;
        if (!ddewire::SocketAddress(folder, folderFd, e.name, address, length)) continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 &&
                             errno == ECONNREFUSED;
        ::close(fd);
        if (refused) ::unlinkat(folderFd, e.name.constData(), 0);
    }
}

} // namespace

// ---------------------------------------------------------------- items

DdeServerItem::DdeServerItem(DdeTopic* topic, const QString& name, const QString& key,
                             const QString& text)
    : topic_(topic), name_(name), key_(key), text_(text) {}

DdeServerItem::~DdeServerItem() = default;

void DdeServerItem::SetText(const QString& text) {
    poked_ = false;
    if (text_ == text) return;
    text_ = text;
    if (!links_.empty()) topic_->server_->Changed(this);
}

// ---------------------------------------------------------------- topics

DdeTopic::DdeTopic(DdeServer* server, const QString& name, const QString& key)
    : server_(server), name_(name), key_(key) {}

DdeTopic::~DdeTopic() = default;

DdeServerItem* DdeTopic::CreateItem(const QString& name, const QString& text) {
    return AddNamed(items_, name,
                    [&](const QString& key) { return new DdeServerItem(this, name, key, text); });
}

DdeServerItem* DdeTopic::FindItem(const QString& name) const {
    return FindNamed(items_, name);
}

void DdeTopic::DeleteItem(DdeServerItem* item) {
    if (!item || item->topic_ != this) return;
    const auto at = Entry(items_, item->key_, item);
    if (at == items_.end()) return;
    if (!item->links_.empty()) server_->Removing(item);
    items_.erase(at);
}

// ---------------------------------------------------------------- server

DdeServer::DdeServer(const QString& service, QObject* parent)
    : QObject(parent), service_(service.isEmpty() ? ExecutableBaseName() : service) {
    flushTimer_ = new QTimer(this);
    flushTimer_->setSingleShot(true);
    flushTimer_->setInterval(0);
    connect(flushTimer_, &QTimer::timeout, this, &DdeServer::FlushNotices);
}

DdeServer::~DdeServer() {
    Close();
    dropped_.clear();
    topics_.clear();
}

bool DdeServer::Open() {
    if (IsOpen()) return true;
    const QByteArray stem = ddewire::EndpointStem(service_);
    if (stem.isEmpty()) {
        lastError_ = QStringLiteral("the service name is empty or too long");
        return false;
    }
    if (!ddewire::PrivateFolder(folder_, lastError_, true)) return false;
    FolderLock lock(folder_);
    if (!lock.Held()) {
        lastError_ = QStringLiteral("cannot lock %1").arg(QString::fromLocal8Bit(folder_));
        return false;
    }
    RemoveStaleEndpoints(folder_, lock.Fd());
    const std::vector<ddewire::Endpoint> existing = ddewire::Endpoints(folder_, stem);
    uint64_t sequence = existing.empty() ? 1 : existing.back().sequence + 1;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    QByteArray name;
    int err = 0;
    for (int attempt = 0; attempt < 100; ++attempt, ++sequence) {
        name = stem + '.' + QByteArray::number(static_cast<qulonglong>(sequence));
        sockaddr_un address;
        socklen_t length;
        if (!ddewire::SocketAddress(folder_, lock.Fd(), name, address, length)) {
            err = ENAMETOOLONG;
            break;
        }
        err = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 ? 0 : errno;
        if (err != EADDRINUSE) break;
    }
    struct stat st {};
    if (err == 0) {
        ::fchmodat(lock.Fd(), name.constData(), 0600, 0);
        if (::listen(fd, 64) != 0 || ::fstatat(lock.Fd(), name.constData(), &st, 0) != 0) {
            err = errno;
            ::unlinkat(lock.Fd(), name.constData(), 0);
        }
    }
    if (err != 0) {
        ::close(fd);
        lastError_ =
            QStringLiteral("cannot make an endpoint in %1: %2")
                .arg(QString::fromLocal8Bit(folder_), QString::fromLocal8Bit(strerror(err)));
        return false;
    }
    listenFd_ = fd;
    endpointPath_ = folder_ + '/' + name;
    endpointInode_ = st.st_ino;
    acceptNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &DdeServer::Accept);
    lastError_.clear();
    return true;
}

void DdeServer::Close() {
    while (!connections_.empty())
        Drop(connections_.back().get());
    if (listenFd_ < 0) return;
    delete acceptNotifier_;
    acceptNotifier_ = nullptr;
    ::close(listenFd_);
    listenFd_ = -1;
    // Only our own file goes: a file of that name that is not it belongs to
    // whoever made it.
    FolderLock lock(folder_);
    const QByteArray name = endpointPath_.mid(folder_.size() + 1);
    struct stat st {};
    if (lock.Held() && ::fstatat(lock.Fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_ino == endpointInode_ && S_ISSOCK(st.st_mode))
        ::unlinkat(lock.Fd(), name.constData(), 0);
    endpointPath_.clear();
}

DdeTopic* DdeServer::CreateTopic(const QString& name) {
    return AddNamed(topics_, name,
                    [&](const QString& key) { return new DdeTopic(this, name, key); });
}

DdeTopic* DdeServer::FindTopic(const QString& name) const {
    return FindNamed(topics_, name);
}

void DdeServer::DeleteTopic(DdeTopic* topic) {
    if (!topic || topic->server_ != this) return;
    const auto at = Entry(topics_, topic->key_, topic);
    if (at == topics_.end()) return;
    for (auto& [key, item] : topic->items_)
        if (!item->links_.empty()) Removing(item.get());
    topics_.erase(at);
}

size_t DdeServer::ClientCount() const {
    return connections_.size();
}

size_t DdeServer::PendingOutput() const {
    size_t total = 0;
    for (const auto& c : connections_)
        total += c->Pending();
    return total;
}

void DdeServer::Accept() {
    for (int i = 0; i < 16; ++i) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued and would wake us at once again.
                acceptNotifier_->setEnabled(false);
                QTimer::singleShot(100, this, [this] {
                    if (acceptNotifier_) acceptNotifier_->setEnabled(true);
                });
            }
            return;
        }
        if (!ddewire::PeerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        if (connections_.size() >= MaxClients) {
            QByteArray refusal;
            ddewire::AppendError(refusal, Fault::TooManyClients);
            [[maybe_unused]] const ssize_t n =
                ::send(fd, refusal.constData(), static_cast<size_t>(refusal.size()),
                       MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        auto owned = std::make_unique<DdeConnection>();
        DdeConnection* c = owned.get();
        c->fd = fd;
        c->anchor = std::make_unique<QObject>();
        c->reader = new QSocketNotifier(fd, QSocketNotifier::Read, c->anchor.get());
        c->writer = new QSocketNotifier(fd, QSocketNotifier::Write, c->anchor.get());
        c->writer->setEnabled(false);
        c->stall = new QTimer(c->anchor.get());
        c->stall->setSingleShot(true);
        connect(c->reader, &QSocketNotifier::activated, c->anchor.get(), [this, c] {
            if (!c->dropped) Readable(c);
        });
        connect(c->writer, &QSocketNotifier::activated, c->anchor.get(), [this, c] {
            if (!c->dropped) Pump(c);
        });
        connect(c->stall, &QTimer::timeout, c->anchor.get(), [this, c] {
            if (!c->dropped) Drop(c);
        });
        connections_.push_back(std::move(owned));
    }
}

void DdeServer::Readable(DdeConnection* c) {
    if (c->handling) {
        // A handler of ours runs an event loop; this client waits for it.
        c->reader->setEnabled(false);
        return;
    }
    char buffer[64 * 1024];
    ssize_t n;
    do {
        n = ::recv(c->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        Drop(c);
        return;
    }
    c->in.append(buffer, n);
    Pump(c);
}

bool DdeServer::Pump(DdeConnection* c) {
    for (;;) {
        FillNotices(c);
        if (!WriteOut(c)) {
            Drop(c);
            return false;
        }
        if (c->Pending() >= OutputLimit || c->handling) break;
        const qsizetype before = c->in.size();
        if (!HandleInput(c)) return false;
        if (c->in.size() == before) break;
    }
    c->reader->setEnabled(c->Pending() < OutputLimit && !c->handling);
    c->writer->setEnabled(c->Pending() > 0);
    if (c->Pending() == 0)
        c->stall->stop();
    else if (!c->stall->isActive())
        c->stall->start(stallTimeoutMs_);
    return true;
}

bool DdeServer::HandleInput(DdeConnection* c) {
    size_t at = 0;
    c->handling = true;
    while (c->Pending() < OutputLimit) {
        ddewire::Message m;
        size_t used = 0;
        const ddewire::Take take = ddewire::TakeMessage(
            c->in.constData() + at, static_cast<size_t>(c->in.size()) - at, m, used);
        if (take == ddewire::Take::Incomplete) break;
        if (take == ddewire::Take::Malformed || static_cast<uint8_t>(m.type) & 0x80) {
            // No telling where the next message starts: say why and hang up.
            ddewire::AppendError(c->out, Fault::Malformed);
            WriteOut(c);
            c->handling = false;
            Drop(c);
            return false;
        }
        at += used;
        Handle(c, m);
        if (c->dropped) return false;
    }
    c->handling = false;
    c->in.remove(0, static_cast<qsizetype>(at));
    return true;
}

void DdeServer::Handle(DdeConnection* c, const ddewire::Message& m) {
    const auto fail = [c](Fault f) { ddewire::AppendError(c->out, f); };
    if (static_cast<size_t>(m.field[0].size()) > ddewire::MaxName) return fail(Fault::NameTooLong);
    DdeTopic* topic = FindTopic(QString::fromUtf8(m.field[0]));
    if (!topic) return fail(Fault::NoTopic);
    if (m.type == Msg::Topic) return ddewire::Append(c->out, Msg::Ack, {});
    if (static_cast<size_t>(m.field[1].size()) > ddewire::MaxName) return fail(Fault::NameTooLong);
    DdeServerItem* item = topic->FindItem(QString::fromUtf8(m.field[1]));
    if (!item) return fail(Fault::NoItem);
    const auto data = [&] {
        ddewire::Append(c->out, Msg::Data,
                        {Utf8(topic->name_), Utf8(item->name_), Utf8(item->text_)});
    };
    const auto link = c->links.find(item);
    switch (m.type) {
    case Msg::Request:
        return data();
    case Msg::Poke: {
        ddewire::Append(c->out, Msg::Ack, {});
        const QString text = QString::fromUtf8(m.field[2]);
        item->poked_ = true;
        if (text != item->text_) {
            item->text_ = text;
            if (!item->links_.empty()) Changed(item);
        }
        if (topic->OnPoke) {
            ++busy_;
            topic->OnPoke(*item); // may delete the item
            --busy_;
            if (busy_ == 0 && !dropped_.empty()) QTimer::singleShot(0, this, &DdeServer::Sweep);
        }
        return;
    }
    case Msg::Advise:
        if (link == c->links.end()) {
            if (c->linkObjects >= MaxLinksPerClient) return fail(Fault::TooManyLinks);
            auto* l = new DdeLink(c, item);
            ++c->linkObjects;
            c->links.emplace(item, l);
            item->links_.push_back(l);
        }
        return data();
    case Msg::Unadvise: {
        if (link == c->links.end()) return fail(Fault::NotAdvised);
        DdeLink* l = link->second;
        c->links.erase(link);
        auto& all = item->links_;
        all.erase(std::find(all.begin(), all.end(), l));
        if (l->queued) {
            l->item = nullptr; // told nothing more; freed when its turn comes
            l->changed = false;
            l->name.clear();
        } else {
            delete l;
            --c->linkObjects;
        }
        return ddewire::Append(c->out, Msg::Ack, {});
    }
    default:
        return fail(Fault::Malformed);
    }
}

void DdeServer::FillNotices(DdeConnection* c) {
    while (!c->queue.empty() && c->Pending() < OutputLimit) {
        DdeLink* l = c->queue.front();
        c->queue.pop_front();
        l->queued = false;
        if (l->item) {
            if (l->changed)
                ddewire::Append(
                    c->out, Msg::Changed,
                    {Utf8(l->item->topic_->name_), Utf8(l->item->name_), Utf8(l->item->text_)});
            l->changed = false;
            continue;
        }
        if (!l->name.isEmpty()) { // the item has gone; an ended link has no name
            const QByteArray topic = Utf8(l->topic), name = Utf8(l->name);
            if (l->changed) ddewire::Append(c->out, Msg::Changed, {topic, name, Utf8(l->lastText)});
            ddewire::Append(c->out, Msg::Removed, {topic, name});
        }
        delete l;
        --c->linkObjects;
    }
}

bool DdeServer::WriteOut(DdeConnection* c) {
    bool progress = false;
    while (c->Pending() > 0) {
        const ssize_t n = ::send(c->fd, c->out.constData() + c->outSent, c->Pending(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c->outSent += n;
            progress = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    if (c->outSent == c->out.size()) {
        c->out.clear();
        c->outSent = 0;
    } else if (c->outSent >= 64 * 1024) {
        c->out.remove(0, c->outSent);
        c->outSent = 0;
    }
    if (progress && c->stall->isActive()) c->stall->start(stallTimeoutMs_);
    return true;
}

void DdeServer::Drop(DdeConnection* c) {
    if (c->dropped) return;
    c->dropped = true;
    for (DdeLink* l : c->queue)
        if (!l->item) delete l; // the live ones go with the links below
    c->queue.clear();
    for (auto& [item, l] : c->links) {
        auto& all = item->links_;
        all.erase(std::find(all.begin(), all.end(), l));
        delete l;
    }
    c->links.clear();
    toFlush_.erase(std::remove(toFlush_.begin(), toFlush_.end(), c), toFlush_.end());
    c->reader->setEnabled(false);
    c->writer->setEnabled(false);
    c->stall->stop();
    ::close(c->fd);
    c->fd = -1;
    const auto at = std::find_if(connections_.begin(), connections_.end(),
                                 [c](const auto& p) { return p.get() == c; });
    dropped_.push_back(std::move(*at));
    connections_.erase(at);
    // Freed later: the caller may be one of the connection's own handlers.
    QTimer::singleShot(0, this, &DdeServer::Sweep);
}

void DdeServer::Sweep() {
    if (busy_ == 0) dropped_.clear();
}

void DdeServer::Changed(DdeServerItem* item) {
    for (DdeLink* l : item->links_) {
        l->changed = true;
        Enqueue(l);
    }
}

void DdeServer::Removing(DdeServerItem* item) {
    for (DdeLink* l : item->links_) {
        l->connection->links.erase(item);
        l->item = nullptr;
        l->topic = item->topic_->name_;
        l->name = item->name_;
        if (l->changed) l->lastText = item->text_;
        Enqueue(l);
    }
    item->links_.clear();
}

void DdeServer::Enqueue(DdeLink* l) {
    DdeConnection* c = l->connection;
    if (!l->queued) {
        l->queued = true;
        c->queue.push_back(l);
    }
    if (!c->flushPending) {
        c->flushPending = true;
        toFlush_.push_back(c);
    }
    if (!flushTimer_->isActive()) flushTimer_->start();
}

void DdeServer::FlushNotices() {
    std::vector<DdeConnection*> due;
    due.swap(toFlush_);
    for (DdeConnection* c : due) {
        c->flushPending = false;
        if (!c->dropped) Pump(c);
    }
}
