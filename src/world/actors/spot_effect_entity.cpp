// Spot effects on actors and tiles.
#include "world/actors/spot_effect_entity.h"

#include <cmath>

#include "defs/registry/definition_registry.h"
#include "defs/types/records/spot_effect_definition.h"
#include "gl/frame_step.h"
#include "render/passes/render_pass.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "scene_draw/particle_system.h"
#include "scene_draw/scene_node.h"
#include "model/anim/animation_player.h"
#include "model/anim/entity_model_set.h"
#include "model/anim/particle_emitter_points.h"
#include "model/model.h"
#include "world/actors/actor_services.h"
#include "world/actors/square_lighting.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

// Runs one spot effect from request to last frame. Update drives it: Prepare gathers definition,
// model and animation over as many frames as they need, then the cycle ticket must settle, then
// the player starts and each later call advances it. The pose goes to the model instance, whose
// matrix may be fitted to the ground, and the same matrix places the particle emitters.
// SubmitDraws shows nothing until an Update has got that far and set `submitted`. Restart sends a
// loaded effect back to the ticket step without loading anything again.
SceneNode* NewNode(SceneNode* parent) {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    SceneNode* node = SceneNode::Create(*SceneNode::nodePool, 1);
    if (parent != nullptr) parent->AddChild(node);
    return node;
}

}  // namespace

SpotEffectEntity::SpotEffectEntity(const ActorServices* services, SceneNode* parent,
                                   const SharedRef<WorldScene>& world, const SpotEffectPlacement& placement,
                                   const SpotEffectRequest& request)
    : SceneEntity(NewNode(parent), world, kEntitySpotEffect, placement.level),
      services(services),
      attached(request.active != 0 && parent != nullptr && world && parent != world->rootNode),
      effectId(request.effectId),
      offset{placement.x, placement.height, placement.z},
      rotation(placement.rotation),
      delay(request.delay),
      pose(AnimationStatePool::Acquire()) {
    ownsNode = true;
    node->owner = this;
    // Settled here, the mode is no longer -1, so the definition's own choice in Prepare doesn't
    // replace it.
    if (request.flag != 0) animationMode = 1;
    if (request.started != 0) {
        ticket = SlotTicket::Make();
        if (ticket) ticket->Register(request.cycle);
        ticketCycle = request.cycle;
        // Set even when no ticket could be made; Update then finds the ticket empty, clears this
        // and goes on without waiting.
        ticketBound = true;
    }
    PlaceNode();
}

SpotEffectEntity::~SpotEffectEntity() {
    // The model instance is told to drop its animation state before the pose goes back to its
    // pool.
    if (modelInstance) modelInstance->ReleaseAnimationState();
    currentPose = nullptr;
    if (node != nullptr) node->Detach();
    ReleaseSounds();
    if (ticket) ticket->Release();
    ticket.reset();
    pose.reset();
    // The handler captures `this`, so it is cleared before the reference goes, in case the
    // animation outlives the entity.
    if (animation) animation->soundHandler = nullptr;
    animation.Reset();
    ReleaseParticles();
    modelInstance.Reset();
    definition.Reset();
}

// Writes offset and turn into the node. The quaternion turns about the up axis by half-angle
// terms: a rotation of pi/2 gives roughly (0, 0.707, 0, 0.707). It runs in the constructor and
// again once the definition has added its own turn.
void SpotEffectEntity::PlaceNode() {
    node->localPosition[0] = static_cast<float>(offset[0]);
    node->localPosition[1] = static_cast<float>(offset[1]);
    node->localPosition[2] = static_cast<float>(offset[2]);
    const float half = rotation * 0.5f;
    node->rotation = Quaternion{0.0f, std::sin(half), 0.0f, std::cos(half)};
    SceneNode::MarkSubtreeFlags(node, kMarkTurned);
}

// The services' tick wins when there is one; otherwise the frame clock is cut into 20 ms ticks, so
// 1000 ms is tick 50.
int32_t SpotEffectEntity::Now() const {
    if (services != nullptr && services->animationTick) return static_cast<int32_t>(services->animationTick());
    return static_cast<int32_t>(FrameClock::Instance().currentMs / 20);
}

const SpotEffectDefinition* SpotEffectEntity::Definition() const {
    return dynamic_cast<const SpotEffectDefinition*>(definition.Get());
}

// Each call goes as far as the loaded data allows and returns false at the first gap; what was
// already obtained stays in the members, so the next call resumes there. A failed definition or
// model sets definitionFailed, after which no further attempt is made.
bool SpotEffectEntity::Prepare(int32_t now) {
    if (ready || definitionFailed || services == nullptr) return ready;
    DefinitionRegistry* registry = services->registry ? services->registry() : nullptr;
    if (!definition) {
        SharedRef<kel::Definition> found;
        const LoadStatus status =
            services->spotEffectDefinition ? services->spotEffectDefinition(effectId, found) : LoadStatus::kNotYet;
        if (status != LoadStatus::kReady || dynamic_cast<const SpotEffectDefinition*>(found.Get()) == nullptr) {
            // A missing definition keeps the effect unseen; its owner lets it go.
            if (status == LoadStatus::kFailed) definitionFailed = true;
            return false;
        }
        definition = std::move(found);
        // This block runs once per entity, as `definition` is set from here on; otherwise the
        // definition's turn would be added again on every call.
        rotation += Definition()->rotation;
        if (animationMode == -1) animationMode = Definition()->opcode46Flag ? 0 : 2;
        PlaceNode();
    }
    const SpotEffectDefinition& d = *Definition();
    SharedRef<Model> source;
    if (!modelInstance && services->spotEffectModel) {
        const LoadStatus status = services->spotEffectModel(effectId, source);
        if (status == LoadStatus::kFailed) {
            definitionFailed = true;
            return false;
        }
        if (status != LoadStatus::kReady || !source) return false;
        modelInstance = AcquireSpotEffectModel(*source, *node);
        if (!modelInstance) return false;
    }
    // Without an animation the model alone makes the effect ready.
    if (d.animation == -1) {
        ready = true;
    } else {
        AnimationAssetOwner* owner = services->animationOwner ? services->animationOwner() : nullptr;
        if (owner == nullptr) return false;
        // Init runs only for a new instance. If Prepare on it fails below, the instance is kept
        // and tried again on the next call.
        if (!animation) {
            animation = AnimationInstancePool::Acquire();
            if (!animation) return false;
            animation->Init(owner, registry, d.animation, static_cast<uint32_t>(delay),
                            static_cast<uint32_t>(animationMode), false, false);
            // A frame's sounds play at the effect, as the actors' do at them.
            animation->soundHandler = [this](int32_t id, int32_t loops, int32_t volume, int32_t percentage,
                                             int32_t reach, int32_t rate) {
                soundTrigger(id, loops, volume, percentage, reach, rate);
            };
        }
        // `source` is local and empty when the model instance was made in an earlier call, yet the
        // animation needs the built model, so it is fetched again.
        if (!source && services->spotEffectModel) services->spotEffectModel(effectId, source);
        if (!source || !animation->Prepare(registry, 0, source, now)) return false;
        ready = true;
    }
    // Reached once, on the call that makes the effect ready, since later calls return at the top.
    if (ready && ticket) ticket->MarkDone();
    return ready;
}

bool SpotEffectEntity::IsVisible() const {
    if (!ready) return false;
    // Update relies on this test: it uses the player without a null check of its own.
    if (animation && animation->Player() == nullptr) return false;
    if (attached || !world) return true;
    const WorldScene& scene = *world;
    if (scene.roofHide.enabled) {
        // A tile is 512 units wide: x = 1300 lies on tile 2.
        const auto tileX = static_cast<int32_t>(node->localPosition[0] / 512.0f);
        const auto tileZ = static_cast<int32_t>(node->localPosition[2] / 512.0f);
        return !scene.roofHide.IsHiddenChecked(level, tileX, tileZ);
    }
    if (roofLevel == -1) return true;
    // With the effect on level 2 and the viewer on level 1, a roofLevel of 0 shows it and a
    // roofLevel of 1 hides it; from level 2 up the viewer sees it either way.
    return scene.viewerLevel >= level || roofLevel < scene.viewerLevel;
}

// Only records the wish: the old ticket is swapped for one on the new cycle, and the player is
// restarted by the first Update that finds it settled. Clearing animationFinished makes Finished
// false again at once.
void SpotEffectEntity::Restart(int32_t newDelay, uint32_t cycle) {
    restartPending = true;
    delay = newDelay;
    if (ticket) ticket->Release();
    ticket = SlotTicket::Make();
    if (ticket) ticket->Register(cycle);
    ticketCycle = cycle;
    ticketBound = true;
    animationFinished = false;
}

bool SpotEffectEntity::Played() const {
    if (definitionFailed) return true;
    if (!submitted) return false;
    // The player's own flag is read too, as animationFinished is set only when Update notices the
    // end.
    return !animation || animationFinished || (Player() != nullptr && Player()->finished);
}

uint32_t SpotEffectEntity::LiveParticles() const {
    return particles != nullptr ? particles->particleCount : 0;
}

void SpotEffectEntity::ReleaseParticles() {
    // The particle system is a raw pointer from a pool, so it must be given back by hand.
    if (particles != nullptr) ParticleSystemPool::Release(particles);
    particles = nullptr;
}

void SpotEffectEntity::UpdateParticles(Renderer* renderer) {
    const Model* m = modelInstance.Get();
    if (m == nullptr || m->State() != kModelReady || !HasEmitterPoints(*m)) return;
    // A system is taken only once a ready model turns out to have emitter points; effects without
    // emitters never hold one.
    if (particles == nullptr) particles = ParticleSystemPool::Acquire(renderer);
    if (particles == nullptr) return;
    m->AttachParticleEmitters(*particles, placed, currentPose, {}, drawSuppressed ? 1 : 0);
}

bool SpotEffectEntity::Finished() const {
    if (definitionFailed) return true;
    if (!ready) return false;
    // Without an animation nothing ends it: it stays until its slot is given
    // to another request.
    return animationFinished;
}

void SpotEffectEntity::Update(Renderer* renderer, uint32_t frameLow, uint32_t, const Matrix4&) {
    UpdateSounds();
    const int32_t now = Now();
    Prepare(now);
    if (!IsVisible()) return;
    if (animation) {
        AnimationPlayer* player = animation->Player();
        if (ticketBound) {
            if (ticket) {
                // Prepare marks the ticket only on becoming ready; a ticket made later by Restart
                // gets its mark here. Until it settles, every Update ends here and the player
                // stands still.
                ticket->MarkDone();
                if (!ticket->IsSettled(frameLow)) return;
                ticket->Release();
                ticket.reset();
            }
            ticketBound = false;
        }
        // The first run and a replay share one path: the player starts at `now` with the pending
        // delay, which is then zeroed because it has been used up.
        const bool start = !animationStarted || restartPending;
        if (!start) {
            animation->Advance(now, 0);
            if (player->finished) {
                animationFinished = true;
                // The end leaves the last pose and placement as they were.
                return;
            }
        } else {
            player->Restart(now, static_cast<uint32_t>(delay));
            player->delay = static_cast<uint32_t>(delay);
            delay = 0;
            animationStarted = true;
            restartPending = false;
            animationFinished = false;
        }
        animation->SetupAnimationLayer(0, *pose, false);
        currentPose = pose.get();
        if (modelInstance && modelInstance->State() == kModelReady) modelInstance->AttachAnimationState(pose.get());
    } else {
        currentPose = nullptr;
    }
    // The order matters: the matrix is taken from the node, fitted to the ground if asked, and
    // only then handed to the emitters and the model, so both stand in the same place.
    if (modelInstance) {
        placed = node->GetWorldMatrix();
        fitted = false;
        const SpotEffectDefinition* d = Definition();
        // A definition that overrides its placement stands the model on the
        // ground under it, turned to the slope.
        if (d != nullptr && d->overrideKind == 3 && world && modelInstance->State() == kModelReady) {
            const BoundingBox& b = modelInstance->bounds;
            // Bounds with a maximum below the minimum on some axis are empty and give no box to
            // fit.
            if (b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2]) {
                const GroundBox box{{b.min[0], b.min[1], b.min[2]}, {b.max[0], b.max[1], b.max[2]}};
                fitted = world->grid.AlignToGround(level, box, placed, 0);
            }
        }
        UpdateParticles(renderer);
        modelInstance->matrixA = placed;
        const FrameClock& clock = FrameClock::Instance();
        modelInstance->UpdateAnimation(static_cast<uint32_t>(now), clock.currentMs);
        submitted = true;
    }
}

bool SpotEffectEntity::IsReadyToDraw() {
    if (hidden || !submitted || !IsVisible()) return false;
    // While the player still has delay left, the effect is kept from view although Update has
    // already posed it.
    if (const AnimationPlayer* p = Player(); p != nullptr && p->delay != 0) return false;
    return modelInstance && modelInstance->State() == kModelReady &&
           (!modelInstance->meshes.Empty() || !modelInstance->billboards.Empty());
}

void SpotEffectEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list, void*) {
    if ((list.passMask & kShadowOrReflectionPasses) != 0) return;
    if (!IsReadyToDraw() || renderer.featureSet == nullptr) return;
    // drawSuppressed leaves out the model only; its particles are still drawn.
    if (!drawSuppressed) {
        Model& m = *modelInstance;
        SampleSquareLighting(world.Get(), *node, m.lighting.irradiance);
        // Without a ground fit the node's matrix is read afresh, so a move of the node since
        // Update is taken in.
        m.matrixA = fitted ? placed : node->GetWorldMatrix();
        m.SubmitDraws(queue, renderer, list, *renderer.featureSet);
    }
    if (particles != nullptr) particles->SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

// Takes the effect out of the scene and silences it, while the model, animation and ticket stay
// until the destructor.
void SpotEffectEntity::ReleaseResources() {
    if (pose) pose->Reset();
    if (modelInstance) modelInstance->ReleaseAnimationState();
    currentPose = nullptr;
    if (node != nullptr) node->Detach();
    ReleaseSounds();
}

}  // namespace kel
