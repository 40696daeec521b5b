// The DDE client.
#include "dde.h"

#include "ddewire.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using ddewire::Msg;

namespace {

// Notices that may wait unread before the client gives up on the server.
constexpr size_t MaxQueuedNotices = 1 << 18;

// The steady clock does not jump when the system time is set, so deadlines built on it keep their
// length.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Turns a deadline into a poll timeout. A negative deadline stays -1, which poll takes as no
// limit, and a passed one gives 0, so poll only looks and returns. The cap of 1 << 30 keeps the
// cast to int in range.
int Remaining(int64_t deadline) {
    if (deadline < 0) return -1;
    const int64_t left = deadline - NowMs();
    return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

bool TooLong(const QByteArray& utf8, size_t limit) {
    return static_cast<size_t>(utf8.size()) > limit;
}

} // namespace

DdeClient::~DdeClient() {
    Disconnect();
}

// Returns false so that a caller can store the reason and leave in one statement.
bool DdeClient::Fail(const QString& error) {
    lastError_ = error;
    return false;
}

// Any earlier connection is dropped first, so each failing path leaves the client unconnected. A
// socket that connects is not enough: the server must also acknowledge the topic.
bool DdeClient::Connect(const QString& service, const QString& topic) {
    Disconnect();
    lastError_.clear();
    const QByteArray stem = ddewire::EndpointStem(service);
    if (stem.isEmpty()) return Fail(QStringLiteral("the service name is empty or too long"));
    if (TooLong(topic.toUtf8(), ddewire::MaxName))
        return Fail(ddewire::FaultText(ddewire::Fault::NameTooLong));
    const QString none = QStringLiteral("no DDE server \"%1\" is running").arg(service);
    QByteArray folder;
    QString error;
    // An empty error means that the folder does not exist, which is reported like a server that is
    // not running.
    if (!ddewire::PrivateFolder(folder, error, false)) return Fail(error.isEmpty() ? none : error);
    // Kept open until the loop ends, because an address made by SocketAddress may lead through
    // this descriptor. If the open fails, only paths too long for a socket address are lost.
    const int folderFd =
        ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The first endpoint that takes the connection is the first instance
    // still running; one that refuses has gone.
    for (const ddewire::Endpoint& e : ddewire::Endpoints(folder, stem)) {
        sockaddr_un address;
        socklen_t length;
        if (!ddewire::SocketAddress(folder, folderFd, e.name, address, length)) continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        // Bounds the blocking connect below. A timeout of 1500 ms becomes 1 s and 500000 µs.
        timeval tv{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        int rc;
        do {
            rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            // Saved at once, since close may overwrite errno.
            const int err = errno;
            ::close(fd);
            // This server exists but did not take the connection in time, so the search ends here
            // instead of passing on to a later instance.
            if (err == EAGAIN || err == EINPROGRESS || err == ETIMEDOUT) {
                if (folderFd >= 0) ::close(folderFd);
                return Fail(QStringLiteral("the DDE server \"%1\" does not answer").arg(service));
            }
            continue;
        }
        if (!ddewire::PeerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // The socket is non-blocking from here on, so Send and ReadMessage do their waiting in
        // poll, where the deadline applies.
        fd_ = fd;
        break;
    }
    if (folderFd >= 0) ::close(folderFd);
    if (fd_ < 0) return Fail(none);
    topic_ = topic;
    // Exchange takes the topic from topic_, so that must be set before this call.
    if (!Exchange(Msg::Topic, QString(), nullptr, nullptr)) {
        const QString why = lastError_;
        Disconnect();
        return Fail(why);
    }
    return true;
}

void DdeClient::Disconnect() {
    CloseSocket();
    notices_.clear();
}

// Leaves notices_ alone, so WaitNotice can still hand out what arrived before the connection was
// lost. Bytes of a half-read message go, or they would be parsed as the start of the next
// connection's data.
void DdeClient::CloseSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    in_.clear();
}

bool DdeClient::Request(const QString& item, QString& text) {
    return Exchange(Msg::Request, item, nullptr, &text);
}

bool DdeClient::Poke(const QString& item, const QString& text) {
    return Exchange(Msg::Poke, item, &text, nullptr);
}

bool DdeClient::Advise(const QString& item, QString* text) {
    QString present;
    // Advise is answered with Data, and Exchange expects Data only when it has a place for the
    // reply, hence the stand-by string.
    return Exchange(Msg::Advise, item, nullptr, text ? text : &present);
}

bool DdeClient::Unadvise(const QString& item) {
    return Exchange(Msg::Unadvise, item, nullptr, nullptr);
}

// Sends one request and waits for its reply. Replies carry no request number, so only one request
// may be open at a time. Request and Advise need a non-null reply.
bool DdeClient::Exchange(Msg type, const QString& item, const QString* text, QString* reply) {
    if (fd_ < 0) return Fail(QStringLiteral("not connected"));
    const QByteArray topic = topic_.toUtf8(), name = item.toUtf8();
    QByteArray message;
    if (type == Msg::Topic) {
        ddewire::Append(message, type, {topic});
    } else {
        // The limit counts UTF-8 bytes: 128 letters of two bytes each make 256 and are refused.
        // Connect has already checked the topic.
        if (TooLong(name, ddewire::MaxName))
            return Fail(ddewire::FaultText(ddewire::Fault::NameTooLong));
        if (text) {
            const QByteArray t = text->toUtf8();
            if (TooLong(t, ddewire::MaxText)) return Fail(QStringLiteral("text too long"));
            ddewire::Append(message, type, {topic, name, t});
        } else {
            ddewire::Append(message, type, {topic, name});
        }
    }
    // One deadline covers both sending and waiting, so notices that come in between do not restart
    // the time.
    const int64_t deadline = NowMs() + timeoutMs_;
    if (!Send(message, deadline)) return false;
    for (;;) {
        ddewire::Message m;
        const int got = ReadMessage(m, deadline);
        if (got == 0) {
            // A late reply would be taken for the next one's.
            CloseSocket();
            return Fail(QStringLiteral("the DDE server did not reply in time"));
        }
        if (got < 0) return false;
        // ReadMessage has already queued this notice for WaitNotice.
        if (m.type == Msg::Changed || m.type == Msg::Removed) continue;
        // A refusal is a complete reply, so the connection stays open for further requests.
        if (m.type == Msg::Error) return Fail(ddewire::FaultText(m.fault));
        const Msg expected = reply && type != Msg::Topic ? Msg::Data : Msg::Ack;
        if (m.type != expected) {
            CloseSocket();
            return Fail(QStringLiteral("unexpected reply from the DDE server"));
        }
        if (reply && type != Msg::Topic) *reply = QString::fromUtf8(m.field[2]);
        return true;
    }
}

// Queued notices come first, even after the socket has closed. On a timeout the result is false
// with lastError_ empty, which tells it apart from a failure.
bool DdeClient::WaitNotice(DdeNotice& notice, int timeoutMs) {
    lastError_.clear();
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    while (notices_.empty()) {
        if (fd_ < 0) return Fail(QStringLiteral("not connected"));
        ddewire::Message m;
        const int got = ReadMessage(m, deadline);
        if (got <= 0) return false;
        if (m.type != Msg::Changed && m.type != Msg::Removed) {
            CloseSocket();
            return Fail(QStringLiteral("unexpected message from the DDE server"));
        }
    }
    notice = std::move(notices_.front());
    notices_.pop_front();
    return true;
}

bool DdeClient::Send(const QByteArray& message, int64_t deadline) {
    qsizetype sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(fd_, message.constData() + sent,
                                 static_cast<size_t>(message.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, Remaining(deadline)) > 0) continue;
            // Part of the message may already be out, and the stream could not be resumed in step.
            CloseSocket();
            return Fail(QStringLiteral("the DDE server takes nothing"));
        }
        CloseSocket();
        return Fail(QStringLiteral("the DDE server closed the connection"));
    }
    return true;
}

// Returns 1 for a message, 0 when the wait ended without one and -1 after a failure that closed
// the socket. Notices are queued and also returned as 1, so that callers can recheck their own
// condition.
int DdeClient::ReadMessage(ddewire::Message& m, int64_t deadline) {
    for (;;) {
        size_t used = 0;
        // Buffered bytes are tried before the socket, since one recv may bring several messages
        // and poll would not report those already read.
        const ddewire::Take take =
            ddewire::TakeMessage(in_.constData(), static_cast<size_t>(in_.size()), m, used);
        if (take == ddewire::Take::Malformed) {
            CloseSocket();
            Fail(QStringLiteral("malformed message from the DDE server"));
            return -1;
        }
        if (take == ddewire::Take::Taken) {
            in_.remove(0, static_cast<qsizetype>(used));
            if (m.type != Msg::Changed && m.type != Msg::Removed) return 1;
            if (notices_.size() >= MaxQueuedNotices) {
                CloseSocket();
                Fail(QStringLiteral("too many notices left unread"));
                return -1;
            }
            DdeNotice n;
            n.kind = m.type == Msg::Changed ? DdeNotice::Kind::Changed : DdeNotice::Kind::Removed;
            n.topic = QString::fromUtf8(m.field[0]);
            n.item = QString::fromUtf8(m.field[1]);
            if (m.type == Msg::Changed) n.text = QString::fromUtf8(m.field[2]);
            notices_.push_back(std::move(n));
            return 1;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, Remaining(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return 0;
        char buffer[64 * 1024];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // Zero from recv means that the server closed its end.
        if (n <= 0) {
            CloseSocket();
            Fail(QStringLiteral("the DDE server closed the connection"));
            return -1;
        }
        in_.append(buffer, n);
    }
}
