// The world map's overview file and tile data from outside: any bytes must
// decode or fail with a KelException, never read past their end nor size
// anything past what the map holds.
#include <cstddef>
#include <cstdint>

#include "core/diag/kel_exception.h"
#include "ui/special/world_map_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the file; the default world's map is 192 tiles a side.
    if (size < 1) return 0;
    try {
        if (data[0] & 1) {
            kel::WorldMapOverview overview;
            kel::DecodeWorldMapOverview(data + 1, size - 1, 192, overview);
        } else {
            std::vector<uint8_t> flags(24 * 24, 0);
            std::vector<kel::WorldMapObject> objects;
            kel::DecodeWorldMapTiles(data + 1, size - 1, 3136, 3136, 24, 24, flags, objects);
        }
    } catch (const kel::KelException&) {
    }
    return 0;
}
