// Texts of the register view: addresses and values in decimal or as four
// hexadecimal digits, and the R/W column's reading of the flag bits.
#pragma once

#include <QString>

#include <cstdint>

QString RegisterText(int32_t value, bool hex);
QString RWColumnText(uint8_t flags, bool holding);
