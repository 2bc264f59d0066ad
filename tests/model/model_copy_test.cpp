// Copies of a model and models appended to others: what each copy option
// shares with its source and what it owns, and how states and boxes combine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/text/byte_buffer.h"
#include "model/model.h"
#include "model/model_file_fixtures.h"

namespace kel {
namespace {

using namespace model_fixtures;

// The function returns void because ASSERT_TRUE needs that. A failed load ends only this function,
// and the calling test runs on. Loading into a model that already has parts replaces them.
void Load(Model& model, const std::vector<uint8_t>& bytes) {
    ByteBuffer buffer(bytes.size());
    std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    ASSERT_TRUE(model.LoadFromData(buffer));
}

// Two meshes, a billboard and both emitter kinds, with a box and a material list.
SharedRef<Model> MakeSource() {
    SharedRef<Model> model = ModelPool::Acquire();
    Load(*model, kPlainMesh);
    Model more;
    Load(more, kFullMesh);
    Model quads;
    Load(quads, kBillboard);
    Model emitters;
    Load(emitters, kEmitters);
    // Append adds at the end, so mesh 0 is the plain mesh and mesh 1 the full one, and the tests
    // rely on this order. The three local models are gone after the return: the appended meshes
    // are copies with their own geometry, and the shared emitters are kept alive by the new model.
    model->Append(more);
    model->Append(quads);
    model->Append(emitters);
    const float low[3] = {-1, -2, -3};
    const float high[3] = {4, 5, 6};
    BoundingBox::ExtendByPoint(model->bounds, low);
    BoundingBox::ExtendByPoint(model->bounds, high);
    // The values from here on differ from those of a fresh copy, such as radius -1, footprint 0
    // and light limit -1, so a field that was copied can be told from one that was reset.
    model->bounds.radius = 9.0f;
    model->tileFootprint[2] = 7.0f;
    model->lightLimit = 3;
    model->textureRequestFlag = 1;
    model->materialList.PushBack(MakeShared<TextureSet>());
    model->sourceIds.PushBack(12);
    model->meshes[0]->Geometry().positionScale = 4.0f;
    model->meshes[0]->materialEntries.PushBack(MaterialRequest{});
    model->meshes[0]->lodSlots[1] = 2;
    return model;
}

TEST(ModelCopy, SharedGeometryCopyKeepsTheSourcesRecords) {
    SharedRef<Model> source = MakeSource();
    // Option 2 makes new mesh objects that point at the same geometry, so each geometry has two
    // holders: the source's mesh and the copy's.
    SharedRef<Model> copy = ModelPool::AcquireCopy(*source, 2);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->meshes.Size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(copy->meshes[i].Get(), source->meshes[i].Get());
        EXPECT_EQ(copy->meshes[i]->geometry.Get(), source->meshes[i]->geometry.Get());
        EXPECT_EQ(copy->meshes[i]->geometry.UseCount(), 2);
        EXPECT_EQ(copy->meshes[i]->owner, copy.Get());
    }
    EXPECT_EQ(copy->billboards[0]->geometry.Get(), source->billboards[0]->geometry.Get());
    EXPECT_EQ(copy->pointEmitters[0].Get(), source->pointEmitters[0].Get());
    EXPECT_EQ(copy->materialList.Size(), 1u);
    EXPECT_EQ(copy->materialList[0].Get(), source->materialList[0].Get());

    // The source goes; the copy still holds whole geometry and emitters.
    MeshGeometry* kept = copy->meshes[1]->geometry.Get();
    // `kept` is a plain pointer and holds nothing itself. It stays valid because the copy's mesh
    // still has a reference, which is then the only one.
    source.Reset();
    EXPECT_EQ(copy->meshes[1]->geometry.UseCount(), 1);
    EXPECT_EQ(kept->indexLists[0].Size(), 6u);
    EXPECT_EQ(copy->pointEmitters[0]->points[0].z, 2.0f);
}

TEST(ModelCopy, OwnGeometryCopyStartsWithoutMaterialsOrBuffers) {
    SharedRef<Model> source = MakeSource();
    // Option 1 gives the copy its own geometry, emitters and billboard geometry, and leaves the
    // material list empty.
    SharedRef<Model> copy = ModelPool::AcquireCopy(*source, 1);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->materialList.Empty());
    for (size_t i = 0; i < 2; ++i) {
        const MeshGeometry& g = copy->meshes[i]->Geometry();
        EXPECT_NE(&g, &source->meshes[i]->Geometry());
        EXPECT_EQ(copy->meshes[i]->geometry.UseCount(), 1);
        EXPECT_EQ(g.bounds.radius, -1.0f);
        // Mesh 0 of the source has a scale of 4, so the 1 shows that the scale is reset and not
        // copied. The vertices themselves are carried over.
        EXPECT_EQ(g.positionScale, 1.0f);
        EXPECT_EQ(g.indexBuffers[0].name, 0u);
        EXPECT_EQ(g.VertexCount(), source->meshes[i]->Geometry().VertexCount());
    }
    const MeshGeometry& full = copy->meshes[1]->Geometry();
    EXPECT_EQ(full.groupVertices.Size(), 3u);
    EXPECT_EQ(full.vertexGroupMap.Size(), 2u);
    EXPECT_EQ(full.positions[0].faceGroup, 1);
    EXPECT_NE(copy->pointEmitters[0].Get(), source->pointEmitters[0].Get());
    // The emitter is a new object with the same contents, where option 2 would share the source's.
    EXPECT_EQ(copy->pointEmitters[0]->emitterId, 8);
    EXPECT_NE(copy->billboards[0]->geometry.Get(), source->billboards[0]->geometry.Get());
    EXPECT_EQ(copy->billboards[0]->Geometry().labelCMap.Size(), 2u);

    // Any other option copies the material list too.
    SharedRef<Model> other = ModelPool::AcquireCopy(*source, 0);
    EXPECT_EQ(other->materialList.Size(), 1u);
    EXPECT_EQ(other->meshes[0]->geometry.UseCount(), 1);
}

TEST(ModelCopy, CopyTakesTheRecordButNotThePlacement) {
    SharedRef<Model> source = MakeSource();
    SharedRef<Model> copy = ModelPool::AcquireCopy(*source, 1);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(copy->bounds.min[axis], source->bounds.min[axis]);
        EXPECT_EQ(copy->bounds.max[axis], source->bounds.max[axis]);
    }
    EXPECT_EQ(copy->bounds.radius, -1.0f);
    // Footprint, light limit and the texture flag go back to their defaults, while revision, state
    // and source ids are taken from the source.
    EXPECT_EQ(copy->tileFootprint[2], 0.0f);
    EXPECT_EQ(copy->lightLimit, -1);
    EXPECT_EQ(copy->textureRequestFlag, 0);
    EXPECT_EQ(copy->revision, source->revision);
    EXPECT_EQ(copy->State(), source->State());
    EXPECT_EQ(std::vector<int32_t>(copy->sourceIds.begin(), copy->sourceIds.end()), std::vector<int32_t>{12});

    const ModelMesh& mesh = *copy->meshes[0];
    // The source's mesh 0 has one material entry and a nonzero slot, and neither reaches the copy.
    // Its draw batch does, with the material id intact.
    EXPECT_TRUE(mesh.materialEntries.Empty());
    EXPECT_EQ(mesh.lodSlots[1], 0);
    EXPECT_EQ(mesh.drawBatches.Size(), 1u);
    EXPECT_EQ(mesh.drawBatches[0].materialId, 4);
}

TEST(ModelCopy, MeshCopiesKeepThePoseAndBillboardCopiesStartWithout) {
    Model source;
    Load(source, kPlainMesh);
    Model quads;
    Load(quads, kBillboard);
    source.Append(quads);
    auto* state = reinterpret_cast<AnimationState*>(&source);  // any address; never followed
    source.meshes[0]->pose.Reserve(3, 0, 0);
    source.meshes[0]->animationState = state;
    // Both bits together are 256 + 128 = 384. The copy is expected to have the two lowest bits of
    // materialBits set to match.
    source.meshes[0]->drawState.renderFlags = (1u << 8) | 128;  // bits 7 and 8
    source.billboards[0]->pose.Reserve(2, 0, 0);
    source.billboards[0]->animationState = state;
    source.billboards[0]->limitWord = 5;

    Model copy;
    copy.CopyFrom(source, 1);
    EXPECT_EQ(copy.meshes[0]->pose.boneCount, 3u);
    // The matrices are copied into memory of the copy's own, so the two meshes do not share one
    // buffer.
    EXPECT_NE(copy.meshes[0]->pose.matrices, source.meshes[0]->pose.matrices);
    EXPECT_EQ(copy.meshes[0]->animationState, state);
    EXPECT_EQ(copy.meshes[0]->materialBits & 3, 3);
    EXPECT_EQ(copy.billboards[0]->pose.boneCount, 0u);
    EXPECT_EQ(copy.billboards[0]->animationState, nullptr);
    // The source's limit of 5 is not taken over; a copied billboard starts at the largest value,
    // which is no limit.
    EXPECT_EQ(copy.billboards[0]->limitWord, INT32_MAX);
    // The made-up pointers are removed before the models are destroyed. The copied billboard needs
    // no such step, as its pointer is already null.
    source.meshes[0]->animationState = nullptr;
    source.billboards[0]->animationState = nullptr;
    copy.meshes[0]->animationState = nullptr;
}

TEST(ModelAppend, StatesCombineByTheLowerSetOne) {
    struct Case {
        uint8_t mine, theirs, expected;
    };
    // 0 means that no state is set and gives way to the other side, so 4 with 0 stays 4 and is not
    // lowered to 0. Two set states give the smaller one, in either order.
    const Case cases[] = {{4, 2, 2}, {2, 4, 2}, {4, 0, 4}, {0, 3, 3}, {0, 0, 0}};
    for (const Case& c : cases) {
        Model model;
        Model other;
        model.SetState(c.mine);
        other.SetState(c.theirs);
        model.Append(other);
        EXPECT_EQ(model.State(), c.expected) << int(c.mine) << " + " << int(c.theirs);
    }
}

TEST(ModelAppend, AddsOwnMeshCopiesAndSharedEmitters) {
    Model model;
    Load(model, kPlainMesh);
    const float point[3] = {1, 1, 1};
    BoundingBox::ExtendByPoint(model.bounds, point);
    Model other;
    Load(other, kFullMesh);
    Load(other, kEmitters);
    Load(other, kFullMesh);  // parts replaced: one mesh, no emitters
    Model emitters;
    Load(emitters, kEmitters);
    other.Append(emitters);
    other.sourceIds.PushBack(3);

    model.Append(other);  // other's box is empty: this box stays
    EXPECT_EQ(model.bounds.min[0], 1.0f);
    EXPECT_EQ(model.bounds.max[0], 1.0f);
    ASSERT_EQ(model.meshes.Size(), 2u);
    EXPECT_NE(model.meshes[1]->geometry.Get(), other.meshes[0]->geometry.Get());
    EXPECT_EQ(model.meshes[1]->owner, &model);
    EXPECT_EQ(model.meshes[1]->Geometry().indexLists[0].Size(), 6u);
    EXPECT_EQ(model.triangleEmitters[0].Get(), emitters.triangleEmitters[0].Get());
    // The three holders are `emitters`, `other` and `model`: appending twice in a row passed the
    // same emitter on.
    EXPECT_EQ(model.pointEmitters[0].UseCount(), 3);
    EXPECT_EQ(std::vector<int32_t>(model.sourceIds.begin(), model.sourceIds.end()), std::vector<int32_t>{3});

    const float far[3] = {-5, 2, 8};
    BoundingBox::ExtendByPoint(other.bounds, far);
    // Now the other box has content and the two are joined: the lowest x is min(1, -5) = -5 and
    // the highest z is max(1, 8) = 8. The joined box has a radius of -1.
    model.Append(other);
    EXPECT_EQ(model.bounds.min[0], -5.0f);
    EXPECT_EQ(model.bounds.max[2], 8.0f);
    EXPECT_EQ(model.bounds.radius, -1.0f);
}

}  // namespace
}  // namespace kel
