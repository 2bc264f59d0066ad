// ByteBuffer storage, compact integers and 8-bit strings. Storage is given back
// with PoolFree, which takes heap blocks and blocks of this thread's pools
// alike, so a buffer whose storage changed kind is still freed correctly.
#include "core/text/byte_buffer.h"

#include <cassert>
#include <new>

#include "core/diag/kel_exception.h"
#include "core/memory/block_pool.h"
#include "core/memory/shared_block.h"
#include "core/text/text_conversion.h"

namespace kel {

ByteBuffer::ByteBuffer(uint64_t n) {
    Resize(n);
}

ByteBuffer ByteBuffer::CreatePooled(uint64_t n) {
    ByteBuffer buffer;
    buffer.ResizeStorage(n, kResizeReallocate | kResizeNoZero);
    return buffer;
}

// Takes over the other buffer's storage, length and position without copying bytes. The self-check
// matters because ReleaseStorage would otherwise free the very block about to be taken.
ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        ReleaseStorage();
        length_ = other.length_;
        data_ = other.data_;
        position_ = other.position_;
        // The source must forget the block, or both buffers would free it.
        other.length_ = 0;
        other.data_ = nullptr;
        other.position_ = 0;
    }
    return *this;
}

// Leaves position_ alone; a caller that needs it reset does so itself.
void ByteBuffer::ReleaseStorage() {
    if (length_ != 0 && data_ != nullptr) PoolFree(data_);
    length_ = 0;
    data_ = nullptr;
}

// Old contents never survive a resize: an equal size is zeroed in place, any other size gets new
// storage without copying. position_ stays where it was.
void ByteBuffer::Resize(uint64_t n) {
    if (n == length_) {
        if (data_ != nullptr && n != 0) std::memset(data_, 0, n);
        return;
    }
    if (n == 0) {
        ReleaseStorage();
        return;
    }
    // Allocated before the old block is released, so a throwing allocation leaves the buffer as it
    // was.
    uint8_t* fresh = AllocateArrayElements<uint8_t, HeapArrayStorage>(n);
    ReleaseStorage();
    data_ = fresh;
    length_ = n;
}

void ByteBuffer::ResizeStorage(uint64_t n, uint32_t flags) {
    ResizeZeroArray<uint8_t, ThreadPoolArrayStorage>(length_, data_, n, flags);
}

// Storage is replaced only when the lengths differ; equal lengths reuse the block and skip the
// zeroing that Resize would do.
void ByteBuffer::Assign(const ByteBuffer& other) {
    if (this == &other) return;
    if (length_ != other.length_) Resize(other.length_);
    if (length_ != 0) std::memcpy(data_, other.data_, length_);
    position_ = other.position_;
}

void ByteBuffer::CopyFrom(const ByteBuffer& other) {
    // The same steps as an assignment; on an empty buffer nothing is kept.
    Assign(other);
}

// `offset` counts into the source, not into this buffer. A null source passes over count bytes and
// leaves their contents unchanged.
void ByteBuffer::WriteBytes(const void* source, uint64_t offset, uint64_t count) {
    if (source == nullptr) {
        position_ += count;
        return;
    }
    // Copies only what fits: with count 10 and 4 bytes remaining, 4 are copied and the position
    // advances by 4, with no error.
    uint64_t copied = count < Remaining() ? count : Remaining();
    if (copied != 0) std::memcpy(data_ + position_, static_cast<const uint8_t*>(source) + offset, copied);
    position_ += copied;
}

// Returns the position after the terminator: 3 characters written at position 10 put the zero at
// 13 and return 14.
uint64_t ByteBuffer::WriteCString(const void* bytes, uint64_t length) {
    Require(length + 1, "WriteCString");
    if (length != 0) std::memcpy(data_ + position_, bytes, length);
    position_ += length;
    data_[position_++] = 0;
    return position_;
}

// `length` counts UTF-8 bytes, and the output may be shorter: a two-byte "é" becomes the single
// byte 0xE9, then the terminator.
void ByteBuffer::WriteCp1252String(const char* text, uint64_t length) {
    size_t at = 0;
    while (at < length)
        WriteU8(Cp1252FromCodePoint(DecodeUtf8CodePoint(text, at, static_cast<size_t>(length))));
    WriteU8(0);
}

// Fills in a big-endian size once the payload is written, without moving the position. With n = 5
// and position 12, the payload is bytes 7 to 11 and the field bytes 5 and 6. Testing position_ < n
// first keeps the unsigned subtraction from wrapping.
void ByteBuffer::PatchLengthU16(uint64_t n) {
    // The field sits right before the n payload bytes that end at the position.
    if (position_ < n || position_ - n < 2 || position_ > length_) {
        KEL_THROW(
            "ByteBuffer PatchLengthU16 of %llu has no size field before the payload: position %llu, length "
            "%llu",
            static_cast<unsigned long long>(n), static_cast<unsigned long long>(position_),
            static_cast<unsigned long long>(length_));
    }
    uint16_t field = ByteCursor::BigEndian(static_cast<uint16_t>(n));
    std::memcpy(data_ + (position_ - n - 2), &field, 2);
}

// Works on a cursor and stores its position back last, so a read that throws leaves position_
// unmoved.
void ByteBuffer::ReadBytes(void* destination, uint64_t count) {
    ByteCursor in = Cursor();
    in.ReadBytes(destination, count);
    position_ = in.Position();
}

size_t ByteBuffer::ReadString(String& destination) {
    return ReadCp1252StringAt(position_, destination, "ReadString");
}

size_t ByteBuffer::ReadPooledString(PooledString& destination) {
    return ReadCp1252StringAt(position_, destination, "ReadPooledString");
}

// With `marker` set, a leading byte precedes the string: nonzero means no string follows, so the
// destination is emptied and just that byte is consumed.
size_t ByteBuffer::ReadMarkedString(String& destination, bool marker) {
    if (!marker) return ReadString(destination);
    Require(1, "ReadMarkedString");
    if (data_[position_] != 0) {
        ++position_;
        destination.Resize(0);
        return 0;
    }
    // The marker is passed only once the string after it checks out.
    return ReadCp1252StringAt(position_ + 1, destination, "ReadMarkedString");
}

// Returns the count of stored bytes, not of UTF-8 bytes: 0x41 0xE9 0x00 returns 2, appends three
// bytes and advances the position by 3.
size_t ByteBuffer::ReadInlineStringUtf8(InlineStringBase& destination) {
    size_t k = Cursor().TerminatedLength(position_, "ReadInlineStringUtf8");
    destination.Resize(0);
    const uint8_t* bytes = data_ + position_;
    // AppendUtf8 drops code point 0: the byte 0 and the unassigned bytes.
    for (size_t i = 0; i < k; ++i) destination.AppendUtf8(Cp1252ToCodePoint(bytes[i]));
    position_ += k + 1;
    return k;
}

// Copies the bytes unconverted. Three characters at position 20 return {3, 24}, the terminator
// being passed too.
InlineStringRead ByteBuffer::ReadInlineString(InlineStringBase& destination) {
    size_t k = Cursor().TerminatedLength(position_, "ReadInlineString");
    const char* first = reinterpret_cast<const char*>(data_ + position_);
    destination.AssignRange(first, first + k);
    position_ += k + 1;
    return {k, position_};
}

// Running out of memory gives an empty handle instead of an exception, so callers must test the
// result. A count of 0 still makes a buffer, one without storage.
SharedRef<ByteBuffer> MakeSharedBytes(const void* bytes, size_t count) {
    assert(bytes != nullptr || count == 0);
    SharedRef<ByteBuffer> buffer;
    try {
        buffer = MakeShared<ByteBuffer>(count);
    } catch (const std::bad_alloc&) {
        return SharedRef<ByteBuffer>();
    }
    if (buffer && count != 0) std::memcpy(buffer->Data(), bytes, count);
    return buffer;
}

}  // namespace kel
