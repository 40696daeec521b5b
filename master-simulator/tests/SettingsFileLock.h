// Test programs run in parallel, and the settings file has one place: beside
// the executable. A test that writes it holds this lock while it runs.
#pragma once

#include "sysutils.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class SettingsFileLock {
public:
    SettingsFileLock() {
        fd_ = ::open(QFile::encodeName(ExeDir() + "Vendamur.ini.test-lock").constData(),
                     O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~SettingsFileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
