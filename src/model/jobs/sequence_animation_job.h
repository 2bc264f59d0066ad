// The bake of a sequence's keyframes into the frame set of one model, as an
// asset resource: the main thread gathers the keyframes and submits, an asset
// worker bakes, and the sequence's pending list sees the set once it is
// ready through the build view.
#pragma once

#include <cstdint>
#include <vector>

#include "asset/asset_job.h"
#include "asset/asset_resource.h"
#include "defs/types/anim/sequence_animation_data.h"
#include "model/anim/animation_frame_set.h"

namespace kel {

class Model;

// What one bake reads and the set it fills; the worker holds it through
// the job's input while it bakes.
struct SequenceBakeInput {
    std::vector<SharedRef<AnimationFrame>> frames;
    std::vector<uint32_t> ticks;
    SharedRef<CurveAnimation> curves;
    SharedRef<Model> source;  // its bone points, kept alive for the bake
    SharedRef<AnimationFrameSet> set;
};

class SequenceAnimationJob final : public AssetJob {
public:
    static constexpr int32_t kKind = 60;
    int32_t TypeCode() const override { return kKind; }
    // Ready with the baked set, or with nothing when the input is empty.
    LoadStatus Run(void* context) override;
};

// Threads: made, submitted and finished on the main thread; the input is
// handed to one worker.
class SequenceAnimationAssetResource final : public AssetResource {
public:
    static constexpr int32_t kPriority = 512;

    explicit SequenceAnimationAssetResource(const SharedRef<SequenceBakeInput>& input)
        : AssetResource(SequenceAnimationJob::kKind, kPriority), input_(input) {}

    LoadStatus Poll(Kx9Client* cache, DefinitionRegistry* registry) override;
    SharedRef<AssetJob> CreateJob() override;
    SharedRef<void> Finish(const SharedRef<void>& result) override { return result; }
    const void* Data() const override { return &input_; }

    const SharedRef<SequenceBakeInput>& BakeInput() const { return input_; }

private:
    SharedRef<SequenceBakeInput> input_;
};

// The sequence's view of a bake: finished once done or cancelled, a success
// when the set came back ready.
class SequenceAnimationBuild final : public SequenceAnimationResource {
public:
    explicit SequenceAnimationBuild(const SharedRef<SequenceAnimationAssetResource>& resource);
    bool Finished() const override;
    bool Succeeded() const override;
    const SharedRef<SequenceAnimationAssetResource>& Resource() const { return resource_; }

private:
    SharedRef<SequenceAnimationAssetResource> resource_;
};

}  // namespace kel
