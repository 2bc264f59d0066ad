// An entity's base and action animations: pending slots made ready and
// swapped in, both channels advanced, the state's layers set up and the
// shown model chosen, with the instances cached by animation and model.
#include "model/anim/entity_model_set.h"

#include <algorithm>

#include "defs/types/records/sequence_definition.h"
#include "model/model.h"

namespace kel {

namespace {

// While this is null, Make returns null and slots work without tickets, so whoever calls Ticket()
// has to check its result.
SlotTicket::Maker gTicketMaker = nullptr;

uint64_t CacheKey(int32_t id, int32_t revision) {
    // The casts to 32 bits stop a negative revision from spreading its sign over the id. Id 3 with
    // revision 2 gives 0x0000000300000002, and with revision -1 it gives 0x00000003FFFFFFFF.
    return static_cast<uint64_t>(static_cast<uint32_t>(id)) << 32 | static_cast<uint32_t>(revision);
}

// Two empty handles do not count as the same model. Separate objects with equal ids do.
bool SameModelKey(const SharedRef<Model>& a, const SharedRef<Model>& b) {
    return a && b && a->modelId == b->modelId;
}

}  // namespace

void SlotTicket::SetMaker(Maker maker) {
    gTicketMaker = maker;
}

std::unique_ptr<SlotTicket> SlotTicket::Make() {
    return gTicketMaker != nullptr ? gTicketMaker() : nullptr;
}

// Made on first use and kept by the slot; while no maker is set, each call tries again.
SlotTicket* ModelSlot::Ticket() {
    if (!ticket) ticket = SlotTicket::Make();
    return ticket.get();
}

void ModelSlot::Reset() {
    animationId = -1;
    instance.Reset();
    model.Reset();
    source.Reset();
    restartDelay = 0;
    resetMark = 5;
    // Only the registration is dropped. The ticket object stays with the slot for the next
    // animation.
    if (ticket) ticket->Release();
    blend = wrapToStart = ticketBound = started = 0;
    cycleOffset = 0;
    ticketCycle = 0;
    resume = false;
    resumeTime = resumeLoops = 0;
    restartCount = 0;
}

// Starts the player once and reports whether the slot can be shown. Update calls it several times
// in a row, and after the first success the started flag keeps the player from being restarted. A
// bound slot answers false until its ticket has settled for this cycle.
bool ModelSlot::ApplyAnimation(uint32_t cycle, int32_t now) {
    if (!instance || !instance->HasDefinition() || instance->Player() == nullptr) return false;
    if (ticketBound) {
        SlotTicket* t = Ticket();
        if (t != nullptr) {
            t->MarkDone();
            if (!t->IsSettled(cycle)) return false;
        }
        if (started) return true;
        if (t != nullptr) t->Release();
    } else if (started) {
        return true;
    }
    started = 1;
    if (resume) {
        instance->Player()->Seek(now, resumeTime, resumeLoops);
    } else {
        instance->Player()->Restart(now, restartDelay);
    }
    // The delay is used up by this start, so a later one does not wait again.
    restartDelay = 0;
    return true;
}

// Queues the running animation once more, with its time and loop count, so that its replacement
// carries on from there. It does nothing when a pending instance exists. Model and instance are
// left out because PromotePending fetches them.
void ModelSlotPair::ScheduleResume() {
    if (!current.instance || pending.instance || current.instance->Player() == nullptr) return;
    pending.animationId = current.animationId;
    pending.blend = current.blend;
    pending.wrapToStart = current.wrapToStart;
    pending.resume = true;
    pending.resumeTime = current.instance->Player()->TimeAtFrame();
    pending.resumeLoops = current.instance->Player()->loopCount;
}

// Either slot can veto: behaviour 0 for moving, or for standing still when moving is 0 or less. A
// slot without a definition has no say.
bool ModelSlotPair::AllowsMovement(int32_t moving) const {
    for (const ModelSlot* s : {&current, &pending}) {
        if (!s->instance || !s->instance->HasDefinition()) continue;
        if (moving > 0 && s->instance->MovingBehaviour() == 0) return false;
        if (moving < 1 && s->instance->IdleBehaviour() == 0) return false;
    }
    return true;
}

EntityModelSet::EntityModelSet(Renderer* renderer, AnimationAssetOwner* owner, DefinitionRegistry* registry,
                               uint32_t loopMode, bool randomStart, FrameSoundHandler soundHandler)
    : renderer_(renderer),
      assetOwner_(owner),
      registry_(registry),
      cache_(17),
      state_(AnimationStatePool::Acquire()),
      randomStart_(randomStart),
      loopMode_(loopMode),
      soundHandler_(std::move(soundHandler)) {
    // The high load factor keeps the table at its first size: 17 buckets would rehash only past
    // 170000 entries. The list and its budget limit the cache instead.
    cache_.max_load_factor(10000.0f);
}

EntityModelSet::~EntityModelSet() {
    Reset();
    if (state_) state_->WaitPending();
    shown_.Reset();
    ReleaseParticles();
    // Reset above leaves this handle alone, so it is let go here.
    baseModel.Reset();
    for (ModelSlot* s : {&base.current, &base.pending, &action.current, &action.pending}) s->Reset();
    ClearCache();
}

void EntityModelSet::ClearCache() {
    cache_.clear();
    lru_.clear();
    remaining_ = static_cast<int32_t>(kCacheBudget);
}

void EntityModelSet::Erase(CacheList::iterator it) {
    // Gives back what the entry took when it was added. CachedOrNew charges 1 and stores a cost of
    // 1, and the two must stay equal.
    remaining_ += it->cost;
    // The map goes first, because the key is read from the list node that the next line destroys.
    cache_.erase(it->key);
    lru_.erase(it);
}

void EntityModelSet::ReleaseParticles() {
    ParticleEmitterSystem::Release(particles_);
    // Cleared so that Update sees there is no system and acquires a new one when a model needs it.
    particles_ = nullptr;
}

void EntityModelSet::Show(const SharedRef<Model>& model, bool stale) {
    if (shown_.Get() == model.Get()) return;
    // The worker must be done before the state is flagged and the old model lets go of it.
    state_->WaitPending();
    // Makes EvaluateBone read the layers instead of the old model's pose until the next posted
    // computation clears the flag.
    if (stale) state_->poseStale = true;
    if (shown_ && shown_.Get() != model.Get()) shown_->ReleaseAnimationState();
    shown_ = model;
}

void EntityModelSet::Reset() {
    ClearCache();
    state_->Reset();
    for (ModelSlot* s : {&base.current, &base.pending, &action.current, &action.pending}) s->Reset();
    ReleaseParticles();
    if (shown_) {
        state_->WaitPending();
        shown_->ReleaseAnimationState();
        shown_.Reset();
    }
}

// Only queues the animation; Update swaps it in once it is ready. When the id is already playing
// with a model, or already pending for the same model, only the blend value changes. With force
// the animation is queued again regardless.
void EntityModelSet::SetBaseAnimation(int32_t id, uint8_t blend, bool force) {
    if (id == -1) return;
    if (!force) {
        if (id == base.current.animationId && base.current.model) {
            base.current.blend = blend;
            if (base.current.instance) base.current.instance->blend = blend;
            return;
        }
        if (id == base.pending.animationId && SameModelKey(base.pending.model, base.current.model)) {
            base.pending.blend = blend;
            return;
        }
    }
    // Dropped so that PromotePending fetches an instance for the new id instead of keeping this
    // one.
    base.pending.instance.Reset();
    base.pending.animationId = id;
    base.pending.blend = blend;
    base.pending.wrapToStart = 1;
}

// Returns true when the animation is queued or was queued already, and false for id -1 or when it
// is the one playing.
bool EntityModelSet::SetAnimation(bool bindTicket, int32_t id, uint32_t delay, bool wrapToStart) {
    if (id == -1) return false;
    ModelSlot& p = action.pending;
    if (id == p.animationId) return true;
    if (action.current.instance && action.current.animationId == id) return false;
    // A call without a delay inherits the one still waiting: a pending delay of 3 survives a new
    // call with 0.
    if (delay == 0) delay = p.restartDelay;
    p.animationId = -1;
    p.restartDelay = 0;
    p.started = 0;
    p.ticketBound = 0;
    if (p.ticket) p.ticket->Release();
    p.instance.Reset();
    p.animationId = id;
    p.restartDelay = delay;
    p.wrapToStart = wrapToStart ? 1 : 0;
    // Binding needs a ticket cycle set beforehand; with cycle 0 the animation starts without a
    // ticket.
    if (bindTicket && p.ticketCycle != 0) {
        p.ticketBound = 1;
        if (SlotTicket* t = p.Ticket()) t->Register(p.ticketCycle);
    }
    return true;
}

void EntityModelSet::ClearAnimation() {
    // Read before the slots are reset, which sets the id to -1. The callback comes last, so it
    // finds the channel already empty.
    const int32_t old = action.current.animationId;
    action.current.Reset();
    action.pending.Reset();
    state_->Reset();
    if (old != -1) OnAnimationCleared(old);
}

SharedRef<AnimationInstance> EntityModelSet::CachedOrNew(ModelSlot& slot, bool isAction, uint64_t key,
                                                         int32_t now) {
    const auto found = cache_.find(key);
    if (found != cache_.end()) {
        // Splicing keeps list iterators valid, so the one stored in the map still points at this
        // entry.
        lru_.splice(lru_.begin(), lru_, found->second);
        found->second->lastUse = updateCount_;
        SharedRef<AnimationInstance> instance = found->second->instance;
        // A cached action may have run to its end in an earlier use and has to start over. A
        // resumed one keeps its time, which ApplyAnimation seeks to.
        if (isAction && !slot.resume && instance->Player() != nullptr)
            instance->Player()->Restart(now, slot.restartDelay);
        return instance;
    }
    SharedRef<AnimationInstance> instance = AnimationInstancePool::Acquire();
    if (!instance) return instance;
    instance->Init(assetOwner_, registry_, slot.animationId, 0, loopMode_, randomStart_ && !isAction,
                   slot.wrapToStart != 0);
    instance->soundHandler = soundHandler_;
    // The list holds a reference of its own, which is why Update treats a use count of 1 as
    // unused.
    lru_.push_front(CacheEntry{key, instance, 1, updateCount_});
    cache_[key] = lru_.begin();
    if (--remaining_ < 0) {
        // The newest entry is at the front, so the walk never reaches it.
        while (remaining_ < 0 && lru_.size() > 1) Erase(std::prev(lru_.end()));
    }
    return instance;
}

// Makes the pending slot current once its instance is prepared and the rules of its channel allow
// it. Each early return leaves the slot pending, so the next Update tries again with the instance
// already fetched.
void EntityModelSet::PromotePending(ModelSlotPair& channel, bool isAction, uint32_t cycle, int32_t now,
                                    const EntityModelPair& pair, int32_t moving) {
    ModelSlot& pending = channel.pending;
    ModelSlot& current = channel.current;
    pending.model = pair.model;
    pending.source = pair.source;
    const int32_t revision = pending.source ? pending.source->revision : 0;
    if (!pending.instance) {
        pending.instance = CachedOrNew(pending, isAction, CacheKey(pending.animationId, revision), now);
        if (!pending.instance) return;
        pending.instance->blend = isAction ? 0 : pending.blend;
    }
    if (!pending.instance->Prepare(registry_, revision, pending.source, now)) return;
    if (SlotTicket* t = pending.ticket.get()) t->MarkDone();

    if (isAction) {
        const bool currentEmpty = current.animationId == -1 && !current.instance;
        // A running action is replaced only when the new one can start at once. An empty channel
        // takes it before its ticket has settled.
        if (!currentEmpty && !pending.ApplyAnimation(cycle, now)) return;
        // A resumed action continues the same animation, so the layers stay as they are.
        if (!pending.resume) state_->Reset();
        if (current.animationId != -1) OnAnimationCleared(current.animationId);
    } else {
        const ModelSlot& act = action.current;
        // With no action pending, the base change waits while the current action is in the first
        // tick of its first loop. With one pending, it waits for that action. In both cases an
        // action with moving behaviour 1 does not hold it up while the entity moves.
        if (action.pending.animationId == -1) {
            if (act.instance && act.instance->Player() != nullptr &&
                !(moving > 0 && act.instance->MovingBehaviour() == 1)) {
                const AnimationPlayer& p = *act.instance->Player();
                if (p.TimeAtFrame() < 1 && p.loopCount == 0) return;
            }
        } else {
            const ModelSlot& next = action.pending;
            if (!(moving > 0 && next.instance && next.instance->MovingBehaviour() == 1)) return;
        }
        // The same animation coming back, for example with another model, continues from the later
        // of the two times. With resumeTime 0 and the player at 12 it goes on at 12.
        if (pending.animationId == current.animationId && current.instance && current.instance->Player()) {
            pending.resume = true;
            pending.resumeTime = std::max(pending.resumeTime, current.instance->Player()->TimeAtFrame());
        }
    }

    // After the swap the old animation sits in pending, and the reset below lets go of its
    // handles.
    std::swap(pending, current);
    if (current.instance) {
        current.instance->blend = current.blend;
        // With now 100 and an offset of 3 the stamp is 98.
        current.instance->startStamp = now - static_cast<int32_t>(current.cycleOffset) + 1;
    }
    pending.Reset();
    current.startTick = static_cast<uint32_t>(now);
}

bool EntityModelSet::WaitsForLaterTicket(ModelSlot& slot) {
    return slot.ticketBound && slot.ticket && slot.ticket->LaterTicketWaiting();
}

// Pending slots come first, then both channels advance, and only then are the layers set up, so a
// slot promoted here is already shown by this call. The result tells whether there is a model to
// draw.
bool EntityModelSet::Update(uint32_t cycle, int32_t now, bool baseFrozen, int32_t moving) {
    bool held = false;
    if (action.pending.animationId != -1) {
        if (WaitsForLaterTicket(action.pending)) {
            // A held action also keeps the base animation from changing in this update.
            held = true;
        } else {
            EntityModelPair pair;
            if (GetActionModels(pair, action.pending.animationId))
                PromotePending(action, true, cycle, now, pair, moving);
        }
    }
    if (!held && base.pending.animationId != -1 && !baseFrozen) {
        if (!WaitsForLaterTicket(base.pending)) {
            EntityModelPair pair;
            if (GetBaseModels(pair, base.pending.animationId)) {
                baseModel = pair.model;
                if (baseModel) {
                    PromotePending(base, false, cycle, now, pair, moving);
                } else {
                    // The lookup succeeded but gave no model, so nothing may stay on show and both
                    // channels are emptied.
                    for (ModelSlot* s : {&base.current, &base.pending, &action.current, &action.pending})
                        s->Reset();
                    Show({}, false);
                }
            }
        }
    } else if (!held && base.pending.animationId == -1 && base.current.animationId == -1 &&
               action.pending.animationId == -1 && action.current.animationId == -1 &&
               !base.current.instance && !action.current.instance && !shown_) {
        // Nothing is playing or queued and nothing is shown, so the model for id -1 is shown
        // without an animation.
        EntityModelPair pair;
        if (GetBaseModels(pair, -1)) {
            baseModel = pair.model;
            Show(baseModel, true);
        }
    }

    ModelSlot& act = action.current;
    if (act.ApplyAnimation(cycle, now)) {
        act.instance->Advance(now, moving);
        if (act.instance->stoppedForMovement || act.instance->Player()->finished) {
            const int32_t id = act.animationId;
            // The callback may replace or reset the slot, so this handle keeps the instance alive
            // while it is passed by reference. The id is copied for the same reason.
            SharedRef<AnimationInstance> keep = act.instance;
            if (!OnActionFinished(id, *keep)) {
                state_->Reset();
                act.Reset();
                OnAnimationCleared(id);
            }
        }
    }
    ModelSlot& bas = base.current;
    if (bas.ApplyAnimation(cycle, now)) {
        bas.instance->Advance(now, moving);
        AnimationInstance& i = *bas.instance;
        if (i.stoppedForMovement || i.Player()->finished) {
            // A finished base animation starts again, where a finished action is cleared.
            i.Player()->Restart(now, 0);
            i.stoppedForMovement = false;
            ++bas.restartCount;
        }
    }

    // Asked again, because the block above may have reset the action slot or its callback may have
    // changed it.
    const bool actionApplies = act.ApplyAnimation(cycle, now);
    const bool baseApplies = bas.ApplyAnimation(cycle, now);
    // The action gives way to the base while its start delay runs, or while the entity moves and
    // its moving behaviour is 1.
    const bool useAction = actionApplies && !(moving > 0 && act.instance->MovingBehaviour() == 1) &&
                           act.instance->Player()->delay == 0;
    if (useAction) {
        // The base layer goes in first, and only with blend 0. The action's set-up is then told
        // whether it has that layer to combine with.
        if (baseApplies && bas.blend == 0) bas.instance->SetupAnimationLayer(base.layer, *state_, false);
        act.instance->SetupAnimationLayer(action.layer, *state_, baseApplies ? bas.blend == 0 : false);
        Show(act.model, false);
    } else if (baseApplies) {
        bas.instance->SetupAnimationLayer(base.layer, *state_, false);
        Show(bas.model, true);
    } else {
        // With no animation to apply the model stays shown, but it must not keep using a state
        // whose layers are empty.
        state_->Reset();
        if (shown_) shown_->ReleaseAnimationState();
    }
    if ((useAction || baseApplies) && shown_) shown_->AttachAnimationState(state_.get());

    if (shown_ && HasEmitterPoints(*shown_)) {
        if (particles_ == nullptr) {
            particles_ = ParticleEmitterSystem::Acquire(renderer_);
        } else {
            // Walked from the last to the first, so a removal does not shift the indices still to
            // be visited.
            for (size_t i = particles_->EmitterCount(); i-- > 0;) {
                const int32_t key = particles_->EmitterKey(i);
                bool kept = false;
                for (const auto* list : {&shown_->triangleEmitters, &shown_->pointEmitters})
                    for (const SharedRef<ModelEmitter>& e : *list)
                        if (e && e->emitterId == key) kept = true;
                if (!kept) particles_->RemoveEmitter(i);
            }
        }
    } else {
        ReleaseParticles();
    }

    ++updateCount_;
    // Walks from the least recently used end and stops at the first entry used recently enough,
    // since those before it are newer. Entries still referenced elsewhere are passed over. The
    // iterator steps off an entry before it is erased and so stays valid.
    for (auto it = lru_.end(); it != lru_.begin();) {
        --it;
        if (updateCount_ - it->lastUse <= kCacheIdleUpdates) break;
        if (it->instance.UseCount() != 1) continue;
        auto older = it;
        ++it;
        Erase(older);
    }
    return static_cast<bool>(shown_);
}

}  // namespace kel
