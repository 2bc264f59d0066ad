// The marked strings of the login's records: a 0 byte before the text, so
// a reader tells a present empty text from a missing one, then the text in
// the server's code page with its terminating 0.
#pragma once

#include <cstdint>

#include "core/text/byte_buffer.h"

namespace kel {

// The buffer must have room for the text's length plus two bytes.
inline void WriteMarkedString(ByteBuffer& buffer, const char* text, uint64_t length) {
    buffer.WriteU8(0);
    buffer.WriteCp1252String(text, length);
}

}  // namespace kel
