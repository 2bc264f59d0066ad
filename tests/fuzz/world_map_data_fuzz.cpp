// A world map area from any bytes: a two-byte length, the area file of that
// length (cut at the end of the data), then the list file. Reading either
// throws KelException or leaves an area whose bounds cover what it read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "world/scene/world_map_data.h"

namespace {

kel::ByteBuffer Buffer(const uint8_t* data, size_t size) {
    kel::ByteBuffer buffer(size);
    if (size > 0) buffer.WriteBytes(data, size);
    buffer.SetPosition(0);
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t first = std::min<size_t>(static_cast<size_t>(data[0] << 8 | data[1]), size - 2);
    kel::ByteBuffer area = Buffer(data + 2, first);
    kel::ByteBuffer lists = Buffer(data + 2 + first, size - 2 - first);
    kel::WorldMapArea read;
    try {
        read.Read(area, lists);
    } catch (const kel::KelException&) {
        return 0;
    }
    if (read.shown > 1 || read.sections.size() > 255) __builtin_trap();
    if ((read.colour & 0xFF) != 0xFF) __builtin_trap();
    for (const kel::WorldMapSection& s : read.sections) {
        // A section whose far corner lies before its near one holds no tile.
        if (s.world.width < 0 || s.world.height < 0) {
            if (read.sections.size() == 1 && read.Contains(s.world.x, s.world.z)) __builtin_trap();
            continue;
        }
        if (s.world.x < read.worldBounds.x || s.world.z < read.worldBounds.z) __builtin_trap();
        if (s.world.x + s.world.width > read.worldBounds.x + read.worldBounds.width) __builtin_trap();
        if (s.world.z + s.world.height > read.worldBounds.z + read.worldBounds.height) __builtin_trap();
        if (!read.Contains(s.world.x, s.world.z)) __builtin_trap();
    }
    // Every zone entry's own zone lies inside the zone bounds.
    for (const auto& e : read.zoneEntries) {
        const int32_t zx = e[7] * 8 + e[9], zz = e[8] * 8 + e[10];
        if (zx < read.zoneBounds.x || zx > read.zoneBounds.x + read.zoneBounds.width) __builtin_trap();
        if (zz < read.zoneBounds.z || zz > read.zoneBounds.z + read.zoneBounds.height) __builtin_trap();
    }
    return 0;
}
