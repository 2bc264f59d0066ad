// Bit fields of a server packet, most significant bit first, from the byte
// position it starts at. A read past the payload throws MalformedPacket: the
// bits there are not part of the packet.
#pragma once

#include <cstdint>

#include "core/text/byte_buffer.h"
#include "net/protocol/server_packet_table.h"

namespace kel {

class BitReader {
public:
    explicit BitReader(ByteBuffer& buffer) : buffer_(buffer), bit_(buffer.Position() * 8) {}

    // n from 1 to 32.
    uint32_t ReadBits(int n) {
        if (n < 1 || n > 32 || bit_ + static_cast<uint64_t>(n) > buffer_.Length() * 8)
            throw MalformedPacket(__FILE__, __LINE__, "bit field past the end of the packet");
        uint32_t value = 0;
        const uint8_t* data = buffer_.Data();
        for (int i = 0; i < n; ++i, ++bit_) value = value << 1 | ((data[bit_ >> 3] >> (7 - (bit_ & 7))) & 1u);
        return value;
    }
    // Leaves the buffer at the next whole byte.
    void Finish() { buffer_.SetPosition((bit_ + 7) / 8); }

private:
    ByteBuffer& buffer_;
    uint64_t bit_;
};

}  // namespace kel
