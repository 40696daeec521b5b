// The Windows serial-port calls over termios. A handle is a file descriptor.
// Port names: "\\.\" in front is dropped; "COMn" is /dev/ttyS(n-1); an
// absolute path is used as it stands; any other name is looked up under /dev/.
// Only terminals are opened, so a mistyped name can never write into a file.
#pragma once

#include <QString>

#include <cstdint>

struct termios;

using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Parity codes.
enum : uint8_t { NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4 };
// Stop-bit codes. Linux has no 1.5 stop bits: ONE5STOPBITS gives 2, which a
// receiver expecting 1.5 accepts.
enum : uint8_t { ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2 };
enum : uint32_t { DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1 };
enum : uint32_t { RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1 };

struct DCB {
    uint32_t DCBlength = sizeof(DCB);
    uint32_t BaudRate = 0;
    uint32_t fBinary : 1;
    uint32_t fParity : 1; // check received parity
    uint32_t fDtrControl : 2;
    uint32_t fRtsControl : 2;
    uint8_t ByteSize = 8;
    uint8_t Parity = NOPARITY;
    uint8_t StopBits = ONESTOPBIT;
    DCB() : fBinary(1), fParity(0), fDtrControl(0), fRtsControl(0) {}
};

// Milliseconds. A read ends when its bytes have come, when more than
// ReadIntervalTimeout passes between two bytes after the first, or when
// ReadTotalTimeoutMultiplier x bytes + ReadTotalTimeoutConstant has passed.
// A 0 total waits without limit; a 0 interval does not end a read early.
struct COMMTIMEOUTS {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

// The device path a port name stands for.
QString SerialDevicePath(const QString& portName);

// Opens the port for reading and writing, for this process alone. Returns
// INVALID_HANDLE_VALUE when it is absent, in use, not accessible or not a
// terminal; SerialLastError() then tells why (errno, ENOTTY for a non-terminal).
HANDLE CreateFile(const QString& portName);
int SerialLastError();
bool CloseHandle(HANDLE h);

// The settings last applied (a pseudo-terminal, for one, keeps no parity of
// its own to read back); before the first SetCommState, the terminal's.
bool GetCommState(HANDLE h, DCB& dcb);
// Raw 8-bit line (ByteSize 5 to 8 accepted), no flow control. Refused, with
// the line left as it was, for a bit rate the system does not offer; 0 never
// hangs the line up.
bool SetCommState(HANDLE h, const DCB& dcb);
// The terminal flags for dcb, rate aside, on top of tio.
void DcbToTermios(const DCB& dcb, termios& tio);
bool GetCommTimeouts(HANDLE h, COMMTIMEOUTS& t);
bool SetCommTimeouts(HANDLE h, const COMMTIMEOUTS& t);

// The inter-byte gap a read really uses: never shorter than a few character
// times at the line's rate, since a shorter one cuts replies apart on a real
// line, and the driver delivers bytes in bursts besides.
uint32_t EffectiveIntervalMs(HANDLE h);

bool ReadFile(HANDLE h, void* buffer, uint32_t n, uint32_t* read);
bool WriteFile(HANDLE h, const void* buffer, uint32_t n, uint32_t* written);
// Flags of PurgeComm.
enum : uint32_t { PURGE_RXCLEAR = 0x0008 };
// PURGE_RXCLEAR drops the bytes received and not yet read.
bool PurgeComm(HANDLE h, uint32_t flags);
// Cuts a read or write in progress short (it then ends as after its time-out)
// and every later one until ResetCancel; from any thread.
void CancelIo(HANDLE h);
void ResetCancel(HANDLE h);
