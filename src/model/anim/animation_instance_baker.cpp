// Baking a sequence's keyframes into a frame set for the model that plays it.
#include "model/anim/animation_instance_baker.h"

#include "core/threads/thread_pool.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/anim/sequence_animation_request.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/type_lists.h"
#include "model/anim/animation_frame.h"
#include "model/model.h"

namespace kel {

namespace {

class BakedFrameSet final : public SequenceAnimationResource {};

// The model library's codec makes every keyframe and curve set, so the
// objects behind the sequence list's bases are its own.
template <typename T, typename B>
SharedRef<T> AsOwn(const SharedRef<B>& ref) {
    if (!ref) return {};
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
    if (!sequence.animationData) sequence.animationData = std::make_unique<SequenceAnimationRequest>();
    source_ = source.Get();
    const LoadStatus status = sequence.animationData->GetAnimationData(
        sequence, *list, *this, handle, static_cast<uint32_t>(variant),
        pool_ != nullptr ? *pool_ : ThreadPool::Instance());
    source_ = nullptr;
    return status;
}

SharedRef<BuildResource<SequenceAnimationData>> AnimationInstanceBaker::Submit(
    uint32_t, std::vector<SharedRef<Keyframe>> keyframes, const std::vector<int32_t>& durations,
    const SharedRef<CurveSet>& curves) {
    std::vector<SharedRef<AnimationFrame>> frames;
    frames.reserve(keyframes.size());
    for (const SharedRef<Keyframe>& k : keyframes) frames.push_back(AsOwn<AnimationFrame>(k));
    std::vector<uint32_t> ticks;
    ticks.reserve(durations.size());
    for (int32_t d : durations) ticks.push_back(d > 0 ? static_cast<uint32_t>(d) : 0u);
    BonePoints points;
    if (source_ != nullptr && source_->groupCentres != nullptr) {
        static_assert(sizeof(GroupCentre) == sizeof(BonePoint));
        points.points = reinterpret_cast<const BonePoint*>(source_->groupCentres);
        points.count = static_cast<uint32_t>(source_->groupCentreCount);
    }
    SharedRef<AnimationFrameSet> set = MakeShared<AnimationFrameSet>();
    AnimationFrameSet::Build(*set, frames, ticks, points, AsOwn<CurveAnimation>(curves));
    SharedRef<BakedFrameSet> resource = MakeShared<BakedFrameSet>();
    resource->state = BuildResource<SequenceAnimationData>::kDone;
    resource->built = set;
    return resource;
}

const SharedRef<SequenceAnimationData>& AnimationInstanceBaker::EmptyData() {
    static const SharedRef<SequenceAnimationData> empty(AnimationFrameSet::Empty());
    return empty;
}

}  // namespace kel
