#include "atoms.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// File format: one line per atom, "C000 2 NAME\n": the atom in four upper-case
// hexadecimal digits, its reference count in decimal, the name to the end of
// the line. A line that does not read so, or repeats an atom or a name, is
// dropped. Changes are written to a second file that then replaces the table,
// so a process killed while writing leaves the table as it was; the lock is
// held on a third file, which is never replaced.

namespace {

constexpr int AtomCount = 0x10000 - FirstStringAtom;
// The largest table that can be written, with room to spare.
constexpr qsizetype MaxTableBytes = 16 * 1024 * 1024;
constexpr int LockWaitMs = 2000;

bool UsableName(const QString& name) {
    if (name.isEmpty() || name.size() > MaxAtomNameLength) return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    return true;
}

QString Key(const QString& name) {
    return name.toCaseFolded();
}

// The directory must be the user's own and closed to everyone else, as the
// runtime directory is: otherwise another user could read or forge atoms.
bool PrivateDirectory(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

QByteArray TablePath() {
    if (const char* own = std::getenv(AtomTableVariable); own && *own) return QByteArray(own);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && PrivateDirectory(runtime))
        return QByteArray(runtime) + "/global-atoms";
    // Without a runtime directory: a folder of the user's own in /tmp, made
    // when missing, never one that someone else made.
    const QByteArray folder = "/tmp/global-atoms-" + QByteArray::number(::getuid());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return {};
    if (!PrivateDirectory(folder)) return {};
    return folder + "/table";
}

// Repeats a read or a write until `size` bytes are done, the end or an error.
template <typename Io> qsizetype Whole(qsizetype size, Io io) {
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = io(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

struct Entry {
    uint32_t count;
    QString name;
};

// The table while its lock is held.
class Session {
public:
    Session() : path_(TablePath()) {
        if (path_.isEmpty()) return;
        lock_ =
            ::open((path_ + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock_ < 0) return;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(LockWaitMs);
        while (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() > deadline) {
                ::close(lock_);
                lock_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        Read();
    }
    ~Session() {
        if (lock_ >= 0) ::close(lock_); // releases the lock
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Open() const { return lock_ >= 0; }

    ATOM Find(const QString& name) const {
        if (!UsableName(name)) return 0;
        return byName_.value(Key(name), 0);
    }

    // Changes only this session's copy; Write stores it.
    ATOM Add(const QString& name) {
        if (!UsableName(name)) return 0;
        if (const ATOM atom = Find(name)) {
            Entry& e = entries_[atom];
            if (e.count >= MaxAtomReferences) return 0;
            ++e.count;
            return atom;
        }
        if (entries_.size() >= AtomCount) return 0;
        // The lowest free number, as a freed one is taken again.
        ATOM atom = FirstStringAtom;
        for (const auto& [used, e] : entries_) {
            if (used != atom) break;
            ++atom;
        }
        entries_.emplace(atom, Entry{1, name});
        byName_.insert(Key(name), atom);
        return atom;
    }

    bool Delete(ATOM atom) {
        const auto it = entries_.find(atom);
        if (it == entries_.end()) return false;
        if (--it->second.count == 0) {
            byName_.remove(Key(it->second.name));
            entries_.erase(it);
        }
        return true;
    }

    bool Write() const {
        QByteArray text;
        for (const auto& [atom, e] : entries_)
            text += QByteArray::number(atom, 16).toUpper() + ' ' + QByteArray::number(e.count) +
                    ' ' + e.name.toUtf8() + '\n';
        const QByteArray temporary = path_ + ".new";
        const int fd = ::open(temporary.constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        const qsizetype done = Whole(text.size(), [&](qsizetype at) {
            return ::write(fd, text.constData() + at, static_cast<size_t>(text.size() - at));
        });
        const bool written = ::close(fd) == 0 && done == text.size();
        if (!written || ::rename(temporary.constData(), path_.constData()) != 0) {
            ::unlink(temporary.constData());
            return false;
        }
        return true;
    }

private:
    void Read() {
        const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return; // no table yet, or none that can be read: empty
        struct stat st {};
        QByteArray text;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            text.resize(std::min<qsizetype>(st.st_size, MaxTableBytes));
            const qsizetype done = Whole(text.size(), [&](qsizetype at) {
                return ::read(fd, text.data() + at, static_cast<size_t>(text.size() - at));
            });
            text.truncate(done);
        }
        ::close(fd);
        qsizetype start = 0;
        while (start < text.size()) {
            const qsizetype end = text.indexOf('\n', start);
            if (end < 0) break; // a last line without its end is not whole
            ReadLine(QByteArrayView(text).sliced(start, end - start));
            start = end + 1;
        }
    }

    void ReadLine(QByteArrayView line) {
        // "XXXX N NAME": the atom and the count without leading zeros.
        if (line.size() < 8 || line[4] != ' ') return;
        bool ok = false;
        const uint atom = line.first(4).toUInt(&ok, 16);
        if (!ok || atom < FirstStringAtom || atom > 0xFFFF ||
            line.first(4).toByteArray() != QByteArray::number(atom, 16).toUpper())
            return;
        const qsizetype space = line.indexOf(' ', 5);
        if (space < 0) return;
        const QByteArrayView countText = line.sliced(5, space - 5);
        const uint count = countText.toUInt(&ok);
        if (!ok || count == 0 || count > MaxAtomReferences ||
            countText.toByteArray() != QByteArray::number(count))
            return;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = utf8.decode(line.sliced(space + 1));
        if (utf8.hasError() || !UsableName(name)) return;
        const QString key = Key(name);
        if (entries_.count(static_cast<ATOM>(atom)) || byName_.contains(key)) return;
        entries_.emplace(static_cast<ATOM>(atom), Entry{count, name});
        byName_.insert(key, static_cast<ATOM>(atom));
    }

    QByteArray path_;
    int lock_ = -1;
    std::map<ATOM, Entry> entries_;
    QHash<QString, ATOM> byName_;
};

} // namespace

ATOM GlobalAddAtom(const QString& name) {
    Session table;
    if (!table.Open()) return 0;
    const ATOM atom = table.Add(name);
    return atom && table.Write() ? atom : 0;
}

ATOM GlobalFindAtom(const QString& name) {
    Session table;
    return table.Find(name);
}

ATOM GlobalDeleteAtom(ATOM atom) {
    return GlobalDeleteAtoms({atom}).front();
}

std::vector<ATOM> GlobalFindAtoms(const QStringList& names) {
    Session table;
    std::vector<ATOM> atoms;
    atoms.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names)
        atoms.push_back(table.Find(name));
    return atoms;
}

std::vector<ATOM> GlobalDeleteAtoms(const std::vector<ATOM>& atoms) {
    Session table;
    std::vector<ATOM> results(atoms);
    if (!table.Open()) return results;
    bool changed = false;
    for (ATOM& result : results)
        if (table.Delete(result)) {
            result = 0;
            changed = true;
        }
    if (changed && !table.Write()) return atoms;
    return results;
}

ATOM GlobalAddFirstFreeAtom(const QStringList& names, int& index) {
    index = -1;
    Session table;
    if (!table.Open()) return 0;
    for (int i = 0; i < names.size(); ++i) {
        if (!UsableName(names[i]) || table.Find(names[i])) continue;
        const ATOM atom = table.Add(names[i]);
        if (!atom || !table.Write()) return 0;
        index = i;
        return atom;
    }
    return 0;
}

QString GlobalAtomTableFile() {
    return QFile::decodeName(TablePath());
}
