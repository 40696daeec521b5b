// The data-definition file (one data window: its definition, placement,
// aliases, colours and thresholds) and the Windows Set file (the paths of the
// data-definition files of a set of windows), read and written key by key.
#pragma once

#include "DataGrid.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// Everything a data-definition file holds; point i's colours and threshold
// belong to its value cell.
struct TDataDefinitionContent {
    uint8_t DeviceID = 1;
    uint16_t StartAddress = 1;
    uint16_t PointCount = 1;
    uint8_t FunctionCode = 1;
    int32_t Width = 1;
    int32_t Height = 1;
    int32_t Top = 1;
    int32_t Left = 1;
    std::array<QString, MaxPointCount> Aliases;
    std::array<TColor, MaxPointCount> BgColors;
    std::array<TCellThreshold, MaxPointCount> Thresholds;
};

constexpr int MaxAliasLength = 2047;

// Writes the keys of points 0 to PointCount - 1 (at most 100); keys already in
// the file that this save does not write stay as they are. Raises
// EIniFileException at the first key that cannot be stored.
void SaveDataDefinitionFile(const QString& path, const TDataDefinitionContent& content);

// Reads the file over `content`, which holds the window's defaults. A missing
// key gives its default. A definition or window key that is not a whole number
// raises EConvertError. A length outside 0 to 100 or a function outside 1 to 4
// is not taken: the field keeps its value from `content` and a line naming the
// file is added to `refused`.
void LoadDataDefinitionFile(const QString& path, TDataDefinitionContent& content,
                            QStringList& refused);

// "File0", "File1", ... in the given order, then "NumOfFiles". A path with a
// line break cannot stand in the file as it is: its breaks become blanks, and
// it is reported as not found when the set is read.
void SaveWindowsSetFile(const QString& path, const QStringList& files);

struct TWindowsSetEntries {
    QStringList Files;   // existing files to open, in order, at most the free slots
    QStringList Skipped; // one line for each entry or group of entries left out
};

// Raises EConvertError when "NumOfFiles" is not a whole number. Entries that
// are missing or name no existing file are left out, and so is everything
// beyond `freeSlots` files.
TWindowsSetEntries ReadWindowsSetFile(const QString& path, int freeSlots);
