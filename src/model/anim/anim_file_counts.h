// The animation files give counts before their items: a count is checked
// against the bytes left before anything is sized by it, so a damaged file
// fails with a message instead of a huge allocation.
#pragma once

#include <cstdint>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"

namespace kel {

// Throws unless `count` items of at least `bytesEach` bytes fit in what is
// left of `file`.
inline void RequireItems(const ByteBuffer& file, uint64_t count, uint64_t bytesEach, const char* what) {
    const uint64_t left = file.Remaining();
    if (bytesEach != 0 && count > left / bytesEach)
        KEL_THROW("%s: %llu entries of at least %llu bytes but %llu bytes left at offset %llu of %llu", what,
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(bytesEach),
                  static_cast<unsigned long long>(left), static_cast<unsigned long long>(file.Position()),
                  static_cast<unsigned long long>(file.Length()));
}

}  // namespace kel
