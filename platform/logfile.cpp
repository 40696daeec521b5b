/*
 * Writes a log through one descriptor that Create opens and empties, Write appends to, and Close
 * or the destructor releases. size_ counts the bytes of complete records, and failures leave their
 * errno text in lastError_.
 */
#include "logfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool LogFile::Fail() {
    // Reads errno, so callers must restore it after any cleanup call that could change it.
    lastError_ = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool LogFile::Create(const QString& path, Sharing sharing) {
    if (fd_ >= 0) Close();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return Fail();
    // Emptied only once the lock is held, so a refused Create leaves the
    // other program's log as it was.
    struct stat st {};
    // The order matters: lock, then inspect, then empty. Only regular files are truncated, as
    // pipes and devices cannot be.
    if ((sharing == Sharing::Exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) ||
        ::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return Fail();
    }
    fd_ = fd;
    size_ = 0;
    return true;
}

bool LogFile::Write(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    return Write(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool LogFile::Write(const char* data, size_t size) {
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
            // A write of zero bytes sets no errno, so one is supplied.
            if (n == 0) errno = ENOSPC;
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
    // Grows only after a whole record: if 25 of 40 bytes reach a 100-byte log before a failure,
    // the file is cut back to 100.
    size_ += static_cast<int64_t>(size);
    return true;
}

bool LogFile::Close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    // Cleared before closing, so a failed close is never repeated on a number that may since have
    // been reused.
    fd_ = -1;
    if (::close(fd) != 0) return Fail();
    return true;
}
