// Small readers shared by the record decoders, on top of the bounds-checked
// ByteBuffer or a ByteCursor over its bytes (the same reads by the same names).
#pragma once

#include <cstdint>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"

namespace kel {

template <typename In>
uint32_t ReadRecordU24(In& in) {
    const uint32_t high = in.ReadU8();
    return high << 16 | in.ReadU16();
}

// Throws unless `bytes` more bytes follow: a count read from the file is
// checked before anything is sized by it.
template <typename In>
void RequireRecordBytes(const In& in, uint64_t bytes, const char* what) {
    if (in.Remaining() < bytes)
        KEL_THROW("%s needs %llu bytes at offset %llu, %llu left", what,
                  static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(in.Position()),
                  static_cast<unsigned long long>(in.Remaining()));
}

}  // namespace kel
