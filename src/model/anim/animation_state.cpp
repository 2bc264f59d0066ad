// Layer set-up, the live pose, and evaluation and sampling for the draw.
#include "model/anim/animation_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/anim/pose_transforms.h"

namespace kel {

namespace {

// Both arrays are exactly one stride long, so the copies in Sample can take a whole entry from
// here as they would from a frame.
constexpr float kColourDefault[4] = {0, 0, 0, 0};
constexpr float kTextureDefault[8] = {0, 0, 1, 1, 0, 0, 0, 0};

const float* EntryDefault(int channel) {
    return channel == 0 ? kColourDefault : kTextureDefault;
}

// Here count is in floats, not labels. The pattern repeats every n floats, so with a stride of 8
// out[8] takes d[0] again.
void FillDefaults(float* out, uint64_t count, int channel) {
    const size_t n = channel == 0 ? kPoseColourStride : kPoseTextureStride;
    const float* d = EntryDefault(channel);
    for (uint64_t i = 0; i < count; ++i) out[i] = d[i % n];
}

// Entry `label` of a frame's channel, or the default beyond what it holds.
const float* FrameEntryOf(const PoseFrame& f, int channel, uint64_t label) {
    const size_t n = channel == 0 ? kPoseColourStride : kPoseTextureStride;
    const uint64_t count = channel == 0 ? f.pose.colourCount : f.pose.textureCount;
    const float* values = channel == 0 ? f.pose.colourValues : f.pose.textureValues;
    // The counts are in floats and an entry must fit whole. With a stride of 4 and 8 floats held,
    // label 1 needs (1 + 1) * 4 = 8 and is read, while label 2 needs 12 and gets the default.
    return (label + 1) * n <= count ? values + label * n : EntryDefault(channel);
}

// A bone past the end of the list counts in full, so an empty list gives weight 1 to all bones.
float WeightOf(const AnimationLayer& layer, uint64_t bone) {
    return bone < layer.boneWeights.size() ? layer.boneWeights[bone] : 1.0f;
}

// The two flags are read differently: bit 2 counts on the current frame and bit 1 on the next. A
// current flag of 1 followed by a next flag of 0 still interpolates, and a current flag of 2 never
// does. ComputePose applies the same test to its entries' flags.
bool Breaks(uint8_t currentFlag, uint8_t nextFlag) {
    return (currentFlag & 2) != 0 || (nextFlag & 1) != 0;
}

// Stands in for a transform that only one of two frames carries. Scales must default to 1, since
// blending towards 0 would shrink the part away instead of returning it to its own size.
FrameEntry DefaultEntry(uint32_t transform, uint8_t type) {
    FrameEntry e;
    e.transform = transform;
    if (type == kTransformScale || type == kTransformTextureScale) e.value = Vec3f{1, 1, 1};
    return e;
}

Quaternion Slerp(const Quaternion& a, Quaternion b, float t) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negation are the same rotation, so flipping b when the dot product is
    // negative takes the shorter arc.
    if (d < 0) {
        b = Quaternion{-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Rounding can push d just over 1, where acos gives NaN, and nearly equal rotations would
    // divide by a sine close to 0. Both cases blend the components linearly.
    if (d > 1 || std::sin(std::acos(d)) < 1e-5f)
        return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                          a.w + (b.w - a.w) * t};
    const float angle = std::acos(d), s = std::sin(angle);
    const float wa = std::sin((1 - t) * angle) / s, wb = std::sin(t * angle) / s;
    return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

}  // namespace

float AnimationLayer::BlendFactor() const {
    // The frame's own end tick counts unless the start has already reached it, and then frameEnd
    // is used. Start 10, end tick 14 and tick 11 give 1/4. Start 18, end tick 14, frameEnd 20 and
    // tick 19 give 1/2. The result is not clamped, so it lies in 0 to 1 only while tick lies
    // between start and end.
    const int32_t endTick = current ? current->endTick : (next ? next->endTick : 0);
    const int32_t end = frameStart >= endTick ? frameEnd : endTick;
    // A frame of no length is held at its start.
    if (end == frameStart) return 0.0f;
    return static_cast<float>(tick - frameStart) / static_cast<float>(end - frameStart);
}

AnimationState::AnimationState() {
    for (size_t i = 0; i < kLayers; ++i) layers[i].index = static_cast<int32_t>(i);
}

// Uses wait() and not get(), which would rethrow an exception of the task out of the destructor.
AnimationState::~AnimationState() {
    // A task still out reads this state: it must end first.
    if (pending.valid()) pending.wait();
}

// With enable false only the mask changes and the weights stay. With enable true an empty span
// removes the weights and clears hasWeights. SetLayer reads that flag to raise usesWeights, so
// weights have to be set before it. The mask is kept as a bare pointer and must outlive its use by
// the layer.
void AnimationState::SetLayerWeights(size_t layer, bool enable, std::span<const float> weights,
                                     const std::vector<uint8_t>* mask) {
    WaitPending();
    AnimationLayer& l = layers[layer];
    if (enable) {
        if (!weights.empty()) {
            l.hasWeights = true;
            l.boneWeights.assign(weights.begin(), weights.end());
        } else {
            l.hasWeights = false;
            l.boneWeights = {};
        }
    }
    l.boneMask = mask;
}

void AnimationState::SetLayer(int32_t tick, int32_t frameStart, int32_t frameEnd,
                              const SharedRef<PoseFrame>& current, const SharedRef<PoseFrame>& next,
                              bool alphaFlag, uint8_t mode, size_t layer,
                              const SharedRef<CurveAnimation>& curves, bool storedPivots) {
    // The worker may be reading through the frame handles that are replaced below.
    WaitPending();
    // The mode, pivot, alpha and curve settings belong to the whole state, so the layer set last
    // decides them for both.
    colourMode = mode;
    usesStoredPivots = storedPivots;
    alphaUsed = alphaFlag;
    hasCurves = static_cast<bool>(curves);
    AnimationLayer& l = layers[layer];
    l.frameEnd = frameEnd;
    l.frameStart = frameStart;
    l.tick = tick;
    l.current = current;
    l.next = next;
    // Cursors survive when the same curves are set again. Only a different animation rebuilds
    // them, in the shape of its channels.
    if (!(l.curves == curves)) {
        l.curves = curves;
        const size_t channels = curves ? curves->channels.size() : 0;
        l.cursors.assign(channels, {});
        for (size_t j = 0; j < channels; ++j) l.cursors[j].assign(curves->channels[j].size(), CurveCursor{});
        l.spareCursors.assign(channels, CurveCursor{});
    }
    l.active = true;
    // Raised here and lowered only by Reset, so one weighted layer is enough to keep it set.
    if (l.hasWeights) usesWeights = true;
}

// Does not wait for a pose task; Reset waits once before it clears both layers.
void AnimationState::ClearLayer(size_t layer) {
    AnimationLayer& l = layers[layer];
    l.active = false;
    l.index = static_cast<int32_t>(layer);
    l.tick = -1;
    l.frameStart = 0;
    l.frameEnd = 0;
    l.boneWeights = {};
    l.boneMask = nullptr;
    l.hasWeights = true;
    l.current.Reset();
    l.next.Reset();
    l.curves.Reset();
    l.cursors.clear();
    l.spareCursors.clear();
}

// The pose block keeps its contents and its size, ready for the next computation.
void AnimationState::Reset() {
    WaitPending();
    for (size_t i = 0; i < kLayers; ++i) ClearLayer(i);
    alphaUsed = false;
    colourMode = 2;
    hasCurves = false;
    usesStoredPivots = false;
    usesWeights = false;
}

// A masked blend over two layers is computed live at any size, as is a state whose first layer has
// no frame. Otherwise the first layer's frame alone decides: 20 bones are live, 21 are baked.
bool AnimationState::UsesLivePose() const {
    if (usesWeights && layers[1].boneMask != nullptr) return true;
    const PoseFrame* f = layers[0].OneFrame();
    if (f == nullptr) return true;
    return static_cast<int32_t>(f->pose.boneCount) <= 20;
}

// Layers are not weighted here: a later active layer overwrites the entries an earlier one wrote.
// outputCount is in floats, and a pair whose slot does not fit whole is skipped.
void AnimationState::Sample(float* output, uint64_t outputCount, std::span<const PoseMapping> mapping,
                            int channel) const {
    const size_t n = channel == 0 ? kPoseColourStride : kPoseTextureStride;
    const float* entryDefault = EntryDefault(channel);
    auto slot = [&](uint16_t dst) -> float* {
        return (uint64_t{dst} + 1) * n <= outputCount ? output + uint64_t{dst} * n : nullptr;
    };
    // Entry 0 goes back to the default first, so it holds nothing old when no pair maps to it.
    auto copyFrom = [&](const PoseFrame& f) {
        if (n <= outputCount) std::memcpy(output, entryDefault, n * sizeof(float));
        for (const PoseMapping& p : mapping)
            if (float* out = slot(p.output))
                std::memcpy(out, FrameEntryOf(f, channel, p.source), n * sizeof(float));
    };
    for (const AnimationLayer& l : layers) {
        if (!l.active) continue;
        // An active layer with nothing to show resets the whole output and ends the sampling,
        // whatever the other layer holds. EvaluateBone differs: it goes on to the next layer.
        if (l.tick < 0 || (!l.current && !l.next)) {
            FillDefaults(output, outputCount, channel);
            return;
        }
        if (!l.current || !l.next) {
            copyFrom(*l.OneFrame());
            continue;
        }
        if (l.tick == l.frameStart) {
            copyFrom(*l.current);
            continue;
        }
        const float t = l.BlendFactor();
        for (const PoseMapping& p : mapping) {
            float* out = slot(p.output);
            if (out == nullptr) continue;
            const float* a = FrameEntryOf(*l.current, channel, p.source);
            const float* b = FrameEntryOf(*l.next, channel, p.source);
            if (Breaks(l.current->ChannelFlag(channel, p.source), l.next->ChannelFlag(channel, p.source))) {
                std::memcpy(out, a, n * sizeof(float));
            } else {
                for (size_t i = 0; i < n; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
            }
        }
    }
}

void AnimationState::EvaluateBone(BoneMatrix* output, uint64_t outputCount,
                                  std::span<const PoseMapping> mapping, int32_t bone) const {
    // A stale pose belongs to earlier layers or another model, so the frames are read instead.
    // This method does not wait for a running task; the caller must have done so.
    if (!poseStale && UsesLivePose()) {
        if (bone == -1) {
            bool whole = true;
            for (const PoseMapping& p : mapping) {
                if (p.source >= pose.boneCount || p.output >= outputCount) {
                    whole = false;
                    break;
                }
                output[p.output] = pose.matrices[p.source];
            }
            // A pair the pose does not reach is served by the layers.
            if (whole) return;
        }
        // Other single-bone requests are answered from the frames below, even when a live pose
        // exists.
        if (bone == 0 && pose.boneCount == 1) {
            output[0] = pose.matrices[0];
            return;
        }
    }
    // One bone into output[0], or every pair.
    const PoseMapping single{static_cast<uint16_t>(bone < 0 ? 0 : bone), 0};
    const std::span<const PoseMapping> pairs = bone >= 0 ? std::span<const PoseMapping>(&single, 1) : mapping;
    const uint64_t limit = bone >= 0 ? 1 : outputCount;
    for (const AnimationLayer& l : layers) {
        if (!l.active) continue;
        if (l.tick < 0 || (!l.current && !l.next)) {
            for (const PoseMapping& p : pairs) {
                if (p.output >= limit) continue;
                // With weights in use the rest matrix is blended in by the bone's weight, so an
                // earlier layer can show through.
                if (!l.hasWeights) {
                    output[p.output] = BoneMatrix::Identity();
                } else {
                    BlendMatrix(output[p.output], BoneMatrix::Identity(), WeightOf(l, p.source));
                }
            }
            continue;
        }
        if (!l.current || !l.next || l.tick == l.frameStart) {
            const PoseFrame& f = *l.OneFrame();
            // A frame shown alone puts the pose's first bone back at rest, so
            // that bone never keeps what an earlier layer or frame left there.
            if (bone < 0 && limit > 0) output[0] = BoneMatrix::Identity();
            for (const PoseMapping& p : pairs)
                if (p.output < limit)
                    BlendMatrix(output[p.output], f.Matrix(p.source), WeightOf(l, p.source));
            continue;
        }
        const float t = l.BlendFactor();
        const PoseFrame& a = *l.current;
        const PoseFrame& b = *l.next;
        // Without per-bone weights the two frames are blended whole: nothing
        // of the output's earlier matrices is mixed in.
        const bool perBone = !l.boneWeights.empty();
        for (const PoseMapping& p : pairs) {
            if (p.output >= limit) continue;
            // A held bone keeps the current frame's matrix until the layer moves on to its next
            // frame.
            const bool hold = Breaks(a.MatrixFlag(p.source), b.MatrixFlag(p.source));
            const BoneMatrix m =
                hold ? a.Matrix(p.source) : LerpMatrix(a.Matrix(p.source), b.Matrix(p.source), t);
            if (!perBone) {
                output[p.output] = m;
            } else {
                BlendMatrix(output[p.output], m, WeightOf(l, p.source));
            }
        }
    }
}

// Runs on the pool worker when posted by ComputePoseAsync and writes nothing but pose. For both
// layers in turn it walks the base's transforms in order, pairs the entries of the two frames,
// blends them and applies the result to the matrices.
void AnimationState::ComputePose(BonePoints points, int32_t stamp) {
    (void)stamp;
    if (!UsesLivePose()) return;
    const uint64_t n = points.count;
    // With curves each bone needs 4 colour and 8 texture floats: 30 bones need 120 and 240.
    const bool shortColours = hasCurves && (pose.colourCount < 4 * n || pose.textureCount < 8 * n);
    if (pose.boneCount < n || shortColours) {
        Pose old = pose;
        if (hasCurves) {
            pose.Reserve(n, 4 * n, 8 * n);
        } else {
            pose.Reserve(n, n, n);
        }
        // The old contents, as far as the new counts reach; an empty old pose
        // has no block to copy from.
        auto copy = [](void* to, const void* from, uint64_t bytes) {
            if (bytes != 0) std::memcpy(to, from, bytes);
        };
        copy(pose.matrices, old.matrices, std::min(old.boneCount, pose.boneCount) * sizeof(BoneMatrix));
        copy(pose.colourValues, old.colourValues,
             std::min(old.colourCount, pose.colourCount) * sizeof(float));
        copy(pose.textureValues, old.textureValues,
             std::min(old.textureCount, pose.textureCount) * sizeof(float));
    }
    // Transforms are applied on top of what the matrices hold, so each computation has to start
    // from rest.
    for (uint64_t i = 0; i < pose.boneCount; ++i) pose.matrices[i] = BoneMatrix::Identity();
    if (hasCurves) {
        FillDefaults(pose.colourValues, pose.colourCount, 0);
        FillDefaults(pose.textureValues, pose.textureCount, 1);
    }
    const bool masked = layers[1].boneMask != nullptr;
    for (size_t i = 0; i < kLayers; ++i) {
        const AnimationLayer& l = layers[i];
        if (!l.active || l.tick < 0 || (!l.current && !l.next)) continue;
        // A single frame serves as both ends, which makes every blend below return that frame's
        // own values.
        const PoseFrame& cur = l.current ? *l.current : *l.next;
        const PoseFrame& nxt = l.next ? *l.next : *l.current;
        if (!cur.source || !cur.source->base) continue;
        const AnimationFrame& fa = *cur.source;
        const FrameBase& base = *fa.base;
        static const std::vector<FrameEntry> none;
        const std::vector<FrameEntry>& ea = fa.entries;
        const std::vector<FrameEntry>& eb = nxt.source ? nxt.source->entries : none;
        const float t = l.BlendFactor();
        // Kept across the loop, because an Origin transform sets the pivot for the transforms that
        // follow it.
        Vec3f pivot{0, 0, 0};
        size_t ia = 0, ib = 0;
        // Merges two entry lists that must be sorted by transform. With transforms 0, 3 in one and
        // 0, 2 in the other, j = 0 finds both, j = 1 neither, j = 2 only B and j = 3 only A.
        for (uint32_t j = 0; j < base.transformCount; ++j) {
            while (ia < ea.size() && ea[ia].transform < j) ++ia;
            while (ib < eb.size() && eb[ib].transform < j) ++ib;
            const FrameEntry* A = ia < ea.size() && ea[ia].transform == j ? &ea[ia] : nullptr;
            const FrameEntry* B = ib < eb.size() && eb[ib].transform == j ? &eb[ib] : nullptr;
            if (A == nullptr && B == nullptr) continue;
            const uint8_t type = base.types[j];
            // The mask splits the transforms between the layers: 1 goes to layer 0 and 0 to layer
            // 1. A transform past the mask's end counts as 0. Origins pass in both layers, since
            // each needs its own pivots.
            if (masked && type != kTransformOrigin) {
                const std::vector<uint8_t>& mask = *layers[1].boneMask;
                const uint8_t m = j < mask.size() ? mask[j] : 0;
                if ((i == 0 && m != 1) || (i == 1 && m != 0)) continue;
            }
            const FrameEntry L = A ? *A : DefaultEntry(j, type);
            const FrameEntry K = B ? *B : DefaultEntry(j, type);
            // The current frame's group wins; the next frame's is used only when the current one
            // has none (-1).
            const int32_t group = L.pivotGroup != -1 ? L.pivotGroup : K.pivotGroup;
            Vec3f value = L.value;
            Quaternion q = L.quaternion;
            if ((L.flags & 2) != 0 || (K.flags & 1) != 0) {
                // Held across this frame change.
            } else if (type == kTransformRotate) {
                q = Slerp(L.quaternion, K.quaternion, t);
            } else {
                value =
                    Vec3f{L.value.x + (K.value.x - L.value.x) * t, L.value.y + (K.value.y - L.value.y) * t,
                          L.value.z + (K.value.z - L.value.z) * t};
            }
            // Stored pivots come from the next frame's entry as they are, without blending.
            if (usesStoredPivots) {
                pivot = K.pivot;
            } else {
                FindPivot(type, j, group, value, pivot, base, pose, points);
            }
            // An Origin only moves the pivot and leaves the matrices alone.
            if (type != kTransformOrigin)
                ApplyMatrixTransform(type, base.labels[j], value, L.cosines, pivot, q, true, pose);
        }
    }
}

}  // namespace kel
