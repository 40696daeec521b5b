// The register-list file: both register tables (non-zero registers only) and
// the register view's 26 addresses of each table, as text.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

constexpr int RegisterListKeys = 26;

// Lines end in CR LF; the text is in the system's single-byte code page.
QByteArray WriteRegisterList(const uint16_t* input, const uint16_t* holding,
                             const std::array<int32_t, RegisterListKeys>& inputKeys,
                             const std::array<int32_t, RegisterListKeys>& holdingKeys,
                             const QDateTime& when);

// What a load produces. The caller fills the key lists with the keys the view
// has now (a file may replace only some of them); the tables start at zero.
struct RegisterListImage {
    std::vector<uint16_t> input = std::vector<uint16_t>(65536, 0);
    std::vector<uint16_t> holding = std::vector<uint16_t>(65536, 0);
    QStringList inputKeys;
    QStringList holdingKeys;
};

// Reads `text` into `image`. registersHex: the view shows addresses in
// hexadecimal, so keys are stored as four hexadecimal digits. On a faulty
// line it returns false with the message to show; `image` is then partly
// filled and must be thrown away.
bool ReadRegisterList(const QByteArray& text, bool registersHex, RegisterListImage& image,
                      QString& error);
