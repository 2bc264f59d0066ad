// One animation applied to one model: its sequence, the frame set the
// sequence bakes for the model, the player that walks it and the sounds of
// its frames. Entity model sets, spot effects and interface model views keep
// them in shared blocks from the instance pool. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "cache/load_status.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "defs/types/anim/sequence_animation_data.h"
#include "model/anim/animation_frame_set.h"
#include "model/anim/animation_player_pool.h"

namespace kel {

class AnimationState;
class Definition;
class DefinitionRegistry;
class Model;
class SequenceDefinition;

// Where an instance gets a sequence's frame set for a model: the asset side
// that gathers the keyframes and bakes them with the model's bone points.
class AnimationAssetOwner {
public:
    virtual ~AnimationAssetOwner() = default;
    // Ready once `handle` holds the data or the build it waits for; not yet
    // while the sources load (ask again next frame).
    virtual LoadStatus RequestFrameSet(SequenceDefinition& sequence, DefinitionRegistry* registry,
                                       int32_t variant, const SharedRef<Model>& source,
                                       AnimationDataHandle& handle) = 0;
    // The sequence of an animation id while the registry is ready, else the
    // empty handle.
    virtual SharedRef<Definition> FindSequence(DefinitionRegistry* registry, int32_t id);
};

// (sound id, 3-bit parameter, volume, range, 5-bit parameter, rate).
using FrameSoundHandler = std::function<void(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>;

class AnimationInstance {
public:
    AnimationInstance() = default;
    AnimationInstance(const AnimationInstance&) = delete;
    AnimationInstance& operator=(const AnimationInstance&) = delete;

    // The definition is looked up through the owner; while it is not there
    // Prepare asks again.
    void Init(AnimationAssetOwner* owner, DefinitionRegistry* registry, int32_t animationId, uint32_t delay,
              uint32_t loopMode, bool randomStart, bool wrapToStart);
    // True once the instance has a player; false while the definition or the
    // frame set is still loading.
    bool Prepare(DefinitionRegistry* registry, int32_t variant, const SharedRef<Model>& source, int32_t now);
    // The per-frame step: movement rules, the player, then the frame sounds.
    void Advance(int32_t now, int32_t moving);
    void SetupAnimationLayer(size_t layer, AnimationState& state, bool blend) const;

    // Sets the definition directly (what Init's look-up finds).
    void SetDefinition(const SharedRef<Definition>& definition);
    SequenceDefinition* Sequence() const;
    bool HasDefinition() const { return static_cast<bool>(definition); }
    AnimationPlayer* Player() const { return player.get(); }
    // The definition's moving or idle behaviour; the defaults without one.
    int32_t MovingBehaviour() const;
    int32_t IdleBehaviour() const;

    AnimationAssetOwner* owner = nullptr;
    int32_t animationId = -1;
    SharedRef<Definition> definition;
    uint32_t loopMode = AnimationPlayer::kCounted;
    uint32_t delay = 0;
    bool randomStart = false;
    bool wrapToStart = false;
    AnimationPlayerPool::Holder player;
    uint8_t blend = 0;
    bool stoppedForMovement = false;
    int32_t lastSoundFrame = -1;
    int32_t startStamp = 0;
    int32_t variant = 0;
    SharedRef<AnimationFrameSet> frameSet;
    AnimationDataHandle frameSetRequest;
    FrameSoundHandler soundHandler;

private:
    void PlayFrameSounds();
};

struct AnimationInstancePoolTag {};
using AnimationInstanceSlotPool = SharedObjectPool<AnimationInstance, 4096, AnimationInstancePoolTag>;

// The process-wide pool of instances with their shared blocks (heap when full).
class AnimationInstancePool {
public:
    static constexpr int32_t kCapacity = 4096;
    static SharedRef<AnimationInstance> Acquire() { return MakePooledShared<AnimationInstanceSlotPool>(); }
};

}  // namespace kel
