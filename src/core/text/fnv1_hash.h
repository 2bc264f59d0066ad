// The program's one 32-bit FNV-1 hash (multiply by the prime, then
// exclusive-or each byte), used for shader texts, settings keys and typed text
// values. Stored hashes depend on it: never change the order of the two steps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

constexpr uint32_t kFnv1OffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnv1Prime = 16777619u;

// Every one of the `length` bytes, zeros included.
constexpr uint32_t Fnv1Hash32(const char* text, size_t length) {
    uint32_t hash = kFnv1OffsetBasis;
    for (size_t i = 0; i < length; ++i) {
        hash *= kFnv1Prime;
        hash ^= static_cast<uint8_t>(text[i]);
    }
    return hash;
}

}  // namespace kel
