// ByteBuffer, the owned block of bytes and position through which every binary
// format of the program is read and written; its reads are a ByteCursor's over
// the same bytes. Numbers are big-endian on every host. Every read and write is
// checked against the length: one that would pass the end throws
// kel::KelException naming the operation, the position and the length, and
// moves nothing; decoders of packets and cache files rely on this.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/containers/vector.h"
#include "core/containers/zero_array.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_cursor.h"
#include "core/text/inline_string.h"
#include "core/text/string.h"

namespace kel {

// What ReadInlineString consumed: the string's byte count and the new position.
struct InlineStringRead {
    size_t count;
    uint64_t position;
};

// A ByteBuffer has no lock and belongs to one thread at a time. Pooled storage
// comes from the calling thread's pools and must be dropped on that thread.
class ByteBuffer {
public:
    constexpr ByteBuffer() = default;
    // Heap storage of n bytes, not initialised, position 0.
    explicit ByteBuffer(uint64_t n);
    // Storage of n bytes from the calling thread's pools, not initialised.
    static ByteBuffer CreatePooled(uint64_t n);

    // A copy takes the position, the length and the bytes, on heap storage.
    ByteBuffer(const ByteBuffer& other) { CopyFrom(other); }
    ByteBuffer& operator=(const ByteBuffer& other) {
        Assign(other);
        return *this;
    }
    ByteBuffer(ByteBuffer&& other) noexcept
        : length_(other.length_), data_(other.data_), position_(other.position_) {
        other.length_ = 0;
        other.data_ = nullptr;
        other.position_ = 0;
    }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer() { ReleaseStorage(); }

    // Heap storage of n bytes: the same length zeroes the bytes, 0 frees, any
    // other length takes new uninitialised storage. The position stays.
    void Resize(uint64_t n);
    // The zero-filled array resize on pooled storage (flags 1 reallocate,
    // 2 copy the old bytes, 4 no zero fill).
    void ResizeStorage(uint64_t n, uint32_t flags);
    // Takes other's position, heap storage of other's length and its bytes.
    void Assign(const ByteBuffer& other);
    // Makes this empty buffer a copy of other.
    void CopyFrom(const ByteBuffer& other);

    uint64_t Length() const { return length_; }
    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }
    uint64_t Position() const { return position_; }
    void SetPosition(uint64_t position) { position_ = position; }
    // Bytes between the position and the end; 0 once the position is past it.
    uint64_t Remaining() const { return position_ < length_ ? length_ - position_ : 0; }

    void WriteU8(uint8_t value) {
        Require(1, "WriteU8");
        data_[position_++] = value;
    }
    void WriteU16(uint16_t value) { Put(BigEndian(value), "WriteU16"); }
    void WriteU32(uint32_t value) { Put(BigEndian(value), "WriteU32"); }
    void WriteU64(uint64_t value) { Put(BigEndian(value), "WriteU64"); }
    void WriteZeroU32() { Put(uint32_t{0}, "WriteZeroU32"); }
    // Copies count bytes from source + offset, clamped to the room left, and
    // advances by what it copied. A null source copies nothing and advances by
    // count, unclamped (reserving room that is filled in later).
    void WriteBytes(const void* source, uint64_t count) { WriteBytes(source, 0, count); }
    // The bytes as they are, then a 0 byte; returns the new position.
    uint64_t WriteCString(const void* bytes, uint64_t length);
    // UTF-8 text as the server's code page (Windows-1252, '?' for what it
    // lacks), then a 0 byte. A 0 in the text, or a sequence the end cuts
    // short, writes a 0 there, so a reader sees the string end at it.
    void WriteCp1252String(const char* text, uint64_t length);
    void WriteBytes(const void* source, uint64_t offset, uint64_t count);
    // Fills the 16-bit size field reserved before a payload of n bytes just written.
    void PatchLengthU16(uint64_t n);

    // A cursor at the buffer's position, for a decoder that keeps it as a local.
    ByteCursor Cursor() const { return ByteCursor(data_, length_, position_); }
    // The reads are the cursor's, by the same names and with the same checks.
    uint8_t ReadU8() { return ReadThrough<&ByteCursor::ReadU8>(); }
    uint16_t ReadU16() { return ReadThrough<&ByteCursor::ReadU16>(); }
    uint32_t ReadU32() { return ReadThrough<&ByteCursor::ReadU32>(); }
    uint64_t ReadU64() { return ReadThrough<&ByteCursor::ReadU64>(); }
    float ReadFloat() { return ReadThrough<&ByteCursor::ReadFloat>(); }
    // Three floats into v.x, v.y and v.z; all twelve bytes are checked first.
    template <typename V>
    void ReadVector3(V& v) {
        ByteCursor in = Cursor();
        in.ReadVector3(v);
        position_ = in.Position();
    }
    uint16_t ReadSmart() { return ReadThrough<&ByteCursor::ReadSmart>(); }
    int32_t ReadBigSmart() { return ReadThrough<&ByteCursor::ReadBigSmart>(); }
    int16_t ReadSignedSmart() { return ReadThrough<&ByteCursor::ReadSignedSmart>(); }
    void ReadBytes(void* destination, uint64_t count);

    // 0-terminated Windows-1252 strings, read into UTF-8 text. Each returns the
    // string's byte count in the buffer and advances past its terminator; a
    // string without a terminator inside the buffer throws and reads nothing.
    size_t ReadString(String& destination);
    size_t ReadPooledString(PooledString& destination);
    // With the marker flag a marker byte comes first; a non-zero marker means
    // no string follows, and the destination is cleared.
    size_t ReadMarkedString(String& destination, bool marker);
    size_t ReadInlineStringUtf8(InlineStringBase& destination);
    // The raw bytes, without conversion.
    InlineStringRead ReadInlineString(InlineStringBase& destination);

private:
    void Require(uint64_t count, const char* operation) const { Cursor().Require(count, operation); }
    template <typename T>
    static T BigEndian(T value) {
        return ByteCursor::BigEndian(value);
    }
    // One cursor read at the position; the position moves only when it succeeds.
    template <auto Read>
    auto ReadThrough() -> decltype((std::declval<ByteCursor&>().*Read)()) {
        ByteCursor in = Cursor();
        const auto value = (in.*Read)();
        position_ = in.Position();
        return value;
    }
    template <typename T>
    void Put(T value, const char* operation) {
        Require(sizeof(T), operation);
        std::memcpy(data_ + position_, &value, sizeof(T));
        position_ += sizeof(T);
    }
    // Converts the string at `start` into destination and moves past its terminator.
    template <class S>
    size_t ReadCp1252StringAt(uint64_t start, S& destination, const char* operation) {
        ByteCursor in = Cursor();
        const size_t k = in.ReadCp1252StringAt(start, destination, operation);
        position_ = in.Position();
        return k;
    }
    void ReleaseStorage();

    uint64_t length_ = 0;
    uint8_t* data_ = nullptr;
    uint64_t position_ = 0;
};

// A new shared ByteBuffer in one heap block with its control block, holding a
// copy of count bytes at position 0; the empty handle when memory runs out.
SharedRef<ByteBuffer> MakeSharedBytes(const void* bytes, size_t count);

// A vector of buffers; pushing copies a buffer (position, length and bytes).
using ByteBufferVector = Vector<ByteBuffer>;

}  // namespace kel
