// Archive indexes from outside: decode, then use every lookup the client makes.
#include <cstddef>
#include <cstdint>

#include "cache/client/archive_index.h"
#include "core/diag/kel_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer bytes(size);
    if (size) __builtin_memcpy(bytes.Data(), data, size);
    kel::ArchiveIndex index;
    try {
        if (!kel::ArchiveIndex::DecodeWithHeader(index, bytes)) return 0;
    } catch (const kel::KelException&) {
        return 0;
    }
    const uint32_t limit = index.maxGroupId < 0 ? 0 : static_cast<uint32_t>(index.maxGroupId) + 2;
    for (uint32_t g = 0; g < limit && g < 4096; ++g) {
        index.GroupExists(g);
        index.GroupDigest(g);
        const uint32_t files = index.GroupFileLimit(g);
        for (uint32_t f = 0; f <= files && f < 64; ++f)
            if (index.FileExists(g, f)) index.FileIndexOf(g, f);
    }
    int32_t group = -1;
    index.FindGroupByNameHash(group, kel::MainGroupHash);
    return 0;
}
