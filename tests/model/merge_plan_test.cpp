// The merge plan's buckets: which target mesh each source mesh joins, the
// totals the buckets carry, and what the target takes from each source.
#include <gtest/gtest.h>

#include "merge_fixtures.h"
#include "model/merge/mesh_merge_plan.h"

namespace kel {
namespace {

using merge_test::MakeBillboard;
using merge_test::MakeMesh;
using merge_test::SetLabels;

// The target is declared before the plan, so the plan that points at it is destroyed first. Each
// test builds a new fixture and therefore starts with no buckets.
struct PlanFixture {
    PlanFixture() { plan.target = &target; }
    // The atlas parameters and the last flag are the same in every call, so results differ only
    // through the models and the plan's own settings.
    void Add(const Model* source) { plan.AddModel(source, AtlasParameters{}, false); }

    Model target;
    MeshMergePlan plan;
};

TEST(MergePlan, FirstMeshIsCopiedAndLaterOnesJoinItsBucket) {
    PlanFixture f;
    Model first;
    first.meshes.PushBack(MakeMesh(first, 4, 6));
    first.meshes.PushBack(MakeMesh(first, 5, 9));
    f.Add(&first);
    ASSERT_EQ(f.target.meshes.Size(), 1u);
    ASSERT_EQ(f.plan.meshBuckets.Size(), 1u);
    // This reference is used only until the next Add, which may append to meshBuckets; the later
    // checks index the plan again.
    const MeshMergeBucket& bucket = f.plan.meshBuckets[0];
    // The seed is the target's own copy, with its own geometry.
    EXPECT_EQ(bucket.seed, f.target.meshes[0].Get());
    EXPECT_NE(bucket.seed, first.meshes[0].Get());
    EXPECT_NE(&bucket.seed->Geometry(), &first.meshes[0]->Geometry());
    EXPECT_EQ(bucket.seed->owner, &f.target);
    ASSERT_EQ(bucket.members.Size(), 1u);
    EXPECT_EQ(bucket.members[0], first.meshes[1].Get());
    // The totals count the seed as well as the members: 6 + 9 = 15 indices and 4 + 5 = 9 vertices,
    // although only one mesh is listed as a member.
    EXPECT_EQ(bucket.indexTotal, 15u);
    EXPECT_EQ(bucket.vertexTotal, 9u);

    Model second;
    second.meshes.PushBack(MakeMesh(second, 2, 3));
    // Buckets live on between AddModel calls, so a mesh of another model joins the same one: 15 +
    // 3 = 18 indices and 9 + 2 = 11 vertices, with no new target mesh.
    f.Add(&second);
    EXPECT_EQ(f.target.meshes.Size(), 1u);
    ASSERT_EQ(f.plan.meshBuckets[0].members.Size(), 2u);
    EXPECT_EQ(f.plan.meshBuckets[0].members[1], second.meshes[0].Get());
    EXPECT_EQ(f.plan.meshBuckets[0].indexTotal, 18u);
    EXPECT_EQ(f.plan.meshBuckets[0].vertexTotal, 11u);
}

TEST(MergePlan, MeshThatWouldPassALimitTriesTheNextBucket) {
    PlanFixture f;
    Model first;
    first.meshes.PushBack(MakeMesh(first, 3, 60000));
    first.meshes.PushBack(MakeMesh(first, 3, 30));
    // Without a different alpha mode this mesh would join the first one, as 60,000 + 30 indices is
    // well within the limit, and there would be no second bucket to try.
    first.meshes[1]->drawState.alphaMode = &AlphaMode::Blend;
    f.Add(&first);
    ASSERT_EQ(f.target.meshes.Size(), 2u);

    // 60,000 + 5,536 = 65,536: bucket 0 refuses, bucket 1 differs in alpha
    // mode, so the mesh becomes target mesh 2.
    Model second;
    second.meshes.PushBack(MakeMesh(second, 3, 5536));
    f.Add(&second);
    ASSERT_EQ(f.target.meshes.Size(), 3u);
    EXPECT_TRUE(f.plan.meshBuckets[0].members.Empty());
    EXPECT_EQ(f.plan.meshBuckets[2].seed, f.target.meshes[2].Get());
    EXPECT_EQ(f.plan.meshBuckets[2].indexTotal, 5536u);

    // 60,000 + 5,535 fits bucket 0.
    Model third;
    third.meshes.PushBack(MakeMesh(third, 3, 5535));
    // A bucket that refused one mesh stays open for smaller ones. The search starts at bucket 0
    // again, and a total of exactly 65,535 is still accepted.
    f.Add(&third);
    EXPECT_EQ(f.target.meshes.Size(), 3u);
    EXPECT_EQ(f.plan.meshBuckets[0].indexTotal, 65535u);

    // Few indices, but its vertices would pass 16-bit indices in every bucket.
    Model wide;
    // Bucket 2 is where the vertex limit alone decides: its 5,536 indices have room for 3 more,
    // but 3 + 65,534 = 65,537 vertices do not fit.
    wide.meshes.PushBack(MakeMesh(wide, 65534, 3));
    f.Add(&wide);
    EXPECT_EQ(f.target.meshes.Size(), 4u);
    EXPECT_EQ(f.plan.meshBuckets[3].vertexTotal, 65534u);
}

TEST(MergePlan, OnlyTheEarlierOfTwoAcceptingBucketsTakesTheMesh) {
    PlanFixture f;
    // Two target meshes that both accept plain meshes: the first is made
    // from a model whose second mesh was kept apart by its alpha mode, and
    // then given the same mode.
    Model first;
    first.meshes.PushBack(MakeMesh(first, 3));
    first.meshes.PushBack(MakeMesh(first, 3));
    first.meshes[1]->drawState.alphaMode = &AlphaMode::Blend;
    first.billboards.PushBack(MakeBillboard(first, 1));
    first.billboards.PushBack(MakeBillboard(first, 1));
    // The second billboard has to differ when the model is added, or both would fall into one
    // bucket and there would be no choice to test.
    first.billboards[1]->drawState.alphaCutoff = 9;
    f.Add(&first);
    // The change is made to the target's own meshes, not to the sources, because the target mesh
    // is the seed that later meshes are compared with. From here on both buckets would accept a
    // plain mesh.
    f.target.meshes[1]->drawState.alphaMode = &AlphaMode::Opaque;
    f.target.billboards[1]->drawState.alphaCutoff = 0;

    Model second;
    second.meshes.PushBack(MakeMesh(second, 3));
    second.billboards.PushBack(MakeBillboard(second, 1));
    f.Add(&second);
    EXPECT_EQ(f.plan.meshBuckets[0].members.Size(), 1u);
    EXPECT_TRUE(f.plan.meshBuckets[1].members.Empty());
    ASSERT_EQ(f.plan.billboardBuckets.Size(), 2u);
    EXPECT_EQ(f.plan.billboardBuckets[0].billboardMembers.Size(), 1u);
    EXPECT_TRUE(f.plan.billboardBuckets[1].billboardMembers.Empty());
    // One quad has 4 vertices and 6 indices, so the seed and its one member make 8 and 12.
    EXPECT_EQ(f.plan.billboardBuckets[0].vertexTotal, 8u);
    EXPECT_EQ(f.plan.billboardBuckets[0].indexTotal, 12u);
}

TEST(MergePlan, GroupCountsAreComparedOnlyWhenGroupsAreKept) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "groups kept" : "groups dropped");
        PlanFixture f;
        // This must be set before the first Add, because a bucket's group counts are taken when
        // its seed is added.
        f.plan.keepGroups = keep ? 1 : 0;
        Model first;
        first.meshes.PushBack(MakeMesh(first, 3));
        SetLabels(first.meshes[0]->Geometry().vertexGroupMap, first.meshes[0]->Geometry().nextVertexGroup, 1,
                  40);
        f.Add(&first);
        // Labels 1 to 40 bring the count to 41, since group 0, no group, is counted too. With
        // groups dropped the count stays 0, so it can never cause a refusal. Count B is the same
        // either way.
        EXPECT_EQ(f.plan.meshBuckets[0].groupCountA, keep ? 41u : 0u);
        EXPECT_EQ(f.plan.meshBuckets[0].groupCountB, 1u);

        // The same 40 labels again: shared labels are not credited, so with
        // groups kept 41 + 40 is past 56 and the mesh gets its own bucket.
        Model second;
        second.meshes.PushBack(MakeMesh(second, 3));
        SetLabels(second.meshes[0]->Geometry().vertexGroupMap, second.meshes[0]->Geometry().nextVertexGroup,
                  1, 40);
        f.Add(&second);
        EXPECT_EQ(f.target.meshes.Size(), keep ? 2u : 1u);
    }
}

TEST(MergePlan, TargetTakesStateBoundsKeysAndEmitters) {
    PlanFixture f;
    // A null model is skipped whole: it leaves no key, no state and no bucket.
    f.plan.AddModel(nullptr, AtlasParameters{}, false);
    EXPECT_TRUE(f.target.memberKeys.Empty());
    EXPECT_EQ(f.target.State(), kModelEmpty);
    EXPECT_TRUE(f.plan.meshBuckets.Empty());

    Model first;
    first.SetState(kModelSlotsAssigned);
    first.sceneryKey = 41;
    first.bounds = BoundingBox{{0, 0, 0, 0}, {1, 1, 1}, 2.0f};
    first.meshes.PushBack(MakeMesh(first, 3));
    first.pointEmitters.PushBack(ModelEmitter::CreatePoint(1, EmitterPoint{}));
    f.Add(&first);
    EXPECT_EQ(f.target.State(), kModelSlotsAssigned);
    EXPECT_EQ(f.target.bounds.max[0], 1.0f);
    // The source's radius of 2 is not taken over. The target has the box but a radius of -1.
    EXPECT_EQ(f.target.bounds.radius, -1.0f);

    Model second;
    second.SetState(kModelDecoded);
    second.sceneryKey = 42;
    second.bounds = BoundingBox{{-2, 0, 0, 0}, {0, 3, 0}, 1.0f};
    // The boxes are joined axis by axis: the lowest x is min(0, -2) = -2, the highest x is max(1,
    // 0) = 1 and the highest y is max(1, 3) = 3.
    f.Add(&second);
    Model unset;
    // A model with nothing set changes neither the state nor the box, but it still adds a key,
    // which makes three.
    f.Add(&unset);
    EXPECT_EQ(f.target.State(), kModelDecoded);
    EXPECT_EQ(f.target.bounds.min[0], -2.0f);
    EXPECT_EQ(f.target.bounds.max[0], 1.0f);
    EXPECT_EQ(f.target.bounds.max[1], 3.0f);
    ASSERT_EQ(f.target.memberKeys.Size(), 3u);
    EXPECT_EQ(f.target.memberKeys[0], 41);
    EXPECT_EQ(f.target.memberKeys[1], 42);
    ASSERT_EQ(f.target.pointEmitters.Size(), 1u);
    // The emitter is shared with the source and not copied, unlike the seed meshes.
    EXPECT_EQ(f.target.pointEmitters[0].Get(), first.pointEmitters[0].Get());

    // Clear drops the target pointer along with the buckets, so a plan that is used again needs
    // its target set first.
    f.plan.Clear();
    EXPECT_EQ(f.plan.target, nullptr);
    EXPECT_TRUE(f.plan.meshBuckets.Empty());
}

}  // namespace
}  // namespace kel
