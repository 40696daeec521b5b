// Read-only view of a frame buffer. A byte beyond the end of the buffer reads
// as zero, so a field that a short or stale frame lacks never reaches past it.
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameView {
    const uint8_t* data = nullptr;
    size_t size = 0;

    uint8_t operator[](size_t i) const { return i < size ? data[i] : 0; }
    // Two bytes, most significant first.
    uint16_t Word(size_t i) const {
        return static_cast<uint16_t>((*this)[i] << 8 | (*this)[i + 1]);
    }
};
