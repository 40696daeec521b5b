/*
 * Appends records to a file through a raw descriptor, with no buffer of its own. size_ counts the
 * bytes of whole records and is the length Write cuts the file back to when a record fails.
 * Failing calls go through Fail, which keeps the system's wording for LastError.
 */
#include "TrafficLogWriter.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TrafficLogWriter::~TrafficLogWriter() {
    if (fd_ >= 0) ::close(fd_);
}

bool TrafficLogWriter::Fail() {
    lastError_ = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool TrafficLogWriter::Create(const QString& path) {
    if (fd_ >= 0) Close();
    const QByteArray name = QFile::encodeName(path);
    // With O_APPEND a write after such a cut starts at the new end; the old offset would leave a
    // gap of zero bytes.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return Fail();
    fd_ = fd;
    size_ = 0;
    return true;
}

bool TrafficLogWriter::Write(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    return Write(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool TrafficLogWriter::Write(const char* data, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return Fail();
    }
    const char* p = data;
    int64_t left = static_cast<int64_t>(size);
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            // ftruncate may change errno, so the write's error is kept.
            const int error = errno;
            // Leave no half record behind for whoever reads the log.
            while (::ftruncate(fd_, size_) != 0 && errno == EINTR) {
            }
            errno = error;
            return Fail();
        }
        p += n;
        left -= n;
    }
    size_ += static_cast<int64_t>(size);
    return true;
}

bool TrafficLogWriter::Close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    // Cleared first, so the destructor cannot close the descriptor again.
    fd_ = -1;
    if (::close(fd) != 0) return Fail();
    return true;
}
