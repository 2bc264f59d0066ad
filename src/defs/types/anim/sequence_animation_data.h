// The animation data of one sequence for one model, and what builds it. The
// data itself is the model library's baked frame set, seen here through its
// ready flag; a builder submits the bake of gathered keyframes and answers
// with the build resource the sequence keeps in its pending list.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "defs/types/anim/animation_codec.h"
#include "defs/types/definition_list.h"
#include "defs/types/models/pending_build_list.h"

namespace kel {

class SequenceAnimationData : public CachedObject {
public:
    // Set once every frame is baked; the data counts as finished only then.
    virtual bool Ready() const = 0;
};

// The build resource of animation data: finished data must be ready.
class SequenceAnimationResource : public BuildResource<SequenceAnimationData> {
protected:
    bool BuiltIsComplete(const SequenceAnimationData& data) const override { return data.Ready(); }
};

// The caller's handle of animation data: the data once there, else the
// build it waits for.
struct AnimationDataHandle {
    SharedRef<SequenceAnimationData> value;
    SharedRef<BuildResource<SequenceAnimationData>> pending;

    // True once the data is there; a finished build that failed drops out.
    bool Poll();
};

// Main thread. Keyframes and durations are handed over; the curve set is
// given for frames sampled from a skeletal animation.
class SequenceAnimationBuilder {
public:
    virtual ~SequenceAnimationBuilder() = default;
    virtual SharedRef<BuildResource<SequenceAnimationData>> Submit(uint32_t modelKey,
                                                                   std::vector<SharedRef<Keyframe>> keyframes,
                                                                   const std::vector<int32_t>& durations,
                                                                   const SharedRef<CurveSet>& curves) = 0;
    // The shared data of a sequence with nothing to play.
    virtual const SharedRef<SequenceAnimationData>& EmptyData() = 0;
};

}  // namespace kel
