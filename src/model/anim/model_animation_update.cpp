// A model's animation brought to the frame: the blend tween's value now and,
// once per stamp, a fresh pose asked of every mesh bound to a state and a
// fresh pose sampled for every billboard bound to one. A mesh's pose itself
// is evaluated by the mesh's draw, which holds the bone map.
#include "model/model.h"

#include "model/draw/mesh_animation.h"
#include "model/records/billboard_mesh.h"
#include "model/records/mesh_geometry.h"

namespace kel {

void Model::UpdateAnimation(uint32_t stamp, uint64_t timeMs) {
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
    for (ModelMeshPtr& mesh : meshes) {
        if (!mesh) continue;
        ModelMesh& m = *mesh;
        if (m.geometry)
            m.pose.Reserve(m.geometry->nextVertexGroup, uint64_t{m.geometry->nextFaceGroup} * 4, 0);
        if (m.animationState == nullptr || m.animationStamp == stamp) continue;
        m.animationStamp = stamp;
        m.poseRefresh = 1;
    }
    // A billboard keeps no draw-time refresh: its bones, colours and sizes
    // are sampled here, once a stamp, for every pass that draws it.
    for (BillboardMeshPtr& billboard : billboards) {
        if (!billboard || !billboard->geometry) continue;
        BillboardMesh& b = *billboard;
        if (b.animationState == nullptr) {
            b.poseSampled = false;
            continue;
        }
        if (b.poseSampled && b.animationStamp == stamp) continue;
        b.animationStamp = stamp;
        SampleBillboardPose(*b.animationState, *b.geometry, b.pose);
        b.poseSampled = true;
    }
}

}  // namespace kel
