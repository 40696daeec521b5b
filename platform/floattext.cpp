#include "floattext.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// A finite value as decimal digits: value = 0.d1d2d3... x 10^exponent.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

DecimalDigits Decompose(double value) {
    DecimalDigits d;
    d.negative = std::signbit(value);
    // 40 significant digits hold every tie that rounding to 18 digits can
    // meet exactly, so rounding the text half away from zero is exact.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.39e", std::fabs(value));
    const std::string s(buf);
    const size_t e = s.find('e');
    d.digits = s.substr(0, 1) + s.substr(2, e - 2);
    d.exponent = std::stoi(s.substr(e + 1)) + 1;
    return d;
}

// Keeps `count` leading digits, rounding half away from zero; a carry out of
// the first digit raises the exponent.
void RoundTo(DecimalDigits& d, int count) {
    if (count < 0) {
        d.digits.clear();
        return;
    }
    if (count >= static_cast<int>(d.digits.size())) return;
    const bool up = d.digits[count] >= '5';
    d.digits.resize(count);
    if (up) {
        int i = count - 1;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            d.digits.pop_back();
            ++d.exponent;
            if (count == 0) d.digits = "1";
        }
    }
}

bool IsZero(const DecimalDigits& d) {
    return std::all_of(d.digits.begin(), d.digits.end(), [](char c) { return c == '0'; });
}

QString ExponentForm(DecimalDigits d, int precision, const QString& separator) {
    RoundTo(d, precision);
    std::string mantissa = d.digits;
    while (mantissa.size() > 1 && mantissa.back() == '0')
        mantissa.pop_back();
    QString out = d.negative ? QStringLiteral("-") : QString();
    out += QChar::fromLatin1(mantissa[0]);
    if (mantissa.size() > 1) out += separator + QString::fromLatin1(mantissa.substr(1));
    return out + QStringLiteral("E") + QString::number(d.exponent - 1);
}

} // namespace

QString DecimalSeparator() {
    return QLocale().decimalPoint();
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    (void)format; // ffFixed is the only form the programs use
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    const QString separator = DecimalSeparator();

    DecimalDigits d = Decompose(value);
    if (value != 0 && d.exponent > precision) return ExponentForm(d, precision, separator);
    RoundTo(d, std::min(precision, d.exponent + digits));
    if (d.exponent > precision) return ExponentForm(d, precision, separator);
    if (d.digits.empty() || IsZero(d)) {
        d.negative = false;
        d.digits.clear();
        d.exponent = 0;
    }

    // Digit k of the result stands for 10^(exponent - 1 - k); missing ones are 0.
    auto digitAt = [&d](int k) {
        return k >= 0 && k < static_cast<int>(d.digits.size()) ? d.digits[k] : '0';
    };
    QString out = d.negative ? QStringLiteral("-") : QString();
    if (d.exponent <= 0) {
        out += QLatin1Char('0');
    } else {
        for (int k = 0; k < d.exponent; ++k)
            out += QLatin1Char(digitAt(k));
    }
    if (digits > 0) {
        out += separator;
        for (int k = 0; k < digits; ++k)
            out += QLatin1Char(digitAt(d.exponent + k));
    }
    return out;
}
