// The loopback server's byte writers, one per byte order the protocol uses
// (b0 the least significant byte); every payload encoder builds on these.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace gameserver::wire {

using Bytes = std::vector<uint8_t>;

inline void U8(Bytes& p, uint32_t v) {
    p.push_back(static_cast<uint8_t>(v));
}
inline void U8Add(Bytes& p, uint32_t v) {
    U8(p, v + 128);
}
inline void U8Sub(Bytes& p, uint32_t v) {
    U8(p, 128 - v);
}
inline void U8Neg(Bytes& p, uint32_t v) {
    U8(p, 0 - v);
}
inline void U16(Bytes& p, uint32_t v) {
    U8(p, v >> 8);
    U8(p, v);
}
inline void U16Le(Bytes& p, uint32_t v) {
    U8(p, v);
    U8(p, v >> 8);
}
// High byte first, the low byte +128.
inline void U16LowAdd(Bytes& p, uint32_t v) {
    U8(p, v >> 8);
    U8(p, v + 128);
}
// Low byte first, +128.
inline void U16LeLowAdd(Bytes& p, uint32_t v) {
    U8(p, v + 128);
    U8(p, v >> 8);
}
inline void U24(Bytes& p, uint32_t v) {
    U8(p, v >> 16);
    U16(p, v);
}
inline void U32(Bytes& p, uint32_t v) {
    U16(p, v >> 16);
    U16(p, v);
}
inline void U32Le(Bytes& p, uint32_t v) {
    U16Le(p, v);
    U16Le(p, v >> 16);
}
// Bytes b2 b3 b0 b1.
inline void U32Middle(Bytes& p, uint32_t v) {
    U8(p, v >> 16);
    U8(p, v >> 24);
    U8(p, v);
    U8(p, v >> 8);
}
// Bytes b1 b0 b3 b2.
inline void U32Inverse(Bytes& p, uint32_t v) {
    U8(p, v >> 8);
    U8(p, v);
    U8(p, v >> 24);
    U8(p, v >> 16);
}
inline void Zeros(Bytes& p, size_t n) {
    p.insert(p.end(), n, 0);
}

}  // namespace gameserver::wire
