// The per-part poses of a multi-part model, built by the pose set job on the
// asset workers: the running totals of the part counts, each part's pose
// sized from its vertex groups and filled from the source pose at its place,
// the job's empty answers, and the owner's handle that takes the built set.
#include <gtest/gtest.h>

#include <vector>

#include "asset/asset_manager.h"
#include "asset/asset_resources.h"
#include "asset/asset_test_support.h"
#include "asset/pose_set_job.h"
#include "build_test_support.h"
#include "model/anim/pose_set.h"

namespace kel {
namespace {

// A part whose one mesh names vertex groups 0 .. bones - 1.
SharedRef<Model> PartWithBones(uint16_t bones) {
    SharedRef<Model> model = MakeShared<Model>();
    ModelMesh& mesh = test::AddMesh(*model, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    for (uint16_t g = 0; g < bones; ++g) {
        mesh.Geometry().groupVertices.FindOrInsert(g, Vector<uint16_t>());
        mesh.Geometry().groupVertices.Find(g)->value.PushBack(0);
    }
    return model;
}

// A source pose whose bone i is moved by i along x.
Pose NumberedPose(uint32_t bones) {
    Pose pose;
    pose.Reserve(bones, 0, 0);
    for (uint32_t i = 0; i < bones; ++i) pose.matrices[i].m[9] = static_cast<float>(i);
    return pose;
}

class PoseSetJobTest : public ::testing::Test {
protected:
    void SetUp() override { InstallPoseSetBuilder(&PoseSet::BuildStep); }
    void TearDown() override { InstallPoseSetBuilder(nullptr); }

    // Runs one request through the manager's workers to the end.
    SharedRef<AssetResource> Run(const SharedRef<PoseSetRequest>& request) {
        SharedRef<AssetResource> resource = PoseSetResource::Create(request);
        manager.Submit(resource);
        EXPECT_TRUE(testing::PassUntil(manager, [&] { return resource->State() == kAssetDone; }));
        return resource;
    }

    AssetManager manager{nullptr, nullptr};
};

TEST_F(PoseSetJobTest, PartsGetTheRunningTotalsAndTheirPlaceInTheSource) {
    SharedRef<PoseSet> set = MakeShared<PoseSet>();
    SharedRef<Pose> source = MakeShared<Pose>(NumberedPose(10));
    SharedRef<PoseSetRequest> request = MakeShared<PoseSetRequest>();
    request->poseSet = set;
    for (uint16_t bones : {4, 0, 6}) request->parts.push_back(PartWithBones(bones));
    request->partCounts = {4, 0, 6};
    request->source = source;
    EXPECT_EQ(set->hasBase, 2) << "undecided until built";

    SharedRef<AssetResource> resource = Run(request);
    EXPECT_EQ(resource->Code(), kAssetResult);
    ASSERT_TRUE(resource->FinalValue());
    EXPECT_EQ(static_cast<const PoseSetResult*>(resource->FinalValue().Get())->poseSet.Get(), set.Get());
    EXPECT_EQ(set->built, 1);
    EXPECT_EQ(set->total, 10);
    EXPECT_EQ(set->partCounts, (std::vector<uint32_t>{4, 0, 6}));
    ASSERT_EQ(set->poses.size(), 3u);
    EXPECT_EQ(set->poses[0]->boneCount, 4u);
    EXPECT_EQ(set->poses[1]->boneCount, 0u) << "a part with no bones has an empty pose";
    ASSERT_EQ(set->poses[2]->boneCount, 6u);
    // The third part's bones end at 10: its first is the source's bone 4.
    EXPECT_FLOAT_EQ(set->poses[0]->matrices[3].m[9], 3.0f);
    EXPECT_FLOAT_EQ(set->poses[2]->matrices[0].m[9], 4.0f);
    EXPECT_FLOAT_EQ(set->poses[2]->matrices[5].m[9], 9.0f);
    EXPECT_EQ(set->flags, 1);
    EXPECT_EQ(set->hasBase, 0) << "posed parts and no base";
}

TEST_F(PoseSetJobTest, ARequestWithNoPartsBuildsAnEmptySetAndABaseIsKept) {
    SharedRef<PoseSet> set = MakeShared<PoseSet>();
    SharedRef<PoseSetRequest> request = MakeShared<PoseSetRequest>();
    request->poseSet = set;
    request->base = MakeShared<int>(5);
    EXPECT_EQ(Run(request)->Code(), kAssetResult);
    EXPECT_EQ(set->built, 1);
    EXPECT_EQ(set->total, 0);
    EXPECT_TRUE(set->poses.empty());
    EXPECT_EQ(set->base.Get(), request->base.Get());
    EXPECT_EQ(set->hasBase, 2) << "no posed part: still undecided";
}

TEST_F(PoseSetJobTest, NoPoseSetOrNoBuilderAnswersNothingToDecode) {
    SharedRef<PoseSetRequest> empty = MakeShared<PoseSetRequest>();
    empty->parts.push_back(PartWithBones(2));
    EXPECT_EQ(Run(empty)->Code(), kAssetNothingToDecode);

    InstallPoseSetBuilder(nullptr);
    SharedRef<PoseSet> set = MakeShared<PoseSet>();
    SharedRef<PoseSetRequest> request = MakeShared<PoseSetRequest>();
    request->poseSet = set;
    EXPECT_EQ(Run(request)->Code(), kAssetNothingToDecode);
    EXPECT_EQ(set->built, 0) << "an unbuilt set is never handed back";
}

TEST_F(PoseSetJobTest, TheOwnersHandleTakesTheSetOnceBuiltAndDropsACancelledBuild) {
    SharedRef<PoseSet> set = MakeShared<PoseSet>();
    SharedRef<PoseSetRequest> request = MakeShared<PoseSetRequest>();
    request->poseSet = set;
    request->parts.push_back(PartWithBones(3));
    request->partCounts = {3};
    PoseSetHandle handle;
    handle.pending = AssetRefCast<PoseSetResource>(PoseSetResource::Create(request));
    EXPECT_FALSE(handle.Poll()) << "not submitted yet";
    EXPECT_TRUE(handle.pending);
    manager.Submit(SharedRef<AssetResource>(handle.pending));
    ASSERT_TRUE(testing::PassUntil(manager, [&] { return handle.pending->State() == kAssetDone; }));
    EXPECT_EQ(handle.pending->Product().Get(), set.Get());
    EXPECT_TRUE(handle.Poll());
    EXPECT_EQ(handle.value.Get(), set.Get());
    EXPECT_FALSE(handle.pending);

    // No builder: the set stays unbuilt and the handle keeps what it had.
    InstallPoseSetBuilder(nullptr);
    SharedRef<PoseSetRequest> unbuilt = MakeShared<PoseSetRequest>();
    unbuilt->poseSet = MakeShared<PoseSet>();
    handle.pending = AssetRefCast<PoseSetResource>(Run(unbuilt));
    EXPECT_TRUE(handle.Poll());
    EXPECT_EQ(handle.value.Get(), set.Get());
    EXPECT_FALSE(handle.pending);

    // A cancel drops both, and the finish of a cancelled build keeps nothing.
    SharedRef<PoseSetRequest> dropped = MakeShared<PoseSetRequest>();
    dropped->poseSet = MakeShared<PoseSet>();
    auto resource = AssetRefCast<PoseSetResource>(PoseSetResource::Create(dropped));
    resource->Cancel();
    SharedRef<PoseSet> late = MakeShared<PoseSet>();
    late->built = 1;
    PoseSetResult result;
    result.poseSet = late;
    resource->Finish(MakeShared<PoseSetResult>(result));
    EXPECT_FALSE(resource->Product());
    EXPECT_FALSE(resource->Request());
    handle.pending = resource;
    EXPECT_FALSE(handle.Poll());
    EXPECT_FALSE(handle.value);
    EXPECT_FALSE(handle.pending);
}

TEST(PoseSetResource, ACancelBeforeTheJobEmptiesTheRequest) {
    SharedRef<PoseSetRequest> request = MakeShared<PoseSetRequest>();
    request->poseSet = MakeShared<PoseSet>();
    request->parts.push_back(PartWithBones(1));
    SharedRef<AssetResource> resource = PoseSetResource::Create(request);
    resource->Cancel();
    EXPECT_TRUE(resource->Cancelled());
    EXPECT_FALSE(request->poseSet);
    EXPECT_TRUE(request->parts.empty());
    // While the job holds the record, only the flag is set.
    SharedRef<PoseSetRequest> busy = MakeShared<PoseSetRequest>();
    busy->poseSet = MakeShared<PoseSet>();
    SharedRef<AssetResource> running = PoseSetResource::Create(busy);
    std::lock_guard<std::mutex> held(busy->lock);
    running->Cancel();
    EXPECT_TRUE(running->Cancelled());
    EXPECT_TRUE(busy->poseSet) << "the job keeps its input";
}

}  // namespace
}  // namespace kel
