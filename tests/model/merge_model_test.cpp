// The model-wide merge: which meshes end where, and what is left alone.
#include <gtest/gtest.h>

#include "merge_fixtures.h"

namespace kel {
namespace {

using merge_test::MakeBillboard;
using merge_test::MakeMesh;

TEST(MergeModel, LaterMeshesMergeIntoTheEarliestCompatibleOne) {
    // Only A and C agree: C merges into A, D takes C's place and is tried
    // against A next, and the list ends A, B, D.
    TextureAtlasSet textures(nullptr);
    Model model;
    model.meshes.PushBack(MakeMesh(model, 3, 3, 10));
    model.meshes.PushBack(MakeMesh(model, 4, 6, 11));
    model.meshes.PushBack(MakeMesh(model, 5, 9, 12));
    model.meshes.PushBack(MakeMesh(model, 6, 12, 13));
    model.meshes[1]->drawState.alphaMode = &AlphaMode::Blend;
    model.meshes[3]->drawState.alphaMode = &AlphaMode::Cutout;
    const ModelMesh* a = model.meshes[0].Get();
    const ModelMesh* b = model.meshes[1].Get();
    const ModelMesh* d = model.meshes[3].Get();

    model.MergeCompatibleMeshes(textures);

    ASSERT_EQ(model.meshes.Size(), 3u);
    EXPECT_EQ(model.meshes[0].Get(), a);
    EXPECT_EQ(model.meshes[1].Get(), b);
    EXPECT_EQ(model.meshes[2].Get(), d);
    EXPECT_EQ(a->Geometry().VertexCount(), 8u);
    EXPECT_EQ(a->Geometry().indexLists[0].Size(), 12u);
    ASSERT_EQ(a->drawBatches.Size(), 2u);
    EXPECT_EQ(a->drawBatches[1].modelId, 12);
}

TEST(MergeModel, SingleMeshesAndRefusedPairsStayAsTheyAre) {
    TextureAtlasSet textures(nullptr);
    Model empty;
    empty.MergeCompatibleMeshes(textures);
    EXPECT_TRUE(empty.meshes.Empty());

    Model single;
    single.meshes.PushBack(MakeMesh(single, 3));
    single.billboards.PushBack(MakeBillboard(single, 1));
    single.MergeCompatibleMeshes(textures);
    ASSERT_EQ(single.meshes.Size(), 1u);
    EXPECT_EQ(single.meshes[0]->Geometry().VertexCount(), 3u);
    EXPECT_EQ(single.billboards.Size(), 1u);

    // Two meshes whose vertices together pass 16 bits stay two.
    Model large;
    large.meshes.PushBack(MakeMesh(large, 40000));
    large.meshes.PushBack(MakeMesh(large, 30000));
    large.MergeCompatibleMeshes(textures);
    EXPECT_EQ(large.meshes.Size(), 2u);
}

TEST(MergeModel, BillboardsMergeAmongThemselves) {
    TextureAtlasSet textures(nullptr);
    Model model;
    model.meshes.PushBack(MakeMesh(model, 3));
    model.billboards.PushBack(MakeBillboard(model, 1));
    model.billboards.PushBack(MakeBillboard(model, 2));
    model.billboards.PushBack(MakeBillboard(model, 3));
    model.MergeCompatibleMeshes(textures);
    EXPECT_EQ(model.meshes.Size(), 1u);
    ASSERT_EQ(model.billboards.Size(), 1u);
    EXPECT_EQ(model.billboards[0]->Geometry().QuadCount(), 6u);
    EXPECT_EQ(model.billboards[0]->Geometry().indices.Size(), 36u);
}

}  // namespace
}  // namespace kel
