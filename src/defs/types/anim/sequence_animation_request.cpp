// Gathering a sequence's keyframes and submitting their bake.
#include "defs/types/anim/sequence_animation_request.h"

#include <chrono>

#include "core/threads/thread_pool.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/type_lists.h"

namespace kel {

namespace {

// Touched by the one thread that runs or drops the job.
class JobCompletion {
public:
    // A job dropped before it ran still makes its future ready, with false, so the request doesn't
    // wait on it for ever.
    ~JobCompletion() {
        if (!done_) promise_.set_value(false);
    }
    std::future<bool> Future() { return promise_.get_future(); }
    void Finish(bool ok) {
        // Set first, so that the destructor doesn't set the promise a second time, which would
        // throw.
        done_ = true;
        promise_.set_value(ok);
    }

private:
    std::promise<bool> promise_;
    bool done_ = false;
};

}  // namespace

bool AnimationDataHandle::Poll() {
    if (value) return true;
    if (!pending || !pending->Finished()) return false;
    if (pending->Succeeded()) value = pending->built;
    // Released after success and failure alike; after a failure the handle is empty and the result
    // is false.
    pending.Reset();
    return static_cast<bool>(value);
}

// Meant to be called again until it is ready, as each call goes only as far as it can without
// blocking. Frame sequences gather their sets and submit in one call. Skeletal ones queue sampling
// jobs, return, and submit in a later call that finds all the jobs finished; jobs_ and batch_
// carry that state between calls.
LoadStatus SequenceAnimationRequest::GetAnimationData(SequenceDefinition& sequence,
                                                      SequenceDefinitionList& list,
                                                      SequenceAnimationBuilder& builder,
                                                      AnimationDataHandle& handle, uint32_t modelKey,
                                                      ThreadPool& pool) {
    // Comes before the lookups, so that they see the builds finished since the last call.
    pending_.CollectFinished(cache_);
    if (pending_.Check(cache_, modelKey) == LoadStatus::kNotYet) return LoadStatus::kNotYet;
    if (const SharedRef<SequenceAnimationData>& cached = cache_.FindHandle(modelKey)) {
        handle.value = cached;
        handle.pending.Reset();
    }
    if (handle.value || handle.pending) return LoadStatus::kReady;

    AnimationCodec* codec = list.animationSources.codec;
    const bool hasFrames = !sequence.frameIds.empty();
    // Frame ids win: the skeletal animation counts only for a sequence without any.
    const bool skeletal = !hasFrames && sequence.skeletalAnimationId != -1;
    SharedRef<SkeletalAnimation> animation;
    // An empty jobs_ means no sampling is under way, so gathering starts from the beginning.
    if (jobs_.empty()) {
        std::vector<SharedRef<FrameSet>> sets;
        if (hasFrames) {
            // Every frame's set is asked for, so that sets of later frames
            // load alongside the first one still on its way.
            sets.reserve(sequence.frameIds.size());
            bool all = true;
            for (uint32_t id : sequence.frameIds) {
                // The high 16 bits name the set and the low 16 the file in it: 0x00120003 is file
                // 3 of set 18.
                SharedRef<FrameSet> set = list.GetFrameSet(static_cast<uint16_t>(id >> 16));
                if (!set) all = false;
                sets.push_back(std::move(set));
            }
            if (!all) return LoadStatus::kNotYet;
        } else if (skeletal) {
            animation = list.GetSkeletalAnimation(sequence.skeletalAnimationId);
            if (!animation || !codec) return LoadStatus::kNotYet;
        }
        if (!hasFrames && !skeletal) {
            handle.value = builder.EmptyData();
            handle.pending.Reset();
            return LoadStatus::kReady;
        }
        batch_ = std::make_shared<KeyframeBatch>();
        if (hasFrames) {
            batch_->keyframes.resize(sets.size());
            for (size_t i = 0; i < sets.size(); ++i) {
                const uint32_t file = sequence.frameIds[i] & 0xFFFF;
                // A file number past the set's end leaves a null keyframe, so later frames keep
                // their places and durations.
                if (file < sets[i]->keyframes.size()) batch_->keyframes[i] = sets[i]->keyframes[file];
            }
            batch_->durations = sequence.frameDurations;
        } else {
            // One keyframe a tick, sampled in as many ranges as the pool has workers.
            const uint32_t n = animation->header.frameCount;
            // Both vectors get their full size before a job starts, because the jobs write
            // elements by index while other jobs run; a later resize could move the storage under
            // them.
            batch_->keyframes.resize(n);
            batch_->durations.assign(n, 0);
            for (const TaskRange& range : pool.SplitRange(n, 0)) {
                auto completion = std::make_shared<JobCompletion>();
                jobs_.push_back(completion->Future());
                // The job holds its own references to the batch and the curves, so both outlive
                // this call. The codec is captured as a plain pointer and must outlive the jobs.
                std::shared_ptr<KeyframeBatch> batch = batch_;
                SharedRef<CurveSet> curves = animation->curves;
                auto job = [completion, batch, curves, codec, range] {
                    bool ok = true;
                    try {
                        // Each job makes its own sampler, since a sampler holds cursors that
                        // change as it samples.
                        std::unique_ptr<CurveSampler> sampler = codec->MakeSampler(*curves);
                        for (uint64_t f = range.first; f < range.end; ++f) {
                            batch->keyframes[f] =
                                codec->SampleSkeletal(curves, *sampler, static_cast<float>(f));
                            // Written after the keyframe, so a frame whose sampling throws keeps
                            // duration 0. If a range from 0 to 50 throws at frame 20, frames 0 to
                            // 19 are filled and the rest of that range stays empty.
                            batch->durations[f] = 1;
                        }
                    } catch (...) {
                        // The data is built from the keyframes stored so far.
                        ok = false;
                    }
                    completion->Finish(ok);
                };
                (void)pool.Submit(std::move(job), "");
            }
            // With no range to sample there is no job to wait for, and the empty batch goes
            // straight to the builder.
            if (!jobs_.empty()) return LoadStatus::kNotYet;
        }
    } else {
        // A zero wait only polls, so the main thread isn't held up. The batch is not read until
        // every job has finished writing to it.
        for (std::future<bool>& job : jobs_)
            if (job.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return LoadStatus::kNotYet;
        jobs_.clear();
        // Fetched again because the earlier call's reference was local; its curves go to the
        // builder below.
        animation = list.GetSkeletalAnimation(sequence.skeletalAnimationId);
        if (!animation) return LoadStatus::kNotYet;
        // Sampled frames bring their own durations, which replace the sequence's.
        sequence.frameDurations = batch_->durations;
    }

    // Moving the batch out leaves the member null, so the request holds no keyframes once they are
    // submitted.
    std::shared_ptr<KeyframeBatch> batch = std::move(batch_);
    SharedRef<BuildResource<SequenceAnimationData>> resource =
        builder.Submit(modelKey, std::move(batch->keyframes), batch->durations,
                       animation ? animation->curves : SharedRef<CurveSet>());
    // Nothing was recorded as pending, so the next call gathers afresh.
    if (!resource) return LoadStatus::kNotYet;
    pending_.Add(modelKey, resource);
    handle.value.Reset();
    handle.pending = resource;
    // Polled at once, so a build already finished when Submit returns is ready in this same call.
    return handle.Poll() ? LoadStatus::kReady : LoadStatus::kNotYet;
}

}  // namespace kel
