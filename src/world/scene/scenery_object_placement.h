// Not built yet: the placement of one scenery object of a square and the
// list builder that reads them from the square's files. No file is read
// yet: the builder reports done with no placements.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"

namespace kel {

class DefinitionRegistry;
class Kx9Client;
class SquareZoneMap;

class SceneryObjectPlacement {
public:
    // Comes with the scenery: a pooled placement from its arguments.
    static SharedRef<SceneryObjectPlacement> Make(int32_t level, int32_t tileX, int32_t tileZ, int32_t id,
                                                  int32_t shapeRotationTransform, uint8_t corner,
                                                  uint8_t onWaterSurface, uint8_t backFace);
};

class SceneryObjectListBuilder {
public:
    static bool Build(int32_t squareX, int32_t squareZ, const SharedRef<SquareZoneMap>& zoneMap,
                      std::vector<SharedRef<SceneryObjectPlacement>>& placements, Kx9Client* cache,
                      DefinitionRegistry* definitions) {
        (void)squareX;
        (void)squareZ;
        (void)zoneMap;
        (void)placements;
        (void)cache;
        (void)definitions;
        return true;
    }
};

}  // namespace kel
