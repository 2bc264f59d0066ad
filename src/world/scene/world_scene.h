// Not built yet: the world scene. It keeps what a region change names (the
// region definition, the square range, the region kind and the zone grid);
// no square is streamed, decoded or built from it yet.
#pragma once

#include <cstdint>
#include <memory>

#include "world/scene/zone_grid.h"

namespace kel {

// Main thread only.
class WorldScene {
public:
    // A scene of a region definition over a square range.
    WorldScene(int32_t regionDefinitionId, int32_t squareX1, int32_t squareZ1, int32_t squareX2,
               int32_t squareZ2)
        : regionDefinitionId(regionDefinitionId),
          squareX1(squareX1),
          squareZ1(squareZ1),
          squareX2(squareX2),
          squareZ2(squareZ2) {}
    // A scene assembled from a zone grid.
    WorldScene(int32_t regionKind, int32_t baseSquareX, int32_t baseSquareZ, int32_t endSquareX,
               int32_t endSquareZ, std::shared_ptr<const ZoneGrid> grid)
        : squareX1(baseSquareX),
          squareZ1(baseSquareZ),
          squareX2(endSquareX),
          squareZ2(endSquareZ),
          regionKind(regionKind),
          zoneGrid(std::move(grid)) {}

    // A new grid for this scene; false when nothing changed.
    bool ApplyZoneRecord(std::shared_ptr<const ZoneGrid> grid, int32_t kind) {
        const bool same = kind == regionKind && grid && zoneGrid && *grid == *zoneGrid;
        regionKind = kind;
        zoneGrid = std::move(grid);
        return !same;
    }

    int32_t regionDefinitionId = -1;  // -1: assembled from a zone grid
    int32_t squareX1 = 0, squareZ1 = 0, squareX2 = 0, squareZ2 = 0;
    int32_t regionKind = 0;
    std::shared_ptr<const ZoneGrid> zoneGrid;
};

}  // namespace kel
