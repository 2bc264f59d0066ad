// Not built yet: a square's water body set, the parent of its water body
// entities. It keeps its records; Build makes no entities and reports done.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "world/scene/scene_entity.h"
#include "world/scene/water_body_list.h"

namespace kel {

class WaterBodySet final : public SceneEntity {
public:
    static constexpr int32_t kPoolSlots = 32;

    WaterBodySet(SceneNode* node, const SharedRef<WorldScene>& scene, int32_t squareX, int32_t squareZ,
                 const SharedRef<std::vector<WaterBodyRecord>>& records);
    ~WaterBodySet() override;

    bool IsLeafEntity() override { return false; }
    bool Build(int32_t pass1, Renderer* renderer, class AssetManager* assets) {
        (void)pass1;
        (void)renderer;
        (void)assets;
        built = 1;
        return true;
    }

    int32_t squareX, squareZ;
    SharedRef<std::vector<WaterBodyRecord>> records;
    SharedRef<SceneEntity> buildReference;
    uint8_t setBuilt = 0, done = 0;
    std::vector<SharedRef<SceneEntity>> entities;
};

}  // namespace kel
