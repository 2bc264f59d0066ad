// The frame sets of sequences baked for one model at the time they are asked
// for: the sequence list gathers or samples the keyframes, and the baker
// submits their bake into pose frames with the source model's bone points to
// the asset workers. Main thread; the skeletal sampling runs on the given
// thread pool.
#pragma once

#include "model/anim/animation_instance.h"

namespace kel {

class AssetManager;
class ThreadPool;

class AnimationInstanceBaker final : public AnimationAssetOwner, public SequenceAnimationBuilder {
public:
    // `pool` null: the program's pool. Without `assets` nothing is baked.
    explicit AnimationInstanceBaker(AssetManager* assets, ThreadPool* pool = nullptr)
        : assets_(assets), pool_(pool) {}

    LoadStatus RequestFrameSet(SequenceDefinition& sequence, DefinitionRegistry* registry, int32_t variant,
                               const SharedRef<Model>& source, AnimationDataHandle& handle) override;

    SharedRef<BuildResource<SequenceAnimationData>> Submit(uint32_t modelKey,
                                                           std::vector<SharedRef<Keyframe>> keyframes,
                                                           const std::vector<int32_t>& durations,
                                                           const SharedRef<CurveSet>& curves) override;
    const SharedRef<SequenceAnimationData>& EmptyData() override;

private:
    AssetManager* assets_;
    ThreadPool* pool_;
    // The model of the request under way.
    SharedRef<Model> source_;
};

}  // namespace kel
