/*
 * Gives terminals the Windows serial calls, with their time-outs, on non-blocking descriptors and
 * poll. CreateFile opens and locks the device and files a Port record under the descriptor; the
 * calls that take a handle look that record up first, and fail or do nothing when there is none.
 * ReadFile and WriteFile move what the driver has or takes and leave the waiting to WaitReady,
 * which a cancel from another thread can end. Running out of time or being cancelled counts as
 * success with fewer bytes, so callers must look at the byte count.
 */
#include "serial.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What a descriptor cannot hold by itself. timeouts, state and stateSet are touched only under
// registryMutex; cancelled is atomic because ReadFile and WriteFile test it without the lock.
// wakeFd is set before the record enters the registry.
struct Port {
    COMMTIMEOUTS timeouts;
    bool stateSet = false;
    DCB state;
    int wakeFd = -1;
    std::atomic<bool> cancelled{false};
};

// Not recursive: Find takes it too, so a function must call Find before it locks.
std::mutex registryMutex;
std::map<HANDLE, std::shared_ptr<Port>> registry;
// Per thread, so SerialLastError must be asked on the thread whose call failed. A call that
// succeeds does not reset it.
thread_local int lastError = 0;

// The shared pointer keeps the record alive for a call in progress while CloseHandle drops it from
// the registry.
std::shared_ptr<Port> Find(HANDLE h) {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry.find(h);
    return it == registry.end() ? nullptr : it->second;
}

bool Fail(int error) {
    lastError = error;
    return false;
}

struct Rate {
    uint32_t bits;
    speed_t code;
};
constexpr Rate Rates[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

bool RateCode(uint32_t bits, speed_t& code) {
    for (const Rate& r : Rates)
        if (r.bits == bits) {
            code = r.code;
            return true;
        }
    return false;
}

uint32_t RateBits(speed_t code) {
    for (const Rate& r : Rates)
        if (r.code == code) return r.bits;
    return 0;
}

using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point t) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits for fd to be ready; 1 ready, 0 time-out or cancelled, -1 error.
int WaitReady(int fd, short events, const Port& port, int ms) {
    pollfd fds[2] = {{fd, events, 0}, {port.wakeFd, POLLIN, 0}};
    for (;;) {
        const int r = poll(fds, 2, ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        // Tested before the data, so a cancel wins even when bytes are waiting.
        if (r == 0 || fds[1].revents || port.cancelled) return 0;
        if (fds[0].revents & events) return 1;
        // Hang-up or error without data: the device is gone.
        errno = EIO;
        return -1;
    }
}

} // namespace

QString SerialDevicePath(const QString& portName) {
    QString name = portName.trimmed();
    if (name.startsWith(QLatin1String("\\\\.\\"))) name = name.mid(4);
    if (name.startsWith(QLatin1Char('/'))) return name;
    if (name.size() > 3 && name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = name.mid(3).toInt(&ok);
        if (ok && n >= 1) return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    }
    return QStringLiteral("/dev/") + name;
}

int SerialLastError() {
    return lastError;
}

HANDLE CreateFile(const QString& portName) {
    const QByteArray path = QFile::encodeName(SerialDevicePath(portName));
    struct stat st {};
    if (stat(path.constData(), &st) != 0) {
        Fail(errno);
        return INVALID_HANDLE_VALUE;
    }
    if (!S_ISCHR(st.st_mode)) {
        Fail(ENOTTY);
        return INVALID_HANDLE_VALUE;
    }
    // O_NOCTTY keeps the port from becoming the program's controlling terminal. O_NONBLOCK keeps
    // open from waiting for a carrier and makes read and write return at once, which the loops
    // below count on. O_CLOEXEC keeps a child program from inheriting the descriptor and, with it,
    // the lock.
    const int fd = open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fail(errno);
        return INVALID_HANDLE_VALUE;
    }
    if (!isatty(fd)) {
        ::close(fd);
        Fail(ENOTTY);
        return INVALID_HANDLE_VALUE;
    }
    // No sharing: another program (or instance) holding the port keeps it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        Fail(EBUSY);
        return INVALID_HANDLE_VALUE;
    }
    ioctl(fd, TIOCEXCL);
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        // CLOCAL ignores the carrier line, so a device wired without one still works; CREAD turns
        // the receiver on. With VMIN and VTIME at 0 the driver never waits for bytes; poll does
        // the waiting.
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &tio);
    }
    auto port = std::make_shared<Port>();
    port->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::lock_guard<std::mutex> lock(registryMutex);
    registry[fd] = port;
    return fd;
}

bool CloseHandle(HANDLE h) {
    std::shared_ptr<Port> port;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = registry.find(h);
        if (it == registry.end()) return Fail(EBADF);
        port = it->second;
        // Out of the registry before the close: once closed, the number can be given to a port
        // opened on another thread, and a late erase would drop that port's record.
        registry.erase(it);
    }
    ioctl(static_cast<int>(h), TIOCNXCL);
    if (port->wakeFd >= 0) ::close(port->wakeFd);
    return ::close(static_cast<int>(h)) == 0 || Fail(errno);
}

bool GetCommState(HANDLE h, DCB& dcb) {
    const auto port = Find(h);
    if (!port) return Fail(EBADF);
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        if (port->stateSet) {
            dcb = port->state;
            return true;
        }
    }
    termios tio{};
    if (tcgetattr(static_cast<int>(h), &tio) != 0) return Fail(errno);
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = RateBits(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        dcb.ByteSize = 5;
        break;
    case CS6:
        dcb.ByteSize = 6;
        break;
    case CS7:
        dcb.ByteSize = 7;
        break;
    default:
        dcb.ByteSize = 8;
        break;
    }
    // With CMSPAR the parity bit is fixed, and PARODD picks its value: 1 for mark, 0 for space.
    if (!(tio.c_cflag & PARENB))
        dcb.Parity = NOPARITY;
    else if (tio.c_cflag & CMSPAR)
        dcb.Parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb.Parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    dcb.StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fParity = (tio.c_iflag & INPCK) ? 1 : 0;
    int lines = 0;
    if (ioctl(static_cast<int>(h), TIOCMGET, &lines) == 0) {
        dcb.fDtrControl = (lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        dcb.fRtsControl = (lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    }
    return true;
}

void DcbToTermios(const DCB& dcb, termios& tio) {
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    switch (dcb.ByteSize) {
    case 5:
        tio.c_cflag |= CS5;
        break;
    case 6:
        tio.c_cflag |= CS6;
        break;
    case 7:
        tio.c_cflag |= CS7;
        break;
    default:
        tio.c_cflag |= CS8;
        break;
    }
    switch (dcb.Parity) {
    case ODDPARITY:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case EVENPARITY:
        tio.c_cflag |= PARENB;
        break;
    case MARKPARITY:
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case SPACEPARITY:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (dcb.StopBits != ONESTOPBIT) tio.c_cflag |= CSTOPB;
    // IXON and IXOFF off let the bytes 0x11 and 0x13 through as data. With INPCK on and both
    // IGNPAR and PARMRK off, a byte with a parity error is read as 0.
    tio.c_iflag &= ~(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
    if (dcb.fParity) tio.c_iflag |= INPCK;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

bool SetCommState(HANDLE h, const DCB& dcb) {
    const auto port = Find(h);
    if (!port) return Fail(EBADF);
    const int fd = static_cast<int>(h);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return Fail(errno);
    // Built on the line's present settings, so tio still holds the current rate if the new one is
    // not known.
    DcbToTermios(dcb, tio);
    // Rate 0 would hang the line up (B0): an unknown rate keeps the line's
    // current one and the call reports the refusal.
    speed_t code;
    const bool rateKnown = RateCode(dcb.BaudRate, code);
    if (rateKnown) {
        cfsetispeed(&tio, code);
        cfsetospeed(&tio, code);
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return Fail(errno);
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        // Size, stop bits and rate are kept as the line got them, not as they were asked for:
        // ByteSize 9 is stored as 8, 1.5 stop bits as 2, and the rate comes from tio.
        port->state = dcb;
        port->state.DCBlength = sizeof(DCB);
        port->state.BaudRate = RateBits(cfgetospeed(&tio));
        port->state.ByteSize = dcb.ByteSize >= 5 && dcb.ByteSize <= 8 ? dcb.ByteSize : 8;
        if (port->state.StopBits == ONE5STOPBITS) port->state.StopBits = TWOSTOPBITS;
        port->stateSet = true;
    }
    // Pseudo-terminals have no modem lines; that is no error.
    const int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ioctl(fd, dcb.fDtrControl == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &dtr);
    ioctl(fd, dcb.fRtsControl == RTS_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &rts);
    return rateKnown || Fail(EINVAL);
}

bool GetCommTimeouts(HANDLE h, COMMTIMEOUTS& t) {
    const auto port = Find(h);
    if (!port) return Fail(EBADF);
    std::lock_guard<std::mutex> lock(registryMutex);
    t = port->timeouts;
    return true;
}

bool SetCommTimeouts(HANDLE h, const COMMTIMEOUTS& t) {
    const auto port = Find(h);
    if (!port) return Fail(EBADF);
    std::lock_guard<std::mutex> lock(registryMutex);
    port->timeouts = t;
    return true;
}

uint32_t EffectiveIntervalMs(HANDLE h) {
    COMMTIMEOUTS t;
    if (!GetCommTimeouts(h, t)) return 0;
    DCB dcb;
    uint32_t charMicros = 1042; // 9600 bit/s, 10 bits
    if (GetCommState(h, dcb) && dcb.BaudRate > 0) {
        // Start bit, data, parity and stop bits. At 9600 bit/s with 8 data bits, no parity and one
        // stop bit, 10 bits take 1041 microseconds and four characters round up to 5 ms, so the 20
        // ms floor decides; at 300 bit/s, 33333 microseconds give 134 ms.
        const uint32_t bits = 1 + dcb.ByteSize + (dcb.Parity != NOPARITY ? 1 : 0) +
                              (dcb.StopBits != ONESTOPBIT ? 2 : 1);
        charMicros = bits * 1000000u / dcb.BaudRate;
    }
    // Four character times at the least, and never below the burst spacing
    // of common USB adapters (their latency timer is 16 ms).
    constexpr uint32_t AdapterBurstMs = 20;
    const uint32_t fourChars = (4 * charMicros + 999) / 1000;
    if (t.ReadIntervalTimeout == 0) return 0;
    return std::max({t.ReadIntervalTimeout, fourChars, AdapterBurstMs});
}

bool ReadFile(HANDLE h, void* buffer, uint32_t n, uint32_t* read) {
    if (read) *read = 0;
    const auto port = Find(h);
    if (!port) return Fail(EBADF);
    COMMTIMEOUTS t;
    GetCommTimeouts(h, t);
    const uint32_t gapMs = EffectiveIntervalMs(h);
    // The limit grows with the size asked for: 8 bytes at a multiplier of 10 and a constant of 100
    // give 180 ms. A sum of 0 means no limit.
    const uint64_t totalMs =
        uint64_t(t.ReadTotalTimeoutMultiplier) * n + t.ReadTotalTimeoutConstant;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    auto* out = static_cast<uint8_t*>(buffer);
    const int fd = static_cast<int>(h);
    uint32_t got = 0;
    while (got < n) {
        int wait = totalMs ? MsUntil(deadline) : -1;
        // The gap limit starts with the first byte; until then only the total time counts. Each
        // pass measures the gap anew from the bytes just read.
        if (got > 0 && gapMs) wait = wait < 0 ? int(gapMs) : std::min(wait, int(gapMs));
        // Past the deadline with nothing read, the call ends here; with bytes in hand, one more
        // poll without waiting picks up what has already come.
        if (wait == 0 && totalMs && got == 0) break;
        const int r = WaitReady(fd, POLLIN, *port, wait);
        if (r < 0) {
            if (read) *read = got;
            return Fail(errno);
        }
        if (r == 0) break; // the gap, the total time or a cancel
        const ssize_t k = ::read(fd, out + got, n - got);
        if (k > 0) {
            got += static_cast<uint32_t>(k);
        } else if (k == 0) {
            // Readable without data: the line was hung up.
            if (read) *read = got;
            return Fail(EIO);
        } else if (errno != EAGAIN && errno != EINTR) {
            if (read) *read = got;
            return Fail(errno);
        }
    }
    if (read) *read = got;
    return true;
}

bool WriteFile(HANDLE h, const void* buffer, uint32_t n, uint32_t* written) {
    if (written) *written = 0;
    const auto port = Find(h);
    if (!port) return Fail(EBADF);
    COMMTIMEOUTS t;
    GetCommTimeouts(h, t);
    const uint64_t totalMs =
        uint64_t(t.WriteTotalTimeoutMultiplier) * n + t.WriteTotalTimeoutConstant;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    const auto* in = static_cast<const uint8_t*>(buffer);
    const int fd = static_cast<int>(h);
    uint32_t done = 0;
    while (done < n && !port->cancelled) {
        // Written first, and waited for only when the driver takes nothing. done counts bytes the
        // driver has accepted, which may not be on the wire yet.
        const ssize_t k = ::write(fd, in + done, n - done);
        if (k > 0) {
            done += static_cast<uint32_t>(k);
            continue;
        }
        if (k < 0 && errno != EAGAIN && errno != EINTR) {
            if (written) *written = done;
            return Fail(errno);
        }
        const int r = WaitReady(fd, POLLOUT, *port, totalMs ? MsUntil(deadline) : -1);
        if (r < 0) {
            if (written) *written = done;
            return Fail(errno);
        }
        if (r == 0) break;
    }
    if (written) *written = done;
    return true;
}

bool PurgeComm(HANDLE h, uint32_t flags) {
    if (!Find(h)) return Fail(EBADF);
    if ((flags & PURGE_RXCLEAR) && ::tcflush(static_cast<int>(h), TCIFLUSH) != 0)
        return Fail(errno);
    return true;
}

void CancelIo(HANDLE h) {
    const auto port = Find(h);
    if (!port) return;
    // The flag goes up before the wake-up, so a thread woken by the eventfd finds it set. The
    // eventfd stays readable, so later waits end at once too.
    port->cancelled = true;
    const uint64_t one = 1;
    if (::write(port->wakeFd, &one, sizeof one) < 0) {
        // Already signalled.
    }
}

void ResetCancel(HANDLE h) {
    const auto port = Find(h);
    if (!port) return;
    port->cancelled = false;
    uint64_t drain;
    // One read takes the whole count; the next finds nothing and ends the loop, as the descriptor
    // does not block.
    while (::read(port->wakeFd, &drain, sizeof drain) > 0) {
    }
}
