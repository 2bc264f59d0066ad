// Not built yet: a square's environment builder. It holds the square and
// its zone map; with no environment files read it reports its own (empty)
// record at once, so the build step goes on.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"

namespace kel {

class Kx9Client;
class SquareZoneMap;

class EnvironmentBuilder {
public:
    static constexpr int32_t kPoolSlots = 48;

    EnvironmentBuilder(int32_t squareX, int32_t squareZ, const SharedRef<SquareZoneMap>& zoneMap)
        : squareX(squareX), squareZ(squareZ), zoneMap(zoneMap) {}

    // True once the builder holds its own record or its product.
    bool Build(Kx9Client* cache) {
        (void)cache;
        hasRecord = true;
        return true;
    }
    bool HoldsRecordOrProduct() const { return hasRecord; }

    int32_t squareX, squareZ;
    SharedRef<SquareZoneMap> zoneMap;
    bool hasRecord = false;
};

}  // namespace kel
