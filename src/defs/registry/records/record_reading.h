// Small readers shared by the start-up record decoders, on top of the
// bounds-checked ByteBuffer.
#pragma once

#include <cstdint>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"

namespace kel {

inline uint32_t ReadRecordU24(ByteBuffer& in) {
    const uint32_t high = in.ReadU8();
    return high << 16 | in.ReadU16();
}

// Throws unless `bytes` more bytes follow: a count read from the file is
// checked before anything is sized by it.
inline void RequireRecordBytes(const ByteBuffer& in, uint64_t bytes, const char* what) {
    if (in.Remaining() < bytes)
        KEL_THROW("%s needs %llu bytes at offset %llu, %llu left", what, static_cast<unsigned long long>(bytes),
                  static_cast<unsigned long long>(in.Position()), static_cast<unsigned long long>(in.Remaining()));
}

}  // namespace kel
