#include "inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
};

const QByteArray Utf8Bom("\xEF\xBB\xBF");

IniText Load(const QString& fileName) {
    IniText t;
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        t.unreadable = errno != ENOENT;
        return t;
    }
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
    if (fd < 0) fail();
    QByteArray out = t.utf8Bom ? Utf8Bom : QByteArray();
    for (size_t i = 0; i < t.lines.size(); ++i) {
        out += t.lines[i];
        if (i + 1 < t.lines.size() || t.endsWithEol) out += t.eol;
    }
    struct stat st;
    const bool existed = ::stat(targetName.constData(), &st) == 0;
    const bool ok = WriteAll(fd, out) && (!existed || ::fchmod(fd, st.st_mode & 07777) == 0);
    if (::close(fd) != 0 || !ok ||
        ::rename(tmp.constData(), targetName.constData()) != 0) {
        ::unlink(tmp.constData());
        fail();
    }
}

QString Text(const QByteArray& bytes) { return QString::fromUtf8(bytes).trimmed(); }

bool SameName(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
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
    first = -1;
    last = -1;
    for (size_t i = 0; i < t.lines.size(); ++i) {
        const QString name = SectionName(t.lines[i]);
        if (name.isNull()) continue;
        if (first >= 0) {
            last = static_cast<int>(i);
            return;
        }
        if (SameName(name, section)) first = static_cast<int>(i);
    }
    if (first >= 0) last = static_cast<int>(t.lines.size());
}

int FindKey(const IniText& t, int first, int last, const QString& key) {
    for (int i = first + 1; i < last; ++i) {
        const QString k = KeyName(t.lines[i]);
        if (!k.isNull() && SameName(k, key)) return i;
    }
    return -1;
}

}  // namespace

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& fallback) const {
    const IniText t = Load(fileName_);
    int first, last;
    FindSection(t, section, first, last);
    if (first < 0) return fallback;
    const int i = FindKey(t, first, last, key);
    return i < 0 ? fallback : Value(t.lines[i]);
}

int32_t TIniFile::ReadInteger(const QString& section, const QString& key, int32_t fallback) const {
    return StrToIntDef(ReadString(section, key, QString()), fallback);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    IniText t = Load(fileName_);
    int first, last;
    FindSection(t, section, first, last);
    const QByteArray entry = key.trimmed().toUtf8() + '=' + value.toUtf8();
    if (first < 0) {
        if (!t.lines.empty() && !t.lines.back().trimmed().isEmpty()) t.lines.push_back(QByteArray());
        t.lines.push_back('[' + section.trimmed().toUtf8() + ']');
        t.lines.push_back(entry);
        t.endsWithEol = true;
    } else if (const int i = FindKey(t, first, last, key); i >= 0) {
        // Keep the key as spelt in the file; only the value changes.
        const QByteArray& old = t.lines[i];
        t.lines[i] = old.left(old.indexOf('=') + 1) + value.toUtf8();
    } else {
        // After the section's last non-blank line, so a blank line that
        // separates it from the next section stays where it is.
        int at = last;
        while (at - 1 > first && t.lines[at - 1].trimmed().isEmpty()) --at;
        t.lines.insert(t.lines.begin() + at, entry);
        if (at == static_cast<int>(t.lines.size()) - 1) t.endsWithEol = true;
    }
    Store(fileName_, t);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString& section) const {
    const IniText t = Load(fileName_);
    int first, last;
    FindSection(t, section, first, last);
    return first >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    const IniText t = Load(fileName_);
    int first, last;
    FindSection(t, section, first, last);
    return first >= 0 && FindKey(t, first, last, key) >= 0;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    const IniText t = Load(fileName_);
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
    IniText t = Load(fileName_);
    int first, last;
    FindSection(t, section, first, last);
    if (first < 0) return;
    const int i = FindKey(t, first, last, key);
    if (i < 0) return;
    t.lines.erase(t.lines.begin() + i);
    Store(fileName_, t);
}

void TIniFile::EraseSection(const QString& section) {
    IniText t = Load(fileName_);
    int first, last;
    FindSection(t, section, first, last);
    if (first < 0) return;
    t.lines.erase(t.lines.begin() + first, t.lines.begin() + last);
    Store(fileName_, t);
}
