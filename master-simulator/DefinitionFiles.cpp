/*
 * Stores a data window's definition, or the file paths of a set of windows, as ini keys and reads
 * both back. Per-point data goes under numbered keys such as Alias0, and the saving and loading
 * sides each spell out the section and key names, so a rename has to touch both. Loading a
 * definition settles the point count first, since it decides how many numbered keys are read.
 * Reading a set gathers the entries first, then sorts them into files to open and lines about what
 * was left out.
 */
#include "DefinitionFiles.h"

#include "inifile.h"
#include "sysutils.h"

#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {

const QString General = QStringLiteral("General");
const QString Definition = QStringLiteral("DataDefinition");
const QString Window = QStringLiteral("Window");
const QString Scene = QStringLiteral("Scene");
constexpr TColor DefaultColor = 0xFFFFFF;

QString Key(const char* name, int i) {
    return QLatin1String(name) + QString::number(i);
}

// Colours are stored as the signed numbers the runtime keeps them in.
void WriteColor(TIniFile& ini, const char* name, int i, TColor color) {
    // A colour with the high byte 0xFF turns negative here: 0xFF000005 is stored as -16777211, and
    // the cast in ReadColor restores it.
    ini.WriteInteger(QLatin1String(name), Key(name, i), static_cast<int32_t>(color));
}

TColor ReadColor(const TIniFile& ini, const char* section, const char* name, int i) {
    return static_cast<TColor>(
        ini.ReadInteger(QLatin1String(section), Key(name, i), static_cast<int32_t>(DefaultColor)));
}

// A value is one line: a line break would start a forged key. Blanks around
// it and enclosing quotes would be dropped when it is read, so such a text is
// kept inside a pair of quotes, which the reader takes off again.
QString StoredText(QString alias) {
    // The pair goes first so that it becomes one blank; the single replacements below would make
    // two of it.
    alias.replace(QLatin1String("\r\n"), QLatin1String(" "));
    alias.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool blanks = alias != alias.trimmed();
    // Two characters are needed, so a lone quote mark is not taken for an enclosing pair.
    const bool quoted = alias.size() >= 2 &&
                        (alias.front() == QLatin1Char('"') || alias.front() == QLatin1Char('\'')) &&
                        alias.back() == alias.front();
    return blanks || quoted ? QLatin1Char('"') + alias + QLatin1Char('"') : alias;
}

// The value is fetched as text so that StrToInt raises on anything but a whole number; a missing
// key reads as 1.
int32_t ReadStrict(const TIniFile& ini, const QString& section, const char* key) {
    return StrToInt(ini.ReadString(section, QLatin1String(key), QStringLiteral("1")));
}

} // namespace

void SaveDataDefinitionFile(const QString& path, const TDataDefinitionContent& c) {
    TIniFile ini(path);
    ini.WriteString(General, QStringLiteral("FileOwner"),
                    QStringLiteral("Brenko! Modbus Master Simulator"));
    ini.WriteString(General, QStringLiteral("FileVersion"), QStringLiteral("0.1.2-dev-15.04.2011"));
    ini.WriteInteger(Definition, QStringLiteral("DeviceID"), c.DeviceID);
    ini.WriteInteger(Definition, QStringLiteral("Address"), c.StartAddress);
    ini.WriteInteger(Definition, QStringLiteral("Length"), c.PointCount);
    ini.WriteInteger(Definition, QStringLiteral("Function"), c.FunctionCode);
    ini.WriteInteger(Window, QStringLiteral("Width"), c.Width);
    ini.WriteInteger(Window, QStringLiteral("Height"), c.Height);
    ini.WriteInteger(Window, QStringLiteral("Top"), c.Top);
    ini.WriteInteger(Window, QStringLiteral("Left"), c.Left);
    // The per-point tables hold MaxPointCount entries, so the loops stop there whatever PointCount
    // says.
    const int n = std::min<int>(c.PointCount, MaxPointCount);
    for (int i = 0; i < n; ++i)
        ini.WriteString(QStringLiteral("Alias"), Key("Alias", i), StoredText(c.Aliases[i]));
    for (int i = 0; i < n; ++i)
        WriteColor(ini, "BgColor", i, c.BgColors[i]);
    for (int i = 0; i < n; ++i) {
        const TCellThreshold& t = c.Thresholds[i];
        ini.WriteBool(QStringLiteral("ThresholdEnable"), Key("ThresholdEnable", i), t.Enabled != 0);
        ini.WriteInteger(QStringLiteral("ThresholdType"), Key("ThresholdType", i), t.Type);
        // Section and key names differ for the two parameters: Param1 of point 3 is key
        // ThresholdL3 in section Threshold1, and its Param2 is ThresholdH3 in Threshold2.
        ini.WriteInteger(QStringLiteral("Threshold1"), Key("ThresholdL", i), t.Param1);
        ini.WriteInteger(QStringLiteral("Threshold2"), Key("ThresholdH", i), t.Param2);
        WriteColor(ini, "ColorL", i, t.Color1);
        WriteColor(ini, "ColorH", i, t.Color2);
    }
}

// Fields are filled as they are read, so an EConvertError partway leaves the earlier ones already
// changed in c. A refused length or function does not stop the load.
void LoadDataDefinitionFile(const QString& path, TDataDefinitionContent& c, QStringList& refused) {
    const TIniFile ini(path);
    // Only the file can hold a length or a function the window's tables and
    // the reply buffer have no room for, so these are checked before any cut.
    c.DeviceID = static_cast<uint8_t>(ReadStrict(ini, Definition, "DeviceID"));
    c.StartAddress = static_cast<uint16_t>(ReadStrict(ini, Definition, "Address"));
    // Held at full width until it is checked: cut to 16 bits first, 65546 would pass as 10.
    const int32_t length = ReadStrict(ini, Definition, "Length");
    if (length >= 0 && length <= MaxPointCount)
        c.PointCount = static_cast<uint16_t>(length);
    else
        refused << QStringLiteral(
                       "%1: the length %2 is outside 0 to %3; the window keeps %4 points.")
                       .arg(path)
                       .arg(length)
                       .arg(MaxPointCount)
                       .arg(c.PointCount);
    const int32_t function = ReadStrict(ini, Definition, "Function");
    if (function >= 1 && function <= 4)
        c.FunctionCode = static_cast<uint8_t>(function);
    else
        refused << QStringLiteral(
                       "%1: the function %2 is outside 1 to 4; the window keeps function %3.")
                       .arg(path)
                       .arg(function)
                       .arg(c.FunctionCode);
    c.Width = ReadStrict(ini, Window, "Width");
    c.Height = ReadStrict(ini, Window, "Height");
    c.Top = ReadStrict(ini, Window, "Top");
    c.Left = ReadStrict(ini, Window, "Left");

    // Uses the count now in c, which after a refused length is the one the caller passed in.
    // Points from n on keep what c already held.
    const int n = std::min<int>(c.PointCount, MaxPointCount);
    for (int i = 0; i < n; ++i)
        c.Aliases[i] = ini.ReadString(QStringLiteral("Alias"), Key("Alias", i), QString())
                           .left(MaxAliasLength);
    for (int i = 0; i < n; ++i)
        c.BgColors[i] = ReadColor(ini, "BgColor", "BgColor", i);
    for (int i = 0; i < n; ++i) {
        TCellThreshold& t = c.Thresholds[i];
        t.Enabled = ini.ReadInteger(QStringLiteral("ThresholdEnable"), Key("ThresholdEnable", i), 0)
                        ? 1
                        : 0;
        t.Type = ini.ReadInteger(QStringLiteral("ThresholdType"), Key("ThresholdType", i), 0);
        t.Param1 = ini.ReadInteger(QStringLiteral("Threshold1"), Key("ThresholdL", i), 0);
        t.Param2 = ini.ReadInteger(QStringLiteral("Threshold2"), Key("ThresholdH", i), 0);
        t.Color1 = ReadColor(ini, "ColorL", "ColorL", i);
        t.Color2 = ReadColor(ini, "ColorH", "ColorH", i);
    }
}

void SaveWindowsSetFile(const QString& path, const QStringList& files) {
    TIniFile ini(path);
    for (int n = 0; n < files.size(); ++n)
        ini.WriteString(Scene, Key("File", n), StoredText(files[n]));
    // This is the bound the reader works by: after three paths are saved over a set of five, any
    // File3 and File4 still in the file are ignored.
    ini.WriteInteger(Scene, QStringLiteral("NumOfFiles"), static_cast<int32_t>(files.size()));
}

TWindowsSetEntries ReadWindowsSetFile(const QString& path, int freeSlots) {
    const TIniFile ini(path);
    TWindowsSetEntries out;
    const int32_t count =
        StrToInt(ini.ReadString(Scene, QStringLiteral("NumOfFiles"), QStringLiteral("0")));
    if (count <= 0) return out;

    // The entries present, by number; walking these rather than 0 to count - 1
    // keeps a hand-edited count of two thousand million from taking forever.
    std::map<int32_t, QString> present;
    for (const QString& key : ini.ReadSection(Scene)) {
        if (!key.startsWith(QLatin1String("File"), Qt::CaseInsensitive)) continue;
        const QString digits = key.mid(4);
        bool ok = false;
        const int32_t n = digits.toInt(&ok);
        // Only the plain spelling counts, because the value is fetched below by a key rebuilt from
        // n: File07 would be looked up as File7.
        if (!ok || n < 0 || n >= count || QString::number(n) != digits) continue;
        // The map puts the entries in numeric order, File2 before File10, whatever their order in
        // the file, and holds a repeated number once.
        present.emplace(n, QString());
    }
    for (auto& [n, file] : present)
        file = ini.ReadString(Scene, Key("File", n), QString());

    const int kListed = 10;
    QStringList notFound;
    int notFoundCount = 0;
    // The numbers in present are distinct and below count, so this cannot go negative: a count of
    // 5 with File0, File2 and File9 keeps two entries and leaves 3 absent.
    const int64_t absent = static_cast<int64_t>(count) - static_cast<int64_t>(present.size());
    int64_t noSlot = 0;
    for (const auto& [n, file] : present) {
        // Tested before the slots, so a path that is empty, missing or a directory uses up no slot
        // and is reported as not found even when none is free.
        if (file.isEmpty() || !QFileInfo(file).isFile()) {
            // The count runs on past the listed names: 13 such entries give ten names and "and 3
            // more".
            if (++notFoundCount <= kListed)
                notFound << (file.isEmpty() ? QStringLiteral("File%1 is empty").arg(n) : file);
        } else if (out.Files.size() < freeSlots) {
            out.Files << file;
        } else {
            ++noSlot;
        }
    }
    if (notFoundCount > 0) {
        QString line = QStringLiteral("Files not found: ") + notFound.join(QLatin1String(", "));
        if (notFoundCount > kListed)
            line += QStringLiteral(" and %1 more").arg(notFoundCount - kListed);
        out.Skipped << line + QLatin1Char('.');
    }
    if (absent > 0)
        out.Skipped << QStringLiteral("%1 of the %2 entries are missing from the set.")
                           .arg(absent)
                           .arg(count);
    if (noSlot > 0)
        out.Skipped
            << QStringLiteral(
                   "%1 entries were not opened: this run has no free data window slots left.")
                   .arg(noSlot);
    return out;
}
