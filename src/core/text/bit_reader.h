// Bit fields of a byte buffer, most significant bit first, from the byte
// position the reader starts at. A read past the buffer's length throws
// KelException naming the field: those bits are not part of the data.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"

namespace kel {

class BitReader {
public:
    // The buffer's bytes and length are taken here: a reader only reads, and a
    // walk that stores what it reads between fields keeps them in registers.
    explicit BitReader(ByteBuffer& buffer)
        : buffer_(buffer), data_(buffer.Data()), endBit_(buffer.Length() * 8), bit_(buffer.Position() * 8) {}

    // n from 1 to 32. Always inlined: an update packet reads thousands of
    // fields, most of one to three bits, and a call costs more than the read.
    [[gnu::always_inline]] uint32_t ReadBits(int n) {
        if (n < 1 || n > 32 || bit_ + static_cast<uint64_t>(n) > endBit_) [[unlikely]]
            FailPastEnd();
        const uint8_t* data = data_;
        uint64_t value = 0;
        int have = 0;
        uint64_t byte = bit_ >> 3;
        const int skip = static_cast<int>(bit_ & 7);
        // Whole bytes are gathered, then the field is cut out of them.
        while (have < n + skip) {
            value = value << 8 | data[byte++];
            have += 8;
        }
        bit_ += static_cast<uint64_t>(n);
        return static_cast<uint32_t>((value >> (have - skip - n)) & ((uint64_t{1} << n) - 1));
    }
    // The next n bits (1 to 25) without moving on; bits past the buffer's end
    // read as 0. A record whose first fields decide how many follow is looked
    // at once and then passed with SkipBits, which checks the bound.
    [[gnu::always_inline]] uint32_t PeekBits(int n) const {
        assert(n >= 1 && n <= 25);
        const uint64_t byte = bit_ >> 3;
        const int skip = static_cast<int>(bit_ & 7);
        uint32_t word;
        if (byte + 4 <= endBit_ / 8) [[likely]] {
            std::memcpy(&word, data_ + byte, 4);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
        } else {
            word = 0;
            for (uint64_t i = 0; i < 4; ++i)
                if (byte + i < endBit_ / 8) word |= static_cast<uint32_t>(data_[byte + i]) << (24 - 8 * i);
        }
        return (word << skip) >> (32 - n);
    }
    // Passes n bits (0 to 32); past the end it throws as ReadBits does.
    [[gnu::always_inline]] void SkipBits(int n) {
        if (n < 0 || n > 32 || bit_ + static_cast<uint64_t>(n) > endBit_) [[unlikely]]
            FailPastEnd();
        bit_ += static_cast<uint64_t>(n);
    }
    // A 2-bit class, then 0, 5, 8 or 11 bits of count.
    uint32_t ReadSkipCount() {
        static constexpr int kWidths[4] = {0, 5, 8, 11};
        const int width = kWidths[ReadBits(2)];
        return width ? ReadBits(width) : 0;
    }
    uint64_t BitPosition() const { return bit_; }
    uint64_t BitsLeft() const { return bit_ < endBit_ ? endBit_ - bit_ : 0; }
    // Goes on from where a copy of this reader over the same buffer stopped:
    // a walk of thousands of fields reads through a local copy, which the
    // compiler keeps in registers.
    void TakePositionOf(const BitReader& copy) {
        assert(&copy.buffer_ == &buffer_);
        bit_ = copy.bit_;
    }
    // Moves to the next whole byte and leaves the buffer there; later bit
    // reads go on from that byte.
    void Finish() {
        bit_ = (bit_ + 7) / 8 * 8;
        buffer_.SetPosition(bit_ / 8);
    }

private:
    // Out of line so that the reads stay small enough to inline: an update
    // packet reads thousands of fields.
    [[noreturn, gnu::noinline, gnu::cold]] static void FailPastEnd() {
        throw KelException(__FILE__, __LINE__, "%s", "bit field past the end of the packet");
    }

    ByteBuffer& buffer_;
    const uint8_t* data_;
    uint64_t endBit_;
    uint64_t bit_;
};

}  // namespace kel
