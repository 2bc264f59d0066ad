// Group layouts and image sets from outside: relaid out, looked into, decoded.
#include <cstddef>
#include <cstdint>

#include "cache/worker/group_layout.h"
#include "cache/worker/image_set.h"
#include "core/diag/kel_exception.h"

// The first byte gives a file count from 1 to 40, so 41 means 2; the rest is the group.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t fileCount = 1 + data[0] % 40;
    kel::ByteBuffer group(size - 1);
    __builtin_memcpy(group.Data(), data + 1, size - 1);
    kel::ByteBuffer client;
    try {
        kel::RelayoutGroupChunks(client, group, group.Length(), fileCount, kel::GroupRef{1, 2});
        for (uint32_t i = 0; i < fileCount; ++i) kel::FindGroupFileSpan(client, i, kel::GroupRef{1, 2});
    } catch (const kel::KelException&) {
    }
    // Searches the raw bytes as if they were already relaid out, reaching spans that the relayout
    // would not produce.
    try {
        for (uint32_t i = 0; i < 4; ++i) kel::FindGroupFileSpan(group, i, kel::GroupRef{1, 2});
    } catch (const kel::KelException&) {
    }
    kel::ByteBuffer pixels;
    // Outside the try blocks, so an exception here ends the run.
    kel::DecodeImageSet(pixels, group);
    return 0;
}
