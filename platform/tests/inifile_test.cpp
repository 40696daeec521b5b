#include "inifile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }
    void put(const QByteArray& bytes) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray contents() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(IniFileTest, ReadsWithDefaultsAndIgnoresLetterCase) {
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
    EXPECT_EQ(contents(),
              "[Protocol]\r\nProtocol=ModbusTCP\r\n\r\n[General]\r\nTimeout=-5\r\nOn=1\r\nOff=0\r\n");
    EXPECT_EQ(TIniFile(path()).ReadInteger("GENERAL", "timeout", 0), -5);
}

TEST_F(IniFileTest, WriteChangesOnlyItsOwnLine) {
    const QByteArray before =
        "; written by hand\n[general]\ntimeout=1000   \nunknown = keep me\n\n"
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
    if (geteuid() == 0) return;  // root writes past permissions
    ASSERT_EQ(chmod(QFile::encodeName(path()).constData(), 0444), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    EXPECT_THROW(TIniFile(path()).WriteString("A", "x", "2"), EIniFileException);
    chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(contents(), "[A]\nx=1\n");
}

}  // namespace
