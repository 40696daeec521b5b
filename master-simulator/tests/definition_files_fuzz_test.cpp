// Random and mutated data-definition and Windows Set files: the readers must
// neither crash nor hang nor let a value past the window's tables.
#include "DefinitionFiles.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

namespace {

// Key names without an index; RandomFile may append a number to make names such as "Alias17".
const char* const kKeys[] = {
    "DeviceID",        "Address",       "Length",     "Function",   "Width",
    "Height",          "Top",           "Left",       "Alias",      "BgColor",
    "ThresholdEnable", "ThresholdType", "ThresholdL", "ThresholdH", "ColorL",
    "ColorH",          "File",          "NumOfFiles", "FileOwner",
};
// The last entry is empty, which yields the header "[]".
const char* const kSections[] = {
    "General",         "DataDefinition", "Window",     "Alias",      "BgColor",
    "ThresholdEnable", "ThresholdType",  "Threshold1", "Threshold2", "ColorL",
    "ColorH",          "Scene",          "",
};

// Produces file contents from one random generator. Each call advances that generator, so adding,
// removing or reordering calls changes every input that follows, even with the same seed.
class Fuzzer {
public:
    explicit Fuzzer(uint32_t seed) : rng_(seed) {}

    // Returns a number from 0 to n - 1. It needs n to be at least 1, since the distribution's
    // upper bound must not lie below its lower one.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Makes the text after an equals sign. The choices mix ordinary small numbers with the limits
    // of a 32-bit integer, numbers too large for 64 bits, hexadecimal in two notations, long runs
    // of letters, unbalanced quotes, empty text and raw bytes.
    QByteArray Value() {
        switch (Below(12)) {
        case 0:
            return QByteArray::number(Below(200) - 50);
        case 1:
            // Widened to 64 bits before the sign is applied, so the result spans about plus or
            // minus 4294967295 and often does not fit a 32-bit integer.
            return QByteArray::number(static_cast<qint64>(rng_()) * (Below(2) ? 1 : -1));
        case 2:
            return "$" + QByteArray::number(rng_(), 16);
        case 3:
            return "0x" + QByteArray::number(rng_(), 16).toUpper();
        case 4:
            return "2147483647";
        case 5:
            return "-2147483648";
        case 6:
            return "99999999999999999999";
        case 7:
            return QByteArray(Below(5000), 'q');
        case 8:
            return "\"" + Bytes(Below(40)) + "'";
        case 9:
            return QByteArray();
        case 10:
            // Raw bytes may include line breaks, so one value can spill over into further lines of
            // the file.
            return Bytes(Below(60));
        default:
            return QByteArray::number(Below(110));
        }
    }

    QByteArray Bytes(int n) {
        QByteArray b(n, '\0');
        for (char& c : b)
            c = static_cast<char>(Below(256));
        return b;
    }

    QByteArray RandomFile() {
        QByteArray out;
        const int lines = Below(300);
        for (int i = 0; i < lines; ++i) {
            // One line in six on average is a section header and one in six is noise; the other
            // four are keys. Two of three keys get an index from 0 to 119, and both line endings
            // occur within the same file.
            switch (Below(6)) {
            case 0:
                out += "[" + QByteArray(kSections[Below(std::size(kSections))]) + "]\n";
                break;
            case 1:
                out += Bytes(Below(80)) + "\n";
                break;
            default:
                out += QByteArray(kKeys[Below(std::size(kKeys))]) +
                       (Below(3) ? QByteArray::number(Below(120)) : QByteArray()) + "=" + Value() +
                       (Below(2) ? "\r\n" : "\n");
            }
        }
        return out;
    }

    // Applies one to eight edits to its own copy, so the caller's base stays intact for later
    // rounds.
    QByteArray Mutate(QByteArray b) {
        const int edits = 1 + Below(8);
        // The emptiness check matters: a removal can take the last byte, and Below must not be
        // called with 0.
        for (int e = 0; e < edits && !b.isEmpty(); ++e) {
            const int at = Below(b.size());
            switch (Below(5)) {
            case 0:
                b[at] = static_cast<char>(Below(256));
                break;
            case 1:
                b.insert(at, Bytes(1 + Below(16)));
                break;
            case 2:
                b.remove(at, Below(64));
                break;
            case 3:
                // Copies a piece of the file into itself, which duplicates keys and sections or
                // cuts them in half. QByteArray limits the piece to the bytes that are there.
                b.insert(at, b.mid(Below(b.size()), Below(400)));
                break;
            default:
                b.insert(at,
                         "\n" + QByteArray(kKeys[Below(std::size(kKeys))]) + "=" + Value() + "\n");
            }
        }
        return b;
    }

private:
    std::mt19937 rng_;
};

// Replaces the whole file. The QFile closes when it goes out of scope, so the bytes are on disk
// before a reader opens the path. A failed ASSERT leaves only this function, not the test that
// called it.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Loads one file and accepts two outcomes: a conversion error, or a content whose values all lie
// within the limits. An exception of another type escapes and fails the test.
void CheckDefinition(const QString& path) {
    TDataDefinitionContent c;
    c.PointCount = 10;
    QStringList refused;
    try {
        LoadDataDefinitionFile(path, c, refused);
    } catch (const EConvertError&) {
        return;
    }
    ASSERT_LE(c.PointCount, MaxPointCount);
    // Function codes 1 to 4 are the Modbus read functions.
    ASSERT_GE(c.FunctionCode, 1);
    ASSERT_LE(c.FunctionCode, 4);
    for (const QString& a : c.Aliases) {
        ASSERT_LE(a.size(), MaxAliasLength);
        ASSERT_FALSE(a.contains(QLatin1Char('\n')));
    }
}

// Reads a Windows Set and checks that it names no more files than there are free slots, and that
// each of them exists. A conversion error is an accepted outcome here too.
void CheckSet(const QString& path, int freeSlots) {
    try {
        const TWindowsSetEntries e = ReadWindowsSetFile(path, freeSlots);
        ASSERT_LE(e.Files.size(), freeSlots);
        for (const QString& f : e.Files)
            ASSERT_TRUE(QFileInfo(f).isFile()) << f.toStdString();
    } catch (const EConvertError&) {
    }
}

} // namespace

TEST(DefinitionFilesFuzz, RandomAndMutatedFilesAreReadSafely) {
    QTemporaryDir dir;
    const QString vdf = dir.filePath(QStringLiteral("f.vdf"));
    const QString vds = dir.filePath(QStringLiteral("f.vds"));

    // A real file to mutate, and real files for sets to name.
    TDataDefinitionContent seed;
    seed.PointCount = 30;
    seed.BgColors.fill(clWhite);
    for (int i = 0; i < 30; ++i)
        seed.Aliases[i] = QStringLiteral("a%1").arg(i);
    SaveDataDefinitionFile(vdf, seed);
    QFile seedFile(vdf);
    ASSERT_TRUE(seedFile.open(QIODevice::ReadOnly));
    // Kept in memory because the loop below overwrites this same path in each round.
    const QByteArray base = seedFile.readAll();
    seedFile.close();
    QStringList present;
    for (int i = 0; i < 3; ++i) {
        present << dir.filePath(QStringLiteral("p%1.vdf").arg(i));
        Write(present.back(), "");
    }

    // The constant seed makes a failing round repeat on the next run.
    Fuzzer fuzz(20240613);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        Write(vdf, fuzz.Below(2) ? fuzz.RandomFile() : fuzz.Mutate(base));
        CheckDefinition(vdf);

        QByteArray set = "[Scene]\nNumOfFiles=" + fuzz.Value() + "\n";
        const int entries = fuzz.Below(80);
        for (int n = 0; n < entries; ++n) {
            // Three entries in four on average use the running number, the rest an index of up to
            // 999999, which leaves gaps and possible duplicates.
            const int index = fuzz.Below(4) ? n : fuzz.Below(1000000);
            set += "File" + QByteArray::number(index) + "=" +
                   (fuzz.Below(3) ? present[fuzz.Below(3)].toUtf8() : fuzz.Value()) + "\n";
        }
        Write(vds, fuzz.Below(3) ? set : fuzz.Mutate(set));
        // Zero to 65 free slots against up to 79 entries: sets that fit and sets that do not both
        // occur, as does a window list that is already full.
        CheckSet(vds, fuzz.Below(66));
        // A fatal failure inside a helper returns only from that helper, so the loop has to stop
        // itself; the trace above names the round.
        if (HasFatalFailure()) return;
    }
}

TEST(DefinitionFilesFuzz, AnyAliasReadsBackAsWrittenSaveForItsLineBreaks) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("alias.vdf"));
    std::mt19937 rng(7);
    // Characters that have a meaning in an INI file or are easily trimmed or lost: quotes,
    // brackets, separators, a null character and several kinds of space.
    const char16_t specials[] = {u' ',  u'"',  u'\'', u'=',      u'[',      u']',      u';', u'\t',
                                 u'\r', u'\n', u'\0', u'\u00A0', u'\u2028', u'\u00FC', u'$'};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TDataDefinitionContent saved;
        saved.PointCount = 12;
        for (int i = 0; i < saved.PointCount; ++i) {
            QString a;
            const int n = std::uniform_int_distribution<int>(0, 12)(rng);
            for (int k = 0; k < n; ++k) {
                const int pick = std::uniform_int_distribution<int>(0, 40)(rng);
                // Picks 0 to 14 take a special character. Picks 15 to 40 are added to 'a' and run
                // from 'p' through '{' up to U+0089, so some control characters are included as
                // well.
                a += pick < static_cast<int>(std::size(specials)) ? QChar(specials[pick])
                                                                  : QChar(u'a' + pick);
            }
            saved.Aliases[i] = a;
        }
        SaveDataDefinitionFile(path, saved);
        TDataDefinitionContent loaded;
        QStringList refused;
        LoadDataDefinitionFile(path, loaded, refused);
        ASSERT_EQ(loaded.PointCount, 12);
        for (int i = 0; i < saved.PointCount; ++i) {
            QString expected = saved.Aliases[i];
            // The pair must be replaced before the single characters: "a\r\nb" is expected back as
            // "a b" with one space, and the other order would give two.
            expected.replace(QLatin1String("\r\n"), QLatin1String(" "))
                .replace(QLatin1Char('\r'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '));
            EXPECT_EQ(loaded.Aliases[i], expected) << i;
        }
        // The next round then saves to a path without a file and cannot pick up entries of this
        // one.
        QFile::remove(path);
    }
}
