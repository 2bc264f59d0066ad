// ByteCursor, the bounds-checked read position over a block of bytes that a
// decoder keeps as a local, so that the position and the end stay in registers
// across a record's reads instead of being re-read from a ByteBuffer's fields.
// Its reads are ByteBuffer's, by the same names, so a record reader takes
// either; ByteBuffer's 8-bit strings are read through it. A read that would
// pass the end throws kel::KelException naming the read, the position and the
// length, and moves nothing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/text/string.h"

namespace kel {

// Throws the message of a read or write of count bytes that passes the end.
[[noreturn, gnu::cold]] void ThrowPastEnd(const char* operation, uint64_t count, uint64_t position,
                                          uint64_t length);

// Borrows the bytes; copying a cursor copies the position only. The reads
// move a pointer against the end, so a decoder's loop carries two values; the
// start is read only for positions and errors. A position past the end is
// taken as the end: nothing is left to read there either way.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, uint64_t length, uint64_t position)
        : data_(data), at_(data + (position < length ? position : length)), end_(data + length) {}

    const uint8_t* Data() const { return data_; }
    uint64_t Length() const { return static_cast<uint64_t>(end_ - data_); }
    uint64_t Position() const { return static_cast<uint64_t>(at_ - data_); }
    void SetPosition(uint64_t position) { at_ = data_ + position; }
    // Bytes between the position and the end.
    uint64_t Remaining() const { return static_cast<uint64_t>(end_ - at_); }

    void Require(uint64_t count, const char* operation) const {
        if (Remaining() < count) [[unlikely]]
            ThrowPastEnd(operation, count, Position(), Length());
    }

    uint8_t ReadU8() {
        Require(1, "ReadU8");
        return *at_++;
    }
    uint16_t ReadU16() { return BigEndian(Take<uint16_t>("ReadU16")); }
    uint32_t ReadU32() { return BigEndian(Take<uint32_t>("ReadU32")); }
    uint64_t ReadU64() { return BigEndian(Take<uint64_t>("ReadU64")); }
    float ReadFloat() { return std::bit_cast<float>(BigEndian(Take<uint32_t>("ReadFloat"))); }

    // One byte 0..127, or two bytes with the top bit set: 0..32767.
    uint16_t ReadSmart() {
        Require(1, "ReadSmart");
        const uint8_t first = *at_;
        if (first < 0x80) {
            ++at_;
            return first;
        }
        return static_cast<uint16_t>(BigEndian(Take<uint16_t>("ReadSmart")) - 0x8000);
    }
    // Two bytes 0..32766 (0x7FFF is -1, an absent id), or four bytes with the
    // top bit set: 0..0x7FFFFFFF.
    int32_t ReadBigSmart() {
        Require(1, "ReadBigSmart");
        if (*at_ & 0x80) return static_cast<int32_t>(BigEndian(Take<uint32_t>("ReadBigSmart")) & 0x7FFFFFFF);
        const uint16_t value = BigEndian(Take<uint16_t>("ReadBigSmart"));
        return value == 0x7FFF ? -1 : value;
    }
    // One byte -64..63, or two bytes with the top bit set: -16384..16383.
    int16_t ReadSignedSmart() {
        Require(1, "ReadSignedSmart");
        const uint8_t first = *at_;
        if (first < 0x80) {
            ++at_;
            return static_cast<int16_t>(first - 64);
        }
        return static_cast<int16_t>(BigEndian(Take<uint16_t>("ReadSignedSmart")) - 0xC000);
    }

    // Length of the string at `start` up to its terminator, which must lie
    // inside the bytes; `operation` names the read in the error.
    size_t TerminatedLength(uint64_t start, const char* operation) const;
    // 0-terminated Windows-1252 strings, read into UTF-8 text. Each returns the
    // string's byte count and advances past its terminator; a string without a
    // terminator inside the bytes throws and reads nothing.
    size_t ReadString(String& destination) {
        return ReadCp1252StringAt(Position(), destination, "ReadString");
    }
    size_t ReadPooledString(PooledString& destination) {
        return ReadCp1252StringAt(Position(), destination, "ReadPooledString");
    }
    // Converts the string at `start` into destination and moves past its terminator.
    size_t ReadCp1252StringAt(uint64_t start, String& destination, const char* operation);
    size_t ReadCp1252StringAt(uint64_t start, PooledString& destination, const char* operation);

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
    template <typename T>
    T Take(const char* operation) {
        Require(sizeof(T), operation);
        T value;
        std::memcpy(&value, at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }

    const uint8_t* data_;
    const uint8_t* at_;
    const uint8_t* end_;
};

}  // namespace kel
