// A model's animation brought to the frame: the state bound to its meshes and
// billboards, the blend tween's value now and, once per stamp, each bound
// item's pose: posted to the thread pool on the live way (the draw collects
// it), evaluated at once from the baked frames otherwise.
#include "model/model.h"

#include <vector>

#include "core/threads/thread_pool.h"
#include "model/anim/animated_item_pose.h"
#include "model/draw/mesh_animation.h"
#include "model/records/billboard_mesh.h"
#include "model/records/mesh_geometry.h"

namespace kel {

namespace {

void SetFeature(ShaderFeatureKey& key, int feature, bool on) {
    if (on)
        key.Set(feature);
    else
        key.words[feature / 64] &= ~(uint64_t{1} << (feature % 64));
}

// Colour mode 0 shifts colours as hue, saturation and lightness, 1 as the
// curves' red, green and blue; 2 has no colour frames.
void SetColourFeatures(ShaderFeatureKey& key, const AnimationState* state) {
    const uint8_t mode = state != nullptr ? state->colourMode : 2;
    SetFeature(key, 63, mode == 0);
    SetFeature(key, 64, mode == 1);
}

void Bind(AnimationState*& slot, AnimationState& state) {
    // A newly bound item must not draw a pose computed for another model.
    if (slot == nullptr) state.poseStale = true;
    slot = &state;
}

std::vector<PoseMapping> MappingOf(const GroupLabelMap& map) {
    std::vector<PoseMapping> out;
    out.reserve(map.Size());
    for (auto it = map.begin(); it != map.end(); ++it) out.push_back(PoseMapping{it->key, it->value});
    return out;
}

}  // namespace

void Model::AttachAnimationState(AnimationState* animation) {
    for (ModelMeshPtr& mesh : meshes) {
        if (!mesh) continue;
        ModelMesh& m = *mesh;
        const bool grouped = m.geometry && m.geometry->nextVertexGroup > 1;
        ShaderFeatureKey& main = m.drawState.requests[3].requested;
        ShaderFeatureKey& clipped = m.drawState.requests[1].requested;
        if (animation != nullptr && (grouped || animation->alphaUsed || animation->colourMode != 2)) {
            Bind(m.animationState, *animation);
            SetColourFeatures(main, animation);
            SetColourFeatures(clipped, animation);
        } else {
            SetColourFeatures(main, nullptr);
            SetColourFeatures(clipped, nullptr);
            if (animation == nullptr) m.animationState = nullptr;
        }
    }
    for (BillboardMeshPtr& billboard : billboards) {
        if (!billboard) continue;
        BillboardMesh& b = *billboard;
        if (animation != nullptr) {
            if (b.geometry && b.geometry->nextLabelB > 1) Bind(b.animationState, *animation);
        } else {
            b.animationState = nullptr;
        }
        SetColourFeatures(b.drawState.requests[3].requested, animation);
    }
}

void Model::ReleaseAnimationState() {
    for (ModelMeshPtr& mesh : meshes)
        if (mesh) mesh->animationState = nullptr;
    for (BillboardMeshPtr& billboard : billboards)
        if (billboard) billboard->animationState = nullptr;
}

void Model::UpdateAnimation(uint32_t stamp, uint64_t timeMs, ThreadPool* pool) {
    AnimationTween& t = animationTween;
    if (timeMs < t.endMs) {
        if (timeMs < t.startMs) {
            t.current = t.startValue;
        } else {
            const double q =
                static_cast<double>(timeMs - t.startMs) / static_cast<double>(t.endMs - t.startMs);
            t.current = t.startValue + static_cast<float>(q) * (t.endValue - t.startValue);
        }
    } else {
        t.current = t.endValue;
    }
    ThreadPool& workers = pool != nullptr ? *pool : ThreadPool::Instance();
    const BonePoints points{reinterpret_cast<const BonePoint*>(groupCentres),
                            groupCentres != nullptr ? static_cast<uint32_t>(groupCentreCount) : 0u};
    const auto a = static_cast<int32_t>(stamp);
    for (ModelMeshPtr& mesh : meshes) {
        if (!mesh) continue;
        ModelMesh& m = *mesh;
        if (m.geometry)
            m.pose.Reserve(m.geometry->nextVertexGroup, uint64_t{m.geometry->nextFaceGroup} * 4, 0);
        if (m.animationState == nullptr || !m.geometry || m.animationStamps.last == a) continue;
        const std::vector<PoseMapping> bones = MappingOf(m.geometry->vertexGroupMap);
        const std::vector<PoseMapping> labels = MappingOf(m.geometry->faceGroupMap);
        AnimatedItemPose item{&m.pose, bones, labels, {}};
        const bool live = m.animationState->UsesLivePose();
        UpdateAnimatedItem(*m.animationState, m.animationStamps, a, points, item, workers);
        // The live pose is still being computed: the draw waits and copies it.
        m.poseRefresh = live ? 1 : 0;
    }
    // Billboards keep their label channels in the pose as well: the baked way
    // samples all three here, the live way at the draw.
    for (BillboardMeshPtr& billboard : billboards) {
        if (!billboard || !billboard->geometry) continue;
        BillboardMesh& b = *billboard;
        if (b.animationState == nullptr) {
            b.poseSampled = false;
            b.poseRefresh = false;
            continue;
        }
        if (!b.poseSampled) b.animationStamps.last = a + 1;
        if (b.animationStamps.last == a) continue;
        const BillboardGeometry& g = *b.geometry;
        ReserveBillboardPose(g, b.pose);
        const std::vector<PoseMapping> bones = MappingOf(g.labelBMap);
        const std::vector<PoseMapping> colours = MappingOf(g.labelAMap);
        const std::vector<PoseMapping> sizes = MappingOf(g.labelCMap);
        AnimatedItemPose item{&b.pose, bones, colours, sizes};
        const bool live = b.animationState->UsesLivePose();
        UpdateAnimatedItem(*b.animationState, b.animationStamps, a, points, item, workers);
        b.poseRefresh = live;
        b.poseSampled = true;
    }
}

}  // namespace kel
