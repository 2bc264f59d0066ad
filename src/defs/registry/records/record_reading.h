// Small readers shared by the record decoders, on top of the bounds-checked
// ByteBuffer or a ByteCursor over its bytes (the same reads by the same names).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

// What PlainTextLength answers for a text that needs converting or has no
// terminator inside the bytes.
inline constexpr uint64_t kNotPlainText = ~uint64_t{0};

// The byte count of the 0-terminated text at `at` when it is plain ASCII, the
// same bytes in Windows-1252 and UTF-8, as nearly every record text is; else
// kNotPlainText, and the caller converts it through the cursor's string reads,
// which also name a missing terminator. One pass finds the terminator and sees
// whether any byte is above 0x7F, eight bytes at a time while eight are left.
inline uint64_t PlainTextLength(const uint8_t* bytes, uint64_t length, uint64_t at) {
    constexpr uint64_t kLow = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    uint64_t high = 0;
    uint64_t i = at;
    if constexpr (std::endian::native == std::endian::little) {
        while (i < length && length - i >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            // The lowest flagged byte is the first 0; flags above it may be false.
            const uint64_t zero = (word - kLow) & ~word & kHigh;
            if (zero != 0) {
                const auto before = static_cast<uint32_t>(std::countr_zero(zero) / 8);
                if (before != 0) high |= word & (~uint64_t{0} >> (64 - 8 * before));
                return (high & kHigh) == 0 ? i + before - at : kNotPlainText;
            }
            high |= word;
            i += 8;
        }
    }
    for (; i < length; ++i) {
        if (bytes[i] == 0) return (high & kHigh) == 0 ? i - at : kNotPlainText;
        high |= bytes[i];
    }
    return kNotPlainText;
}

}  // namespace kel
