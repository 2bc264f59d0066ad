// ByteCursor, the bounds-checked read position over a block of bytes: the one
// home of the big-endian, compact-integer and 8-bit string reads. ByteBuffer
// reads through a cursor over its own bytes; a decoder keeps one as a local so
// that the position stays in a register across a record's reads instead of
// being stored back into a buffer after each. A read that would pass the end
// throws kel::KelException naming the read, the position and the length, and
// moves nothing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/text/string.h"
#include "core/text/text_conversion.h"

namespace kel {

// Borrows the bytes; copying a cursor copies the position only. A position
// past the end stays where it was set: nothing can be read there, and a
// failed read names it as it is.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, uint64_t length, uint64_t position)
        : data_(data), length_(length), position_(position) {}

    const uint8_t* Data() const { return data_; }
    uint64_t Length() const { return length_; }
    uint64_t Position() const { return position_; }
    void SetPosition(uint64_t position) { position_ = position; }
    // Bytes between the position and the end; 0 once the position is past it.
    uint64_t Remaining() const { return position_ < length_ ? length_ - position_ : 0; }

    // Throws unless count bytes follow the position; `operation` names the
    // read or write in the message.
    void Require(uint64_t count, const char* operation) const {
        if (position_ > length_ || length_ - position_ < count) [[unlikely]]
            ThrowPastEnd(operation, count, position_, length_);
    }

    uint8_t ReadU8() {
        Require(1, "ReadU8");
        return data_[position_++];
    }
    uint16_t ReadU16() { return BigEndian(Take<uint16_t>("ReadU16")); }
    uint32_t ReadU32() { return BigEndian(Take<uint32_t>("ReadU32")); }
    uint64_t ReadU64() { return BigEndian(Take<uint64_t>("ReadU64")); }
    float ReadFloat() { return std::bit_cast<float>(BigEndian(Take<uint32_t>("ReadFloat"))); }
    // Three floats into v.x, v.y and v.z; all twelve bytes are checked first.
    template <typename V>
    void ReadVector3(V& v) {
        Require(12, "ReadVector3");
        v.x = ReadFloat();
        v.y = ReadFloat();
        v.z = ReadFloat();
    }

    // One byte 0..127, or two bytes with the top bit set: 0..32767.
    uint16_t ReadSmart() {
        Require(1, "ReadSmart");
        const uint8_t first = data_[position_];
        if (first < 0x80) {
            ++position_;
            return first;
        }
        return static_cast<uint16_t>(BigEndian(Take<uint16_t>("ReadSmart")) - 0x8000);
    }
    // Two bytes 0..32766 (0x7FFF is -1, an absent id), or four bytes with the
    // top bit set: 0..0x7FFFFFFF.
    int32_t ReadBigSmart() {
        Require(1, "ReadBigSmart");
        if (data_[position_] & 0x80)
            return static_cast<int32_t>(BigEndian(Take<uint32_t>("ReadBigSmart")) & 0x7FFFFFFF);
        const uint16_t value = BigEndian(Take<uint16_t>("ReadBigSmart"));
        return value == 0x7FFF ? -1 : value;
    }
    // One byte -64..63, or two bytes with the top bit set: -16384..16383.
    int16_t ReadSignedSmart() {
        Require(1, "ReadSignedSmart");
        const uint8_t first = data_[position_];
        if (first < 0x80) {
            ++position_;
            return static_cast<int16_t>(first - 64);
        }
        return static_cast<int16_t>(BigEndian(Take<uint16_t>("ReadSignedSmart")) - 0xC000);
    }
    void ReadBytes(void* destination, uint64_t count) {
        Require(count, "ReadBytes");
        if (count != 0) std::memcpy(destination, data_ + position_, count);
        position_ += count;
    }

    // Length of the string at `start` up to its terminator, which must lie
    // inside the bytes; `operation` names the read in the error.
    size_t TerminatedLength(uint64_t start, const char* operation) const {
        return TerminatedLength(data_, length_, position_, start, operation);
    }
    // 0-terminated Windows-1252 strings, read into UTF-8 text. Each returns the
    // string's byte count and advances past its terminator; a string without a
    // terminator inside the bytes throws and reads nothing.
    size_t ReadString(String& destination) {
        return ReadCp1252StringAt(position_, destination, "ReadString");
    }
    size_t ReadPooledString(PooledString& destination) {
        return ReadCp1252StringAt(position_, destination, "ReadPooledString");
    }
    // Converts the string at `start` into destination (a String or a
    // PooledString) and moves past its terminator. The terminator is found
    // before anything moves, so a failure reads nothing.
    template <class S>
    size_t ReadCp1252StringAt(uint64_t start, S& destination, const char* operation) {
        const size_t k = TerminatedLength(start, operation);
        if (k == 0)
            destination.Resize(0);
        else
            Cp1252ToUtf8String(data_ + start, k, destination);
        position_ = start + k + 1;
        return k;
    }

    // The wire is big-endian; only a little-endian host swaps.
    template <typename T>
    static T BigEndian(T value) {
        if constexpr (std::endian::native == std::endian::little) {
            if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(value));
            if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(value));
            if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(value));
        }
        return value;
    }

private:
    // Given the values, not the cursor, so that a cursor kept as a local never
    // has to be stored for the sake of a call.
    static size_t TerminatedLength(const uint8_t* data, uint64_t length, uint64_t position, uint64_t start,
                                   const char* operation);
    [[noreturn, gnu::cold]] static void ThrowPastEnd(const char* operation, uint64_t count, uint64_t position,
                                                     uint64_t length);
    template <typename T>
    T Take(const char* operation) {
        Require(sizeof(T), operation);
        T value;
        std::memcpy(&value, data_ + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }

    const uint8_t* data_;
    uint64_t length_;
    uint64_t position_;
};

}  // namespace kel
