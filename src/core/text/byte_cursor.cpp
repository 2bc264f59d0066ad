// The cursor's cold paths and its 8-bit strings: the terminator is found before
// anything moves, so a failed string read leaves the position where it was.
#include "core/text/byte_cursor.h"

#include "core/diag/kel_exception.h"
#include "core/text/text_conversion.h"

namespace kel {
namespace {

template <class S>
size_t ReadCp1252(ByteCursor& in, uint64_t start, S& destination, const char* operation) {
    const size_t k = in.TerminatedLength(start, operation);
    if (k == 0)
        destination.Resize(0);
    else
        Cp1252ToUtf8String(in.Data() + start, k, destination);
    in.SetPosition(start + k + 1);
    return k;
}

}  // namespace

// The messages name ByteBuffer: a buffer's reads and writes come through here.
void ByteCursor::ThrowPastEnd(const char* operation, uint64_t count, uint64_t position, uint64_t length) {
    KEL_THROW("ByteBuffer %s of %llu bytes passes the end: position %llu, length %llu", operation,
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(position),
              static_cast<unsigned long long>(length));
}

size_t ByteCursor::TerminatedLength(uint64_t start, const char* operation) const {
    const void* terminator = nullptr;
    if (start < length_) terminator = std::memchr(data_ + start, 0, length_ - start);
    if (terminator == nullptr) {
        KEL_THROW("ByteBuffer %s finds no terminating 0 byte: string at %llu, position %llu, length %llu",
                  operation, static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(position_), static_cast<unsigned long long>(length_));
    }
    return static_cast<size_t>(static_cast<const uint8_t*>(terminator) - (data_ + start));
}

size_t ByteCursor::ReadCp1252StringAt(uint64_t start, String& destination, const char* operation) {
    return ReadCp1252(*this, start, destination, operation);
}

size_t ByteCursor::ReadCp1252StringAt(uint64_t start, PooledString& destination, const char* operation) {
    return ReadCp1252(*this, start, destination, operation);
}

}  // namespace kel
