// Floating-point texts as the runtime writes them: rounded to a number of
// significant digits, ties away from zero, with the locale's decimal separator.
#pragma once

#include <QString>

enum TFloatFormat {
    // Exactly `digits` decimals; a value needing more integer digits than
    // `precision` is written in exponent form instead.
    ffFixed,
};

// The decimal separator of the user's locale (QLocale's default).
QString DecimalSeparator();

// precision is kept within 1 to 18 significant digits, digits within 0 to 18.
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
