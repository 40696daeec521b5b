// Reading and writing the bytes of a frame buffer by position. A byte past the
// frame reads as zero and a write past the buffer is dropped, so a field that
// a short or stale frame lacks can never reach beyond its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace modbus {

// The two bytes of a 16-bit field.
constexpr uint8_t HighByte(uint16_t v) {
    return static_cast<uint8_t>(v >> 8);
}
constexpr uint8_t LowByte(uint16_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}

struct FrameReader {
    const uint8_t* data = nullptr;
    size_t size = 0;

    FrameReader() = default;
    FrameReader(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
    template <size_t N> explicit FrameReader(const uint8_t (&bytes)[N]) : data(bytes), size(N) {}

    uint8_t operator[](size_t i) const { return i < size ? data[i] : 0; }
    // Two bytes, most significant first.
    uint16_t Word(size_t i) const {
        return static_cast<uint16_t>((*this)[i] << 8 | (*this)[i + 1]);
    }
    bool Has(size_t count) const { return size >= count; }
    // The frame from byte `from` on (empty past its end).
    FrameReader From(size_t from) const {
        return from < size ? FrameReader(data + from, size - from) : FrameReader();
    }
    FrameReader First(size_t count) const { return {data, count < size ? count : size}; }
};

class FrameWriter {
public:
    FrameWriter(uint8_t* bytes, size_t capacity) : data_(bytes), capacity_(capacity) {}
    template <size_t N> explicit FrameWriter(uint8_t (&bytes)[N]) : data_(bytes), capacity_(N) {}

    void Set(size_t i, uint8_t v) {
        if (i < capacity_) data_[i] = v;
    }
    void SetWord(size_t i, uint16_t v) {
        Set(i, static_cast<uint8_t>(v >> 8));
        Set(i + 1, static_cast<uint8_t>(v));
    }
    uint8_t* Data() const { return data_; }
    size_t Capacity() const { return capacity_; }
    bool Fits(size_t count) const { return count <= capacity_; }

private:
    uint8_t* data_;
    size_t capacity_;
};

} // namespace modbus
