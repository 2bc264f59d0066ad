// The actor's scene entity: its node follows the actor, its model instance
// is made from the model the actor's definitions build, and it is drawn
// under the square's light as the scenery is.
#include "world/actors/actor_scene_entity.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/math/quaternion.h"
#include "gl/frame_step.h"
#include "model/model.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"

#include "world/actors/actor.h"
#include "world/actors/actor_list.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/actors/spot_effect_entity.h"
#include "world/scene/lighting.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/map_square_grid.h"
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
      actor_(&actor) {
    ownsNode = true;
    // However small it looks from far away, an actor is never left out of a
    // view for its size.
    node->SetSizeCulled(false);
    if (world && world->rootNode != nullptr) world->rootNode->AddChild(node);
    FollowActor();
}

ActorSceneEntity::~ActorSceneEntity() {
    instance.Reset();
    models.reset();
}

void ActorSceneEntity::LoseActor() {
    actor_ = nullptr;
    instance.Reset();
    models.reset();
    // Out of the scene's walks: a holder keeps an inert entity, never one the
    // scene updates or draws.
    if (node != nullptr) node->Detach();
}

int32_t ActorSceneEntity::GetIndex() {
    return actor_ != nullptr ? actor_->GetIndex() : -1;
}

int32_t ActorSceneEntity::GetSoundSourceId() {
    return actor_ != nullptr ? actor_->GetInteractionIndex() : -1;
}

void ActorSceneEntity::FollowActor() {
    if (actor_ == nullptr) return;
    const Actor& actor = *actor_;
    level = actor.level;
    float drawn[3];
    actor.GetDrawPosition(drawn);
    for (int i = 0; i < 3; ++i) node->localPosition[i] = drawn[i];
    // The tilt acts in the model's own frame: the pitch first, then the
    // roll, then the heading.
    Quaternion pitch;
    Quaternion::FromEuler(node->rotation, actor.heading, 0.0f, actor.tiltRoll);
    Quaternion::FromEuler(pitch, 0.0f, actor.tiltPitch, 0.0f);
    Quat::Multiply(node->rotation, pitch);
    // Moved as well as turned: the node's world position is read by what
    // follows the actor (its sounds, the scene step's local player), and a
    // position left marked clean keeps the place it had before.
    SceneNode::MarkSubtreeFlags(node, kMarkAll);
}

ActorModelSet* ActorSceneEntity::Models() {
    if (actor_ == nullptr) return nullptr;
    Actor& actor = *actor_;
    if (!models) {
        const ActorServices* s = actor.services;
        AnimationAssetOwner* owner = s != nullptr && s->animationOwner ? s->animationOwner() : nullptr;
        DefinitionRegistry* registry = s != nullptr && s->registry ? s->registry() : nullptr;
        // A frame's sounds play at the actor, as the world's entities' do.
        models = std::make_unique<ActorModelSet>(
            actor, owner, registry,
            [this](int32_t id, int32_t loops, int32_t volume, int32_t percentage, int32_t reach,
                   int32_t rate) { soundTrigger(id, loops, volume, percentage, reach, rate); });
        // What the actor chose before it had a set.
        if (owner != nullptr && actor.baseSequence != -1)
            models->SetBaseAnimation(actor.baseSequence, actor.baseValue, true);
    }
    return models.get();
}

bool ActorSceneEntity::UpdateModel() {
    if (actor_ == nullptr) return false;
    const Actor& actor = *actor_;
    ActorModelSet& set = *Models();
    if (actor.displayStamp != builtStamp) {
        // A new look: the old models go, the next builds are the new one's.
        builtStamp = actor.displayStamp;
        set.DropModels();
        instance.Reset();
        if (actor.baseSequence != -1 && actor.services && actor.services->animationOwner &&
            actor.services->animationOwner())
            set.SetBaseAnimation(actor.baseSequence, actor.baseValue, true);
    }
    const ActorServices* s = actor.services;
    const uint32_t tick =
        s != nullptr && s->animationTick ? s->animationTick() : static_cast<uint32_t>(actor.lastTickCycle);
    set.Update(tick, static_cast<int32_t>(tick), false, actor.stepsSinceAction);
    failed = set.failed;
    if (set.ShownModel().Get() != instance.Get()) {
        instance = set.ShownModel();
        boundsDirty = true;
    }
    UpdateBounds();
    if (!instance) return false;
    instance->UpdateAnimation(tick, FrameClock::Instance().currentMs);
    return true;
}

void ActorSceneEntity::UpdateRoofLevel() {
    Actor& actor = *actor_;
    if (!actor.positionChanged || !world) return;
    actor.positionChanged = false;
    const MapSquareGrid& grid = world->grid;
    const auto tileX = static_cast<int32_t>(actor.position[0] / 512),
               tileZ = static_cast<int32_t>(actor.position[2] / 512);
    // The highest level below the actor's whose roof area covers a tile of
    // its footprint; a tile outside the grid leaves it as it was.
    for (int32_t l = actor.level - 1; l >= 0; --l)
        for (int32_t dx = 0; dx < actor.size; ++dx)
            for (int32_t dz = 0; dz < actor.size; ++dz) {
                const int32_t flags = grid.GetTileFlags(l, tileX + dx, tileZ + dz);
                if (flags == -1) return;
                if (flags & 0x04) {
                    roofLevel = l;
                    return;
                }
            }
}

namespace {

// The sound type of the actors' looping sounds.
constexpr int32_t kAmbientSoundType = 13;

bool InGroup(const int32_t (&group)[6], int32_t id) {
    return std::find(std::begin(group), std::end(group), id) != std::end(group);
}

}  // namespace

bool ActorSceneEntity::UpdateSounds() {
    if (!SceneEntity::UpdateSounds()) return false;
    if (actor_ == nullptr || node == nullptr) return true;
    const Actor& actor = *actor_;
    // The values of the rule: the type's for an NPC, the look's for a player.
    bool on = false;
    std::array<int32_t, 4> ids{-1, -1, -1, -1};  // still, second group, other, first group
    int32_t volume = 255, kind = 0, distance = 0, range = 0;
    const NpcTypeView* type = nullptr;
    if (actor.IsNpc()) {
        type = static_cast<const NpcEntity&>(actor).Type();
        if (type == nullptr) {
            ReleaseSounds();
            return false;
        }
        on = type->ambientOn;
        ids = type->ambientSounds;
        volume = type->ambientVolume;
        distance = type->ambientDistance * 512;
        range = type->ambientRange * 512;
    } else {
        const auto& player = static_cast<const PlayerEntity&>(actor);
        on = player.ambientSoundOn;
        ids = player.ambientSounds;
        volume = player.ambientSoundVolume;
        // Nothing the server sends gives a player's sound an inner distance:
        // it is heard alike everywhere in its range and does not follow.
        kind = 4;
        range = player.ambientSoundRange * 512;
    }
    if (!on) return true;
    // What the model shows: the action when one is set, else the base.
    const ModelSlot* shown = nullptr;
    if (models)
        shown = models->action.current.animationId != -1 ? &models->action.current : &models->base.current;
    const int32_t setId = actor.GetBaseAnimationSetId();
    const AnimationSetView* set = setId != -1 && actor.services != nullptr && actor.services->animationSet
                                      ? actor.services->animationSet(setId)
                                      : nullptr;
    int32_t chosen = ids[0];
    if (set == nullptr || shown == nullptr) {
        // A player waits for what it shows; an NPC stands still meanwhile.
        if (!actor.IsNpc()) return true;
    } else if (shown->animationId == -1 || shown->blend != 0) {
        chosen = ids[0];
    } else if (InGroup(set->run, shown->animationId)) {
        chosen = ids[3];
    } else if (InGroup(set->slow, shown->animationId)) {
        chosen = ids[1];
    } else {
        chosen = ids[2];
    }
    if (FindSoundById(chosen) != nullptr) return true;
    StopSoundsOfType(kAmbientSoundType);
    if (chosen < 0) return true;
    SoundPlayRequest r;
    r.soundId = chosen;
    r.volume = volume;
    r.kind = kind;
    r.distance = distance;
    r.range = range;
    r.position = GetWorldPosition();
    r.loops = -1;
    r.category = 13;
    r.type = kAmbientSoundType;
    r.level = level;
    r.rate = 256;
    PlaySound(r);
    return true;
}

void ActorSceneEntity::UpdateBounds() {
    if (!boundsDirty || actor_ == nullptr) return;
    const auto valid = [](const BoundingBox& b) {
        return b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2];
    };
    if (actor_->IsNpc()) {
        const NpcTypeView* type = static_cast<const NpcEntity*>(actor_)->Type();
        if (type != nullptr && type->fixedBox) {
            const BoundingBox box{
                {type->fixedBox->min[0], type->fixedBox->min[1], type->fixedBox->min[2], 0.0f},
                {type->fixedBox->max[0], type->fixedBox->max[1], type->fixedBox->max[2]},
                -1.0f};
            node->SetLocalBounds(box);
            boundsDirty = false;
            return;
        }
        if (instance && valid(instance->bounds)) {
            node->SetLocalBounds(instance->bounds);
            boundsDirty = false;
            return;
        }
        // Until the model comes the NPC takes up its tiles, one tile high per tile.
        const float half = 256.0f * static_cast<float>(actor_->size);
        node->SetLocalBounds(BoundingBox{{-half, 0.0f, -half, 0.0f}, {half, 2.0f * half, half}, -1.0f});
        return;
    }
    if (instance && valid(instance->bounds)) {
        node->SetLocalBounds(instance->bounds);
        boundsDirty = false;
    }
}

void ActorSceneEntity::Update(Renderer*, uint32_t, uint32_t, const Matrix4&) {
    if (actor_ == nullptr) return;
    // An NPC takes its type's size and turn each frame: a type known late still applies.
    if (actor_->IsNpc()) static_cast<NpcEntity*>(actor_)->ApplyType();
    FollowActor();
    UpdateRoofLevel();
    UpdateModel();
    actor_->StepSpotEffects(node, world);
    UpdateSounds();
}

bool ActorSceneEntity::IsReadyToDraw() {
    if (actor_ == nullptr || !instance || instance->State() != kModelReady || instance->meshes.Empty())
        return false;
    if (!actor_->placed || !actor_->IsVisible()) return false;
    const float* at = node->GetWorldPosition();
    return !world || ShownUnderRoofs(*world, actor_->level, roofLevel, at[0], at[2]);
}

void ActorSceneEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list,
                                   void*) {
    if (!IsReadyToDraw() || renderer.featureSet == nullptr) return;
    // The frame's draw order leaves the actor out of every view.
    if (actor_->crowdingPriority == -1 || actor_->hidden) return;
    Model& m = *instance;
    LightingParams::InitDefaults(m.lighting.irradiance);
    const int32_t tileX = static_cast<int32_t>(actor_->position[0]) >> 9;
    const int32_t tileZ = static_cast<int32_t>(actor_->position[2]) >> 9;
    if (world)
        if (MapSquare* square = world->GetSquareCell(tileX >> 6, tileZ >> 6).square.Get())
            LightingTransition::Sample(m.lighting.irradiance, square->lighting,
                                       FrameClock::Instance().currentMs);
    m.matrixA = node->GetWorldMatrix();
    m.SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

void ActorSceneEntity::ReleaseResources() {
    instance.Reset();
    if (models) models->DropModels();
    builtStamp = ~0u;
}

}  // namespace kel

namespace kel {

namespace {

// The actor's entity leaves the scene now, even where the frame's lists
// still hold it.
void DropDisplay(Actor& a) {
    if (a.display) a.display->LoseActor();
    a.display.Reset();
}

void Place(Actor& a, bool listed, WorldScene* scene, const SharedRef<WorldScene>& sceneRef) {
    if (!listed || scene == nullptr) {
        DropDisplay(a);
        return;
    }
    if (a.display && a.display->world.Get() == scene) return;
    DropDisplay(a);
    a.display = MakeShared<ActorSceneEntity>(a, sceneRef);
    if (a.display) a.display->selfRef = WeakRef<SceneEntity>(a.display);
}

}  // namespace

void PlaceActorsInScene(ActorList& actors, WorldScene* scene) {
    const SharedRef<WorldScene> sceneRef = scene != nullptr ? scene->selfRef.Lock() : SharedRef<WorldScene>();
    if (!sceneRef) scene = nullptr;
    // Listed actors carry this frame's mark; nothing is allocated.
    const uint32_t mark = ++actors.listedMark;
    for (int32_t i : actors.players.localList)
        if (PlayerSlot* slot = actors.players.Slot(i); slot != nullptr && slot->player)
            slot->player->listedMark = mark;
    for (int32_t i : actors.npcs.localList)
        if (const auto it = actors.npcs.map.find(i); it != actors.npcs.map.end() && it->second)
            it->second->listedMark = mark;
    for (int32_t i = 0; i < PlayerTable::kSlotCount; ++i)
        if (PlayerSlot* slot = actors.players.Slot(i); slot != nullptr && slot->player)
            Place(*slot->player, slot->player->listedMark == mark, scene, sceneRef);
    for (auto& [index, npc] : actors.npcs.map)
        if (npc) Place(*npc, npc->listedMark == mark, scene, sceneRef);
}

void ActorSceneEntity::CollectOnScreen(WorldScene&, const OnScreenView& view) {
    if (!IsReadyToDraw()) return;
    KeepScreenRect(view);
    BoundingBox box = node->GetWorldBoundsRef();
    if (KeepScreenCircle(view, box)) JoinVisibleList(view);
}

}  // namespace kel
