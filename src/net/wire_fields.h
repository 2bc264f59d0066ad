// The server's mixed byte orders, one reader each. The name says the order in
// which the value's bytes arrive (b0 the least significant) and what was
// added to a byte on the way; every read goes through the bounded payload.
#pragma once

#include <cstdint>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"

namespace kel::wire {

// Moves past ignored bytes to `at`; a payload that ends before it is malformed.
inline void SkipTo(ByteBuffer& b, uint64_t at) {
    if (at > b.Length())
        KEL_THROW("the payload ends at byte %llu, before byte %llu",
                  static_cast<unsigned long long>(b.Length()), static_cast<unsigned long long>(at));
    b.SetPosition(at);
}

inline int32_t ReadS8(ByteBuffer& b) {
    return static_cast<int8_t>(b.ReadU8());
}
// The byte on the wire is 128 minus the value.
inline uint8_t ReadU8Sub(ByteBuffer& b) {
    return static_cast<uint8_t>(128 - b.ReadU8());
}
// The byte on the wire is the value plus 128.
inline uint8_t ReadU8Add(ByteBuffer& b) {
    return static_cast<uint8_t>(b.ReadU8() - 128);
}
// The byte on the wire is the value negated.
inline uint8_t ReadU8Neg(ByteBuffer& b) {
    return static_cast<uint8_t>(0 - b.ReadU8());
}

inline int32_t ReadU16Le(ByteBuffer& b) {
    const int32_t low = b.ReadU8();
    return b.ReadU8() << 8 | low;
}
// High byte first, the low byte sent +128.
inline int32_t ReadU16LowAdd(ByteBuffer& b) {
    const int32_t high = b.ReadU8();
    return high << 8 | static_cast<uint8_t>(b.ReadU8() - 128);
}
// Low byte first, sent +128.
inline int32_t ReadU16LeLowAdd(ByteBuffer& b) {
    const int32_t low = static_cast<uint8_t>(b.ReadU8() - 128);
    return b.ReadU8() << 8 | low;
}
inline uint32_t ReadU24(ByteBuffer& b) {
    const uint32_t high = b.ReadU8();
    return high << 16 | b.ReadU16();
}
inline uint32_t ReadU32Le(ByteBuffer& b) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{b.ReadU8()} << (8 * i);
    return value;
}
// Bytes b2 b3 b0 b1.
inline uint32_t ReadU32Middle(ByteBuffer& b) {
    const uint32_t b2 = b.ReadU8(), b3 = b.ReadU8(), b0 = b.ReadU8(), b1 = b.ReadU8();
    return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}
// Bytes b1 b0 b3 b2.
inline uint32_t ReadU32Inverse(ByteBuffer& b) {
    const uint32_t b1 = b.ReadU8(), b0 = b.ReadU8(), b3 = b.ReadU8(), b2 = b.ReadU8();
    return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}

}  // namespace kel::wire
