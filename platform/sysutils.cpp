/*
 * Supplies the runtime helpers the program calls: conversions between text and numbers, date and
 * time formatting, a tick count, message boxes and the application object. Every text-to-integer
 * conversion goes through ParseInteger, which reports failure by its result; the StrTo forms
 * without a fallback turn that into an EConvertError. DateToStr and TimeToStr first turn the
 * system locale's pattern into FormatDateTime's letters. Exceptions that leave an event handler
 * are caught in TApplication::notify and end in MessageBox, which hands the question to a hook
 * when one is set.
 */
#include "sysutils.h"

#include "hook.h"

#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

Exception::Exception(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

namespace {

int HexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Parses the integer forms the runtime accepts. maxHexDigits is 8 for 32-bit
// and 16 for 64-bit conversions; decimal values are range-checked against
// [minValue, maxValue].
bool ParseInteger(const QString& text, int maxHexDigits, int64_t minValue, int64_t maxValue,
                  int64_t& out) {
    // Leading spaces are skipped, trailing ones are an error. out is written only on success.
    int i = 0;
    const int n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= n) return false;
    bool hex = false;
    if (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X')) {
        hex = true;
        ++i;
    } else if (text[i] == QLatin1Char('0') && i + 1 < n &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    if (i >= n) return false;
    if (hex) {
        uint64_t pattern = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) return false;
            // Leading zeros do not count towards the limit: $00000000FF is 255 even with 8 digits
            // allowed.
            if (significant == 0 && d == 0) continue;
            if (++significant > maxHexDigits) return false;
            pattern = (pattern << 4) | static_cast<uint64_t>(d);
        }
        // The digits are a bit pattern, not a magnitude: $FFFFFFFF is -1 with 8 digits and
        // 4294967295 with 16.
        int64_t value;
        if (maxHexDigits <= 8)
            value = static_cast<int32_t>(static_cast<uint32_t>(pattern));
        else
            value = static_cast<int64_t>(pattern);
        // Negated as unsigned, where the lowest value cannot overflow; the cut back to 32 bits
        // then makes -$80000000 come out as -2147483648 again.
        if (negative) value = static_cast<int64_t>(0 - static_cast<uint64_t>(value));
        if (maxHexDigits <= 8) value = static_cast<int32_t>(static_cast<uint32_t>(value));
        out = value;
        return true;
    }
    // Decimal: accumulate as a magnitude so that the most negative value fits.
    const uint64_t limit =
        negative ? static_cast<uint64_t>(-(minValue + 1)) + 1 : static_cast<uint64_t>(maxValue);
    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const ushort u = text[i].unicode();
        if (u < '0' || u > '9') return false;
        const uint64_t d = u - '0';
        // The test comes before the multiplication, which could wrap. With a limit of 2147483647
        // and 214748364 read so far, a 7 passes and an 8 is refused. limit must be at least 9, or
        // limit - d would wrap.
        if (magnitude > (limit - d) / 10) return false;
        magnitude = magnitude * 10 + d;
    }
    out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

[[noreturn]] void ThrowNotInteger(const QString& text) {
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

THook<int(const MessageBoxRequest&)>& Hook() {
    static THook<int(const MessageBoxRequest&)> hook;
    return hook;
}

} // namespace

// Tests the 64-bit range, so a text accepted here, such as 4294967296, can still be refused by
// TryStrToInt.
bool IsIntegerText(const QString& text) {
    int64_t v;
    return ParseInteger(text, 16, std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max(), v);
}

bool TryStrToInt(const QString& text, int32_t& value) {
    int64_t v;
    if (!ParseInteger(text, 8, std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), v))
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(const QString& text) {
    int32_t v;
    if (!TryStrToInt(text, v)) ThrowNotInteger(text);
    return v;
}

int32_t StrToIntDef(const QString& text, int32_t fallback) {
    int32_t v;
    return TryStrToInt(text, v) ? v : fallback;
}

int64_t StrToInt64(const QString& text) {
    int64_t v;
    if (!ParseInteger(text, 16, std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max(), v))
        ThrowNotInteger(text);
    return v;
}

// Spaces around the number are allowed, and so is a missing part on one side of the point: the
// grammar takes "5." and ".5" but not "." or "1e". value is left alone on failure.
bool TryStrToFloat(const QString& text, double& value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    // Only digits, one sign, one point and one exponent: no "nan", "inf" or hex.
    const QByteArray a = t.toLatin1();
    int i = 0;
    const int n = a.size();
    if (a[i] == '+' || a[i] == '-') ++i;
    int digits = 0;
    while (i < n && a[i] >= '0' && a[i] <= '9')
        ++i, ++digits;
    if (i < n && a[i] == '.') {
        ++i;
        while (i < n && a[i] >= '0' && a[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (a[i] == 'e' || a[i] == 'E')) {
        ++i;
        if (i < n && (a[i] == '+' || a[i] == '-')) ++i;
        int expDigits = 0;
        while (i < n && a[i] >= '0' && a[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != n || QString::fromLatin1(a) != t) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(a.constData(), &end);
    if (end != a.constData() + n || !std::isfinite(v)) return false;
    // strtod reports ERANGE for results too small as well as too large. 1e400 becomes infinite and
    // was refused above; 1e-400 is let through as 0 or next to it.
    if (errno == ERANGE && std::fabs(v) > 1.0) return false;
    value = v;
    return true;
}

double StrToFloat(const QString& text) {
    double v;
    if (!TryStrToFloat(text, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

QString IntToStr(int64_t value) {
    return QString::number(value);
}

QString IntToHex(int64_t value, int digits) {
    QString s;
    if (value < 0) {
        // The runtime shows negative numbers as their pattern: 8 digits for
        // values that fit 32 bits, 16 otherwise.
        if (value >= std::numeric_limits<int32_t>::min())
            s = QString::number(static_cast<uint32_t>(value), 16);
        else
            s = QString::number(static_cast<uint64_t>(value), 16);
    } else {
        s = QString::number(static_cast<uint64_t>(value), 16);
    }
    s = s.toUpper();
    // digits is a minimum: 255 with 4 gives 00FF, and longer results are never cut.
    if (s.size() < digits) s = QString(digits - s.size(), QLatin1Char('0')) + s;
    return s;
}

QString ByteToHex(uint8_t value) {
    return IntToHex(value, 2);
}

QString FormatDateTime(const QString& format, const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    QString out;
    // Decides whether m means minutes or the month. Separators and quoted text leave it set, so
    // the mm in hh:mm is minutes; any other field clears it, so the mm in yyyy-mm is the month.
    bool lastWasHour = false;
    const int n = format.size();
    int i = 0;
    auto run = [&](QChar c) {
        int k = i;
        while (k < n && format[k].toLower() == c)
            ++k;
        return k - i;
    };
    while (i < n) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text is copied as it stands without its quotes; a quote that is never closed
            // runs to the end of the format.
            int k = i + 1;
            while (k < n && format[k] != c)
                ++k;
            out += format.mid(i + 1, k - i - 1);
            i = k < n ? k + 1 : k;
            continue;
        }
        if (lc == QLatin1Char('y')) {
            const int len = run(lc);
            // One or two letters give 05 for 2005, three or more give 2005.
            out += len <= 2 ? QStringLiteral("%1").arg(d.year() % 100, 2, 10, QLatin1Char('0'))
                            : QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('m')) {
            const int len = run(lc);
            const int v = lastWasHour ? t.minute() : d.month();
            out += len >= 2 ? QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'))
                            : QString::number(v);
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('d')) {
            const int len = run(lc);
            out += len >= 2 ? QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'))
                            : QString::number(d.day());
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('h')) {
            const int len = run(lc);
            out += len >= 2 ? QStringLiteral("%1").arg(t.hour(), 2, 10, QLatin1Char('0'))
                            : QString::number(t.hour());
            i += len;
            lastWasHour = true;
        } else if (lc == QLatin1Char('n')) {
            const int len = run(lc);
            out += len >= 2 ? QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0'))
                            : QString::number(t.minute());
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('s')) {
            const int len = run(lc);
            out += len >= 2 ? QStringLiteral("%1").arg(t.second(), 2, 10, QLatin1Char('0'))
                            : QString::number(t.second());
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('z')) {
            const int len = run(lc);
            // Padded only from three letters on: 7 ms is 7 with z and 007 with zzz.
            out += len >= 3 ? QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'))
                            : QString::number(t.msec());
            i += len;
            lastWasHour = false;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

namespace {
// Turns a Qt date-time pattern into the runtime's letters.
QString FromQtPattern(QString p) {
    // FormatDateTime knows no time zone and no AM/PM marks, so they go; h:mm:ss AP t ends up as
    // h:nn:ss.
    p.remove(QLatin1Char('t'));
    p.replace(QLatin1String("AP"), QString()).replace(QLatin1String("ap"), QString());
    QString out;
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        // Qt tells month from minute by case, which FormatDateTime ignores. n makes the minutes
        // plain: HH:mm becomes hh:nn.
        if (c == QLatin1Char('M'))
            out += QLatin1Char('m');
        else if (c == QLatin1Char('m'))
            out += QLatin1Char('n');
        else if (c == QLatin1Char('H'))
            out += QLatin1Char('h');
        else
            out += c;
    }
    return out.trimmed();
}
} // namespace

QString ShortDateFormat() {
    return FromQtPattern(QLocale::system().dateFormat(QLocale::ShortFormat));
}

QString LongTimeFormat() {
    return FromQtPattern(QLocale::system().timeFormat(QLocale::LongFormat));
}

QString DateToStr(const QDateTime& when) {
    return FormatDateTime(ShortDateFormat(), when);
}
QString TimeToStr(const QDateTime& when) {
    return FormatDateTime(LongTimeFormat(), when);
}

// Wraps to 0 after 2^32 ms, about 49.7 days. Subtract two values as uint32_t and the wrap does no
// harm: from 4294967290 to 4 is 10 ms. Setting the system's clock does not move it.
uint32_t GetTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void Sleep(uint32_t milliseconds) {
    QThread::msleep(milliseconds);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    return Hook().Set(std::move(hook));
}

// A hook that is set answers in place of the box, and its result is returned unchanged; parent is
// then not used.
int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
    if (const MessageBoxHook hook = Hook().Get())
        return hook(MessageBoxRequest{text, caption, flags});

    QMessageBox box(parent);
    box.setText(text);
    box.setWindowTitle(caption);
    // Bits 4 to 7 of flags choose the icon, bits 0 to 3 the buttons; an unknown choice gives no
    // icon or a lone OK.
    switch (flags & 0xF0) {
    case MB_ICONSTOP:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // exec runs an event loop in which the owner may be deleted; the QPointer is then null and the
    // check below skips it.
    const QPointer<QWidget> owner = parent ? parent->window() : nullptr;
    const int answer = box.exec();
    // Windows hands the keyboard back to the box's owner when the box goes; a
    // window manager may hand it to another window of the program instead (it
    // passes over tool windows), and the keys typed next would land there.
    if (owner && owner->isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive)
        owner->activateWindow();
    switch (answer) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

void ShowMessage(const QString& text) {
    // Null when the running application is not a TApplication; the name Qt keeps then serves as
    // caption.
    const TApplication* app = Application();
    MessageBox(nullptr, text, app ? app->Title : QCoreApplication::applicationName(), MB_OK);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TApplication* Application() {
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

QString ExceptionBoxText(const QString& message) {
    // Compares character codes: letters and digits come after the point, so "Port in use" gets
    // one, while a text ending in . or ! stays as it is.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void TApplication::ShowException(const QString& message) {
    MessageBox(activeWindow(), ExceptionBoxText(message), Title, MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException() {
    try {
        // Throws the exception being handled once more to sort it by type, so this may only be
        // called from inside a catch block. Exception comes first because it is a std::exception
        // too, and the second handler would read its text in the local encoding.
        throw;
    } catch (const Exception& e) {
        ShowException(e.Message());
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unknown exception"));
    }
}

// An exception must not pass through Qt's event loop. Caught here, it is shown, the event counts
// as not handled and the program goes on.
bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException();
        return false;
    }
}

QString ExeDir() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}
