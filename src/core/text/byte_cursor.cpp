// The cursor's out-of-line paths: the past-the-end message and the search for
// a string's terminator.
#include "core/text/byte_cursor.h"

#include "core/diag/kel_exception.h"

namespace kel {

// The messages name ByteBuffer: a buffer's reads and writes come through here.
void ByteCursor::ThrowPastEnd(const char* operation, uint64_t count, uint64_t position, uint64_t length) {
    KEL_THROW("ByteBuffer %s of %llu bytes passes the end: position %llu, length %llu", operation,
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(position),
              static_cast<unsigned long long>(length));
}

size_t ByteCursor::TerminatedLength(const uint8_t* data, uint64_t length, uint64_t position, uint64_t start,
                                    const char* operation) {
    const void* terminator = nullptr;
    if (start < length) terminator = std::memchr(data + start, 0, length - start);
    if (terminator == nullptr) {
        KEL_THROW("ByteBuffer %s finds no terminating 0 byte: string at %llu, position %llu, length %llu",
                  operation, static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(position), static_cast<unsigned long long>(length));
    }
    return static_cast<size_t>(static_cast<const uint8_t*>(terminator) - (data + start));
}

}  // namespace kel
