// The model records' starting values and the owning rules between a model
// and its parts.
#include <gtest/gtest.h>

#include <cfloat>

#include "model/model.h"

namespace kel {
namespace {

TEST(ModelRecords, NewModelIsEmpty) {
    Model model;
    for (int axis = 0; axis < 3; ++axis) {
        // The box starts inverted, the least value at the top of the float range and the greatest
        // at the bottom, so the first point folded in by minimum and maximum replaces both ends.
        EXPECT_EQ(model.bounds.min[axis], FLT_MAX);
        EXPECT_EQ(model.bounds.max[axis], -FLT_MAX);
    }
    EXPECT_EQ(model.bounds.radius, -1.0f);
    EXPECT_EQ(model.revision, -1);
    EXPECT_EQ(model.modelId, -1);
    EXPECT_EQ(model.lightLimit, -1);
    EXPECT_EQ(model.State(), kModelEmpty);
    EXPECT_EQ(model.animationTween.endValue, -1.0f);
    EXPECT_EQ(model.materialList.Capacity(), 1u);
    // The elements are compared exactly, since the matrix is expected to be a copy of the identity
    // and not a computed one.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(model.matrixA.m[i], Matrix4::Identity.m[i]);
}

TEST(ModelRecords, NewMeshStartsWithItsDefaults) {
    Model model;
    ModelMesh mesh(&model, 4);
    EXPECT_EQ(mesh.materialBits, 3);
    EXPECT_EQ(mesh.drawState.renderFlags, 128u);
    EXPECT_EQ(mesh.drawState.alphaMode, &AlphaMode::Opaque);
    EXPECT_EQ(mesh.material.refractionRatio, 1.52f);
    EXPECT_EQ(mesh.limitWord, INT32_MAX);
    // The second constructor argument is only a floor here: a capacity rounded above 4 still
    // passes.
    EXPECT_GE(mesh.drawBatches.Capacity(), 4u);
    EXPECT_GE(mesh.partSpans.Capacity(), 4u);
    ASSERT_TRUE(mesh.geometry);
    EXPECT_EQ(mesh.Geometry().indexListCount, 1u);
    EXPECT_EQ(mesh.Geometry().nextVertexGroup, 1);
    EXPECT_EQ(mesh.Geometry().positionScale, 1.0f);
    EXPECT_EQ(mesh.Geometry().indexBuffers[0].indexType, -1);

    BillboardMesh billboard(&model, 2);
    EXPECT_EQ(billboard.materialBits, 4);
    EXPECT_EQ(billboard.limitWord, INT32_MAX);
    EXPECT_EQ(billboard.Geometry().nextLabelA, 1);
}

TEST(ModelRecords, AMeshReservesFewBatchesWhateverTheMeshCount) {
    Model model;
    ModelMesh mesh(&model, 60000);
    // The count of 60000 must not become the reservation. The capacity stays at 16 or below, and
    // the lists have to grow if more batches arrive.
    EXPECT_LE(mesh.drawBatches.Capacity(), 16u);
    EXPECT_LE(mesh.partSpans.Capacity(), 16u);
    BillboardMesh billboard(&model, 255);
    EXPECT_LE(billboard.drawBatches.Capacity(), 16u);
}

TEST(ModelRecords, PointEmitterRepeatsItsPoint) {
    const SharedRef<ModelEmitter> emitter = ModelEmitter::CreatePoint(9, EmitterPoint{1.0f, 2.0f, 3.0f, 7});
    ASSERT_TRUE(emitter);
    EXPECT_EQ(emitter->kind, ModelEmitter::kPoint);
    EXPECT_EQ(emitter->modelId, 0u);
    // One point is given but the emitter holds several, so each has to carry the same coordinates
    // and label 7.
    for (const EmitterPoint& p : emitter->points) {
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.y, 2.0f);
        EXPECT_EQ(p.z, 3.0f);
        EXPECT_EQ(p.label, 7);
    }
}

TEST(ModelRecords, MaterialListOfOneServesEveryPart) {
    Model model;
    // With no entry in the list the lookup answers an empty reference, so callers have to test it.
    EXPECT_FALSE(model.MaterialFor(0));
    model.materialList.PushBack(MakeShared<TextureSet>());
    EXPECT_EQ(model.MaterialFor(0).Get(), model.materialList[0].Get());
    // While the list has one entry the index is ignored, so part 5 gets entry 0. From two entries
    // on the index counts, and part 2 is past the end and gets an empty reference.
    EXPECT_EQ(model.MaterialFor(5).Get(), model.materialList[0].Get());
    model.materialList.PushBack(MakeShared<TextureSet>());
    EXPECT_EQ(model.MaterialFor(1).Get(), model.materialList[1].Get());
    EXPECT_FALSE(model.MaterialFor(2));
}

}  // namespace
}  // namespace kel
