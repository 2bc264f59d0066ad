// The composite model resource: what it starts with, the cancel that only
// tries the parameter record's lock, the poll that waits for materials, the
// finish of a cancelled build, and the definitions' view of it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "asset/asset_manager.h"
#include "core/memory/shared_block.h"
#include "defs/types/models/model_build_params.h"
#include "model/jobs/asset_model_build_service.h"
#include "model/jobs/composite_model_job.h"
#include "model/jobs/model_resource.h"
#include "model/model.h"

namespace kel {
namespace {

// Takes model resources through creation, cancel, poll and finish with no renderer present, so a
// build can be held waiting for its materials. The resource and its parameter record each hold the
// model. A cancel clears those handles if it gets the record's lock at once and otherwise leaves
// them for Finish, so the tests control who holds the lock. The last tests go through the asset
// manager and the build service, where a submitted build is pending until the manager deals with
// it.
SharedRef<ModelResource> MakeResource(uint8_t level = 4,
                                      const SharedRef<Model>& model = ModelPool::Acquire()) {
    std::vector<SharedRef<ByteBuffer>> files;
    files.push_back(MakeShared<ByteBuffer>(4));
    files.push_back(MakeShared<ByteBuffer>(8));
    return ModelResource::Create(4096, level, 1, nullptr, files, model);
}

TEST(ModelResource, StartsWithItsKindPriorityAndARecordOfDefaults) {
    // Two of the three handles are null; they move into the record with the rest, which is why its
    // part count is still 3.
    std::vector<SharedRef<ByteBuffer>> files(3);
    files[0] = MakeShared<ByteBuffer>(1);
    SharedRef<Model> model = ModelPool::Acquire();
    SharedRef<ModelResource> r = ModelResource::Create(8192, 3, 1, nullptr, files, model);
    ASSERT_TRUE(r);
    EXPECT_TRUE(files.empty()) << "the part files move into the record";
    EXPECT_EQ(r->TypeCode(), 50);
    EXPECT_EQ(r->Priority(), 8192);
    EXPECT_EQ(r->State(), kAssetCreated);
    EXPECT_EQ(r->Code(), kAssetNoOutcome);
    EXPECT_EQ(r->Ticket(), -1);
    EXPECT_FALSE(r->Cancelled());
    EXPECT_EQ(r->CreateJob()->TypeCode(), 50);
    const ModelBuildParams& p = *r->Params();
    EXPECT_EQ(p.partFiles.size(), 3u);
    EXPECT_EQ(p.model.Get(), model.Get());
    EXPECT_EQ(r->BuiltModel().Get(), model.Get());
    EXPECT_EQ(p.targetLevel, 3);
    EXPECT_EQ(p.mergeMeshes, 1);
    EXPECT_FLOAT_EQ(p.scale.y, 1.0f);
    EXPECT_EQ(p.tintHue, -1);
    EXPECT_EQ(p.tintAmount, 0);
    EXPECT_EQ(p.modelId, -1);
    EXPECT_EQ(p.lightness, 0);
    // Data gives the address of the resource's own handle to the record, not the address of the
    // record.
    EXPECT_EQ(r->Data(), static_cast<const void*>(&r->Params()));
}

#if !MYR_POOL_PASSTHROUGH
// Pools are sized only where they are real; a passthrough build has none.
TEST(ModelResource, TheResourceRecordAndJobPoolsHold2048Each) {
    EXPECT_EQ(ModelResourcePool::Instance().Capacity(), 2048);
    EXPECT_EQ(ModelBuildParamsPool::Instance().Capacity(), 2048);
    EXPECT_EQ(CompositeModelJobPool::Instance().Capacity(), 2048);
}
#endif

TEST(ModelResource, ACancelDuringTheJobLeavesTheHandlesForTheFinishToDrop) {
    SharedRef<ModelResource> r = MakeResource();
    SharedRef<Model> model = r->BuiltModel();
    // A plain reference is enough while the job runs, because the resource keeps the record until
    // Finish; it must not be used after that.
    ModelBuildParams& p = *r->Params();
    // The two flags fix the order: the cancel starts once the other thread surely holds the lock,
    // and the lock is let go only after the cancel has been checked.
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    // A job holding the record's lock on its worker.
    std::thread job([&] {
        std::lock_guard<std::mutex> hold(p.lock);
        locked = true;
        while (!release) std::this_thread::yield();
    });
    while (!locked) std::this_thread::yield();
    // The cancel must return without waiting. The lock is released further down, so a blocking
    // lock here would hang the test.
    r->Cancel();
    EXPECT_TRUE(r->Cancelled());
    EXPECT_TRUE(r->Params()) << "a busy lock: only the flag is set";
    EXPECT_TRUE(r->BuiltModel());
    release = true;
    job.join();
    SharedRef<ModelResultHolder> holder = MakeShared<ModelResultHolder>();
    holder->model = model;
    const SharedRef<void> result(holder);
    // Even for a cancelled build the result passes through unchanged; what Finish drops is the
    // resource's own handles.
    EXPECT_EQ(r->Finish(result).Get(), result.Get());
    EXPECT_FALSE(r->Params()) << "the finish of a cancelled build drops what the cancel could not";
    EXPECT_FALSE(r->BuiltModel());
    EXPECT_EQ(model->State(), kModelEmpty) << "no draw batches built";
}

TEST(ModelResource, ACancelWithTheLockFreeDropsTheHandlesAtOnce) {
    SharedRef<ModelResource> r = MakeResource();
    // This extra handle keeps the record alive after the resource lets go of it, so its model and
    // lock can still be examined.
    SharedRef<ModelBuildParams> p = r->Params();
    r->Cancel();
    EXPECT_TRUE(r->Cancelled());
    EXPECT_FALSE(r->Params());
    EXPECT_FALSE(r->BuiltModel());
    EXPECT_FALSE(p->model) << "the record's own model handle goes too";
    EXPECT_TRUE(p->lock.try_lock()) << "and its lock is released";
    p->lock.unlock();
    EXPECT_EQ(r->Poll(nullptr, nullptr), LoadStatus::kFailed) << "no record left";
}

TEST(ModelResource, PollsNotYetUntilTheRendererHasItsMaterials) {
    SharedRef<ModelResource> r = MakeResource();
    EXPECT_EQ(r->Poll(nullptr, nullptr), LoadStatus::kNotYet);
    EXPECT_TRUE(r->Params()) << "the record stays";
    EXPECT_FALSE(r->Input());
    EXPECT_EQ(r->Finish(SharedRef<void>()).Get(), nullptr) << "an empty result passes unchanged";
}

TEST(ModelResourceBuild, IsASuccessOnlyAtTheTargetLevelOnceDone) {
    SharedRef<ModelResource> r = MakeResource(2);
    ModelResourceBuild view(r);
    EXPECT_FALSE(view.Finished());
    EXPECT_EQ(view.BuiltObject().Get(), r->BuiltModel().Get());
    // Finished and Succeeded answer different questions: after a cancel the build is over, but
    // there is no usable model.
    r->Cancel();
    EXPECT_TRUE(view.Finished()) << "a cancelled build is finished";
    EXPECT_FALSE(view.Succeeded());
}

TEST(ModelResource, AStoppingManagerEndsAWaitingBuildAsFailed) {
    SharedRef<ModelResource> r = MakeResource();
    {
        // The inner scope destroys the manager while r still holds the resource, so the outcome
        // set by the shutdown can be read afterwards.
        AssetManager manager(nullptr, nullptr);
        manager.Submit(SharedRef<AssetResource>(r));
        manager.Update();
        EXPECT_EQ(r->State(), kAssetQueued) << "no renderer, no materials: it waits";
    }
    EXPECT_EQ(r->State(), kAssetDone);
    EXPECT_EQ(r->Code(), kAssetFailed);
    ModelResourceBuild view(r);
    EXPECT_TRUE(view.Finished());
    EXPECT_FALSE(view.Succeeded());
}

TEST(AssetModelBuildService, MakesTheBuildWithItsPartIdsAndSubmitsIt) {
    AssetManager manager(nullptr, nullptr);
    AssetModelBuildService service(nullptr, manager);
    EXPECT_FALSE(service.ModelsEnabled()) << "no renderer";
    EXPECT_TRUE(service.CanSubmit(4096));
    std::vector<SharedRef<ByteBuffer>> files;
    files.push_back(MakeShared<ByteBuffer>(2));
    // Three ids go with a single part file, and the -1 among them is kept in its place: the ids
    // are stored on the model as given.
    ModelBuild build = service.Create(4096, 4, 1, files, {41, -1, 40});
    ASSERT_TRUE(build.resource);
    ASSERT_TRUE(build.params);
    ASSERT_TRUE(build.model);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(std::vector<int32_t>(build.model->sourceIds.begin(), build.model->sourceIds.end()),
              (std::vector<int32_t>{41, -1, 40}));
    EXPECT_EQ(build.params->model.Get(), build.model.Get());
    // Create does not queue anything itself; the build becomes pending through this call.
    service.Submit(build);
    EXPECT_EQ(manager.PendingCount(), 1u);
    EXPECT_FALSE(build.resource->Finished());
}

}  // namespace
}  // namespace kel
