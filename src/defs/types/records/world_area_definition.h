// World areas (type 83): links from destination tiles to source tiles, numbers
// on single tiles and the map squares these touch, with the 24-bit key the
// type's list indexes.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "core/text/coord_grid.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"

namespace kel {

class WorldAreaDefinition final : public Definition {
public:
    static constexpr int32_t kType = 83;
    static constexpr int32_t kPoolCapacity = 1024;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // Adds the square unless held; true when it was new.
    bool AddMapSquare(int32_t x, int32_t z) { return mapSquares.emplace(x, z).second; }

    uint32_t key = 0;
    std::map<CoordGrid, int32_t, CoordGridLess> tileValues;
    std::map<CoordGrid, CoordGrid, CoordGridLess> tileLinks;  // destination -> source
    std::set<std::pair<int32_t, int32_t>> mapSquares;
};

}  // namespace kel
