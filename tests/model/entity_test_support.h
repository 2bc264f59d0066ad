// Animation instances and entity model sets over hand-built sequences: an
// asset owner that knows its sequences and frame sets by animation id, and
// frame sets whose frame i moves bone 0 by (i + 1, 0, 0).
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "defs/types/records/sequence_definition.h"
#include "model/anim/animation_instance.h"
#include "model/anim_test_support.h"

namespace kel::testing {

class SequenceOwner final : public AnimationAssetOwner {
public:
    LoadStatus RequestFrameSet(SequenceDefinition& sequence, DefinitionRegistry*, int32_t variant,
                               const SharedRef<Model>&, AnimationDataHandle& handle) override {
        requests.emplace_back(sequence.Id(), variant);
        if (!ready) return LoadStatus::kNotYet;
        handle.value = sets[sequence.Id()];
        return LoadStatus::kReady;
    }
    SharedRef<Definition> FindSequence(DefinitionRegistry*, int32_t id) override {
        const auto it = sequences.find(id);
        return it != sequences.end() ? SharedRef<Definition>(it->second) : SharedRef<Definition>();
    }
    // A sequence of `durations.size()` frames with its baked frame set.
    SequenceDefinition& Add(int32_t id, std::vector<uint32_t> durations) {
        SharedRef<SequenceDefinition> s = MakeShared<SequenceDefinition>(nullptr, id);
        s->frameDurations.assign(durations.begin(), durations.end());
        sequences[id] = s;
        const SharedRef<FrameBase> base = MakeBase({kTransformTranslate}, {{0}});
        std::vector<SharedRef<AnimationFrame>> frames;
        for (size_t i = 0; i < durations.size(); ++i)
            frames.push_back(MakeFrame(base, {Entry(0, Vec3f{static_cast<float>(i + 1), 0, 0})}));
        SharedRef<AnimationFrameSet> set = MakeShared<AnimationFrameSet>();
        AnimationFrameSet::Build(*set, frames, durations, BonePoints{}, {});
        sets[id] = set;
        return *s;
    }

    std::map<int32_t, SharedRef<SequenceDefinition>> sequences;
    std::map<int32_t, SharedRef<AnimationFrameSet>> sets;
    std::vector<std::pair<int32_t, int32_t>> requests;  // (animation id, variant)
    bool ready = true;
};

// The frame a layer's pose frame stands for: bone 0 moved by frame + 1.
inline int FrameOf(const SharedRef<PoseFrame>& f) {
    return f ? static_cast<int>(f->pose.matrices[0].m[9]) - 1 : -1;
}

}  // namespace kel::testing
