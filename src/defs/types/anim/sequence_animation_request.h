// A sequence's animation data by model key: its own cache of built data and
// its pending builds, the keyframes it gathers from frame sets or samples
// from a skeletal animation on the thread pool, and the hand-over of both to
// the builder. Main thread; the sampling jobs write only their own ranges of
// a batch they share with the request.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "cache/load_status.h"
#include "defs/registry/containers/derived_cache.h"
#include "defs/types/anim/sequence_animation_data.h"

namespace kel {

class SequenceDefinition;
class SequenceDefinitionList;
class ThreadPool;

// The arrays the sampling jobs fill, kept alive by the jobs themselves so
// that a sequence dropped meanwhile leaves them nothing dangling.
struct KeyframeBatch {
    std::vector<SharedRef<Keyframe>> keyframes;
    std::vector<int32_t> durations;
};

class SequenceAnimationRequest {
public:
    static constexpr int32_t kCacheBudget = 16;

    SequenceAnimationRequest() : cache_(kCacheBudget, kCacheBudget) { pending_.Reserve(kCacheBudget); }

    // Ready when the handle holds the data or a build to poll; not yet while
    // the sources load or the keyframes are sampled. Never failed.
    LoadStatus GetAnimationData(SequenceDefinition& sequence, SequenceDefinitionList& list,
                                SequenceAnimationBuilder& builder, AnimationDataHandle& handle,
                                uint32_t modelKey, ThreadPool& pool);

    // The scene nodes playing the sequence age its cache, one tick a step.
    void Sweep(uint32_t age) { cache_.TrimByAge(age); }
    size_t JobsOut() const { return jobs_.size(); }
    DerivedCache<SequenceAnimationData>& Cache() { return cache_; }

private:
    DerivedCache<SequenceAnimationData> cache_;
    PendingBuildList<SequenceAnimationData> pending_;
    std::shared_ptr<KeyframeBatch> batch_;
    std::vector<std::future<bool>> jobs_;
};

}  // namespace kel
