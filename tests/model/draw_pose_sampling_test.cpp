// The draws' pose sampling through a mesh's and a billboard's group maps:
// once the pose has its room, a frame's sampling takes nothing from the heap.
#include <gtest/gtest.h>

#include "core/allocator_watch.h"
#include "model/anim/animation_state.h"
#include "model/draw/mesh_animation.h"
#include "model/records/billboard_geometry.h"
#include "model/records/mesh_geometry.h"

namespace kel {
namespace {

void FillMap(GroupLabelMap& map, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) map.FindOrInsert(static_cast<uint16_t>(i * 3 + 1), i);
}

TEST(DrawPoseSampling, AWarmMeshOrBillboardPoseIsSampledWithoutTheHeap) {
    AnimationState state;
    MeshGeometry mesh;
    FillMap(mesh.vertexGroupMap, 40);
    FillMap(mesh.faceGroupMap, 12);
    Pose meshPose;
    meshPose.Reserve(40, 12 * 4, 8);
    BillboardGeometry billboard;
    FillMap(billboard.labelAMap, 6);
    FillMap(billboard.labelBMap, 9);
    FillMap(billboard.labelCMap, 5);
    billboard.nextLabelA = 7;
    billboard.nextLabelB = 10;
    billboard.nextLabelC = 6;
    Pose billboardPose;
    // The first frames give the lists and the billboard's pose their room.
    for (int frame = 0; frame < 2; ++frame) {
        EvaluateMeshPose(state, mesh, meshPose);
        SampleBillboardPose(state, billboard, billboardPose);
    }

    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    for (int frame = 0; frame < 3; ++frame) {
        EvaluateMeshPose(state, mesh, meshPose);
        SampleBillboardPose(state, billboard, billboardPose);
    }
    watch.Stop();
    EXPECT_EQ(watch.Allocations(), 0);
}

}  // namespace
}  // namespace kel
