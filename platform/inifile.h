// Ini files as the Windows profile functions keep them: section and key
// names compare without regard to letter case, every read looks at the file
// as it is now, and every write changes the one line concerned and leaves all
// other lines (comments, unknown keys, blank lines, spelling) as they stand.
// A UTF-8 byte-order mark at the start is passed over and kept.
#pragma once

#include "sysutils.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// Raised when a write cannot be stored; the text names the file.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

struct IniText;

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);
    ~TIniFile();
    TIniFile(const TIniFile& other);
    TIniFile& operator=(const TIniFile& other);

    QString FileName() const { return fileName_; }

    // A missing file, section or key gives the default; a key that is present
    // with nothing after "=" gives an empty text.
    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
    int32_t ReadInteger(const QString& section, const QString& key, int32_t fallback) const;
    // Any whole number other than 0 is true.
    bool ReadBool(const QString& section, const QString& key, bool fallback) const;

    // Each write stores the file before it returns and raises
    // EIniFileException when that fails, or when the file is there but cannot
    // be read (writing then would throw its content away). A file that cannot
    // be read reads as empty.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Key names of a section, in file order, as spelt in the file.
    QStringList ReadSection(const QString& section) const;
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

private:
    struct Cache;
    const IniText* Current() const;
    void Replace(const IniText& t);

    QString fileName_;
    mutable std::unique_ptr<Cache> cache_;
};
