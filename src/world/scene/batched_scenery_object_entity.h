// The stand-in of one object drawn from its block's merged model: a scene
// node of its own (for picking, labels and what is on screen) and the
// object's few values, while its meshes stay in the batch's model. The
// batch makes it and marks it removed or hidden as its records change.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "world/scene/scenery_entity.h"

namespace kel {

class Definition;
class SceneryBatchEntity;
class SceneryDefinition;

class BatchedSceneryObjectEntity final : public SceneryEntity {
public:
    // `box` is the object's box in its own frame; the node is made and
    // placed by the batch.
    BatchedSceneryObjectEntity(SceneNode* node, const SharedRef<WorldScene>& world, int32_t level,
                               int32_t tileX, int32_t tileZ, const SharedRef<Definition>& definition,
                               uint8_t shape, uint8_t rotation, const SceneryObjectTransform& transform,
                               uint8_t entityByte, int16_t standHeight, int16_t topHeight,
                               const BoundingBox& box, int16_t decorationOffset);
    ~BatchedSceneryObjectEntity() override;

    int32_t GetSceneryObjectId() override;
    bool IsSceneryObjectEntity() override { return false; }
    uint8_t GetShape() override { return shape; }
    uint8_t GetRotation() override { return rotation; }
    SceneryObjectTransform GetTransform() override { return transform; }
    int32_t GetSizeZ() override;
    int32_t GetSizeX() override;
    int32_t GetDecorationOffset() override { return decorationOffset; }

    bool PicksByModel() override;
    void CollectOnScreen(WorldScene& scene, const OnScreenView& view) override;

    const SceneryDefinition* Definition() const;
    // Shown in the main passes: neither taken away by the server nor
    // hidden with its roof or above the level shown.
    bool Shown() const { return !removed && !hiddenByRoof; }

    int32_t tileX, tileZ;
    SharedRef<kel::Definition> definition;
    uint8_t shape, rotation;
    SceneryObjectTransform transform;
    uint8_t entityByte;
    int16_t standHeight, topHeight;
    uint8_t removed = 0;
    uint8_t hiddenByRoof = 0;
    int16_t decorationOffset;
    // The batch that holds the meshes and the key they carry there.
    SceneryBatchEntity* batch = nullptr;
    int32_t key = -1;
};

}  // namespace kel
