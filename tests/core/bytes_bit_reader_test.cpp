// BitReader: fields read most significant bit first, a look ahead that does
// not move, and the bound that every read and skip keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/diag/kel_exception.h"
#include "core/text/bit_reader.h"

namespace kel {
namespace {

ByteBuffer BufferOf(const std::vector<uint8_t>& bytes) {
    ByteBuffer buffer(bytes.size());
    if (!bytes.empty()) std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    return buffer;
}

// The bit at position i of the bytes, most significant first; 0 past the end.
uint32_t BitAt(const std::vector<uint8_t>& bytes, uint64_t i) {
    if (i / 8 >= bytes.size()) return 0;
    return bytes[i / 8] >> (7 - i % 8) & 1;
}

TEST(BitReader, APeekIsTheNextBitsAndMovesNothing) {
    const std::vector<uint8_t> bytes = {0xA5, 0x3C, 0xF0, 0x0F, 0x96, 0x69};
    ByteBuffer b = BufferOf(bytes);
    // Every start bit and several widths, up to the last bits, where what lies
    // past the end reads as 0.
    for (uint64_t start = 0; start < bytes.size() * 8; ++start) {
        for (int n : {1, 3, 10, 17, 25}) {
            BitReader r(b);
            for (uint64_t left = start; left > 0;) {
                const int step = static_cast<int>(left < 32 ? left : 32);
                r.SkipBits(step);
                left -= static_cast<uint64_t>(step);
            }
            uint32_t expected = 0;
            for (int i = 0; i < n; ++i) expected = expected << 1 | BitAt(bytes, start + static_cast<uint64_t>(i));
            EXPECT_EQ(r.PeekBits(n), expected) << "start " << start << " width " << n;
            EXPECT_EQ(r.BitPosition(), start);
            if (start + static_cast<uint64_t>(n) <= bytes.size() * 8) {
                EXPECT_EQ(r.ReadBits(n), expected) << "start " << start << " width " << n;
            }
        }
    }
}

TEST(BitReader, ASkipPastTheEndThrowsAndMovesNothing) {
    ByteBuffer b = BufferOf({0xFF, 0x00});
    BitReader r(b);
    r.SkipBits(12);
    EXPECT_THROW(r.SkipBits(5), KelException);
    EXPECT_EQ(r.BitPosition(), 12u);
    EXPECT_THROW(r.ReadBits(5), KelException);
    r.SkipBits(4);
    EXPECT_EQ(r.BitsLeft(), 0u);
    r.SkipBits(0);
    EXPECT_EQ(r.PeekBits(8), 0u) << "nothing is left to look at";
}

TEST(BitReader, TheReaderStartsAtTheBufferPositionAndFinishesOnAByte) {
    ByteBuffer b = BufferOf({0x00, 0xC0, 0x7F});
    b.SetPosition(1);
    BitReader r(b);
    EXPECT_EQ(r.ReadBits(2), 3u);
    r.Finish();
    EXPECT_EQ(b.Position(), 2u);
    EXPECT_EQ(r.ReadBits(8), 0x7Fu);
}

}  // namespace
}  // namespace kel
