// A log file written record by record. Each record goes to the file in one
// write as soon as it is complete, so a program that is killed leaves every
// record it wrote, each whole; a record that cannot be written whole is taken
// back out.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

class LogFile {
public:
    enum class Sharing {
        Shared,
        // Held under an exclusive lock while open: a log that another program
        // holds is neither emptied nor mixed into, and Create fails instead.
        Exclusive,
    };

    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Creates the file empty (an existing one is emptied) and opens it for
    // appending.
    bool Create(const QString& path, Sharing sharing = Sharing::Shared);
    // Writes `text` in the system's code page; false when it did not all reach
    // the file.
    bool Write(const QString& text);
    // Writes bytes already encoded; the same rules hold.
    bool Write(const char* data, size_t size);
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The error of the last failed call, as the system words it.
    QString LastError() const { return lastError_; }

private:
    bool Fail();

    int fd_ = -1;
    int64_t size_ = 0;
    QString lastError_;
};
