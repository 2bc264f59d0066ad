// The light builder that gives a square its final light list: its own
// lights, or its zones' lights moved into place, each lifted by the ground
// under it. Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "world/scene/square_light_file.h"

namespace kel {

struct MapSquareGrid;
class SquareZoneMap;

// The light builder of one square build.
struct SquareLights {
    int32_t squareX = 0, squareZ = 0;
    SharedRef<SquareZoneMap> zoneMap;
    std::vector<SharedRef<SquareLight>> output;
    std::vector<SquareLightList> lists;
    std::vector<uint8_t> loaded;

    SquareLights(int32_t x, int32_t z, const SharedRef<SquareZoneMap>& map)
        : squareX(x), squareZ(z), zoneMap(map) {}
    // True once the output is complete; false while a file is still loading.
    static bool Build(SquareLights& builder, Kx9Client* cache, const ArchiveDescriptor* archive,
                      const MapSquareGrid* grid);
};

}  // namespace kel
