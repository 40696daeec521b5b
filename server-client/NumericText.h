// The number forms every window of the program accepts for addresses, values,
// ports and identifiers, so that all boxes read a typed number the same way.
#pragma once

#include <QString>

#include <cstdint>

// hexAllowed false: the runtime's whole-integer test. hexAllowed true: bare
// hexadecimal digits only (no sign, blank or prefix), any number of them.
bool IsNumericOrHex(const QString& strtocheck, bool HexAllowed);

// hex false: the runtime's strict 32-bit conversion. hex true: bare
// hexadecimal digits accumulated into 32 bits with wrap-around, so that a
// start address stepped below zero and printed as hexadecimal reads back as
// the same negative number; the empty text gives 0; any other character
// raises EConvertError "No Hex-Number".
int32_t HexOrDecToInt(const QString& text, bool hex);

// The runtime's trim: blanks and control characters off both ends.
QString Trim(const QString& text);

// High is tested first, so Low > High gives High.
int32_t ClampInt(int32_t Value, int32_t Low, int32_t High);
