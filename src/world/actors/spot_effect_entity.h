// One spot effect in the world scene: a spot-effect definition's model under
// a node of its own, its animation played once from its delay after the
// server cycle it belongs to is settled. An actor's slot or the world's tile
// effects own it, prepare it each frame until it is ready and release it
// when its animation ends. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "model/anim/animation_instance.h"
#include "model/anim/animation_state_pool.h"
#include "world/scene/scene_entity.h"

namespace kel {

class Model;
class ParticleSystem;
class SlotTicket;
class SpotEffectDefinition;
struct ActorServices;

// Where and how the effect stands: the node's local offset, its turn and level.
struct SpotEffectPlacement {
    int32_t x = 0, height = 0, z = 0;
    float rotation = 0;  // radians about the up axis
    int32_t level = 0;
};

struct SpotEffectRequest {
    uint8_t active = 1;
    uint8_t started = 0;
    int32_t effectId = -1;
    int32_t delay = 0;  // client ticks
    uint8_t flag = 0;
    int32_t tick = 0;
    uint32_t cycle = 0;
};

// Whether roofs let a world entity of `level` show at a point: the scene's
// hiding grid when it hides roofs, else the entity's roof level (-1 none)
// against the level the viewer stands on.
bool ShownUnderRoofs(const WorldScene& scene, int32_t level, int32_t roofLevel, float x, float z);

class SpotEffectEntity final : public SceneEntity {
public:
    // `parent` takes the effect's node as a child (the actor's node or the
    // scene's root); the node goes with the entity.
    SpotEffectEntity(const ActorServices* services, SceneNode* parent, const SharedRef<WorldScene>& world,
                     const SpotEffectPlacement& placement, const SpotEffectRequest& request);
    ~SpotEffectEntity() override;

    // Loads the definition, model and animation as they arrive; true once ready.
    bool Prepare(int32_t now);
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    bool IsReadyToDraw() override;
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;
    void ReleaseResources() override;
    int32_t GetIndex() override { return ownerIndex; }
    bool IsVisible() const;
    // Replays the animation in place from `newDelay` once `cycle` is settled.
    void Restart(int32_t newDelay, uint32_t cycle);
    // The animation played through, or the effect can never be shown.
    bool Finished() const;
    // Shown at least once and done: played through, or without an animation.
    bool Played() const;
    // Particles the model's emitters left that are still in flight.
    uint32_t LiveParticles() const;
    const SpotEffectDefinition* Definition() const;
    AnimationPlayer* Player() const { return animation ? animation->Player() : nullptr; }

    const ActorServices* services;
    bool attached;
    int32_t effectId;
    int32_t offset[3];
    float rotation;
    int32_t animationMode = -1;
    int32_t delay;
    SharedRef<kel::Definition> definition;
    SharedRef<Model> modelInstance;
    SharedRef<AnimationInstance> animation;
    AnimationStatePool::Holder pose;
    AnimationState* currentPose = nullptr;
    bool ready = false;
    bool definitionFailed = false;
    bool animationStarted = false;
    bool animationFinished = false;
    int32_t ownerIndex = -1;
    bool drawSuppressed = false;
    bool submitted = false;
    bool restartPending = false;
    bool hidden = false;
    std::unique_ptr<SlotTicket> ticket;
    uint32_t ticketCycle = 0;
    bool ticketBound = false;
    ParticleSystem* particles = nullptr;
    // Where the model stands this frame: the node's matrix, fitted to the
    // ground for a definition that asks for it.
    Matrix4 placed = Matrix4::Identity;
    bool fitted = false;
    // Played through once: its owner lets it go once its particles are gone.
    bool markedFinished = false;

private:
    int32_t Now() const;
    void PlaceNode();
    void UpdateParticles(Renderer* renderer);
    void ReleaseParticles();
};

// Actors' and the world's spot effects alike; a full pool hands out heap ones.
using SpotEffectPool = SharedObjectPool<SpotEffectEntity, 256>;

}  // namespace kel
