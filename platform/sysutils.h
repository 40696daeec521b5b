// Runtime services the programs were written against: exceptions, strict
// number conversions, hexadecimal and date-time texts, the tick count, message
// boxes and the application object that turns a stray exception into a box.
#pragma once

#include <QApplication>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

class QWidget;

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message);
    QString Message() const { return message_; }

private:
    QString message_;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Whole-integer test: leading blanks, an optional sign, then decimal digits in
// the signed 64-bit range or a "$", "x" or "0x" prefix with 1 to 16
// significant hexadecimal digits; nothing after the digits.
bool IsIntegerText(const QString& text);

// Strict conversions in the same forms; they raise EConvertError with the
// runtime's message ("'abc' is not a valid integer value").
int32_t StrToInt(const QString& text);
int64_t StrToInt64(const QString& text);
bool TryStrToInt(const QString& text, int32_t& value);
int32_t StrToIntDef(const QString& text, int32_t fallback);
// Decimal point '.', optional exponent, surrounding blanks allowed; "nan",
// "inf" and values outside the double range are refused.
double StrToFloat(const QString& text);
bool TryStrToFloat(const QString& text, double& value);

QString IntToStr(int64_t value);
// Upper-case hexadecimal, at least `digits` wide; a negative value is shown
// as its two's-complement pattern of the width needed.
QString IntToHex(int64_t value, int digits);
QString ByteToHex(uint8_t value);

// Date-time texts with the runtime's format letters (d, m, yy, h, n, s, z,
// quoted literals); "mm" right after an hour means minutes.
QString FormatDateTime(const QString& format, const QDateTime& when);
QString ShortDateFormat();
QString LongTimeFormat();
QString DateToStr(const QDateTime& when);
QString TimeToStr(const QDateTime& when);

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t GetTickCount();
void Sleep(uint32_t milliseconds);

// Message boxes. Every box of both programs goes through MessageBox, so tests
// answer them through the hook without a screen.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
    QString text;
    QString caption;
    unsigned flags = MB_OK;
};
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags);
// A box captioned with the application's title and an OK button.
void ShowMessage(const QString& text);
// Installs a hook that answers every box instead of showing it; an empty
// function restores real boxes. Returns the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// The application object. An exception that leaves an event handler is shown
// in the error box, with the title as caption, and the program goes on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    QString Title;
    void ShowException(const QString& message);
    void HandleException(); // call inside a catch block
};

TApplication* Application();
// Text of the error box for an exception message: the runtime ends it with a
// full stop unless it already ends in one.
QString ExceptionBoxText(const QString& message);
// The executable's folder, ending in "/".
QString ExeDir();
