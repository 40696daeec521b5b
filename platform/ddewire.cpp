/*
 * Builds and parses the messages that DDE servers and clients exchange, and finds the sockets
 * where they meet. Append writes the length-prefixed form that TakeMessage checks and splits
 * again, with FieldCount fixing how many fields a type must have. To reach a server, a client has
 * PrivateFolder vet the folder, turns the service name into a file name stem, lists the matching
 * endpoints and makes a socket address of each. Once connected, it checks the peer's user. Nothing
 * is kept between calls.
 */
#include "ddewire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ddewire {

namespace {

void PutU16(QByteArray& out, size_t v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

uint32_t GetU32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // Read as unsigned bytes, since a plain char above 0x7F could extend its sign over the others.
    // The top byte is widened first because its shift can reach the sign bit of an int.
    return u[0] | u[1] << 8 | u[2] << 16 | static_cast<uint32_t>(u[3]) << 24;
}

// How many fields each type carries; -1 for a type that does not exist.
int FieldCount(Msg type) {
    switch (type) {
    case Msg::Ack:
    case Msg::Error:
        return 0;
    case Msg::Topic:
        return 1;
    case Msg::Request:
    case Msg::Advise:
    case Msg::Unadvise:
    case Msg::Removed:
        return 2;
    case Msg::Poke:
    case Msg::Data:
    case Msg::Changed:
        return 3;
    }
    // Reached because TakeMessage casts a raw byte to Msg, which may match no enumerator.
    return -1;
}

// A directory of this user that no one else may enter or change.
bool Private(const struct stat& st) {
    // The mask 077 covers all rights of group and others: mode 0700 passes, 0750 does not.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString FaultText(Fault fault) {
    switch (fault) {
    case Fault::NoTopic:
        return QStringLiteral("no such topic");
    case Fault::NoItem:
        return QStringLiteral("no such item");
    case Fault::NameTooLong:
        return QStringLiteral("name too long");
    case Fault::NotAdvised:
        return QStringLiteral("no advise link on that item");
    case Fault::TooManyLinks:
        return QStringLiteral("too many advise links");
    case Fault::TooManyClients:
        return QStringLiteral("the server has too many clients");
    case Fault::Malformed:
        return QStringLiteral("malformed message");
    }
    // A code from the wire may lie outside the enum; 9 gives "error 9".
    return QStringLiteral("error %1").arg(static_cast<int>(fault));
}

void Append(QByteArray& out, Msg type, std::initializer_list<QByteArrayView> fields) {
    // The length goes out first, so it is summed beforehand, starting with the type byte. A
    // Request for "input" and "r5" has 1 + (2 + 5) + (2 + 2) = 12. Both loops must cut fields
    // alike, or the length would not match the bytes.
    size_t payload = 1;
    for (const QByteArrayView& f : fields)
        payload += 2 + std::min<size_t>(static_cast<size_t>(f.size()), 0xFFFF);
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((payload >> shift) & 0xFF));
    out.append(static_cast<char>(type));
    for (const QByteArrayView& f : fields) {
        const size_t n = std::min<size_t>(static_cast<size_t>(f.size()), 0xFFFF);
        PutU16(out, n);
        out.append(f.data(), static_cast<qsizetype>(n));
    }
}

void AppendError(QByteArray& out, Fault fault) {
    // The payload is 2 bytes long: the type and the code.
    const char message[] = {2, 0, 0, 0, static_cast<char>(Msg::Error), static_cast<char>(fault)};
    out.append(message, sizeof message);
}

// Sets used only for Taken. After Malformed the message may be partly filled.
Take TakeMessage(const char* data, size_t size, Message& message, size_t& used) {
    if (size < HeaderSize) return Take::Incomplete;
    const uint32_t payload = GetU32(data);
    // Tested before completeness, so an impossible length is refused at once instead of making the
    // caller buffer towards it.
    if (payload == 0 || payload > MaxPayload) return Take::Malformed;
    if (size - HeaderSize < payload) return Take::Incomplete;
    const char* p = data + HeaderSize;
    const char* end = p + payload;
    message.type = static_cast<Msg>(static_cast<uint8_t>(*p++));
    const int fields = FieldCount(message.type);
    if (fields < 0) return Take::Malformed;
    if (message.type == Msg::Error) {
        if (end - p != 1) return Take::Malformed;
        message.fault = static_cast<Fault>(static_cast<uint8_t>(*p++));
    }
    message.count = 0;
    for (int i = 0; i < fields; ++i) {
        if (end - p < 2) return Take::Malformed;
        const size_t n = static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8;
        p += 2;
        // The field's length comes from the sender and must fit in what is left of the payload
        // before it is copied.
        if (static_cast<size_t>(end - p) < n) return Take::Malformed;
        // Copies the bytes, so the message stays valid when the caller drops them from its buffer.
        message.field[i] = QByteArray(p, static_cast<qsizetype>(n));
        p += n;
        message.count = i + 1;
    }
    if (p != end) return Take::Malformed;
    used = HeaderSize + payload;
    return Take::Taken;
}

bool PrivateFolder(QByteArray& path, QString& error, bool create) {
    const uid_t uid = geteuid();
    path = "/tmp/dde-services-" + QByteArray::number(uid);
    // The runtime directory serves only when it is what it should be: the
    // user's own, closed to others. Anything else falls back to /tmp.
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st {};
        // lstat does not follow a symbolic link, so a link fails the directory test and /tmp is
        // used.
        if (::lstat(runtime, &st) == 0 && Private(st)) path = QByteArray(runtime) + "/dde-services";
    }
    // A folder that already exists is no error here; the checks below decide whether it will do.
    if (create && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        error = QStringLiteral("cannot create %1: %2")
                    .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const QString notPrivate = QStringLiteral("%1 is not a folder of this user closed to others")
                                   .arg(QString::fromLocal8Bit(path));
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT && !create)
            error.clear();
        else if (errno == ELOOP || errno == ENOTDIR)
            error = notPrivate;
        else
            error = QStringLiteral("cannot open %1: %2")
                        .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat st {};
    // Examines the opened descriptor, not the path again, so the answer holds for the very
    // directory that was opened.
    const bool ok = ::fstat(fd, &st) == 0 && Private(st);
    ::close(fd);
    if (!ok) {
        error = notPrivate;
        return false;
    }
    return true;
}

// Case folding makes every spelling of a service lead to the same stem: "My App" gives "my%20app".
// A dot becomes %2e, so the last dot of an endpoint's name always separates the sequence number.
// The limit applies before escaping, which can triple the length.
QByteArray EndpointStem(const QString& service) {
    const QByteArray folded = service.toCaseFolded().toUtf8();
    if (folded.isEmpty() || static_cast<size_t>(folded.size()) > MaxService) return {};
    QByteArray stem;
    for (const char c : folded) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            stem.append(c);
        } else {
            stem.append('%');
            stem.append(QByteArray::number(static_cast<uint8_t>(c), 16).rightJustified(2, '0'));
        }
    }
    return stem;
}

std::vector<Endpoint> Endpoints(const QByteArray& folder, const QByteArray& stem) {
    std::vector<Endpoint> found;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return found;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        const qsizetype dot = name.lastIndexOf('.');
        if (dot <= 0 || (!stem.isEmpty() && name.first(dot) != stem)) continue;
        const QByteArray digits = name.mid(dot + 1);
        // Eighteen digits always fit in 64 bits, so the conversion below cannot overflow.
        if (digits.isEmpty() || digits.size() > 18) continue;
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        found.push_back({name, digits.toULongLong()});
    }
    ::closedir(dir);
    // readdir gives no useful order, and comparing numbers puts .9 before .10, which comparing
    // names would not.
    std::sort(found.begin(), found.end(),
              [](const Endpoint& a, const Endpoint& b) { return a.sequence < b.sequence; });
    return found;
}

bool SocketAddress(const QByteArray& folder, int folderFd, const QByteArray& name,
                   sockaddr_un& address, socklen_t& length) {
    address = {};
    address.sun_family = AF_UNIX;
    QByteArray path = folder + '/' + name;
    // A path as long as sun_path is refused too, because the terminating zero needs a byte. The
    // way through /proc works only while folderFd stays open.
    if (static_cast<size_t>(path.size()) >= sizeof address.sun_path) {
        if (folderFd < 0) return false;
        path = "/proc/self/fd/" + QByteArray::number(folderFd) + '/' + name;
        if (static_cast<size_t>(path.size()) >= sizeof address.sun_path) return false;
    }
    memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Counts the terminating zero, which is there because address was cleared above.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

bool PeerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, not the peer's messages.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == geteuid();
}

} // namespace ddewire
