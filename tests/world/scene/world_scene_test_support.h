// A world state over a small square rectangle without the program's services:
// no cache, renderer, registry or assets, so a square's terrain never builds
// on its own and a test settles it by hand.
#pragma once

#include <memory>

#include "gl/device/gl_device.h"
#include "scene_draw/scene_node.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel::test {

struct BareWorld {
    GlDevice device;
    std::unique_ptr<WorldState> state =
        std::make_unique<WorldState>(nullptr, nullptr, nullptr, nullptr, nullptr);

    WorldScene& Create(int32_t minX, int32_t minZ, int32_t maxX, int32_t maxZ) {
        return *state->CreateScene(SharedRef<WorldAreaDefinition>(), minX, minZ, maxX, maxZ);
    }
};

// The viewer at the middle of tile (x, z).
inline int32_t UpdateAtTile(WorldScene& scene, int32_t tileX, int32_t tileZ, int32_t pass2 = 0) {
    const float viewer[3] = {tileX * 512.0f, 0.0f, tileZ * 512.0f};
    const uint64_t frame = 0;
    return scene.Update(viewer, 0, pass2, &frame);
}

// Every square's terrain as if its build had answered done.
inline void SettleTerrains(WorldScene& scene) {
    for (auto& row : scene.cells)
        for (SquareCell& cell : row)
            if (cell.square && cell.square->terrain != nullptr) cell.square->terrain->currentBand = 0;
}

}  // namespace kel::test
