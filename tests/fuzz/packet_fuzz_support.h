// Shared by the packet fuzz targets: the input is a run of packets, each
// [kind index][length, two bytes little-endian][payload]; a length past the
// input's end is cut to what is left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/byte_buffer.h"

namespace kel::fuzz {

// Calls `handle(opcode, buffer, length, payload)` for each packet, with the
// opcode picked from the `count` of `opcodes` by the kind index and the buffer
// positioned at the payload's start.
template <typename Handle>
void ForEachPacket(const uint8_t* data, size_t size, const int32_t* opcodes, size_t count, Handle handle) {
    size_t at = 0;
    while (at + 3 <= size) {
        const int32_t opcode = opcodes[data[at] % count];
        size_t length = data[at + 1] | static_cast<size_t>(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        ByteBuffer buffer(length);
        if (length > 0) buffer.WriteBytes(data + at, length);
        buffer.SetPosition(0);
        handle(opcode, buffer, length, data + at);
        at += length;
    }
}

template <size_t N, typename Handle>
void ForEachPacket(const uint8_t* data, size_t size, const int32_t (&opcodes)[N], Handle handle) {
    ForEachPacket(data, size, opcodes, N, handle);
}

}  // namespace kel::fuzz
