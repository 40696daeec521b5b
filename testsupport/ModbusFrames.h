// Modbus/TCP request frames for tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A Modbus/TCP frame with the length field filled in.
inline Bytes Mb(uint16_t tid, uint8_t uid, uint8_t fc, const Bytes& data) {
    Bytes f(8 + data.size());
    f[0] = static_cast<uint8_t>(tid >> 8);
    f[1] = static_cast<uint8_t>(tid);
    f[5] = static_cast<uint8_t>(data.size() + 2);
    f[6] = uid;
    f[7] = fc;
    std::copy(data.begin(), data.end(), f.begin() + 8);
    return f;
}
