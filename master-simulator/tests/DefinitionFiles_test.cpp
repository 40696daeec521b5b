/*
 * Saves, hand-writes and garbles data-definition and Windows Set files in a temporary folder, then
 * reads them back to fix what the loaders accept, default, cut, refuse or throw on. A load writes
 * into the content it is given, so values set there beforehand show what a refused key leaves
 * alone. Problems that do not stop a load come back as messages in a refused or skipped list,
 * which the tests compare along with the values. The fuzz tests at the end use seeded generators,
 * so a failing round can be run again.
 */
#include "DefinitionFiles.h"
#include "TextFiles.h"
#include "inifile.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

namespace {

// A new data window as it stands: thresholds all zero, backgrounds white.
TDataDefinitionContent NewWindow() {
    TDataDefinitionContent c;
    c.DeviceID = 1;
    c.StartAddress = 0;
    c.PointCount = 10;
    c.FunctionCode = 1;
    c.Width = 713;
    c.Height = 491;
    c.Top = 26;
    c.Left = 0;
    c.BgColors.fill(clWhite);
    return c;
}

bool SameThreshold(const TCellThreshold& a, const TCellThreshold& b) {
    return a.Enabled == b.Enabled && a.Type == b.Type && a.Param1 == b.Param1 &&
           a.Param2 == b.Param2 && a.Color1 == b.Color1 && a.Color2 == b.Color2;
}

// Each test gets its own folder, which QTemporaryDir deletes with the fixture, so a file name can
// be used again without one test's save updating another's file.
class DefinitionFiles : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(DefinitionFiles, ANewWindowIsWrittenSectionBySectionInItsOrder) {
    const QString path = Path("new.vdf");
    SaveDataDefinitionFile(path, NewWindow());
    QStringList expected = {
        "[General]",
        "FileOwner=Brenko! Modbus Master Simulator",
        "FileVersion=0.1.2-dev-15.04.2011",
        "[DataDefinition]",
        "DeviceID=1",
        "Address=0",
        "Length=10",
        "Function=1",
        "[Window]",
        "Width=713",
        "Height=491",
        "Top=26",
        "Left=0",
    };
    // Section and key differ for the two limits: ThresholdL is filed under [Threshold1] and
    // ThresholdH under [Threshold2]. Looking in a section named after the key would find nothing.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } perPoint[] = {
        {"Alias", "Alias", ""},
        {"BgColor", "BgColor", "16777215"},
        {"ThresholdEnable", "ThresholdEnable", "0"},
        {"ThresholdType", "ThresholdType", "0"},
        {"Threshold1", "ThresholdL", "0"},
        {"Threshold2", "ThresholdH", "0"},
        {"ColorL", "ColorL", "0"},
        {"ColorH", "ColorH", "0"},
    };
    for (const auto& s : perPoint) {
        expected << QStringLiteral("[%1]").arg(QLatin1String(s.section));
        for (int i = 0; i < 10; ++i)
            expected << QStringLiteral("%1%2=%3")
                            .arg(QLatin1String(s.key))
                            .arg(i)
                            .arg(QLatin1String(s.value));
    }
    EXPECT_EQ(Lines(path), expected);
}

TEST_F(DefinitionFiles, WhatIsSavedIsReadBack) {
    TDataDefinitionContent saved = NewWindow();
    saved.DeviceID = 247;
    // 65535 and 100 are the largest address and point count that fit; the negative Top shows that
    // a window position keeps its sign.
    saved.StartAddress = 65535;
    saved.PointCount = 100;
    saved.FunctionCode = 3;
    saved.Top = -20;
    for (int i = 0; i < 100; ++i) {
        saved.Aliases[i] = QStringLiteral("pump %1 ünïcode").arg(i);
        saved.BgColors[i] = static_cast<TColor>(i * 0x010203);
        // The values vary with i so that one read into the wrong slot shows up: point 3 gets
        // enabled 1, type 2, Param1 -3 and Param2 3000.
        saved.Thresholds[i] =
            TCellThreshold{static_cast<uint8_t>(i % 2),     1 + i % 2, -i, i * 1000,
                           static_cast<TColor>(0xFF00000F), 0x00FF00};
    }
    // The reader drops blanks and double quotes around a value, as the hand-written file further
    // down shows, so these come back whole only if the save guards them. The last alias holds
    // characters that have a meaning in INI syntax.
    saved.Aliases[3] = QStringLiteral("  padded  ");
    saved.Aliases[4] = QStringLiteral("\"quoted\"");
    saved.Aliases[5] = QStringLiteral("'single'");
    saved.Aliases[6] = QStringLiteral("a=b;c [x]");
    const QString path = Path("full.vdf");
    SaveDataDefinitionFile(path, saved);
    // Colours are written as signed 32-bit numbers: 0xFF00000F is 4278190095, and less 4294967296
    // that is -16777201.
    EXPECT_TRUE(Lines(path).contains(QStringLiteral("ColorL0=-16777201")));

    TDataDefinitionContent loaded;
    QStringList refused;
    LoadDataDefinitionFile(path, loaded, refused);
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(loaded.DeviceID, 247);
    EXPECT_EQ(loaded.StartAddress, 65535);
    EXPECT_EQ(loaded.PointCount, 100);
    EXPECT_EQ(loaded.FunctionCode, 3);
    EXPECT_EQ(loaded.Width, 713);
    EXPECT_EQ(loaded.Height, 491);
    EXPECT_EQ(loaded.Top, -20);
    EXPECT_EQ(loaded.Left, 0);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded.Aliases[i], saved.Aliases[i]);
        EXPECT_EQ(loaded.BgColors[i], saved.BgColors[i]);
        EXPECT_TRUE(SameThreshold(loaded.Thresholds[i], saved.Thresholds[i]));
    }
}

TEST_F(DefinitionFiles, AnAliasCannotForgeKeysWithLineBreaks) {
    TDataDefinitionContent c = NewWindow();
    c.PointCount = 2;
    // Written as it is, this text would add a second Length and Function to the file. A CR LF pair
    // turns into one blank and a lone CR or LF into one each, which gives the single line expected
    // below.
    c.Aliases[0] = QStringLiteral("x\r\n[DataDefinition]\nLength=100\rFunction=9");
    c.Aliases[1] = QString(3000, QLatin1Char('a'));
    const QString path = Path("alias.vdf");
    SaveDataDefinitionFile(path, c);
    TDataDefinitionContent loaded;
    QStringList refused;
    LoadDataDefinitionFile(path, loaded, refused);
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(loaded.PointCount, 2);
    EXPECT_EQ(loaded.FunctionCode, 1);
    EXPECT_EQ(loaded.Aliases[0], QStringLiteral("x [DataDefinition] Length=100 Function=9"));
    EXPECT_EQ(loaded.Aliases[1].size(), MaxAliasLength);
}

TEST_F(DefinitionFiles, SavingFewerPointsLeavesTheOthersInTheFileUnread) {
    const QString path = Path("shrink.vdf");
    TDataDefinitionContent c = NewWindow();
    c.PointCount = 100;
    for (int i = 0; i < 100; ++i)
        c.Aliases[i] = QStringLiteral("old%1").arg(i);
    SaveDataDefinitionFile(path, c);
    c.PointCount = 10;
    for (int i = 0; i < 10; ++i)
        c.Aliases[i] = QStringLiteral("new%1").arg(i);
    // A save updates the keys it writes and leaves the rest of an existing file alone, so Alias10
    // to Alias99 keep their old text.
    SaveDataDefinitionFile(path, c);
    EXPECT_TRUE(Lines(path).contains(QStringLiteral("Alias99=old99")));
    EXPECT_TRUE(Lines(path).contains(QStringLiteral("Alias9=new9")));

    TDataDefinitionContent loaded;
    QStringList refused;
    LoadDataDefinitionFile(path, loaded, refused);
    EXPECT_EQ(loaded.PointCount, 10);
    EXPECT_EQ(loaded.Aliases[9], QStringLiteral("new9"));
    // Length=10 ends the reading, so old10 must not reach the content although the file still
    // holds it.
    EXPECT_TRUE(loaded.Aliases[10].isEmpty());
}

TEST_F(DefinitionFiles, ReadsValueFormsAndDefaultsAsTheyStand) {
    const QString path = Path("hand.vdf");
    // Numbers may be decimal, $ hex or 0x hex. $11170 is 70000, and the 16-bit address keeps 70000
    // - 65536 = 4464.
    WriteText(path,
              "[DataDefinition]\nDeviceID=256\nAddress=$11170\nFunction=0x3\n"
              "[BgColor]\nBgColor0=0x0000FF\nBgColor1=red\nBgColor2=$FF\n"
              "[ThresholdEnable]\nThresholdEnable0=7\nThresholdEnable1=-1\nThresholdEnable2=x\n"
              "[Alias]\nAlias0=  \"kept\"  \n");
    TDataDefinitionContent c;
    c.PointCount = 10;
    QStringList refused;
    // Length is missing and reads as "1": one point.
    LoadDataDefinitionFile(path, c, refused);
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(c.DeviceID, 0);        // cut to 8 bits
    EXPECT_EQ(c.StartAddress, 4464); // 70000 cut to 16 bits
    EXPECT_EQ(c.FunctionCode, 3);
    EXPECT_EQ(c.PointCount, 1);
    EXPECT_EQ(c.Width, 1);
    EXPECT_EQ(c.Aliases[0], QStringLiteral("kept"));
    EXPECT_EQ(c.BgColors[0], 0x0000FFu);
    // 7 is stored as 1, as is -1 in the second load. This matters because CellBrushColor takes 1
    // alone as enabled.
    EXPECT_EQ(c.Thresholds[0].Enabled, 1);
    EXPECT_EQ(c.Thresholds[0].Color1, clWhite); // a missing colour is white

    c.PointCount = 3;
    // The first load stopped after one point, so points 1 and 2 need a file with Length=3 before
    // their values can be looked at.
    WriteText(path, "[DataDefinition]\nLength=3\n[BgColor]\nBgColor0=0x0000FF\nBgColor1=red\n"
                    "BgColor2=$FF\n[ThresholdEnable]\nThresholdEnable0=7\nThresholdEnable1=-1\n"
                    "ThresholdEnable2=x\n");
    LoadDataDefinitionFile(path, c, refused);
    EXPECT_EQ(c.BgColors[1], clWhite); // "red" is no number
    EXPECT_EQ(c.BgColors[2], 0xFFu);
    EXPECT_EQ(c.Thresholds[1].Enabled, 1);
    // A bad enable key falls back to 0 and a bad colour to white; neither stops the load as a bad
    // Length would.
    EXPECT_EQ(c.Thresholds[2].Enabled, 0);

    // No file at all: every default.
    TDataDefinitionContent none;
    // A missing file is read like an empty one and is no error, so the start address becomes 1
    // here, not 0.
    none.PointCount = 10;
    LoadDataDefinitionFile(Path("missing.vdf"), none, refused);
    EXPECT_EQ(none.DeviceID, 1);
    EXPECT_EQ(none.StartAddress, 1);
    EXPECT_EQ(none.PointCount, 1);
    EXPECT_EQ(none.FunctionCode, 1);
    EXPECT_EQ(none.Height, 1);
    EXPECT_TRUE(refused.isEmpty());
}

TEST_F(DefinitionFiles, RefusesALengthOrFunctionTheWindowHasNoRoomFor) {
    // Lengths 0 to 100 and functions 1 to 4 are accepted. Cut the way the device id is, 65537 and
    // 257 would both become 1 and pass, so the range has to be checked on the full number.
    const struct {
        const char* length;
        const char* function;
        uint16_t points;
        uint8_t code;
        int refusals;
    } cases[] = {
        {"100", "4", 100, 4, 0}, {"0", "1", 0, 1, 0},        {"101", "3", 10, 3, 1},
        {"-1", "2", 10, 2, 1},   {"65537", "257", 10, 2, 2}, // not cut into range
        {"50", "0", 50, 2, 1},   {"50", "5", 50, 2, 1},
    };
    const QString path = Path("range.vdf");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.length);
        WriteText(path, QByteArray("[DataDefinition]\nLength=") + k.length +
                            "\nFunction=" + k.function + "\n");
        TDataDefinitionContent c;
        // These starting values show which key was refused: length 101 with function 3 ends as 10
        // and 3, with one refusal, because the good key is still taken.
        c.PointCount = 10;
        c.FunctionCode = 2;
        QStringList refused;
        LoadDataDefinitionFile(path, c, refused);
        EXPECT_EQ(c.PointCount, k.points);
        EXPECT_EQ(c.FunctionCode, k.code);
        ASSERT_EQ(refused.size(), k.refusals);
        for (const QString& line : refused)
            EXPECT_TRUE(line.startsWith(path)) << line.toStdString();
    }
}

TEST_F(DefinitionFiles, AStrictKeyThatIsNoNumberStopsTheLoad) {
    const QString path = Path("bad.vdf");
    WriteText(path, "[DataDefinition]\nDeviceID=9\nAddress=12\nLength=ten\n");
    TDataDefinitionContent c;
    QStringList refused;
    // Uses try and catch instead of EXPECT_THROW because the text of the error is checked too;
    // ADD_FAILURE reports a load that returns normally.
    try {
        LoadDataDefinitionFile(path, c, refused);
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'ten' is not a valid integer value"));
    }
    WriteText(path, "[Window]\nWidth=1.5\n");
    EXPECT_THROW(LoadDataDefinitionFile(path, c, refused), EConvertError);
}

TEST_F(DefinitionFiles, AFileThatCannotBeWrittenRaisesTheWriteError) {
    // The save does not create missing folders, so this path cannot be opened for writing.
    const QString path = Path("no/such/folder/x.vdf");
    try {
        SaveDataDefinitionFile(path, NewWindow());
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to ") + path);
    }
}

TEST_F(DefinitionFiles, AWindowsSetListsItsFilesInSlotOrder) {
    const QString a = Path("a.vdf"), c = Path("c.vdf");
    WriteText(a, "");
    WriteText(c, "");
    const QString set = Path("set.vds");
    SaveWindowsSetFile(set, {a, c});
    EXPECT_EQ(Lines(set), QStringList({"[Scene]", "File0=" + a, "File1=" + c, "NumOfFiles=2"}));
    const TWindowsSetEntries entries = ReadWindowsSetFile(set, 65);
    EXPECT_EQ(entries.Files, QStringList({a, c}));
    EXPECT_TRUE(entries.Skipped.isEmpty());

    SaveWindowsSetFile(Path("empty.vds"), {});
    EXPECT_EQ(Lines(Path("empty.vds")), QStringList({"[Scene]", "NumOfFiles=0"}));
    EXPECT_TRUE(ReadWindowsSetFile(Path("empty.vds"), 65).Files.isEmpty());
    EXPECT_TRUE(ReadWindowsSetFile(Path("none.vds"), 65).Files.isEmpty());

    // A path with a line break cannot add an entry of its own.
    const QString forged = Path("forged.vds");
    // With the break replaced by a blank, the file has three lines: [Scene], File0 and NumOfFiles.
    // File0 is then one long path that names no file, so it is skipped and c is not opened.
    SaveWindowsSetFile(forged, {a + "\nFile1=" + c});
    EXPECT_EQ(Lines(forged).size(), 3);
    const TWindowsSetEntries e = ReadWindowsSetFile(forged, 65);
    EXPECT_TRUE(e.Files.isEmpty());
    ASSERT_EQ(e.Skipped.size(), 1);
    EXPECT_TRUE(e.Skipped[0].startsWith(QStringLiteral("Files not found: ")));
}

TEST_F(DefinitionFiles, AWindowsSetOpensWhatItCanAndSaysWhatItSkipped) {
    const QString a = Path("a.vdf"), b = Path("b.vdf");
    WriteText(a, "");
    WriteText(b, "");
    const QString set = Path("set.vds");
    // Entries 0, 1, 2, 5 and 2147483646 count: file5 shows that case does not matter, File07 that
    // a number with a leading zero is no index. That leaves 2147483647 - 5 = 2147483642 missing.
    // With a count this large, trying each index in turn would take far too long.
    WriteText(set, ("[Scene]\nNumOfFiles=2147483647\nFile0=" + a + "\nFile1=" + Path("gone.vdf") +
                    "\nFile2=\nfile5=" + b + "\nFile07=" + a + "\nFile2147483646=" + a + "\n")
                       .toUtf8());
    TWindowsSetEntries e = ReadWindowsSetFile(set, 65);
    // Entries come in index order and duplicates are kept: a is named by File0 and again by
    // File2147483646.
    EXPECT_EQ(e.Files, QStringList({a, b, a}));
    // Files that are gone and empty entries share the first message; indexes without a key are
    // only counted, in the second.
    ASSERT_EQ(e.Skipped.size(), 2) << e.Skipped.join('|').toStdString();
    EXPECT_TRUE(e.Skipped[0].contains(Path("gone.vdf")));
    EXPECT_TRUE(e.Skipped[0].contains(QStringLiteral("File2 is empty")));
    EXPECT_TRUE(e.Skipped[1].startsWith(QStringLiteral("2147483642 of the 2147483647 entries")))
        << e.Skipped[1].toStdString();

    // Only as many as there are free slots.
    e = ReadWindowsSetFile(set, 1);
    EXPECT_EQ(e.Files, QStringList({a}));
    // Only the two entries that name files wait for a slot; the missing ones are
    // counted as missing.
    ASSERT_EQ(e.Skipped.size(), 3) << e.Skipped.join('|').toStdString();
    EXPECT_TRUE(e.Skipped[1].startsWith(QStringLiteral("2147483642 of the 2147483647 entries")));
    EXPECT_EQ(
        e.Skipped[2],
        QStringLiteral("2 entries were not opened: this run has no free data window slots left."));
    // The one slot is used up, yet no slot message appears, because no further entry names a file.
    WriteText(set, ("[Scene]\nNumOfFiles=3\nFile0=" + a + "\n").toUtf8());
    e = ReadWindowsSetFile(set, 1);
    EXPECT_EQ(e.Files, QStringList({a}));
    EXPECT_EQ(e.Skipped, QStringList({"2 of the 3 entries are missing from the set."}));
    WriteText(set, ("[Scene]\nNumOfFiles=2147483647\nFile0=" + a + "\nfile5=" + b +
                    "\nFile2147483646=" + a + "\n")
                       .toUtf8());

    // With no slot at all, the three entries that name existing files are left waiting: 0, 5 and
    // 2147483646.
    e = ReadWindowsSetFile(set, 0);
    EXPECT_TRUE(e.Files.isEmpty());
    ASSERT_FALSE(e.Skipped.isEmpty());
    EXPECT_EQ(
        e.Skipped.back(),
        QStringLiteral("3 entries were not opened: this run has no free data window slots left."));

    // A count that is no number opens nothing and says why; zero or less opens nothing.
    WriteText(set, "[Scene]\nNumOfFiles=two\nFile0=" + a.toUtf8() + "\n");
    EXPECT_THROW(ReadWindowsSetFile(set, 65), EConvertError);
    WriteText(set, "[Scene]\nNumOfFiles=-3\nFile0=" + a.toUtf8() + "\n");
    e = ReadWindowsSetFile(set, 65);
    EXPECT_TRUE(e.Files.isEmpty());
    EXPECT_TRUE(e.Skipped.isEmpty());
    // Entries beyond the count are not part of the set.
    WriteText(set, "[Scene]\nNumOfFiles=1\nFile0=" + a.toUtf8() + "\nFile1=" + b.toUtf8() + "\n");
    EXPECT_EQ(ReadWindowsSetFile(set, 65).Files, QStringList({a}));
}

// Random and mutated data-definition and Windows Set files: the readers must
// neither crash nor hang nor let a value past the window's tables.
namespace {

// Real key and section names, so that generated lines get past the name lookup and reach the
// handling of numbers and aliases.
const char* const kKeys[] = {
    "DeviceID",        "Address",       "Length",     "Function",   "Width",
    "Height",          "Top",           "Left",       "Alias",      "BgColor",
    "ThresholdEnable", "ThresholdType", "ThresholdL", "ThresholdH", "ColorL",
    "ColorH",          "File",          "NumOfFiles", "FileOwner",
};
const char* const kSections[] = {
    "General",         "DataDefinition", "Window",     "Alias",      "BgColor",
    "ThresholdEnable", "ThresholdType",  "Threshold1", "Threshold2", "ColorL",
    "ColorH",          "Scene",          "",
};

class Fuzzer {
public:
    explicit Fuzzer(uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1 and needs n of at least 1, since the distribution has no valid range for n
    // = 0. Callers must rule out an empty array first.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Mixes plain, hex, signed and quoted forms with numbers at and past the integer limits, so
    // that a load can end with a value taken, cut, refused or thrown on.
    QByteArray Value() {
        switch (Below(12)) {
        case 0:
            return QByteArray::number(Below(200) - 50);
        case 1:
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

    // On average one line in six is a section header, one is raw bytes and four are keys. Headers
    // and keys are drawn separately, so a key can land in a section where it does not belong.
    QByteArray RandomFile() {
        QByteArray out;
        const int lines = Below(300);
        for (int i = 0; i < lines; ++i) {
            switch (Below(6)) {
            case 0:
                out += "[" + QByteArray(kSections[Below(std::size(kSections))]) + "]\n";
                break;
            case 1:
                out += Bytes(Below(80)) + "\n";
                break;
            default:
                // Two thirds of the keys get an index from 0 to 119, which goes past the 100
                // points a window can hold.
                out += QByteArray(kKeys[Below(std::size(kKeys))]) +
                       (Below(3) ? QByteArray::number(Below(120)) : QByteArray()) + "=" + Value() +
                       (Below(2) ? "\r\n" : "\n");
            }
        }
        return out;
    }

    // Takes the array by value, so the caller's base stays whole for later rounds. Makes 1 to 8
    // edits and stops early when the removals leave nothing, since Below needs a size above zero.
    QByteArray Mutate(QByteArray b) {
        const int edits = 1 + Below(8);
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
    // The mt19937 sequence is fixed by the standard, but uniform_int_distribution may differ
    // between standard libraries, so a seed is sure to repeat its files only with the same
    // library.
    std::mt19937 rng_;
};

// ASSERT_TRUE needs a function that returns void, and it leaves just this function. The file is
// flushed and closed when f goes out of scope, so a reader called afterwards sees all the bytes.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A load may end in EConvertError, which is a proper answer to bad input; the content is then left
// unchecked. Another kind of exception is not caught here and fails the test.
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
    // FunctionCode is not set above, so when the file's function is refused this checks the value
    // the struct starts with.
    ASSERT_GE(c.FunctionCode, 1);
    ASSERT_LE(c.FunctionCode, 4);
    // Goes over the whole table and not just the first PointCount entries, so a value written past
    // the count is checked too.
    for (const QString& a : c.Aliases) {
        ASSERT_LE(a.size(), MaxAliasLength);
        ASSERT_FALSE(a.contains(QLatin1Char('\n')));
    }
}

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
    // Read into memory once, because vdf is overwritten in each round.
    const QByteArray base = seedFile.readAll();
    seedFile.close();
    QStringList present;
    for (int i = 0; i < 3; ++i) {
        present << dir.filePath(QStringLiteral("p%1.vdf").arg(i));
        Write(present.back(), "");
    }

    Fuzzer fuzz(20240613);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        Write(vdf, fuzz.Below(2) ? fuzz.RandomFile() : fuzz.Mutate(base));
        CheckDefinition(vdf);

        QByteArray set = "[Scene]\nNumOfFiles=" + fuzz.Value() + "\n";
        const int entries = fuzz.Below(80);
        for (int n = 0; n < entries; ++n) {
            // Three in four entries take the next index; the rest jump anywhere up to 999999,
            // which can make gaps, duplicates and indexes beyond the count.
            const int index = fuzz.Below(4) ? n : fuzz.Below(1000000);
            set += "File" + QByteArray::number(index) + "=" +
                   (fuzz.Below(3) ? present[fuzz.Below(3)].toUtf8() : fuzz.Value()) + "\n";
        }
        Write(vds, fuzz.Below(3) ? set : fuzz.Mutate(set));
        CheckSet(vds, fuzz.Below(66));
        // A failed ASSERT in Write, CheckDefinition or CheckSet returns only from that helper;
        // without this line the rounds would go on after it.
        if (HasFatalFailure()) return;
    }
}

TEST(DefinitionFilesFuzz, AnyAliasReadsBackAsWrittenSaveForItsLineBreaks) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("alias.vdf"));
    std::mt19937 rng(7);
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
                // Picks 0 to 14 take a special; 15 to 40 give 'a' + pick, from 'p' up to U+0089.
                // That runs past 'z' into punctuation and control characters, among them U+0085,
                // which like U+2028 must come back unchanged although Unicode treats it as a line
                // break.
                const int pick = std::uniform_int_distribution<int>(0, 40)(rng);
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
            // The pair goes first: replaced one by one, CR LF would become two blanks where the
            // save writes one.
            expected.replace(QLatin1String("\r\n"), QLatin1String(" "))
                .replace(QLatin1Char('\r'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '));
            EXPECT_EQ(loaded.Aliases[i], expected) << i;
        }
        // A save updates a file it finds, so each round starts without one.
        QFile::remove(path);
    }
}
