// The water body set's build: meshes from the asset manager, then one
// entity per mesh, then the entities' textures.
#include "world/scene/water_body_set.h"

#include "asset/asset_manager.h"
#include "asset/texture/texture_atlas_set.h"
#include "core/memory/shared_block.h"
#include "gl/device/gl_device.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "scene_draw/water_body_drawable.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/water_body_entity.h"
#include "world/scene/water_body_mesh.h"

namespace kel {

namespace {

using WaterBodyEntityPool = SharedObjectPool<WaterBodyEntity, WaterBodyEntity::kPoolSlots>;

}  // namespace

// Runs while buildReference still holds the finished resource, since the meshes are read out of it
// in place. Meshes() answers null unless the resource is done with a result, and then no entity is
// made.
void WaterBodySet::MakeEntities(Renderer* renderer) {
    const auto* resource = static_cast<const WaterBodyMeshResource*>(buildReference.Get());
    const WaterBodyMeshList* meshes = resource != nullptr ? resource->Meshes() : nullptr;
    if (meshes == nullptr) return;
    entities.reserve(meshes->size());
    // SceneNode::Create below dereferences nodePool, so the pools have to exist before the loop
    // starts.
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    for (const WaterBodyMeshRecord& mesh : *meshes) {
        SceneNode* bodyNode = SceneNode::Create(*SceneNode::nodePool, 0);
        // A body that gets no node is left out; the bodies after it are still made.
        if (bodyNode == nullptr) continue;
        SharedRef<WaterBodyEntity> entity = MakePooledShared<WaterBodyEntityPool>(bodyNode, world, mesh.box);
        entity->ownsNode = true;
        BoundingBox drawBox = mesh.box;
        entity->drawable = MakeWaterBodyDrawable(renderer, mesh.vertices, mesh.indices, drawBox, mesh.params,
                                                 entity->worldMatrix.m);
        bodyNode->localPosition[0] = mesh.x;
        // Height stays 0 here because BuildWaterBodyMesh has already added the record's height to
        // the vertices and the box; setting it again would raise the water twice.
        bodyNode->localPosition[1] = 0.0f;
        bodyNode->localPosition[2] = mesh.z;
        SceneNode::MarkSubtreeDirty(bodyNode);
        if (node != nullptr) node->AddChild(bodyNode);
        entities.push_back(std::move(entity));
    }
    // Done once after the loop, when the new body nodes have all been attached.
    if (node != nullptr) node->MergeChildBounds(false);
}

// Works in two stages over repeated calls: setBuilt closes the mesh stage and done closes the
// texture stage. A false answer means call again later.
bool WaterBodySet::Build(int32_t stamp, Renderer* renderer, AssetManager* assets) {
    if (setBuilt == 0) {
        const TerrainData* terrain = square != nullptr ? square->SettledTerrain() : nullptr;
        // Without settled terrain or with an empty record list the mesh stage closes at once with
        // no entities, so the terrain has to be settled before the first call.
        const bool anything =
            terrain != nullptr && terrain->waterBodyRecords && !terrain->waterBodyRecords->empty();
        if (anything) {
            if (buildReference) {
                AssetResource& resource = *buildReference;
                if (resource.Cancelled()) {
                    // Dropping the reference lets the next call create and submit a fresh request.
                    buildReference.Reset();
                    return false;
                }
                if (resource.State() != kAssetDone) return false;
                const int32_t code = resource.Code();
                if (code == kAssetNothingToDecode) {
                    // Nothing to make: the set is complete without entities.
                    buildReference.Reset();
                    ReleaseResources();
                    setBuilt = 1;
                    return true;
                }
                if (code != kAssetResult) {
                    buildReference.Reset();
                    return false;
                }
                ReleaseResources();
                MakeEntities(renderer);
                // Only now may the resource go: MakeEntities reads its mesh list through this
                // reference.
                buildReference.Reset();
            } else {
                if (assets == nullptr) return false;
                const bool inView = node != nullptr && node->visitStamps[0] == stamp;
                buildReference = WaterBodyMeshResource::Create(
                    inView ? WaterBodyMeshResource::kPriorityInView : WaterBodyMeshResource::kPriorityOther,
                    squareX, squareZ, targetBand, records);
                assets->Submit(buildReference);
                if (buildReference->Cancelled()) buildReference.Reset();
                // Even an accepted request answers false; its outcome is looked at by a later
                // call.
                return false;
            }
        }
        setBuilt = 1;
    }
    if (done != 0) return true;
    const GlDevice* device = GlDevice::Get();
    const int32_t tier = device != nullptr ? device->shaderLevel : 1;
    const bool compression = renderer != nullptr && renderer->atlases && renderer->atlases->textureCompression;
    // The first entity whose textures are not ready ends the pass, so those behind it are asked on
    // later calls. Entities without a drawable hold nothing up, and an empty set is done
    // immediately.
    for (const SharedRef<WaterBodyEntity>& entity : entities)
        if (entity->drawable &&
            !entity->drawable->textures.Request(renderer != nullptr ? renderer->textureCache.get() : nullptr, tier,
                                                compression))
            return false;
    done = 1;
    return true;
}

}  // namespace kel
