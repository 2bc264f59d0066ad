// Frame baking: the highest label of each class sizes the pose and the flag
// lists, then every entry is applied in the file's order.
#include "model/anim/pose_frame.h"

#include <algorithm>
#include <cstring>

#include "core/memory/memory_manager.h"
#include "model/anim/pose_transforms.h"

namespace kel {

namespace {

// Turns one decoded animation frame into finished matrices, colour and texture values, and break
// bits per label. Bake scans the entries twice: the first pass finds how large the arrays must be,
// the second applies each transform to the pose built up so far. The running pivot and the
// half-built pose carry over from entry to entry, so entries can't be reordered. The blend helpers
// at the end work on single matrices.
size_t PadTo16(size_t bytes) {
    return (bytes + 15) & ~size_t{15};
}

void FillDefaults(float* values, uint64_t count, const float* entry, size_t stride) {
    for (uint64_t i = 0; i < count; ++i) values[i] = entry[i % stride];
}

}  // namespace

PoseFrame::~PoseFrame() {
    Clear();
}

// The three flag pointers point into flagBlock_, so one free serves them all, and they are nulled
// along with their counts.
void PoseFrame::Clear() {
    pose.Release();
    MemFree(flagBlock_);
    flagBlock_ = nullptr;
    matrixFlags = colourFlags = textureFlags = nullptr;
    matrixFlagCount = colourFlagCount = textureFlagCount = 0;
    endTick = 0;
    hasAlpha = hasColour = false;
    source.Reset();
}

const BoneMatrix& PoseFrame::Matrix(uint64_t bone) const {
    // Static, because the caller receives a reference that must outlive this call.
    static const BoneMatrix identity;
    return bone < pose.boneCount ? pose.matrices[bone] : identity;
}

uint8_t PoseFrame::ChannelFlag(int channel, uint64_t label) const {
    if (channel == 0) return label < colourFlagCount ? colourFlags[label] : 0;
    return label < textureFlagCount ? textureFlags[label] : 0;
}

void PoseFrame::Bake(const SharedRef<AnimationFrame>& frame, int32_t end, BonePoints points,
                     bool fromCurves) {
    // Clearing first means that a frame which is empty or not decoded leaves an empty pose, with
    // just endTick set.
    Clear();
    endTick = end;
    if (!frame || !frame->decoded || !frame->base) return;
    const FrameBase& base = *frame->base;
    // Starting at -1 makes a class without labels come out as size 0 after the +1 below, while a
    // highest label of 7 gives 8.
    int64_t maxMatrix = -1, maxColour = -1, maxTexture = -1;
    auto highest = [&](uint32_t transform, int64_t& into) {
        if (transform >= base.labels.size()) return;
        for (uint16_t label : base.labels[transform]) into = std::max<int64_t>(into, label);
    };
    for (const FrameEntry& e : frame->entries) {
        if (e.transform >= base.transformCount) continue;
        const uint8_t type = base.types[e.transform];
        if (IsMatrixTransform(type)) highest(e.transform, maxMatrix);
        if (IsColourTransform(type)) highest(e.transform, maxColour);
        if (IsTextureTransform(type)) highest(e.transform, maxTexture);
        // FindPivot skips bones beyond the pose's count, so the bones of a pivot group must be
        // counted here even if no entry moves them.
        if (e.pivotGroup != -1) highest(static_cast<uint32_t>(e.pivotGroup), maxMatrix);
    }
    const uint64_t bones = static_cast<uint64_t>(maxMatrix + 1);
    const uint64_t colours = static_cast<uint64_t>(maxColour + 1);
    const uint64_t textures = static_cast<uint64_t>(maxTexture + 1);
    pose.Reserve(bones, colours * kPoseColourStride, textures * kPoseTextureStride);
    FillDefaults(pose.colourValues, pose.colourCount, DefaultPoseColours(), kPoseColourStride);
    FillDefaults(pose.textureValues, pose.textureCount, DefaultPoseTextures(), kPoseTextureStride);

    // With 20 bones, 3 colour labels and no texture labels the parts are 32 + 16 + 0 bytes: colour
    // flags start at byte 32, and the texture pointer stands at the end with a count of 0.
    const size_t total = PadTo16(bones) + PadTo16(colours) + PadTo16(textures);
    auto* block = static_cast<uint8_t*>(MemAllocAligned(total == 0 ? 16 : total, 16));
    std::memset(block, 0, total == 0 ? 16 : total);
    flagBlock_ = block;
    matrixFlags = block;
    colourFlags = block + PadTo16(bones);
    textureFlags = colourFlags + PadTo16(colours);
    matrixFlagCount = bones;
    colourFlagCount = colours;
    textureFlagCount = textures;

    // Lives outside the loop because a transform without a pivot group turns or scales about the
    // pivot left by an earlier entry.
    Vec3f pivot{0, 0, 0};
    for (const FrameEntry& e : frame->entries) {
        if (e.transform >= base.transformCount) continue;
        const uint8_t type = base.types[e.transform];
        if (fromCurves) {
            pivot = e.pivot;
        } else {
            // Reads the matrices as the earlier entries left them, so the pivot follows bones that
            // have already moved.
            FindPivot(type, e.transform, e.pivotGroup, e.value, pivot, base, pose, points);
        }
        // An Origin entry has done its work once the pivot is set; it moves no matrix and leaves
        // no break bits.
        if (type == kTransformOrigin) continue;
        const std::vector<uint16_t>& labels = base.labels[e.transform];
        // Break bits are gathered with OR, so a label touched by entries with bits 1 and 2 ends
        // with 3.
        const uint8_t bits = static_cast<uint8_t>(e.flags & 3u);
        uint8_t* flags = nullptr;
        uint64_t flagCount = 0;
        if (IsMatrixTransform(type)) {
            flags = matrixFlags;
            flagCount = matrixFlagCount;
        } else if (IsColourTransform(type)) {
            flags = colourFlags;
            flagCount = colourFlagCount;
        } else if (IsTextureTransform(type)) {
            flags = textureFlags;
            flagCount = textureFlagCount;
        }
        if (flags != nullptr)
            for (uint16_t label : labels)
                if (label < flagCount) flags[label] |= bits;
        // Each apply function answers false for a type of another class, which passes the entry on
        // to the next one. Rotations here take the sines and cosines, not the quaternion.
        if (ApplyMatrixTransform(type, labels, e.value, e.cosines, pivot, e.quaternion, false, pose))
            continue;
        if (ApplyColourTransform(type, labels, e.value, fromCurves, pose)) {
            if (type == kTransformAlpha) hasAlpha = true;
            if (type == kTransformColour) hasColour = true;
            continue;
        }
        ApplyTextureTransform(type, labels, e.value, pose);
    }
    source = frame;
}

void BlendMatrix(BoneMatrix& out, const BoneMatrix& f, float w) {
    // Works element by element: 2 blended towards 6 with weight 0.25 becomes 3.
    for (int i = 0; i < 12; ++i) out.m[i] += (f.m[i] - out.m[i]) * w;
}

BoneMatrix LerpMatrix(const BoneMatrix& a, const BoneMatrix& b, float t) {
    BoneMatrix r;
    for (int i = 0; i < 12; ++i) r.m[i] = a.m[i] + (b.m[i] - a.m[i]) * t;
    return r;
}

}  // namespace kel
