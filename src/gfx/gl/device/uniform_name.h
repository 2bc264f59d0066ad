// The name record every uniform setter takes: the text and its FNV-1 hash,
// made once (usually as a static) so a lookup never hashes the text again.
#pragma once

#include <cstdint>
#include <string>

#include "core/text/fnv1_hash.h"

namespace kel {

struct UniformName {
    constexpr explicit UniformName(const char* name)
        : text(name), hash(Fnv1Hash32(name, std::char_traits<char>::length(name))) {}

    const char* text;
    // The 32-bit FNV-1 hash of the text, zero-extended: the location cache's key.
    uint64_t hash;
};

}  // namespace kel
