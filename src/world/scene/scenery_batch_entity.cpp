// The draws of a merged scenery group: lit by its square as each of its
// objects would be.
#include "world/scene/scenery_batch_entity.h"

#include <algorithm>
#include <utility>

#include "gfx/gl/frame_step.h"
#include "gfx/pipeline/renderer.h"
#include "gfx/scene/scene_node.h"
#include "model/model.h"
#include "world/scene/lighting.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"

namespace kel {

SceneryBatchEntity::SceneryBatchEntity(SceneNode* node, const SharedRef<WorldScene>& world,
                                       SharedRef<Model> merged, int32_t drawLevel, int32_t firstTileX,
                                       int32_t firstTileZ, int32_t tilesX, int32_t tilesZ,
                                       std::vector<SceneryMergedPlacement> batchRecords)
    : SceneEntity(node, world, kEntitySceneryBatch, drawLevel),
      model(std::move(merged)),
      firstTileX(firstTileX),
      firstTileZ(firstTileZ),
      records(std::move(batchRecords)) {
    mainList.Reserve(records.size());
    if (!model) return;
    Model& m = *model;
    m.lighting.fade = 0.0f;
    m.lightLimit = drawLevel;
    // Point lights are chosen over the whole block the group stands in.
    m.tileFootprint[0] = static_cast<float>(firstTileX * 512);
    m.tileFootprint[1] = static_cast<float>(firstTileZ * 512);
    m.tileFootprint[2] = static_cast<float>((firstTileX + tilesX) * 512 - 1);
    m.tileFootprint[3] = static_cast<float>((firstTileZ + tilesZ) * 512 - 1);
    const BoundingBox& b = m.bounds;
    if (node != nullptr && b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2])
        node->SetLocalBounds(b);
}

SceneryBatchEntity::~SceneryBatchEntity() = default;

bool SceneryBatchEntity::IsReadyToDraw() {
    return model && model->State() == kModelReady && !model->meshes.Empty();
}

void SceneryBatchEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list,
                                     void*) {
    if (!IsReadyToDraw() || renderer.featureSet == nullptr) return;
    Model& m = *model;
    LightingParams::InitDefaults(m.lighting.irradiance);
    if (world)
        if (MapSquare* square = world->GetSquareCell(firstTileX >> 6, firstTileZ >> 6).square.Get())
            LightingTransition::Sample(m.lighting.irradiance, square->lighting,
                                       FrameClock::Instance().currentMs);
    m.matrixA = node->GetWorldMatrix();
    if (!mainList.anyRemoved) {
        m.SubmitDraws(queue, renderer, list, *renderer.featureSet);
        return;
    }
    if (mainList.dirty) {
        drawnVisibility.clear();
        for (const MapSquareFlagList::Element& e : mainList.Elements())
            drawnVisibility.push_back(PartVisibility{e.key, e.flags});
        mainList.dirty = 0;
    }
    const PartVisibilityList visibility{drawnVisibility.data(), drawnVisibility.size()};
    m.SubmitDraws(queue, renderer, list, *renderer.featureSet, &visibility);
}

bool SceneryBatchEntity::HasRecord(uint32_t key) const {
    return std::any_of(records.begin(), records.end(),
                       [key](const SceneryMergedPlacement& r) { return r.placementCode == key; });
}

bool SceneryBatchEntity::RemoveRecord(uint32_t key) {
    return HasRecord(key) && mainList.SetFlags(static_cast<int32_t>(key), MapSquareFlagList::kRemoved);
}

bool SceneryBatchEntity::RestoreRecord(uint32_t key) {
    return mainList.ClearFlagsIfAllSet(static_cast<int32_t>(key), MapSquareFlagList::kRemoved);
}

}  // namespace kel
