// The server's chunked group layout into the client's one-piece layout. Two
// passes over the size table: the first sums and checks every piece, the second
// copies each piece straight to its file's place in a buffer allocated once.
#include "cache/worker/group_layout.h"

#include <cassert>
#include <cstring>

#include "core/containers/zero_array.h"
#include "core/diag/kel_exception.h"

namespace kel {
namespace {

using ULL = unsigned long long;

// The bytes are most significant first, so 00 00 01 2C gives 300. Each byte widens to uint32_t
// before its shift, because a plain uint8_t becomes a signed int and a first byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t ReadOffset(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

// Example with 2 files in 2 chunks: pieces of 3 and 5 bytes, then 4 and 1, are stored as the
// deltas 3, 2, 4, -3. That is 13 data bytes, a 16-byte table and the chunk count, so length is 30.
// The output has a 13-byte header with offsets 13, 20 and 26, then 7 bytes of file 0 and 6 of file
// 1.
void RelayoutGroupChunks(ByteBuffer& out, ByteBuffer& group, uint64_t length, uint32_t fileCount,
                         const GroupRef& where) {
    assert(&out != &group);
    // Emptied ahead of the checks, so a refused layout cannot leave an earlier group's bytes in
    // out.
    out.Resize(0);
    out.SetPosition(0);
    const uint32_t a = where.archive;
    const uint32_t g = where.group;
    // A length of 0 has to stop here, since length - 1 below would wrap around.
    if (length == 0 || length > group.Length())
        KEL_THROW("archive %u group %u: group layout of %llu bytes in a buffer of %llu", a, g,
                  static_cast<ULL>(length), static_cast<ULL>(group.Length()));
    if (fileCount > kMaxGroupFiles)
        KEL_THROW("archive %u group %u: %u files in one group is more than an index can list", a, g,
                  fileCount);

    // The last byte is the chunk count, 0 to 255. With 0 chunks there is no table, and the sum
    // check below then accepts only a length of 1.
    const uint64_t chunks = group.Data()[length - 1];
    const uint64_t tableBytes = chunks * fileCount * 4;
    if (tableBytes > length - 1)
        KEL_THROW(
            "archive %u group %u: size table of %llu chunks for %u files needs %llu bytes, the group has "
            "%llu "
            "before its chunk count at offset %llu",
            a, g, static_cast<ULL>(chunks), fileCount, static_cast<ULL>(tableBytes),
            static_cast<ULL>(length - 1), static_cast<ULL>(length - 1));
    // The data part is everything before the table.
    const uint64_t table = length - 1 - tableBytes;

    // Holds each file's total size during the first pass and its write offset during the second.
    ZeroArray<uint64_t> sizes;
    sizes.Resize(fileCount);
    uint64_t consumed = 0;
    group.SetPosition(table);
    for (uint64_t c = 0; c < chunks; ++c) {
        // The running size restarts with each chunk. It is 64 bits wide, so 65535 deltas of 32
        // bits cannot overflow it.
        int64_t running = 0;
        for (uint32_t f = 0; f < fileCount; ++f) {
            // Taken before the read moves the position, so that a message names the offset of the
            // delta itself.
            const uint64_t at = group.Position();
            running += static_cast<int32_t>(group.ReadU32());
            // A delta may be negative but the size it leads to may not; below zero, the unsigned
            // casts that follow would turn it into a huge size.
            if (running < 0)
                KEL_THROW(
                    "archive %u group %u: file %u has %lld bytes in chunk %llu (size table offset %llu)", a,
                    g, f, static_cast<long long>(running), static_cast<ULL>(c), static_cast<ULL>(at));
            sizes[f] += static_cast<uint64_t>(running);
            consumed += static_cast<uint64_t>(running);
            if (consumed > table)
                KEL_THROW(
                    "archive %u group %u: file %u in chunk %llu passes the data part of %llu bytes (size "
                    "table "
                    "offset %llu)",
                    a, g, f, static_cast<ULL>(c), static_cast<ULL>(table), static_cast<ULL>(at));
        }
    }
    // A smaller sum would leave data bytes that belong to no file.
    if (consumed != table)
        KEL_THROW(
            "archive %u group %u: the pieces add up to %llu bytes, the data part holds %llu (size table "
            "offset "
            "%llu)",
            a, g, static_cast<ULL>(consumed), static_cast<ULL>(table), static_cast<ULL>(table));
    // One layout byte plus fileCount + 1 offsets of 4 bytes.
    const uint64_t header = 4ull * fileCount + 5;
    const uint64_t total = header + consumed;
    if (total > 0xFFFFFFFFull)
        KEL_THROW("archive %u group %u: %llu bytes laid out do not fit 32-bit offsets", a, g,
                  static_cast<ULL>(total));

    out.Resize(total);
    std::memset(out.Data(), 0, total);
    out.WriteU8(1);
    uint32_t offset = static_cast<uint32_t>(header);
    for (uint32_t f = 0; f < fileCount; ++f) {
        out.WriteU32(offset);
        const uint64_t size = sizes[f];
        sizes[f] = offset;  // from here on: where file f's next piece goes
        offset += static_cast<uint32_t>(size);
    }
    // The closing offset is the end of the last file; FindGroupFileSpan reads a file's end from
    // the offset after its own.
    out.WriteU32(offset);
    assert(offset == total);

    // Every piece was checked above, so the copies stay inside both buffers.
    const uint8_t* data = group.Data();
    uint8_t* target = out.Data();
    uint64_t dataAt = 0;
    group.SetPosition(table);
    for (uint64_t c = 0; c < chunks; ++c) {
        int64_t running = 0;
        for (uint32_t f = 0; f < fileCount; ++f) {
            running += static_cast<int32_t>(group.ReadU32());
            // An empty piece moves neither the source nor the file's write offset.
            if (running == 0) continue;
            std::memcpy(target + sizes[f], data + dataAt, static_cast<size_t>(running));
            sizes[f] += static_cast<uint64_t>(running);
            dataAt += static_cast<uint64_t>(running);
        }
    }
    out.SetPosition(0);
}

// File 1 has its offsets at bytes 5 and 9, so the group needs at least 13 bytes. The file count is
// not known here: i must be below the count the group was laid out with.
GroupFileSpan FindGroupFileSpan(const uint8_t* group, uint64_t length, uint32_t i, const GroupRef& where) {
    const uint64_t at = 1 + 4ull * i;
    if (length < at + 8)
        KEL_THROW("archive %u group %u: file %u's offsets at %llu pass the group's %llu bytes", where.archive,
                  where.group, i, static_cast<ULL>(at), static_cast<ULL>(length));
    if (group[0] != 1)
        KEL_THROW("archive %u group %u: layout byte %u at offset 0 is not 1", where.archive, where.group, group[0]);
    const GroupFileSpan span{ReadOffset(group + at), ReadOffset(group + at + 4)};
    // A file lies after the offsets that point to it and inside the group.
    if (span.start < at + 8 || span.start > span.end || span.end > length)
        KEL_THROW("archive %u group %u: file %u at offset %llu spans bytes %u to %u of a group of %llu",
                  where.archive, where.group, i, static_cast<ULL>(at), span.start, span.end,
                  static_cast<ULL>(length));
    // An empty file passes the checks and has start equal to end.
    return span;
}

}  // namespace kel
