// Baking a sequence's keyframes into a frame set for the model that plays it.
#include "model/anim/animation_instance_baker.h"

#include "asset/asset_manager.h"
#include "core/threads/thread_pool.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/anim/sequence_animation_request.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/type_lists.h"
#include "model/anim/animation_frame.h"
#include "model/jobs/sequence_animation_job.h"
#include "model/model.h"

namespace kel {

namespace {

// The model library's codec makes every keyframe and curve set, so the
// objects behind the sequence list's bases are its own.
template <typename T, typename B>
SharedRef<T> AsOwn(const SharedRef<B>& ref) {
    if (!ref) return {};
    // The new handle needs its own reference because Adopt does not add one. The static cast
    // checks nothing, so T must be the object's real type.
    ref.Block()->AddRef();
    return SharedRef<T>::Adopt(ref.Block(), static_cast<T*>(ref.Get()));
}

}  // namespace

LoadStatus AnimationInstanceBaker::RequestFrameSet(SequenceDefinition& sequence, DefinitionRegistry* registry,
                                                   int32_t variant, const SharedRef<Model>& source,
                                                   AnimationDataHandle& handle) {
    if (registry == nullptr) return LoadStatus::kNotYet;
    auto* list = static_cast<SequenceDefinitionList*>(registry->TypeList(SequenceDefinition::kType));
    if (list == nullptr) return LoadStatus::kNotYet;
    // The request state lives on the sequence, so instances playing the same sequence share it.
    if (!sequence.animationData) sequence.animationData = std::make_unique<SequenceAnimationRequest>();
    // Submit has no model parameter, so source_ carries the model to it during this call. It is
    // reset afterwards so that the baker does not keep the model alive.
    source_ = source;
    const LoadStatus status = sequence.animationData->GetAnimationData(
        sequence, *list, *this, handle, static_cast<uint32_t>(variant),
        pool_ != nullptr ? *pool_ : ThreadPool::Instance());
    source_.Reset();
    return status;
}

SharedRef<BuildResource<SequenceAnimationData>> AnimationInstanceBaker::Submit(
    uint32_t, std::vector<SharedRef<Keyframe>> keyframes, const std::vector<int32_t>& durations,
    const SharedRef<CurveSet>& curves) {
    if (assets_ == nullptr) return {};
    SharedRef<SequenceBakeInput> input = MakeShared<SequenceBakeInput>();
    input->frames.reserve(keyframes.size());
    for (const SharedRef<Keyframe>& k : keyframes) input->frames.push_back(AsOwn<AnimationFrame>(k));
    input->ticks.reserve(durations.size());
    // Negative durations become 0; a plain cast would turn -1 into 4294967295 ticks.
    for (int32_t d : durations) input->ticks.push_back(d > 0 ? static_cast<uint32_t>(d) : 0u);
    input->curves = AsOwn<CurveAnimation>(curves);
    // The input holds its own reference, so the model outlives the reset of source_ while the bake
    // is pending.
    input->source = source_;
    input->set = MakeShared<AnimationFrameSet>();
    // The asset manager and the returned build share this one resource, which lets the build
    // follow the submitted work.
    auto resource = MakeShared<SequenceAnimationAssetResource>(input);
    assets_->Submit(SharedRef<AssetResource>(resource));
    return MakeShared<SequenceAnimationBuild>(resource);
}

const SharedRef<SequenceAnimationData>& AnimationInstanceBaker::EmptyData() {
    // Being static, the handle outlives the call, so returning a reference to it is valid.
    static const SharedRef<SequenceAnimationData> empty(AnimationFrameSet::Empty());
    return empty;
}

}  // namespace kel
