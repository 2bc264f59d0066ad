// A group of a block's still scenery objects drawn as one model: the
// scenery model job baked their copies into the block's frame, so the whole
// group costs one set of draws. The objects themselves stay in the block for
// sounds, picking and server changes; they only stop drawing their own
// models while the group stands. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "world/scene/scene_entity.h"

namespace kel {

class Model;
struct SceneryMergedPlacement;

class MergedSceneryEntity final : public SceneEntity {
public:
    // `model` is finished (texture sets, buffers, ready); its vertices are in
    // the frame of `node`, which sits at the block's first tile. `drawLevel`
    // limits its point lights as a single object's level does.
    MergedSceneryEntity(SceneNode* node, const SharedRef<WorldScene>& world, SharedRef<Model> model,
                        int32_t drawLevel, int32_t firstTileX, int32_t firstTileZ, int32_t tilesX,
                        int32_t tilesZ, size_t memberCount);
    ~MergedSceneryEntity() override;

    bool IsReadyToDraw() override;
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;

    const SharedRef<Model>& GetModel() const { return model; }
    size_t MemberCount() const { return memberCount; }

private:
    SharedRef<Model> model;
    int32_t firstTileX, firstTileZ;  // absolute, for the square's light
    size_t memberCount;
};

}  // namespace kel
