// The draws of a merged scenery group: lit by its square as each of its
// objects would be.
#include "world/scene/merged_scenery_entity.h"

#include <utility>

#include "gfx/gl/frame_step.h"
#include "gfx/pipeline/renderer.h"
#include "gfx/scene/scene_node.h"
#include "model/model.h"
#include "world/scene/lighting.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"

namespace kel {

// Sets up a finished merged model once and then lights and submits it on each draw. The
// constructor stores what stays fixed for the group: the light limit, the footprint for choosing
// point lights and the node's bounds. SubmitDraws passes only a ready model with meshes, refreshes
// its irradiance and matrix, and then hands it to the model's own draw code. The lighting is
// written into the shared model itself, so it must be set before the model submits.
MergedSceneryEntity::MergedSceneryEntity(SceneNode* node, const SharedRef<WorldScene>& world,
                                         SharedRef<Model> merged, int32_t drawLevel, int32_t firstTileX,
                                         int32_t firstTileZ, int32_t tilesX, int32_t tilesZ,
                                         size_t memberCount)
    : SceneEntity(node, world, kEntitySceneryBatch, drawLevel),
      model(std::move(merged)),
      firstTileX(firstTileX),
      firstTileZ(firstTileZ),
      memberCount(memberCount) {
    if (!model) return;
    Model& m = *model;
    m.lighting.fade = 0.0f;
    m.lightLimit = drawLevel;
    // Point lights are chosen over the whole block the group stands in.
    m.tileFootprint[0] = static_cast<float>(firstTileX * 512);
    // World units, 512 to a tile, with inclusive upper edges: 8 tiles from tile 3200 span
    // 1,638,400 to 1,642,495.
    m.tileFootprint[1] = static_cast<float>(firstTileZ * 512);
    m.tileFootprint[2] = static_cast<float>((firstTileX + tilesX) * 512 - 1);
    m.tileFootprint[3] = static_cast<float>((firstTileZ + tilesZ) * 512 - 1);
    const BoundingBox& b = m.bounds;
    // Bounds that are inverted on any axis are not given to the node.
    if (node != nullptr && b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2])
        node->SetLocalBounds(b);
}

MergedSceneryEntity::~MergedSceneryEntity() = default;

bool MergedSceneryEntity::IsReadyToDraw() {
    return model && model->State() == kModelReady && !model->meshes.Empty();
}

void MergedSceneryEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list,
                                      void*) {
    if (!IsReadyToDraw() || renderer.featureSet == nullptr) return;
    Model& m = *model;
    // The defaults stay in force when there is no world or no square in the cell. The shift by 6
    // turns a tile into its square: tile 3200 lies in square 50.
    LightingParams::InitDefaults(m.lighting.irradiance);
    if (world)
        if (MapSquare* square = world->GetSquareCell(firstTileX >> 6, firstTileZ >> 6).square.Get())
            LightingTransition::Sample(m.lighting.irradiance, square->lighting,
                                       FrameClock::Instance().currentMs);
    m.matrixA = node->GetWorldMatrix();
    m.SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

}  // namespace kel
