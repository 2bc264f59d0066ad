// Containers, the wrapping of everything the update server sends: a type byte
// (0 stored, 1 bzip2, 2 gzip, 3 LZMA), the packed length, the unpacked length
// unless stored, then the packed bytes; and the disk cache's "ZLB" blobs. All
// lengths are big-endian and come from outside: each is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/byte_buffer.h"
#include "core/text/string.h"

namespace kel {

// A container may declare at most this many unpacked bytes: no group or index
// comes near it, and a damaged header must not make us take gigabytes.
inline constexpr uint32_t kMaxUnpackedLength = 256u << 20;
// The most bytes a container may take with its header: the packed length has
// the same bound, and no body that the server sends may pass this.
inline constexpr uint64_t kMaxContainerBytes = uint64_t{kMaxUnpackedLength} + 9;

// Unpacks the container at the start of `container` into `out` (position 0),
// reading from position 0 and leaving the position after the header. Throws
// kel::KelException naming the type and what was wrong; `out` is then empty.
void UnpackContainer(ByteBuffer& out, ByteBuffer& container);

// The same with a failure flag in place of the exception: failed becomes 0, or
// 1 with an empty `out`; the reason goes to `reason` when one is given.
void DecodeContainer(ByteBuffer& out, ByteBuffer& container, int32_t& failed, String* reason = nullptr);

// The type-3 branch: 5 property bytes at propertiesAt, then packedLength - 5
// bytes of LZMA data, unpacked into exactly unpackedLength bytes.
void DecodeLzmaContainer(ByteBuffer& out, ByteBuffer& container, uint64_t propertiesAt, uint32_t packedLength,
                         uint32_t unpackedLength, int32_t& failed, String* reason = nullptr);

// What the calling thread's bzip2 decoder memory has cost: blocks taken from
// the heap over the thread's life, and the bytes kept for the next decode.
struct Bzip2ArenaStats {
    uint64_t heapBlocksTaken = 0;
    uint64_t bytesKept = 0;
};
Bzip2ArenaStats CurrentThreadBzip2Arena();

// The LZMA decoder's working memory comes from the calling thread's block pools.
void* LzmaPoolAlloc(void* context, size_t n);
void LzmaPoolFree(void* context, void* p);

// "ZLB" 0x01, the unpacked length, then one zlib stream of the bytes.
void EncodeZlbBlob(ByteBuffer& out, const void* data, size_t count);
// Unpacks a ZLB blob into `out`; throws kel::KelException when the header, the
// length or the stream is wrong.
void DecodeZlbBlob(ByteBuffer& out, const void* blob, size_t count);

}  // namespace kel
