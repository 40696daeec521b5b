// A fresh main window for the status display and traffic log tests, and the
// log file read back as lines.
#pragma once

#include "ServerTestSupport.h"
#include "logfile.h"
#include "testsupport.h"

#include <QFile>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

// The lines of a file whose every line ends in CR LF; a last line without its
// end shows as "<no line end>".
inline QStringList FileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {"<missing>"};
    QStringList lines = QString::fromLocal8Bit(f.readAll()).split("\r\n");
    if (lines.last().isEmpty())
        lines.removeLast();
    else
        lines << "<no line end>";
    return lines;
}

// Bounds the size of every file this process writes, for as long as it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// A loopback address of this process's own. The log's file name holds the
// peers' addresses and the time to the millisecond, so test programs that run
// side by side record into files of their own.
inline QString OwnLoopbackAddress() {
    const unsigned pid = static_cast<unsigned>(::getpid());
    return QStringLiteral("127.%1.%2.%3")
        .arg((pid >> 16) & 255)
        .arg((pid >> 8) & 255)
        .arg(pid & 255);
}

inline void PutFrame(TFrameBuffer& buffer, std::initializer_list<int> bytes) {
    buffer.fill(0);
    size_t i = 0;
    for (int b : bytes)
        buffer[i++] = static_cast<uint8_t>(b);
}

// The window starts as the program does: empty frame buffers and counters, and
// a server listening on a port of the test's own.
class MainFormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TakeRecordedBoxes();
        ServerCounters = TServerCounters{};
        port = UseFreeServerPort();
        form = std::make_unique<TChatForm>();
    }
    void TearDown() override {
        if (LoggingActive) form->RecBitBtnClick();
        form.reset();
        if (!TrafficLogName.isEmpty()) QFile::remove(TrafficLogName);
    }
    uint16_t port = 0;
    std::unique_ptr<TChatForm> form;
};
