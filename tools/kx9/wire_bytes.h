// Big-endian byte writing and bounds-checked reading for the kx9 peer tools.
// Everything on the kx9 wire is big-endian; readers throw on short input so a
// malformed message names where it ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/diag/kel_exception.h"

namespace kel::kx9peer {

using Bytes = std::vector<uint8_t>;

inline void PutU8(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
}
inline void PutU16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void PutU32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void PutBytes(Bytes& out, const uint8_t* p, size_t n) {
    out.insert(out.end(), p, p + n);
}
inline void PutBytes(Bytes& out, const Bytes& b) {
    out.insert(out.end(), b.begin(), b.end());
}

inline void SetU32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline uint32_t GetU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Reads big-endian fields from a byte range; `what` names the message in errors.
class WireReader {
public:
    WireReader(const uint8_t* data, size_t size, const char* what) : data_(data), size_(size), what_(what) {}
    explicit WireReader(const Bytes& b, const char* what) : WireReader(b.data(), b.size(), what) {}

    uint32_t U8() { return Need(1), data_[pos_++]; }
    uint32_t U16() {
        Need(2);
        uint32_t v = (uint32_t(data_[pos_]) << 8) | data_[pos_ + 1];
        pos_ += 2;
        return v;
    }
    uint32_t U32() {
        Need(4);
        uint32_t v = GetU32(data_ + pos_);
        pos_ += 4;
        return v;
    }
    const uint8_t* Take(size_t n) {
        Need(n);
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    size_t Pos() const { return pos_; }
    size_t Left() const { return size_ - pos_; }

private:
    void Need(size_t n) const {
        if (n > size_ - pos_)
            KEL_THROW("%s: %zu bytes needed at offset %zu, only %zu left", what_, n, pos_, size_ - pos_);
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    const char* what_;
};

}  // namespace kel::kx9peer
