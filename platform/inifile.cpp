#include "inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The file as lines of raw bytes, so that lines nobody changes are written
// back byte for byte whatever their encoding.
struct IniText {
    std::vector<QByteArray> lines;
    QByteArray eol = "\r\n";
    bool endsWithEol = true;
    bool utf8Bom = false;
    // The file exists but could not be read: reads see it as empty, and a
    // write would put the one new line in place of everything it holds.
    bool unreadable = false;

    // Where each section and key stands, so that reading a file of thousands
    // of keys costs one pass instead of one pass a key.
    struct Section {
        int first;                // header line
        int last;                 // one past the section's last line
        QHash<QString, int> keys; // folded name -> line of its first occurrence
    };
    std::vector<Section> sections;
    QHash<QString, int> sectionIndex; // folded name -> first section of that name
    void Reindex();
};

// Identity of the file's present content, to know when a parsed copy is stale.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileId& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileId IdOf(const struct stat& st) {
    FileId id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

IniText Load(const QString& fileName, FileId& id) {
    IniText t;
    id = FileId();
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        t.unreadable = errno != ENOENT;
        return t;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) id = IdOf(st);
    QByteArray all;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            all.append(buf, n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            t.unreadable = true;
            break;
        }
    }
    ::close(fd);
    if (t.unreadable) return t;
    if (all.startsWith(Utf8Bom)) {
        t.utf8Bom = true;
        all.remove(0, Utf8Bom.size());
    }
    if (all.isEmpty()) return t;
    const int firstLf = all.indexOf('\n');
    t.eol = (firstLf > 0 && all[firstLf - 1] == '\r') || firstLf < 0 ? QByteArray("\r\n")
                                                                     : QByteArray("\n");
    t.endsWithEol = all.endsWith('\n');
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype lf = all.indexOf('\n', start);
        qsizetype end = lf < 0 ? all.size() : lf;
        QByteArray line = all.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        t.lines.push_back(line);
        start = end + 1;
    }
    return t;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// The new text goes to a temporary file in the same folder, which is then
// renamed over the old one: whenever the process stops, the file holds either
// the old text or the new, never part of one. There is no fsync: a settings
// save writes hundreds of keys one by one, and replacing by rename is what the
// file systems in use (ext4's auto_da_alloc, btrfs, xfs) already order safely.
void Store(const QString& fileName, const IniText& t) {
    const auto fail = [&fileName] {
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fileName));
    };
    if (t.unreadable) fail();
    // A link stays a link: the file it points to is the one replaced.
    const QFileInfo info(fileName);
    const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    const QFileInfo targetInfo(target);
    const QByteArray targetName = QFile::encodeName(target);
    const QString tmpBase =
        targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() + QLatin1Char('.');
    QByteArray tmp;
    int fd = -1;
    // Created 0666 so that a new file gets what the umask allows, like any
    // other file the program creates.
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        tmp = QFile::encodeName(tmpBase +
                                QString::number(QRandomGenerator::global()->generate(), 36));
        fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    QByteArray out = t.utf8Bom ? Utf8Bom : QByteArray();
    for (size_t i = 0; i < t.lines.size(); ++i) {
        out += t.lines[i];
        if (i + 1 < t.lines.size() || t.endsWithEol) out += t.eol;
    }
    if (fd < 0) {
        // An installed program's folder may be closed to the user while the
        // settings file itself was opened to it: then the file is written in
        // place, as the profile functions always did.
        if (errno != EACCES && errno != EPERM) fail();
        const int inPlace = ::open(targetName.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (inPlace < 0) fail();
        const bool written = WriteAll(inPlace, out);
        if (::close(inPlace) != 0 || !written) fail();
        return;
    }
    struct stat st;
    const bool existed = ::stat(targetName.constData(), &st) == 0;
    const bool ok = WriteAll(fd, out) && (!existed || ::fchmod(fd, st.st_mode & 07777) == 0);
    if (::close(fd) != 0 || !ok || ::rename(tmp.constData(), targetName.constData()) != 0) {
        ::unlink(tmp.constData());
        fail();
    }
}

QString Text(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).trimmed();
}

QString Folded(const QString& name) {
    return name.trimmed().toCaseFolded();
}

// Section header name, or a null string when the line is not a header.
QString SectionName(const QByteArray& line) {
    const QByteArray s = line.trimmed();
    if (!s.startsWith('[')) return QString();
    const int close = s.indexOf(']');
    if (close < 0) return QString();
    QString name = Text(s.mid(1, close - 1));
    if (name.isNull()) name = QLatin1String("");
    return name;
}

bool IsComment(const QByteArray& line) {
    const QByteArray s = line.trimmed();
    return s.startsWith(';');
}

// Key of a "key=value" line, or a null string.
QString KeyName(const QByteArray& line) {
    if (IsComment(line)) return QString();
    const int eq = line.indexOf('=');
    if (eq < 0) return QString();
    QString key = Text(line.left(eq));
    return key.isEmpty() ? QString() : key;
}

QString Value(const QByteArray& line) {
    QString v = Text(line.mid(line.indexOf('=') + 1));
    // The profile functions drop one pair of enclosing quotes.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

// Lines [first, last) of the first section of that name; first = -1 when absent.
// first is the header line.
void FindSection(const IniText& t, const QString& section, int& first, int& last) {
    const auto it = t.sectionIndex.constFind(Folded(section));
    if (it == t.sectionIndex.constEnd()) {
        first = last = -1;
        return;
    }
    first = t.sections[*it].first;
    last = t.sections[*it].last;
}

int FindKey(const IniText& t, const QString& section, const QString& key) {
    const auto it = t.sectionIndex.constFind(Folded(section));
    if (it == t.sectionIndex.constEnd()) return -1;
    return t.sections[*it].keys.value(Folded(key), -1);
}

} // namespace

void IniText::Reindex() {
    sections.clear();
    sectionIndex.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString name = SectionName(lines[i]);
        if (!name.isNull()) {
            if (!sections.empty()) sections.back().last = static_cast<int>(i);
            sections.push_back({static_cast<int>(i), static_cast<int>(lines.size()), {}});
            const QString folded = Folded(name);
            if (!sectionIndex.contains(folded))
                sectionIndex.insert(folded, static_cast<int>(sections.size()) - 1);
            continue;
        }
        if (sections.empty()) continue;
        const QString k = KeyName(lines[i]);
        if (k.isNull()) continue;
        const QString folded = Folded(k);
        if (!sections.back().keys.contains(folded))
            sections.back().keys.insert(folded, static_cast<int>(i));
    }
}

struct TIniFile::Cache {
    FileId id;
    IniText text;
};

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {}
TIniFile::~TIniFile() = default;
TIniFile::TIniFile(const TIniFile& other) : fileName_(other.fileName_) {}
TIniFile& TIniFile::operator=(const TIniFile& other) {
    fileName_ = other.fileName_;
    cache_.reset();
    return *this;
}

// Every read looks at the file as it is now: the parsed copy serves only while
// the file is the same one, unchanged in size, modification and change time.
const IniText* TIniFile::Current() const {
    struct stat st;
    const QByteArray name = QFile::encodeName(fileName_);
    if (cache_) {
        if (::stat(name.constData(), &st) == 0) {
            if (cache_->id == IdOf(st)) return &cache_->text;
        } else if (errno == ENOENT && !cache_->id.exists && !cache_->text.unreadable) {
            return &cache_->text;
        }
    }
    auto fresh = std::make_unique<Cache>();
    fresh->text = Load(fileName_, fresh->id);
    fresh->text.Reindex();
    // A file that could not be read is read again next time.
    if (fresh->text.unreadable) fresh->id = FileId();
    cache_ = std::move(fresh);
    return &cache_->text;
}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& fallback) const {
    const IniText& t = *Current();
    const int i = FindKey(t, section, key);
    return i < 0 ? fallback : Value(t.lines[i]);
}

int32_t TIniFile::ReadInteger(const QString& section, const QString& key, int32_t fallback) const {
    return StrToIntDef(ReadString(section, key, QString()), fallback);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    IniText t = *Current();
    int first, last;
    FindSection(t, section, first, last);
    const QByteArray entry = key.trimmed().toUtf8() + '=' + value.toUtf8();
    if (first < 0) {
        if (!t.lines.empty() && !t.lines.back().trimmed().isEmpty())
            t.lines.push_back(QByteArray());
        t.lines.push_back('[' + section.trimmed().toUtf8() + ']');
        t.lines.push_back(entry);
        t.endsWithEol = true;
    } else if (const int i = FindKey(t, section, key); i >= 0) {
        // Keep the key as spelt in the file; only the value changes.
        const QByteArray& old = t.lines[i];
        t.lines[i] = old.left(old.indexOf('=') + 1) + value.toUtf8();
    } else {
        // After the section's last non-blank line, so a blank line that
        // separates it from the next section stays where it is.
        int at = last;
        while (at - 1 > first && t.lines[at - 1].trimmed().isEmpty())
            --at;
        t.lines.insert(t.lines.begin() + at, entry);
        if (at == static_cast<int>(t.lines.size()) - 1) t.endsWithEol = true;
    }
    Replace(t);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString& section) const {
    int first, last;
    FindSection(*Current(), section, first, last);
    return first >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return FindKey(*Current(), section, key) >= 0;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    const IniText& t = *Current();
    int first, last;
    FindSection(t, section, first, last);
    QStringList keys;
    for (int i = first + 1; first >= 0 && i < last; ++i) {
        const QString k = KeyName(t.lines[i]);
        if (!k.isNull()) keys << k;
    }
    return keys;
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
    IniText t = *Current();
    const int i = FindKey(t, section, key);
    if (i < 0) return;
    t.lines.erase(t.lines.begin() + i);
    Replace(t);
}

void TIniFile::EraseSection(const QString& section) {
    IniText t = *Current();
    int first, last;
    FindSection(t, section, first, last);
    if (first < 0) return;
    t.lines.erase(t.lines.begin() + first, t.lines.begin() + last);
    Replace(t);
}

void TIniFile::Replace(const IniText& t) {
    cache_.reset();
    Store(fileName_, t);
}
