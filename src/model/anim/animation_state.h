// The animation state of one animated model: up to two layers, each between a
// current and a next baked frame at a tick, and the pose computed from them.
// Small skeletons and masked two-layer blends are computed live on the thread
// pool; everything else interpolates baked frames at the draw.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <span>
#include <vector>

#include "core/memory/shared_ref.h"
#include "model/anim/bone_points.h"
#include "model/anim/curve_animation.h"
#include "model/anim/pose.h"
#include "model/anim/pose_frame.h"

namespace kel {

class ThreadPool;

// A (source, output) pair: a bone or label of the frames, and a slot of the
// draw item's pose.
struct PoseMapping {
    uint16_t source;
    uint16_t output;
};

struct AnimationLayer {
    bool active = false;
    int32_t index = 0;
    std::vector<float> boneWeights;
    // One byte per transform of the frame base; only layer 1's is read.
    const std::vector<uint8_t>* boneMask = nullptr;
    bool hasWeights = true;
    int32_t tick = -1;
    int32_t frameStart = 0;
    int32_t frameEnd = 0;
    SharedRef<PoseFrame> current;
    SharedRef<PoseFrame> next;
    SharedRef<CurveAnimation> curves;
    // Per curve channel the cursor records (segment -1 = unset), and one
    // further zeroed record per channel.
    std::vector<std::vector<CurveCursor>> cursors;
    std::vector<CurveCursor> spareCursors;

    // The only frame, or the current one of two.
    const PoseFrame* OneFrame() const { return current ? current.Get() : next.Get(); }
    // The layer's blend factor between its frames.
    float BlendFactor() const;
};

// Threads: the main thread owns the state; a pose task posted by
// ComputePoseAsync writes `pose` alone on a pool worker. Every main-thread
// operation that changes layers, and every reader of `pose`, first waits for
// `pending`, whose completion orders the worker's writes before it.
class AnimationState {
public:
    static constexpr int32_t kNoStamp = 0x7fffffff;
    static constexpr size_t kLayers = 2;

    AnimationState();
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    // Waits for the pose task last posted. A task the pool dropped unrun
    // leaves the pose stale; an exception of the task is thrown here.
    void WaitPending();
    bool HasPending() const { return pending.valid(); }

    void SetLayerWeights(size_t layer, bool enable, std::span<const float> weights,
                         const std::vector<uint8_t>* mask);
    void SetLayer(int32_t tick, int32_t frameStart, int32_t frameEnd, const SharedRef<PoseFrame>& current,
                  const SharedRef<PoseFrame>& next, bool alphaFlag, uint8_t colourMode, size_t layer,
                  const SharedRef<CurveAnimation>& curves, bool storedPivots);
    void Reset();
    void ClearLayer(size_t layer);

    // Whether the pose is computed live rather than from baked frames.
    bool UsesLivePose() const;
    // The live pose, for the bone points given; nothing on the baked way.
    void ComputePose(BonePoints points, int32_t stamp);
    // Posts ComputePose to `pool` and returns at once.
    void ComputePoseAsync(int32_t stamp, BonePoints points, ThreadPool& pool);
    void ComputePoseAsync(int32_t stamp, BonePoints points);

    // Channel 0 colours (4 floats a label), 1 texture transforms (8).
    void Sample(float* output, uint64_t outputCount, std::span<const PoseMapping> mapping, int channel) const;
    // `bone` -1: every mapped pair into `output`; else that one bone into
    // output[0].
    void EvaluateBone(BoneMatrix* output, uint64_t outputCount, std::span<const PoseMapping> mapping,
                      int32_t bone) const;
    // The draw's evaluation: every mapped bone into the pose's matrices.
    void EvaluatePose(Pose& output, std::span<const PoseMapping> mapping) const {
        EvaluateBone(output.matrices, output.boneCount, mapping, -1);
    }

    std::future<bool> pending;
    std::array<AnimationLayer, kLayers> layers;
    bool alphaUsed = false;
    uint8_t colourMode = 2;
    bool hasCurves = false;
    bool usesStoredPivots = false;
    bool usesWeights = false;
    Pose pose;
    int32_t requestedStamp = kNoStamp;
    bool poseStale = false;
};

}  // namespace kel
