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
    // Each listed group and the id after it (listed or not), and id 0.
    auto probe = [&index](uint32_t g) {
        index.GroupExists(g);
        index.GroupDigest(g);
        index.VersionOf(g);
        index.CrcOf(g);
        const uint32_t files = index.GroupFileLimit(g);
        for (uint32_t f = 0; f <= files && f < 64; ++f)
            if (index.FileExists(g, f)) index.FileIndexOf(g, f);
    };
    probe(0);
    for (uint64_t i = 0; i < index.groupIds.Count() && i < 1024; ++i) {
        probe(index.groupIds[i]);
        probe(index.groupIds[i] + 1);
    }
    int32_t group = -1;
    index.FindGroupByNameHash(group, kel::MainGroupHash);
    return 0;
}
