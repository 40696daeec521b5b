/*
 * Formats a register number or value and its access flags as short texts, of one width per
 * register kind.
 */
#include "RegisterView.h"

#include "MainForm.h"
#include "sysutils.h"

QString RegisterText(int32_t value, bool hex) {
    return hex ? IntToHex(value, 4) : QString::number(value);
}

// DDE, read and write flags together give "*R/W" for a holding register; an input register has no
// write part, so DDE and read give " *R".
QString RWColumnText(uint8_t flags, bool holding) {
    if (!holding) {
        QString text = (flags & RW_INPUT_DDE) ? QStringLiteral(" *") : QStringLiteral("  ");
        text += (flags & RW_INPUT_READ) ? QLatin1Char('R') : QLatin1Char('-');
        return text;
    }
    QString text = (flags & RW_HOLD_DDE) ? QStringLiteral("*") : QStringLiteral(" ");
    text += (flags & RW_HOLD_READ) ? QLatin1Char('R') : QLatin1Char('-');
    text += QLatin1Char('/');
    text += (flags & RW_HOLD_WRITE) ? QLatin1Char('W') : QLatin1Char('-');
    return text;
}
