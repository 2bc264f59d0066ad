// Group layouts. The server sends a multi-file group as chunks of every file
// followed by a table of signed size deltas and the chunk count; the client
// keeps it as one byte 1, big-endian file offsets and each file in one piece.
// The server form comes from outside: every size and offset is checked against
// the group's length before a byte is copied.
#pragma once

#include <cstdint>

#include "core/text/byte_buffer.h"

namespace kel {

// Which group a layout belongs to, for the messages of a refused layout.
struct GroupRef {
    uint32_t archive;
    uint32_t group;
};

// Archive indexes keep a group's file count in 16 bits.
inline constexpr uint32_t kMaxGroupFiles = 0xFFFF;

// Turns the server layout in the first `length` bytes of `group` (a group of
// `fileCount` files) into the client layout in `out`, replacing what it held,
// position 0. Moves the group's read position. Throws kel::KelException naming
// the archive, group and offset when the size table does not fit, a piece is
// negative or the pieces do not add up to the data part; `out` is then empty.
void RelayoutGroupChunks(ByteBuffer& out, ByteBuffer& group, uint64_t length, uint32_t fileCount,
                         const GroupRef& where);

// Bytes [start, end) of one file inside a group in the client layout.
struct GroupFileSpan {
    uint32_t start;
    uint32_t end;
};

// Where file i (its position in the unpacked group, after the missing ids are
// taken out) lies in a group of the client layout. Throws kel::KelException
// when the offsets are not inside the group or run backwards.
GroupFileSpan FindGroupFileSpan(const uint8_t* group, uint64_t length, uint32_t i, const GroupRef& where);
inline GroupFileSpan FindGroupFileSpan(const ByteBuffer& group, uint32_t i, const GroupRef& where) {
    return FindGroupFileSpan(group.Data(), group.Length(), i, where);
}

}  // namespace kel
