// Making an animation instance ready, stepping it each frame and handing
// its frames to an animation state layer.
#include "model/anim/animation_instance.h"

#include <cstdlib>

#include "core/math/random_state.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/anim/sequence_animation_request.h"
#include "defs/types/records/sequence_definition.h"
#include "model/anim/animation_state.h"
#include "model/model.h"

namespace kel {

namespace {

// Takes one animation from id to drawable layer. Init resets the playing state and tries the
// definition, then Prepare is repeated until the frame set is baked and a player exists. After
// that, each step calls Advance, which moves the player and plays the sounds of the frames it
// passed. SetupAnimationLayer only reads the player and passes the current and next frame to the
// state.
SharedRef<Definition> LookUp(AnimationAssetOwner* owner, DefinitionRegistry* registry, int32_t id) {
    return owner != nullptr ? owner->FindSequence(registry, id) : SharedRef<Definition>();
}

constexpr int32_t kDefaultMoving = 4;
constexpr int32_t kDefaultIdle = 3;

}  // namespace

SharedRef<Definition> AnimationAssetOwner::FindSequence(DefinitionRegistry* registry, int32_t id) {
    if (registry == nullptr || !registry->IsReady() || id < 0) return {};
    const SharedRef<Definition>* found = registry->GetType12Definition(id);
    return found != nullptr ? *found : SharedRef<Definition>();
}

void AnimationInstance::Init(AnimationAssetOwner* owner_, DefinitionRegistry* registry, int32_t id,
                             uint32_t delay_, uint32_t loopMode_, bool randomStart_, bool wrapToStart_) {
    owner = owner_;
    animationId = id;
    delay = delay_;
    loopMode = loopMode_;
    randomStart = randomStart_;
    wrapToStart = wrapToStart_;
    blend = 0;
    stoppedForMovement = false;
    lastSoundFrame = -1;
    startStamp = 0;
    variant = 0;
    player.reset();
    definition = LookUp(owner, registry, id);
}

void AnimationInstance::SetDefinition(const SharedRef<Definition>& d) {
    definition = d;
}

SequenceDefinition* AnimationInstance::Sequence() const {
    // The cast is unchecked, so definition must hold a sequence. The methods here test the handle
    // before they use the result.
    return static_cast<SequenceDefinition*>(definition.Get());
}

int32_t AnimationInstance::MovingBehaviour() const {
    return definition ? Sequence()->blendModeA : kDefaultMoving;
}
int32_t AnimationInstance::IdleBehaviour() const {
    return definition ? Sequence()->blendModeB : kDefaultIdle;
}

bool AnimationInstance::Prepare(DefinitionRegistry* registry, int32_t variant_,
                                const SharedRef<Model>& source, int32_t now) {
    if (!definition) {
        definition = LookUp(owner, registry, animationId);
        if (!definition) return false;
    }
    // Once a player exists, a different variant passed in has no effect.
    if (player) return true;
    // The old handle may hold data or a build for another variant, so it is dropped before asking
    // again.
    if (variant_ != variant) {
        frameSet.Reset();
        frameSetRequest = AnimationDataHandle();
        variant = variant_;
    }
    if (owner == nullptr) return false;
    // There are two waits: this one for the sources, and the Poll below for the bake itself.
    // Either one returns false, and the caller tries again later.
    if (owner->RequestFrameSet(*Sequence(), registry, variant, source, frameSetRequest) != LoadStatus::kReady)
        return false;
    if (!frameSetRequest.Poll()) return false;
    // The model library's animation data is always its baked frame set.
    const SharedRef<SequenceAnimationData>& data = frameSetRequest.value;
    // Adopt takes over a reference without adding one, so the count is raised first; otherwise two
    // handles would release the same reference.
    data.Block()->AddRef();
    frameSet = SharedRef<AnimationFrameSet>::Adopt(data.Block(), static_cast<AnimationFrameSet*>(data.Get()));
    // The shared empty set is never ready, so it produces no player and Prepare keeps returning
    // false.
    if (frameSet && frameSet->Ready()) {
        const SequenceDefinition& s = *Sequence();
        AnimationPlayerPool::Holder made = AnimationPlayerPool::Acquire();
        made->Init(frameSet, loopMode, delay, now, randomStart, s.loopOffset,
                   static_cast<uint32_t>(s.loopCount), wrapToStart);
        player = std::move(made);
    }
    return static_cast<bool>(player);
}

void AnimationInstance::Advance(int32_t now, int32_t moving) {
    if (!player || !definition) return;
    SequenceDefinition& s = *Sequence();
    // Runs before the movement check, so it also happens on steps that return early below.
    if (s.animationData) s.animationData->Sweep(1000);
    const int32_t behaviour = s.blendModeA;
    // The player is not advanced at all here, so its frame and lastUpdate stay as they were.
    if (behaviour == 3 && moving > 0) {
        stoppedForMovement = true;
        return;
    }
    // The delay is set to exactly the time the player is about to measure. With frameStart 100 and
    // now 104 it is 4, so the player uses it up, moves frameStart to 104 and keeps its frame. When
    // the owner is not moving, any delay still left is cancelled.
    if (behaviour == 1) {
        // Held in place while the owner moves.
        player->delay = moving > 0 ? static_cast<uint32_t>(now - player->frameStart) : 0;
    }
    player->Advance(now);
    // While a start delay runs, no sound plays and lastSoundFrame is left alone, so the first
    // frame's sounds are still due afterwards.
    if (player->delay != 0) return;
    if (static_cast<int32_t>(player->frame) != lastSoundFrame && s.frameSounds) PlayFrameSounds();
    lastSoundFrame = static_cast<int32_t>(player->frame);
}

void AnimationInstance::PlayFrameSounds() {
    const FrameSoundTable& table = *Sequence()->frameSounds;
    const int32_t frame = static_cast<int32_t>(player->frame);
    // The walk starts after the last sounded frame, so a step from frame 2 to frame 5 plays 3, 4
    // and 5. Frame 0 uses -1 so that its own entry is included after a loop or restart.
    const int32_t start = frame == 0 ? -1 : lastSoundFrame;
    const bool rates = !table.rateMin.empty() && !table.rateMax.empty();
    for (int32_t i = start + 1; i <= frame && i < static_cast<int32_t>(table.sounds.size()); ++i) {
        const std::vector<uint32_t>& list = table.sounds[static_cast<size_t>(i)];
        if (list.empty()) continue;
        const uint32_t first = list[0];
        // The first entry is packed: the id sits above bit 8, a 3-bit parameter in bits 5 to 7 and
        // a 5-bit one below. For example, 2629 gives id 10 and parameters 2 and 5. Later entries
        // are plain ids and share the first entry's parameters.
        int32_t id = static_cast<int32_t>(first >> 8);
        if (list.size() > 1) {
            const int32_t k = RandomBelow(static_cast<int32_t>(list.size()));
            if (k > 0) id = static_cast<int32_t>(list[static_cast<size_t>(k)]);
        }
        const size_t at = static_cast<size_t>(i);
        const int32_t volume = at < table.volumes.size() ? table.volumes[at] : 255;
        int32_t rate = 256;
        if (rates && at < table.rateMin.size() && at < table.rateMax.size()) {
            const int32_t lo = table.rateMin[at];
            const int32_t hi = table.rateMax[at];
            // Picks a rate between the two bounds: with 200 and 300, a random value halfway gives
            // 250. Frames without bounds keep 256.
            rate = lo + static_cast<int32_t>(static_cast<float>(hi - lo) * 0x1p-31f *
                                             static_cast<float>(std::rand()));
        }
        if (soundHandler)
            soundHandler(id, static_cast<int32_t>((first >> 5) & 7), volume, table.soundExtra,
                         static_cast<int32_t>(first & 31), rate);
    }
}

void AnimationInstance::SetupAnimationLayer(size_t layer, AnimationState& state, bool blendOn) const {
    const SequenceDefinition* s = definition ? Sequence() : nullptr;
    if (blendOn) {
        const auto* mask = s != nullptr ? static_cast<const SequenceMaskDefinition*>(s->mask.Get()) : nullptr;
        if (mask != nullptr && mask->Restricts())
            state.SetLayerWeights(layer, true, mask->weights, mask->hasParts ? &mask->parts : nullptr);
    } else {
        // Without blending this layer plays alone, so its weights are lifted and the other layer
        // is cleared. The expression 1 - layer requires layer to be 0 or 1, since a larger value
        // would wrap round.
        state.SetLayerWeights(layer, false, {}, nullptr);
        state.WaitPending();
        state.ClearLayer(1 - layer);
    }
    const SharedRef<CurveAnimation> noCurves;
    const AnimationFrameSet* set = player ? player->frameSet.Get() : nullptr;
    if (set == nullptr || set->frames.empty()) {
        state.SetLayer(-1, -1, -1, {}, {}, false, 2, layer, noCurves, false);
        return;
    }
    const std::vector<SharedRef<PoseFrame>>& frames = set->frames;
    const size_t last = frames.size() - 1;
    // Indexes past the end give the last frame, as a player's frame can equal the frame count.
    auto at = [&](uint32_t i) -> const SharedRef<PoseFrame>& { return frames[i < last ? i : last]; };
    auto endOf = [&](uint32_t i) {
        return frames[i < last ? i : last] ? frames[i < last ? i : last]->endTick : 0;
    };
    int32_t tick, start;
    const SharedRef<PoseFrame>* current;
    const SharedRef<PoseFrame>* next;
    if (player->finished) {
        current = next = &frames[last];
        // A finished animation rests at the start of its last frame: with end ticks 5, 8 and 12
        // both values are 8. A single frame rests at 0.
        tick = start = frames.size() >= 2 ? endOf(static_cast<uint32_t>(last - 1)) : 0;
    } else if (player->delay != 0) {
        current = next = &frames[0];
        tick = start = 0;
    } else {
        current = &at(player->frame);
        next = &at(player->nextFrame);
        start = player->frame == 0 ? 0 : endOf(player->frame - 1);
        // Adds the time spent in the frame to the previous frame's end. If frame 0 ends at 5, and
        // frame 1 began at 101 and was updated at 103, the tick is 7.
        tick = start + player->lastUpdate - player->frameStart;
    }
    state.SetLayer(tick, start, set->totalTicks, *current, *next, set->alphaUsed, set->colourMode, layer,
                   noCurves, set->hasRange);
}

}  // namespace kel
