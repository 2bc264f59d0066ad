// Animated scenery: the object's animated model finished once and copied,
// so that each object poses its own.
#include "world/scene/scenery_animation_set.h"

#include "model/anim/animation_player.h"
#include "model/model.h"
#include "world/scene/scenery_entity.h"

namespace kel {

// Plays a scenery object's animations on a private copy of its model. Both channels ask Models for
// their pair, which prepares the shared animated model once and copies it, so base and action pose
// the same instance. The sound callback holds the object by reference, so the object must outlive
// the set.
SceneryAnimationSet::SceneryAnimationSet(SceneryObjectEntity& object, Renderer* renderer,
                                         AnimationAssetOwner* owner, DefinitionRegistry* registry,
                                         bool randomStart)
    : EntityModelSet(renderer, owner, registry, AnimationPlayer::kUncounted, randomStart,
                     // A frame's sounds play at the object, through its own trigger.
                     [&object](int32_t id, int32_t loops, int32_t volume, int32_t percentage, int32_t reach,
                               int32_t rate) { object.soundTrigger(id, loops, volume, percentage, reach, rate); }),
      object(object) {}

SceneryAnimationSet::~SceneryAnimationSet() {
    // The shown model lets go of the state before the copy goes.
    Reset();
}

// Reset comes first so that no slot still shows the copy being released. Clearing source is what
// makes Models see a difference and copy again.
void SceneryAnimationSet::DropModels() {
    Reset();
    baseModel.Reset();
    instance.Reset();
    source.Reset();
}

bool SceneryAnimationSet::Idle() const {
    for (const ModelSlot* s : {&base.current, &base.pending, &action.current, &action.pending})
        if (s->animationId != -1) return false;
    return true;
}

bool SceneryAnimationSet::Models(EntityModelPair& out) {
    const SharedRef<Model>& built = object.animationModel.value;
    if (!built) return false;
    // The copy is remade only when the object's animated model is a different one from the last
    // copied.
    if (built.Get() != source.Get()) {
        Model& m = *built;
        // The shared model may have been prepared by another user already; the state check keeps
        // its buffers from being made twice.
        if (m.State() != kModelReady) {
            m.QuantisePositions();
            m.BuildShaderKeys();
            m.CreateGpuBuffers();
            m.SetState(kModelReady);
        }
        SharedRef<Model> copy = ModelPool::AcquireCopy(m, 2);
        if (!copy) return false;
        copy->lighting.fade = 0.0f;
        // Recorded only after the copy succeeded, so a failed copy is tried again at the next
        // call.
        source = built;
        instance = std::move(copy);
    }
    out.model = instance;
    out.source = source;
    return true;
}

bool SceneryAnimationSet::GetBaseModels(EntityModelPair& out, int32_t) {
    return Models(out);
}

bool SceneryAnimationSet::GetActionModels(EntityModelPair& out, int32_t) {
    return Models(out);
}

// Returns true only when the random pick equals the ended animation and it has a player to
// restart. A pick of -1, or of another id, returns false. The restart uses now, which must hold
// the current tick by then.
bool SceneryAnimationSet::OnActionFinished(int32_t id, AnimationInstance& finished) {
    const int32_t pick = object.PickRandomAnimation();
    if (pick == -1 || pick != id) return false;
    if (AnimationPlayer* player = finished.Player()) {
        player->Restart(now, 0);
        return true;
    }
    return false;
}

}  // namespace kel
