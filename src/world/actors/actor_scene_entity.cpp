// The actor's scene entity: its node follows the actor, its model instance
// is made from the model the actor's definitions build, and it is drawn
// under the square's light as the scenery is.
#include "world/actors/actor_scene_entity.h"

#include "core/math/quaternion.h"
#include "gfx/gl/frame_step.h"
#include "gfx/pipeline/renderer.h"
#include "gfx/scene/scene_node.h"
#include "model/model.h"
#include <unordered_set>
#include <vector>

#include "world/actors/actor.h"
#include "world/actors/actor_list.h"
#include "world/scene/lighting.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

SceneNode* NewActorNode() {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, 8);
}

}  // namespace

ActorSceneEntity::ActorSceneEntity(Actor& actor, const SharedRef<WorldScene>& world)
    : SceneEntity(NewActorNode(), world, actor.IsNpc() ? kEntityNpc : kEntityPlayer, actor.level),
      actor(actor) {
    ownsNode = true;
    if (world && world->rootNode != nullptr) world->rootNode->AddChild(node);
    FollowActor();
}

ActorSceneEntity::~ActorSceneEntity() {
    instance.Reset();
    built.Reset();
}

int32_t ActorSceneEntity::GetIndex() {
    return actor.GetIndex();
}

void ActorSceneEntity::FollowActor() {
    level = actor.level;
    for (int i = 0; i < 3; ++i) node->localPosition[i] = actor.position[i];
    Quaternion::FromEuler(node->rotation, actor.heading, actor.tiltPitch, actor.tiltRoll);
    SceneNode::MarkSubtreeFlags(node, kMarkTurned);
}

bool ActorSceneEntity::UpdateModel() {
    if (actor.displayStamp != builtStamp) {
        // A new look: the old model goes, the next build is the new one's.
        builtStamp = actor.displayStamp;
        built.Reset();
        instance.Reset();
        failed = false;
    }
    if (instance) return true;
    if (failed) return false;
    const LoadStatus status = actor.BuildModel(built);
    if (status == LoadStatus::kNotYet) return false;
    if (status == LoadStatus::kFailed || !built.value) {
        // Asked again only when the look changes.
        failed = true;
        built.Reset();
        return false;
    }
    Model& source = *built.value;
    if (source.State() != kModelReady) {
        source.QuantisePositions();
        source.BuildShaderKeys();
        source.CreateGpuBuffers();
        source.SetState(kModelReady);
    }
    // The model is shared by every actor of the same look; each draws its own
    // instance at its own place.
    instance = ModelPool::AcquireCopy(source, 2);
    if (!instance) return false;
    instance->lighting.fade = 0.0f;
    const BoundingBox& b = instance->bounds;
    if (b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2]) node->SetLocalBounds(b);
    return true;
}

void ActorSceneEntity::Update(Renderer*, uint32_t, uint32_t, const Matrix4&) {
    FollowActor();
    UpdateModel();
    UpdateSounds();
}

bool ActorSceneEntity::IsReadyToDraw() {
    if (!instance || instance->State() != kModelReady || instance->meshes.Empty()) return false;
    return actor.placed && actor.IsVisible();
}

void ActorSceneEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list, void*) {
    if (!IsReadyToDraw() || renderer.featureSet == nullptr) return;
    Model& m = *instance;
    LightingParams::InitDefaults(m.lighting.irradiance);
    const int32_t tileX = static_cast<int32_t>(actor.position[0]) >> 9;
    const int32_t tileZ = static_cast<int32_t>(actor.position[2]) >> 9;
    if (world)
        if (MapSquare* square = world->GetSquareCell(tileX >> 6, tileZ >> 6).square.Get())
            LightingTransition::Sample(m.lighting.irradiance, square->lighting, FrameClock::Instance().currentMs);
    m.matrixA = node->GetWorldMatrix();
    m.SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

void ActorSceneEntity::ReleaseResources() {
    instance.Reset();
    built.Reset();
    builtStamp = ~0u;
}

}  // namespace kel

namespace kel {

namespace {

void Place(Actor& a, bool listed, WorldScene* scene, const SharedRef<WorldScene>& sceneRef) {
    if (!listed || scene == nullptr) {
        a.display.Reset();
        return;
    }
    if (a.display && a.display->world.Get() == scene) return;
    a.display.Reset();
    a.display = MakeShared<ActorSceneEntity>(a, sceneRef);
}

}  // namespace

void PlaceActorsInScene(ActorList& actors, WorldScene* scene) {
    const SharedRef<WorldScene> sceneRef = scene != nullptr ? scene->selfRef.Lock() : SharedRef<WorldScene>();
    if (!sceneRef) scene = nullptr;
    static std::vector<uint8_t> listed;
    listed.assign(PlayerTable::kSlotCount, 0);
    for (int32_t i : actors.players.localList)
        if (i >= 0 && i < PlayerTable::kSlotCount) listed[static_cast<size_t>(i)] = 1;
    for (int32_t i = 0; i < PlayerTable::kSlotCount; ++i)
        if (PlayerSlot* slot = actors.players.Slot(i); slot != nullptr && slot->player)
            Place(*slot->player, listed[static_cast<size_t>(i)] != 0, scene, sceneRef);
    std::unordered_set<int32_t> npcs(actors.npcs.localList.begin(), actors.npcs.localList.end());
    for (auto& [index, npc] : actors.npcs.map)
        if (npc) Place(*npc, npcs.count(index) != 0, scene, sceneRef);
}

}  // namespace kel
