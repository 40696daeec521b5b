// The traffic log's file. Each record goes to the file in one write as soon as
// it is complete, so a server that is killed leaves every record it wrote,
// each whole; a record that cannot be written whole is taken back out.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

class TrafficLogWriter {
public:
    TrafficLogWriter() = default;
    TrafficLogWriter(const TrafficLogWriter&) = delete;
    TrafficLogWriter& operator=(const TrafficLogWriter&) = delete;
    ~TrafficLogWriter();

    // Creates the file empty (an existing one is emptied) and opens it for
    // appending.
    bool Create(const QString& path);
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
