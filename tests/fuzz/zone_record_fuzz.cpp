// A zone grid region payload from any bytes (no player block): the record
// it carries, then the zone map of every square of the window it spans and
// one past each edge. Reading throws KelException or gives rows of the
// announced sizes; every map holds 4 x 10 x 10 entries whose source index
// names a listed source square, and compares equal to itself.
#include <cstddef>
#include <cstdint>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "net/region_packets.h"
#include "world/scene/zone_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer payload(size);
    if (size > 0) payload.WriteBytes(data, size);
    payload.SetPosition(0);
    kel::ZoneGridRegionFields fields;
    try {
        fields = kel::ReadZoneGridRegion(payload);
    } catch (const kel::KelException&) {
        return 0;
    }
    if (!fields.record) return 0;
    const kel::ZoneRecord& record = *fields.record;
    for (const auto& level : record.levels) {
        if (level.size() != static_cast<size_t>(fields.width)) __builtin_trap();
        for (const auto& row : level)
            if (row.size() != static_cast<size_t>(fields.depth)) __builtin_trap();
    }
    const int32_t minX = record.baseZoneX / 8, minZ = record.baseZoneZ / 8;
    for (int32_t x = minX - 1; x <= minX + fields.width / 8 + 1; ++x)
        for (int32_t z = minZ - 1; z <= minZ + fields.depth / 8 + 1; ++z) {
            kel::SquareZoneMap map;
            kel::SquareZoneMap::BuildFromRecord(map, record, minX * 8, minZ * 8, x, z);
            if (map.levels.Size() != 4) __builtin_trap();
            for (const auto& level : map.levels) {
                if (level.Size() != 10) __builtin_trap();
                for (const auto& row : level) {
                    if (row.Size() != 10) __builtin_trap();
                    for (const kel::ZoneMapEntry& e : row) {
                        if (e.level < -1 || e.level > 3 || e.rotation > 3) __builtin_trap();
                        if (e.level >= 0 && (e.sourceIndex < 0 ||
                                             static_cast<size_t>(e.sourceIndex) >= map.sourceSquares.size()))
                            __builtin_trap();
                    }
                }
            }
            for (int32_t l = 0; l < 4; ++l)
                for (int32_t r = 0; r < 10; ++r)
                    for (int32_t c = 0; c < 10; ++c)
                        if (!kel::SquareZoneMap::SameZone(map, map, l, r, c)) __builtin_trap();
        }
    return 0;
}
