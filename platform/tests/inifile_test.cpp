/*
 * Checks TIniFile by putting exact bytes into a temporary settings.ini, acting through the object
 * and comparing the bytes left on disk. Lookups ignore letter case and fall back to the caller's
 * default; writes touch the lines concerned and keep the rest, and a write that cannot be done
 * throws EIniFileException. The helpers put() and contents() go round TIniFile, so they also play
 * the part of another program using the file. Two permission tests work in a forked child, because
 * a process that gives up root cannot take it back.
 */
#include "inifile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// gtest builds a new fixture object for each test, so every test starts with an empty folder,
// which QTemporaryDir removes when the fixture is destroyed.
class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }
    // Replaces the whole file. QFile flushes and closes as f goes out of scope, so the bytes can
    // be read by others once put() returns. A failed open ends put() but not the calling test,
    // since ASSERT leaves just the function it stands in.
    void put(const QByteArray& bytes) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened gives an empty array, the same as a file without bytes, so a
    // comparison with non-empty text fails in both cases.
    QByteArray contents() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(IniFileTest, ReadsWithDefaultsAndIgnoresLetterCase) {
    // Spaces around the equals sign and at the line's end are trimmed and the quotes taken off.
    // Both 0x and $ mark hexadecimal, so $10 is 16. As integers, 12a and the empty value give the
    // default, but ReadString returns the empty value as it is, because the key exists.
    put("; settings\r\n[General]\r\nTimeout = 250 \r\nEmpty=\r\nQuoted=\"a b\"\r\n"
        "Hex=0x1F\r\nDollar=$10\r\nBad=12a\r\nFlag=1\r\nOff=0\r\n[Other]\r\nTimeout=9\r\n");
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString("general", "TIMEOUT", "x"), "250");
    EXPECT_EQ(ini.ReadString("General", "Empty", "x"), "");
    EXPECT_EQ(ini.ReadString("General", "Quoted", "x"), "a b");
    EXPECT_EQ(ini.ReadString("General", "Missing", "def"), "def");
    EXPECT_EQ(ini.ReadString("Nowhere", "Timeout", "def"), "def");
    EXPECT_EQ(ini.ReadString("Other", "Timeout", ""), "9");
    EXPECT_EQ(ini.ReadInteger("General", "Timeout", 1), 250);
    EXPECT_EQ(ini.ReadInteger("General", "Hex", 1), 31);
    EXPECT_EQ(ini.ReadInteger("General", "Dollar", 1), 16);
    EXPECT_EQ(ini.ReadInteger("General", "Bad", 7), 7);
    EXPECT_EQ(ini.ReadInteger("General", "Empty", 7), 7);
    EXPECT_TRUE(ini.ReadBool("General", "Flag", false));
    EXPECT_FALSE(ini.ReadBool("General", "Off", true));
    EXPECT_TRUE(ini.ReadBool("General", "Missing", true));
    // A ';' line is a comment even when it looks like a key.
    put("[S]\n;K=1\n");
    EXPECT_EQ(ini.ReadString("S", "K", "none"), "none");
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString("Protocol", "Protocol", "ModbusRTU"), "ModbusRTU");
    EXPECT_FALSE(QFileInfo::exists(path()));
    ini.WriteString("Protocol", "Protocol", "ModbusTCP");
    ini.WriteInteger("General", "Timeout", -5);
    ini.WriteBool("General", "On", true);
    ini.WriteBool("General", "Off", false);
    // A file created by a write gets CRLF line ends and a blank line between sections; booleans
    // are stored as 1 and 0.
    EXPECT_EQ(
        contents(),
        "[Protocol]\r\nProtocol=ModbusTCP\r\n\r\n[General]\r\nTimeout=-5\r\nOn=1\r\nOff=0\r\n");
    EXPECT_EQ(TIniFile(path()).ReadInteger("GENERAL", "timeout", 0), -5);
}

TEST_F(IniFileTest, WriteChangesOnlyItsOwnLine) {
    // Bare line feeds and uneven spacing show what a write leaves alone. The timeout line loses
    // its trailing spaces because it is rewritten, yet keeps the key as spelled in the file, while
    // the line of the unknown key keeps the spaces around its equals sign.
    const QByteArray before = "; written by hand\n[general]\ntimeout=1000   \nunknown = keep me\n\n"
                              "[RTUPortSettings]\nPort=COM1\n";
    put(before);
    TIniFile ini(path());
    ini.WriteString("General", "Timeout", "250");
    EXPECT_EQ(contents(), "; written by hand\n[general]\ntimeout=250\nunknown = keep me\n\n"
                          "[RTUPortSettings]\nPort=COM1\n");
    // A new key goes to the end of its section, before the blank separator.
    ini.WriteString("GENERAL", "ScanRate", "500");
    EXPECT_EQ(contents(), "; written by hand\n[general]\ntimeout=250\nunknown = keep me\n"
                          "ScanRate=500\n\n[RTUPortSettings]\nPort=COM1\n");
    ini.WriteString("rtuportsettings", "Bitrate", "9600");
    EXPECT_TRUE(contents().endsWith("[RTUPortSettings]\nPort=COM1\nBitrate=9600\n"));
}

TEST_F(IniFileTest, LastLineWithoutLineEndAndNonUtf8LinesSurvive) {
    // A lone E9 byte before a plain letter is not valid UTF-8, so decoding and encoding the whole
    // file again would damage that line. The last line has no line end and must gain one before
    // L=2 is added, or the two would run together.
    put("[A]\r\nName=\xE9t\xE9\r\nK=1");
    TIniFile ini(path());
    ini.WriteString("A", "L", "2");
    EXPECT_EQ(contents(), "[A]\r\nName=\xE9t\xE9\r\nK=1\r\nL=2\r\n");
}

TEST_F(IniFileTest, SectionsKeysAndErasure) {
    put("[A]\nx=1\ny=2\n[B]\nz=3\n");
    TIniFile ini(path());
    EXPECT_TRUE(ini.SectionExists("a"));
    EXPECT_FALSE(ini.SectionExists("C"));
    EXPECT_TRUE(ini.ValueExists("A", "Y"));
    EXPECT_FALSE(ini.ValueExists("B", "x"));
    EXPECT_EQ(ini.ReadSection("A"), (QStringList{"x", "y"}));
    ini.DeleteKey("A", "x");
    EXPECT_EQ(contents(), "[A]\ny=2\n[B]\nz=3\n");
    // The header goes along with its remaining key, up to the next header.
    ini.EraseSection("a");
    EXPECT_EQ(contents(), "[B]\nz=3\n");
}

TEST_F(IniFileTest, FailedWriteIsReported) {
    // A folder that cannot exist (its parent is a file) fails even for root.
    put("[A]\nx=1\n");
    EXPECT_THROW(TIniFile(path() + "/sub.ini").WriteString("A", "x", "1"), EIniFileException);
    EXPECT_THROW(TIniFile(dir.filePath("no/such/dir/f.ini")).WriteString("A", "x", "1"),
                 EIniFileException);
    EXPECT_EQ(contents(), "[A]\nx=1\n");
    if (geteuid() == 0) return; // root writes past permissions
    // Both the file and its folder are closed to writing, so the write can succeed neither in
    // place nor by putting a new file in the old one's place.
    ASSERT_EQ(chmod(QFile::encodeName(path()).constData(), 0444), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    EXPECT_THROW(TIniFile(path()).WriteString("A", "x", "2"), EIniFileException);
    // The folder has to be writable again for QTemporaryDir to remove what is in it.
    chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(contents(), "[A]\nx=1\n");
}

TEST_F(IniFileTest, Utf8ByteOrderMarkIsPassedOverAndKept) {
    put("\xEF\xBB\xBF[General]\r\nTimeout=250\r\n");
    // Taken as part of the first line, the three bytes of the mark would keep the header after
    // them from being recognised.
    TIniFile ini(path());
    EXPECT_TRUE(ini.SectionExists("General"));
    EXPECT_EQ(ini.ReadInteger("General", "Timeout", 0), 250);
    ini.WriteString("General", "Timeout", "300");
    ini.WriteString("General", "ScanRate", "500");
    EXPECT_EQ(contents(), "\xEF\xBB\xBF[General]\r\nTimeout=300\r\nScanRate=500\r\n");
    // A file that holds nothing but the mark.
    put("\xEF\xBB\xBF");
    EXPECT_EQ(ini.ReadString("General", "Timeout", "none"), "none");
    ini.WriteString("A", "x", "1");
    EXPECT_EQ(contents(), "\xEF\xBB\xBF[A]\r\nx=1\r\n");
}

// The write runs in a child process that, when this one is root, becomes an
// ordinary user, since root reads past any permission.
TEST_F(IniFileTest, FileThatCannotBeReadIsNeverOverwritten) {
    put("[A]\nx=1\n[B]\ny=2\n");
    const QByteArray file = QFile::encodeName(path());
    const QByteArray folder = QFile::encodeName(dir.path());
    const uid_t nobody = 65534;
    // The file goes to the user the child will become, so that mode 0200 lets that user write but
    // not read it. The folder goes along, which leaves replacing the file possible too; the failed
    // read is then what has to stop the write.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(file.constData(), nobody, nobody), 0);
        ASSERT_EQ(chown(folder.constData(), nobody, nobody), 0);
    }
    ASSERT_EQ(chmod(file.constData(), 0200), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit in each branch, so no destructor runs there and the temporary
    // folder stays for the parent. Its exit code carries the result.
    if (child == 0) {
        // The group is changed first, because after setuid the process has no right left to change
        // it.
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
        TIniFile ini(path());
        if (ini.ReadString("A", "x", "default") != "default") _exit(4);
        try {
            ini.WriteString("A", "x", "2");
        } catch (const EIniFileException&) {
            _exit(0);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write went through; 4: the file was read";
    // The parent needs read permission back, or contents() would return an empty array when not
    // run by root.
    ASSERT_EQ(chmod(file.constData(), 0644), 0);
    EXPECT_EQ(contents(), "[A]\nx=1\n[B]\ny=2\n");
    // Nor is a folder in the file's place replaced by a file.
    const QString folderInPlace = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folderInPlace));
    EXPECT_THROW(TIniFile(folderInPlace).WriteString("A", "x", "1"), EIniFileException);
    EXPECT_TRUE(QFileInfo(folderInPlace).isDir());
}

// An installed program: its folder is closed to the user, the settings file
// was opened to it. The write goes into the file itself.
TEST_F(IniFileTest, WritableFileInAClosedFolderIsWrittenInPlace) {
    put("[A]\nx=1\n; kept\n");
    const QByteArray file = QFile::encodeName(path());
    const QByteArray folder = QFile::encodeName(dir.path());
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(file.constData(), nobody, nobody), 0);
    }
    // At 0555 an ordinary user can neither create nor rename entries in the folder, so replacing
    // the file is ruled out although the file itself can be written.
    ASSERT_EQ(chmod(folder.constData(), 0555), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
        try {
            TIniFile(path()).WriteString("A", "x", "2");
        } catch (const EIniFileException&) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The folder is opened again before the next ASSERT, which may leave the test early.
    chmod(folder.constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write was refused";
    EXPECT_EQ(contents(), "[A]\nx=2\n; kept\n");
}

// Reads serve from one parsed copy while the file stays as it is, and see
// every change made to it, by this object or by anybody else.
TEST_F(IniFileTest, ReadsFollowChangesMadeBehindTheirBack) {
    put("[A]\nx=1\n");
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString("a", "X", ""), "1");
    // The size grows from 8 to 17 bytes, so the change shows even if both writes carry the same
    // timestamp.
    put("[A]\nx=22\n[B]\ny=3\n"); // another program rewrites it in place
    EXPECT_EQ(ini.ReadString("A", "x", ""), "22");
    EXPECT_TRUE(ini.SectionExists("b"));
    ini.WriteString("B", "y", "4");
    EXPECT_EQ(ini.ReadInteger("B", "y", 0), 4);
    ASSERT_TRUE(QFile::remove(path()));
    EXPECT_EQ(ini.ReadString("A", "x", "gone"), "gone");
    EXPECT_FALSE(ini.SectionExists("B"));
    // A set of thousands of entries reads back whole.
    QByteArray big = "[Scene]\n";
    for (int i = 0; i < 5000; ++i)
        big += "File" + QByteArray::number(i) + "=p" + QByteArray::number(i) + "\n";
    put(big);
    // The keys are stored as File0 and so on but asked for as file0, so letter case is ignored
    // over the whole set as well. ASSERT stops at the first mismatch, which avoids thousands of
    // reports.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(ini.ReadString("Scene", QStringLiteral("file%1").arg(i), ""),
                  QStringLiteral("p%1").arg(i));
}

TEST_F(IniFileTest, ReplacementKeepsModeAndLinkAndLeavesNoTemporaryFile) {
    put("[A]\nx=1\n");
    ASSERT_EQ(chmod(QFile::encodeName(path()).constData(), 0640), 0);
    const QString link = dir.filePath(QStringLiteral("link.ini"));
    ASSERT_TRUE(QFile::link(path(), link));
    // The write has to reach the link's target. Replacing the entry at the link's own path would
    // turn link.ini into a plain file and leave settings.ini unchanged.
    TIniFile(link).WriteString("A", "x", "2");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(), "[A]\nx=2\n");
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Hidden and System widen the listing to dot files and special entries, so a leftover under
    // such a name would show up too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"link.ini", "settings.ini"}));
}

} // namespace
