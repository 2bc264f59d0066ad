// The spare buffers of outgoing packets: up to 50 byte buffers of released
// packets, kept so that the next packet of the same capacity class reuses one
// instead of allocating. The list never grows beyond its room; a buffer that
// finds it full is freed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/byte_buffer.h"

namespace kel {

// The list has no lock: packets are made, queued and released on the main
// thread, and any other thread that makes one (a test's) gets a list of its own.
constexpr size_t kSparePacketBufferRoom = 50;

// Gives a released packet's buffer to the list; the buffer is left empty
// either way (kept in the list, or freed when the list is full).
void ReleasePacketBuffer(ByteBuffer& buffer);

// Takes out the first spare buffer whose length is exactly `capacity`, at
// position 0; false (and `out` untouched) when there is none.
bool TakeSparePacketBuffer(uint64_t capacity, ByteBuffer& out);

size_t SparePacketBufferCount();

}  // namespace kel
