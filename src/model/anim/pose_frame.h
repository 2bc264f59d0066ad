// One animation frame baked for one model: the finished bone matrices and
// label values of the frame, with per label the interpolation breaks that
// stop blending across the frame change. Written once by Bake on an asset
// worker, read-only afterwards and shared between every model that plays
// the frame set.
#pragma once

#include <cstdint>

#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "model/anim/animation_frame.h"
#include "model/anim/bone_points.h"
#include "model/anim/pose.h"

namespace kel {

class PoseFrame {
public:
    PoseFrame() = default;
    ~PoseFrame();
    PoseFrame(const PoseFrame&) = delete;
    PoseFrame& operator=(const PoseFrame&) = delete;

    // Rebuilds this frame from `frame`, ending at `endTick` of its set.
    void Bake(const SharedRef<AnimationFrame>& frame, int32_t endTick, BonePoints points, bool fromCurves);
    // Frees the pose and flag blocks and drops the source.
    void Clear();

    // The frame's matrix of bone `bone`, identity beyond the frame.
    const BoneMatrix& Matrix(uint64_t bone) const;
    // Interpolation break bits of one label of a class.
    uint8_t MatrixFlag(uint64_t bone) const { return bone < matrixFlagCount ? matrixFlags[bone] : 0; }
    uint8_t ChannelFlag(int channel, uint64_t label) const;

    Pose pose;
    uint64_t matrixFlagCount = 0;
    uint8_t* matrixFlags = nullptr;
    uint64_t colourFlagCount = 0;
    uint8_t* colourFlags = nullptr;
    uint64_t textureFlagCount = 0;
    uint8_t* textureFlags = nullptr;
    int32_t endTick = 0;
    bool hasAlpha = false;
    bool hasColour = false;
    SharedRef<AnimationFrame> source;

private:
    void* flagBlock_ = nullptr;
};

// Blends one matrix: out + (f - out) x w.
void BlendMatrix(BoneMatrix& out, const BoneMatrix& f, float w);
// a + (b - a) x t.
BoneMatrix LerpMatrix(const BoneMatrix& a, const BoneMatrix& b, float t);

using PoseFramePool = SharedObjectPool<PoseFrame, 8192, struct PoseFramePoolTag>;

}  // namespace kel
