// The projectiles' entities in the world scene.
#include "world/actors/projectile_entity.h"

#include "gl/frame_step.h"
#include "render/passes/render_pass.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "model/model.h"
#include "world/actors/projectile.h"
#include "world/actors/spot_effect_entity.h"
#include "world/actors/spot_effect_model.h"
#include "world/actors/square_lighting.h"
#include "world/scene/lighting.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

// Mirrors a list of flying projectiles as scene entities, each with its own node under the scene's
// root. Place runs first in a frame: it matches entities to projectiles by address, copies their
// state through Follow and asks for models still wanting. Update then poses the model from the
// frame clock, and SubmitDraws checks IsReadyToDraw again before lighting and queueing it.
// Entities hold no pointer to their projectile, whose address serves only as the map's key.
SceneNode* NewNode() {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, 1);
}

}  // namespace

ProjectileEntity::ProjectileEntity(const SharedRef<WorldScene>& world, int32_t level, int32_t effectId)
    : SceneEntity(NewNode(), world, kEntitySpotEffect, level), effectId(effectId) {
    ownsNode = true;
    if (world && world->rootNode != nullptr) world->rootNode->AddChild(node);
}

ProjectileEntity::~ProjectileEntity() {
    model.Reset();
}

void ProjectileEntity::Follow(const Projectile& p) {
    // All three must hold: an entity exists from the projectile's first frame in the list, long
    // before it may be seen.
    flying = p.started && p.moved && p.effect == LoadStatus::kReady;
    level = p.request.level;
    roofLevel = p.roofLevel;
    for (int i = 0; i < 3; ++i) node->localPosition[i] = p.position[i];
    node->rotation = Quaternion{p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]};
    // Position and rotation are written straight into the node, so the subtree has to be marked
    // afterwards.
    SceneNode::MarkSubtreeFlags(node, kMarkTurned);
}

void ProjectileEntity::Update(Renderer*, uint32_t, uint32_t, const Matrix4&) {
    UpdateSounds();
    if (!model) return;
    const FrameClock& clock = FrameClock::Instance();
    model->matrixA = node->GetWorldMatrix();
    // Animation ticks last 20 ms: a clock at 1000 ms gives tick 50.
    model->UpdateAnimation(static_cast<uint32_t>(clock.currentMs / 20), clock.currentMs);
}

bool ProjectileEntity::IsReadyToDraw() {
    // Many spot effects are camera-facing quads alone: billboards draw too.
    if (!flying || !model || model->State() != kModelReady ||
        (model->meshes.Empty() && model->billboards.Empty()))
        return false;
    const float* at = node->GetWorldPosition();
    return !world || ShownUnderRoofs(*world, level, roofLevel, at[0], at[2]);
}

void ProjectileEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list,
                                   void*) {
    // Shadow and reflection passes get nothing from a projectile.
    if ((list.passMask & kShadowOrReflectionPasses) != 0) return;
    if (!IsReadyToDraw() || renderer.featureSet == nullptr) return;
    Model& m = *model;
    SampleSquareLighting(world.Get(), *node, m.lighting.irradiance);
    m.matrixA = node->GetWorldMatrix();
    m.SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

void ProjectileDisplays::Place(const ProjectileList& list, WorldScene* scene) {
    const SharedRef<WorldScene> sceneRef = scene != nullptr ? scene->selfRef.Lock() : SharedRef<WorldScene>();
    if (!sceneRef) {
        shown_.clear();
        return;
    }
    // The map is rebuilt each frame: entities still wanted move from shown_ to kept, and after the
    // swap the leftovers go with the local map at the end of the call.
    std::unordered_map<const Projectile*, SharedRef<ProjectileEntity>> kept;
    kept.reserve(list.Size());
    for (const PooledPtr<ProjectilePool>& item : list.Items()) {
        const Projectile& p = *item;
        SharedRef<ProjectileEntity> e;
        if (const auto it = shown_.find(&p); it != shown_.end()) e = std::move(it->second);
        // A new projectile in a landed one's storage, or a new scene.
        if (!e || e->effectId != p.request.effectId || e->world.Get() != scene)
            e = MakeShared<ProjectileEntity>(sceneRef, p.request.level, p.request.effectId);
        e->Follow(p);
        // A model that isn't ready is asked for again on the next frame; until then the entity
        // follows its projectile but IsReadyToDraw keeps it unseen.
        if (!e->model && effectModel) {
            SharedRef<Model> built;
            if (effectModel(p.request.effectId, built) == LoadStatus::kReady && built)
                e->model = AcquireSpotEffectModel(*built, *e->node);
        }
        kept.emplace(&p, std::move(e));
    }
    shown_.swap(kept);
}

const ProjectileEntity* ProjectileDisplays::Find(const Projectile* p) const {
    const auto it = shown_.find(p);
    return it == shown_.end() ? nullptr : it->second.Get();
}

}  // namespace kel
