// A square's water body set, the parent of its water body entities: it asks
// the asset manager for the bodies' meshes once the square's terrain has
// settled, makes one entity and drawable per mesh, and is done once their
// textures are in. Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "world/scene/scene_entity.h"
#include "world/scene/water_body_list.h"

namespace kel {

class AssetManager;
class AssetResource;
class MapSquare;
class WaterBodyEntity;

class WaterBodySet final : public SceneEntity {
public:
    static constexpr int32_t kPoolSlots = 32;

    WaterBodySet(SceneNode* node, const SharedRef<WorldScene>& scene, int32_t squareX, int32_t squareZ,
                 const SharedRef<std::vector<WaterBodyRecord>>& records);
    ~WaterBodySet() override;

    bool IsLeafEntity() override { return false; }
    // True once the set is complete for now: its entities made (or nothing
    // to make) and their textures ready. `stamp` is the frame's visibility
    // stamp, which puts the viewer's squares first.
    bool Build(int32_t stamp, Renderer* renderer, AssetManager* assets);

    int32_t squareX, squareZ;
    // The square whose settled terrain the meshes wait for; not owned.
    const MapSquare* square = nullptr;
    SharedRef<std::vector<WaterBodyRecord>> records;
    SharedRef<AssetResource> buildReference;
    uint8_t setBuilt = 0, done = 0;
    std::vector<SharedRef<WaterBodyEntity>> entities;

private:
    // Makes the entities from the finished meshes; false when there were none.
    void MakeEntities(Renderer* renderer);
};

}  // namespace kel
