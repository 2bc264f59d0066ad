// Bits and bytes typed by hand for the actor update tests: fields are written
// most significant bit first, as the server writes them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/text/byte_buffer.h"

namespace kel::test {

class BitWriter {
public:
    BitWriter& Bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bit_ % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bit_ % 8));
            ++bit_;
        }
        return *this;
    }
    // Moves to the next whole byte.
    BitWriter& Align() {
        bit_ = (bit_ + 7) / 8 * 8;
        return *this;
    }
    BitWriter& Bytes(std::initializer_list<uint8_t> list) {
        Align();
        for (uint8_t b : list) bytes.push_back(b);
        bit_ += 8 * list.size();
        return *this;
    }
    ByteBuffer Buffer() const {
        ByteBuffer b(bytes.size());
        if (!bytes.empty()) b.WriteBytes(bytes.data(), bytes.size());
        b.SetPosition(0);
        return b;
    }

    std::vector<uint8_t> bytes;

private:
    uint64_t bit_ = 0;
};

inline ByteBuffer BufferOf(std::initializer_list<uint8_t> list) {
    BitWriter w;
    w.Bytes(list);
    return w.Buffer();
}

}  // namespace kel::test
