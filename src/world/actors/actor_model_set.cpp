// An actor's models for its animations: built through the actor's own
// definitions, each kept with an instance of its own so that every actor
// poses and places its copy.
#include "world/actors/actor_model_set.h"

#include <algorithm>
#include <utility>

#include "defs/types/records/sequence_definition.h"
#include "model/model.h"
#include "world/actors/actor.h"

namespace kel {

ActorModelSet::ActorModelSet(Actor& actor, AnimationAssetOwner* owner, DefinitionRegistry* registry,
                             FrameSoundHandler sounds)
    : EntityModelSet(nullptr, owner, registry, 0, false, std::move(sounds)),
      actor(actor),
      sequences_(owner),
      registry_(registry) {}

ActorModelSet::~ActorModelSet() {
    // The set's own teardown lets go of the shown model before the caches do.
    Reset();
}

void ActorModelSet::DropModels() {
    Reset();
    baseModel.Reset();
    cacheA.Reset();
    cacheB.Reset();
    failed = false;
}

void ActorModelSet::OnSequenceEnded(int32_t id) {
    std::vector<int32_t>& speeds = actor.speedAnimations;
    if (std::find(speeds.begin(), speeds.end(), id) != speeds.end()) {
        speeds.clear();
        actor.actionSequence = -1;
    }
    if (actor.lastTickCycle < actor.forcedStartCycle || actor.lastTickCycle < actor.forcedEndCycle) return;
    if (!actor.pathQueue.Empty() && actor.pathQueue.Last().speed != &MoveSpeed::Instant) return;
    actor.CancelSmoothing();
    actor.pathQueue.boost = 0;
}

bool ActorModelSet::BuildInto(ModelCache& cache, EntityModelPair& out) {
    if (failed) return false;
    const LoadStatus status = actor.BuildModel(cache.building);
    if (status == LoadStatus::kFailed) {
        // Asked again only when the look changes.
        failed = true;
        cache.Reset();
        return false;
    }
    if (status != LoadStatus::kReady) return false;
    const SharedRef<Model>& built = cache.building.value;
    if (!built) {
        cache.model.Reset();
        cache.instance.Reset();
    } else if (built.Get() != cache.model.Get()) {
        Model& source = *built;
        if (source.State() != kModelReady) {
            source.QuantisePositions();
            source.BuildShaderKeys();
            source.CreateGpuBuffers();
            source.SetState(kModelReady);
        }
        // The model is shared by every actor of the same look; each poses
        // and draws its own instance at its own place.
        SharedRef<Model> instance = ModelPool::AcquireCopy(source, 2);
        if (!instance) return false;
        instance->lighting.fade = 0.0f;
        cache.model = built;
        cache.instance = std::move(instance);
    }
    out.model = cache.instance;
    out.source = cache.model;
    return true;
}

bool ActorModelSet::GetBaseModels(EntityModelPair& out, int32_t) {
    return BuildInto(cacheA, out);
}

bool ActorModelSet::GetActionModels(EntityModelPair& out, int32_t id) {
    if (sequences_ == nullptr) return false;
    const SharedRef<Definition> found = sequences_->FindSequence(registry_, id);
    const auto* sequence = dynamic_cast<const SequenceDefinition*>(found.Get());
    if (!sequence) return false;
    // The hands hold what the sequence names only for this build.
    actor.ApplyTemporaryParts(sequence->mainHandPart, sequence->offHandPart);
    const bool built = BuildInto(cacheB, out);
    actor.ClearTemporaryParts();
    return built;
}

}  // namespace kel
