// A square's environment builder: its own environment record, or, for a
// square built from zones, the grid of its zones' records (level, zone x,
// zone z). Built over as many frames as the requests take. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/memory/shared_ref.h"
#include "render/environment_transitions.h"
#include "world/scene/square_environment.h"

namespace kel {

struct ArchiveDescriptor;
class Kx9Client;
class SquareZoneMap;

// File 6 of the square: a new record when ready, the default when the file
// is missing or damaged (a damaged one logs a line), empty while loading.
SharedRef<SquareEnvironment> RequestSquareEnvironment(Kx9Client* cache, const ArchiveDescriptor* archive,
                                                      int32_t squareX, int32_t squareZ);

// 4 levels of 8 rows (zone x) of 8 records (zone z), all inline.
struct ZoneEnvironmentGrid {
    std::array<std::array<std::array<SharedRef<SquareEnvironment>, 8>, 8>, 4> levels;
};

class EnvironmentBuilder {
public:
    static constexpr int32_t kPoolSlots = 48;

    EnvironmentBuilder(int32_t squareX, int32_t squareZ, const SharedRef<SquareZoneMap>& zoneMap)
        : squareX(squareX), squareZ(squareZ), zoneMap(zoneMap) {}
    ~EnvironmentBuilder() { Release(); }

    // True once the builder holds its own record or its grid.
    bool Build(Kx9Client* cache);
    bool Build(Kx9Client* cache, const ArchiveDescriptor* archive);
    bool HoldsRecordOrProduct() const { return own || grid; }
    void Release();
    // The record for a position inside the square (world units); null until built.
    const SquareEnvironment* RecordAt(int32_t level, int32_t x, int32_t z) const;
    // The square's records as the environment transitions pick from them,
    // made once the builder is done; null before. Zones that share a source
    // share one record object, so walking between them changes nothing.
    const ZoneEnvironmentTable* Table();

    int32_t squareX, squareZ;
    SharedRef<SquareZoneMap> zoneMap;
    SharedRef<SquareEnvironment> own;
    SharedRef<ZoneEnvironmentGrid> grid;
    std::unique_ptr<ZoneEnvironmentTable> table;
};

}  // namespace kel
