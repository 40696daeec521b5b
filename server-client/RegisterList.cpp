#include "RegisterList.h"

#include "NumericText.h"
#include "sysutils.h"

#include <algorithm>

namespace {

constexpr int InputBase = 1000000;
constexpr int HoldingBase = 2000000;

void ReadDataLine(const QString& line, RegisterListImage& image) {
    const int32_t number = StrToInt(line.left(7));
    const int bar = static_cast<int>(line.indexOf(QLatin1Char('|')));
    const int32_t value = StrToInt(bar < 0 ? line : line.mid(bar + 1));
    const bool holding = number >= HoldingBase;
    const int64_t address = static_cast<int64_t>(number) - (holding ? HoldingBase : InputBase);
    if (address < 0 || address > 65535)
        throw EConvertError(QStringLiteral("'%1' names no register").arg(line));
    (holding ? image.holding : image.input)[static_cast<size_t>(address)] =
        static_cast<uint16_t>(value & 0xFFFF);
}

QString KeyText(const QString& line, bool registersHex) {
    int32_t address = 0;
    if (!TryStrToInt(line, address) || address < 0 || address > 65535) {
        if (registersHex) StrToInt(line); // the conversion's own message first
        throw EConvertError(QStringLiteral("'%1' is not a register address").arg(line));
    }
    return registersHex ? IntToHex(address, 4) : line;
}

} // namespace

QByteArray WriteRegisterList(const uint16_t* input, const uint16_t* holding,
                             const std::array<int32_t, RegisterListKeys>& inputKeys,
                             const std::array<int32_t, RegisterListKeys>& holdingKeys,
                             const QDateTime& when) {
    QByteArray out;
    out.reserve(1 << 16);
    const auto line = [&out](const QString& text) {
        out += text.toLatin1();
        out += "\r\n";
    };
    line(QStringLiteral("#Ostrel 1.8.2"));
    line(QStringLiteral("//"));
    int inputLines = 0;
    int holdingLines = 0;
    for (int address = 0; address < 65536; ++address) {
        if (input[address] != 0) {
            line(QStringLiteral("%1|%2").arg(InputBase + address).arg(input[address]));
            ++inputLines;
        }
        if (holding[address] != 0) {
            line(QStringLiteral("%1|%2").arg(HoldingBase + address).arg(holding[address]));
            ++holdingLines;
        }
    }
    line(QStringLiteral("#EOR"));
    for (int32_t key : inputKeys)
        line(QString::number(key));
    line(QStringLiteral("#EOVLI"));
    for (int32_t key : holdingKeys)
        line(QString::number(key));
    line(QStringLiteral("#EOVLH"));
    line(QStringLiteral("//"));
    line(QStringLiteral("// %1 (%2/%3)")
             .arg(inputLines + holdingLines)
             .arg(inputLines)
             .arg(holdingLines));
    line(QStringLiteral("// ") + DateToStr(when) + QLatin1Char(' ') + TimeToStr(when));
    line(QStringLiteral("#EOF"));
    return out;
}

bool ReadRegisterList(const QByteArray& text, bool registersHex, RegisterListImage& image,
                      QString& error) {
    while (image.inputKeys.size() < RegisterListKeys)
        image.inputKeys << QString();
    while (image.holdingKeys.size() < RegisterListKeys)
        image.holdingKeys << QString();
    int section = 0;
    int keyCount = 1;
    try {
        qsizetype start = 0;
        while (start < text.size()) {
            qsizetype end = text.indexOf('\n', start);
            if (end < 0) end = text.size();
            const QString raw = QString::fromLatin1(text.constData() + start, end - start);
            start = end + 1;
            if (raw.startsWith(QLatin1String("//"))) continue;
            const QString line = Trim(raw);
            if (line.isEmpty()) continue;
            if (line.startsWith(QLatin1Char('#'))) {
                // Sections past the holding keys are all alike: ignored.
                if (line == QLatin1String("#EOR") || line == QLatin1String("#EOVLI")) {
                    section = std::min(section + 1, 3);
                    keyCount = 1;
                } else if (line == QLatin1String("#EOVLH")) {
                    section = std::min(section + 1, 3);
                } else if (line == QLatin1String("#EOF")) {
                    break;
                }
                continue;
            }
            if (section == 0) {
                ReadDataLine(line, image);
            } else if (section <= 2) {
                if (keyCount > RegisterListKeys)
                    throw EConvertError(
                        QStringLiteral("More than %1 register addresses in a list: '%2'")
                            .arg(RegisterListKeys)
                            .arg(line));
                QStringList& keys = section == 1 ? image.inputKeys : image.holdingKeys;
                keys[keyCount - 1] = KeyText(line, registersHex);
                ++keyCount;
            }
        }
    } catch (const Exception& e) {
        error = e.Message();
        return false;
    }
    return true;
}
