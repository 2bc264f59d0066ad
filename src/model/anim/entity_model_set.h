// The animated model of one world entity (an actor or an animated scenery
// object): a base and an action channel, each with a current and a pending
// slot, an instance cache by (animation, model revision), and the pooled
// animation state the shown model is bound to. Owners derive from it and
// supply the models and what happens when an action ends. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "core/math/matrix4.h"
#include "model/anim/animation_instance.h"
#include "model/anim/animation_state_pool.h"
#include "model/anim/particle_emitter_points.h"

namespace kel {

class Renderer;

// A start tied to a server cycle. The world's cycle ticket registry lies
// above the model library; the application installs the maker of tickets
// over it. Without a maker a slot starts as soon as it is ready.
class SlotTicket {
public:
    virtual ~SlotTicket() = default;
    virtual void Register(uint32_t cycle) = 0;
    virtual void MarkDone() = 0;
    virtual bool IsSettled(uint32_t frame) = 0;
    virtual void Release() = 0;
    // Whether the record of the ticket's cycle holds a ticket after this one.
    virtual bool LaterTicketWaiting() = 0;

    using Maker = std::unique_ptr<SlotTicket> (*)();
    static void SetMaker(Maker maker);
    static std::unique_ptr<SlotTicket> Make();
};

// The model to animate and the source model whose revision keys the cache.
struct EntityModelPair {
    SharedRef<Model> model;
    SharedRef<Model> source;
};

struct ModelSlot {
    void Reset();
    // Starts the player once the slot may start; true while it plays.
    bool ApplyAnimation(uint32_t cycle, int32_t now);
    SlotTicket* Ticket();

    int32_t animationId = -1;
    SharedRef<AnimationInstance> instance;
    SharedRef<Model> model;
    SharedRef<Model> source;
    uint32_t restartDelay = 0;
    uint32_t resetMark = 5;
    std::unique_ptr<SlotTicket> ticket;
    uint8_t blend = 0;
    uint8_t wrapToStart = 0;
    uint8_t ticketBound = 0;
    uint8_t started = 0;
    uint32_t cycleOffset = 0;
    uint32_t startTick = 0;
    uint32_t ticketCycle = 0;
    bool resume = false;
    uint32_t resumeTime = 0;
    uint32_t resumeLoops = 0;
    int32_t restartCount = 0;
};

struct ModelSlotPair {
    explicit ModelSlotPair(uint32_t layer) : layer(layer) {}
    void ScheduleResume();
    // False while a current or pending definition forbids the movement.
    bool AllowsMovement(int32_t moving) const;

    uint32_t layer;
    ModelSlot current;
    ModelSlot pending;
};

class EntityModelSet {
public:
    static constexpr uint32_t kCacheBudget = 16;
    static constexpr uint64_t kCacheIdleUpdates = 999;

    EntityModelSet(Renderer* renderer, AnimationAssetOwner* owner, DefinitionRegistry* registry,
                   uint32_t loopMode, bool randomStart, FrameSoundHandler soundHandler);
    virtual ~EntityModelSet();
    EntityModelSet(const EntityModelSet&) = delete;
    EntityModelSet& operator=(const EntityModelSet&) = delete;

    void Reset();
    void SetBaseAnimation(int32_t id, uint8_t blend, bool force);
    // False when refused: id -1, or the id already playing as the action.
    bool SetAnimation(bool bindTicket, int32_t id, uint32_t delay, bool wrapToStart);
    void ClearAnimation();
    // The per-frame step; true when a model is shown.
    bool Update(uint32_t cycle, int32_t now, bool baseFrozen, int32_t moving);
    void UpdateParticleEmitters(const Matrix4& transform, uint32_t cycle);

    AnimationState& State() { return *state_; }
    const SharedRef<Model>& ShownModel() const { return shown_; }
    size_t CachedInstances() const { return cache_.size(); }
    int32_t RemainingBudget() const { return remaining_; }
    ParticleEmitterSystem* Particles() const { return particles_; }

    ModelSlotPair base{0};
    ModelSlotPair action{1};
    SharedRef<Model> baseModel;
    Matrix4 emitterTransform = Matrix4::Identity;
    void* owner = nullptr;

    // What every new instance plays its frames' sounds with.
    const FrameSoundHandler& SoundHandler() const { return soundHandler_; }

protected:
    virtual void OnAnimationCleared(int32_t) {}
    virtual bool OnActionFinished(int32_t, AnimationInstance&) { return false; }
    virtual bool GetBaseModels(EntityModelPair& out, int32_t id) = 0;
    virtual bool GetActionModels(EntityModelPair& out, int32_t id) = 0;

private:
    struct CacheEntry {
        uint64_t key;
        SharedRef<AnimationInstance> instance;
        int32_t cost;
        uint64_t lastUse;
    };
    using CacheList = std::list<CacheEntry>;

    void PromotePending(ModelSlotPair& channel, bool isAction, uint32_t cycle, int32_t now,
                        const EntityModelPair& pair, int32_t moving);
    SharedRef<AnimationInstance> CachedOrNew(ModelSlot& slot, bool isAction, uint64_t key, int32_t now);
    void Erase(CacheList::iterator it);
    void ClearCache();
    void ReleaseParticles();
    // Every change of the shown model waits for the pose task first.
    void Show(const SharedRef<Model>& model, bool stale);
    bool WaitsForLaterTicket(ModelSlot& slot);

    Renderer* renderer_;
    AnimationAssetOwner* assetOwner_;
    DefinitionRegistry* registry_;
    int32_t remaining_ = static_cast<int32_t>(kCacheBudget);
    CacheList lru_;  // most recent first
    std::unordered_map<uint64_t, CacheList::iterator> cache_;
    uint64_t updateCount_ = 0;
    AnimationStatePool::Holder state_;
    bool randomStart_;
    uint32_t loopMode_;
    FrameSoundHandler soundHandler_;
    ParticleEmitterSystem* particles_ = nullptr;
    SharedRef<Model> shown_;
};

}  // namespace kel
