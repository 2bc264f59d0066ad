// Baking a sequence's frame set on an asset worker.
#include "model/jobs/sequence_animation_job.h"

#include "model/model.h"

namespace kel {

// Carries one bake from the main thread to a worker and back. Poll hands the gathered input to the
// job that CreateJob makes, Run fills the frame set inside that input and returns the same set as
// its result, and the build view judges the outcome from the resource's state. The view shares the
// set from construction on, so holding it says nothing about whether it is baked.
LoadStatus SequenceAnimationJob::Run(void*) {
    SharedRef<void> input = Input();
    auto* bake = static_cast<SequenceBakeInput*>(input.Get());
    if (bake == nullptr || !bake->set) {
        SetResult({});
        return LoadStatus::kReady;
    }
    BonePoints points;
    if (const Model* source = bake->source.Get(); source != nullptr && source->groupCentres != nullptr) {
        // The centres are read in place through the cast below, so both structs must keep the same
        // layout.
        static_assert(sizeof(GroupCentre) == sizeof(BonePoint));
        points.points = reinterpret_cast<const BonePoint*>(source->groupCentres);
        points.count = static_cast<uint32_t>(source->groupCentreCount);
    }
    AnimationFrameSet::Build(*bake->set, bake->frames, bake->ticks, points, bake->curves);
    SetResult(bake->set);
    return LoadStatus::kReady;
}

LoadStatus SequenceAnimationAssetResource::Poll(Kx9Client*, DefinitionRegistry*) {
    if (!input_) return LoadStatus::kFailed;
    SetInput(input_);
    return LoadStatus::kReady;
}

SharedRef<AssetJob> SequenceAnimationAssetResource::CreateJob() {
    return MakeShared<SequenceAnimationJob>();
}

SequenceAnimationBuild::SequenceAnimationBuild(const SharedRef<SequenceAnimationAssetResource>& resource)
    : resource_(resource) {
    // The handle holds the set from the start; it counts once it is ready.
    if (resource_ && resource_->BakeInput()) built = resource_->BakeInput()->set;
}

bool SequenceAnimationBuild::Finished() const {
    // Cancelling also counts as finished, so a caller still has to ask Succeeded.
    return resource_->State() == kAssetDone || resource_->Cancelled();
}

bool SequenceAnimationBuild::Succeeded() const {
    const SequenceAnimationAssetResource& r = *resource_;
    return r.State() == kAssetDone && !r.Cancelled() && r.Code() == kAssetResult && built && built->Ready();
}

}  // namespace kel
