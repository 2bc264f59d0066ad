// The resource types of this library: their type codes and priorities, the
// scenery models' priority by detail level, their jobs' type codes and pools, and what they end with through
// the manager while their jobs have nothing to decode. The pool checks need the real pools, so they are left
// out under MYR_POOL_PASSTHROUGH.
#include "asset/asset_resources.h"

#include <gtest/gtest.h>

#include <vector>

#include "asset/asset_manager.h"
#include "asset/asset_test_support.h"
#include "asset/decode_jobs.h"

namespace kel {
namespace {

using testing::PassUntil;
using testing::ProbeRecord;

SharedRef<void> SomeRecord() {
    return MakeShared<ProbeRecord>();
}

TEST(AssetResourceTypes, CarryTheirTypeCodesPrioritiesAndJobs) {
    struct Case {
        const char* name;
        SharedRef<AssetResource> resource;
        int32_t typeCode;
        int32_t priority;
    };
    const Case cases[] = {
        {"pose set", PoseSetResource::Create(MakeShared<PoseSetRequest>()), 0, 512},
        {"fitted model", FittedModelResource::Create(SomeRecord()), 12, 8192},
        {"map square", MapSquareResource::Create(65540, SomeRecord()), 30, 65540},
        {"box placement, viewer's level", BoxPlacementResource::Create(true, {}), 40, 32780},
        {"box placement, other level", BoxPlacementResource::Create(false, {}), 40, 32772},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.resource) << c.name;
        EXPECT_EQ(c.resource->TypeCode(), c.typeCode) << c.name;
        EXPECT_EQ(c.resource->Priority(), c.priority) << c.name;
        EXPECT_EQ(c.resource->State(), kAssetCreated) << c.name;
        EXPECT_EQ(c.resource->Code(), kAssetNoOutcome) << c.name;
        EXPECT_EQ(c.resource->Ticket(), -1) << c.name;
        EXPECT_EQ(c.resource->CreateJob()->TypeCode(), c.typeCode) << c.name << ": the job matches";
    }
}

TEST(AssetResourceTypes, SceneryModelsTakeTheirPriorityFromTheDetailLevel) {
    struct Case {
        int32_t detailLevel;
        int32_t priority;
    };
    const Case cases[] = {{0, 32768}, {1, 32768}, {2, 16384}, {3, 16384}, {4, 4096}, {5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(asset_priority::SceneryModel(c.detailLevel), c.priority) << "level " << c.detailLevel;
}

TEST(AssetResourceTypes, EndThroughTheManagerWithNothingToDecodeOrFailedWithoutARecord) {
    AssetManager manager(nullptr, nullptr);
    // A record with no pose set to fill: nothing to decode.
    SharedRef<PoseSetRequest> request = MakeShared<PoseSetRequest>();
    auto withRecord = PoseSetResource::Create(request);
    auto withoutRecord = PoseSetResource::Create({});
    const void* data = withRecord->Data();
    for (const auto& r : {withRecord, withoutRecord}) manager.Submit(r);
    ASSERT_TRUE(PassUntil(
        manager, [&] { return withRecord->State() == kAssetDone && withoutRecord->State() == kAssetDone; }));
    EXPECT_EQ(withoutRecord->Code(), kAssetFailed) << "no request record fails on the first poll";
    EXPECT_EQ(withRecord->Code(), kAssetNothingToDecode);
    EXPECT_FALSE(withRecord->FinalValue());
    EXPECT_EQ(withRecord->Data(), data) << "the request record's address stays";
    EXPECT_EQ(static_cast<const SharedRef<void>*>(data)->Get(), request.Get());
}

TEST(AssetResourceTypes, BoxPlacementsEndWithTheirListThroughTheManager) {
    AssetManager manager(nullptr, nullptr);
    auto request = BoxPlacementResource::MakeRequest(3, 4, 1, SharedRef<void>());
    EXPECT_EQ(request->value, 64);
    auto withRecord = BoxPlacementResource::Create(true, request);
    auto withoutRecord = BoxPlacementResource::Create(false, {});
    for (const auto& r : {withRecord, withoutRecord}) manager.Submit(r);
    ASSERT_TRUE(PassUntil(
        manager, [&] { return withRecord->State() == kAssetDone && withoutRecord->State() == kAssetDone; }));
    EXPECT_EQ(withoutRecord->Code(), kAssetFailed) << "no request record fails on the first poll";
    EXPECT_EQ(withRecord->Code(), kAssetResult) << "a list, empty without placements";
    ASSERT_TRUE(withRecord->FinalValue());
    EXPECT_TRUE(static_cast<const BoxPlacementList*>(withRecord->FinalValue().Get())->entries.empty());
}

TEST(AssetJobs, SetInputReplacesAndReleasesTheOldInput) {
    SharedRef<AssetJob> job = MakeDecodeJob<EmptyFittedModelJobPool>();
    SharedRef<void> first = SomeRecord();
    SharedRef<void> second = SomeRecord();
    job->SetInput(first);
    EXPECT_EQ(first.UseCount(), 2);
    job->SetInput(second);
    EXPECT_EQ(first.UseCount(), 1) << "the first input is let go";
    EXPECT_EQ(second.UseCount(), 2);
    EXPECT_EQ(job->Input().Get(), second.Get());
    job.Reset();
    EXPECT_EQ(second.UseCount(), 1) << "the job's destructor releases its input";
}

#if !MYR_POOL_PASSTHROUGH
bool InPool(const ObjectPool& pool, const void* block) {
    auto* begin = static_cast<const unsigned char*>(pool.SlotAddress(0));
    auto* end = static_cast<const unsigned char*>(pool.SlotAddress(pool.Capacity()));
    auto* p = static_cast<const unsigned char*>(block);
    return p >= begin && p < end;
}

TEST(AssetJobPools, ASeventeenthBoxPlacementJobComesFromTheHeap) {
    ObjectPool& pool = BoxPlacementJobPool::Instance();
    ASSERT_EQ(pool.Capacity(), 16);
    int32_t before = pool.Count();
    ASSERT_EQ(before, 0) << "no box placement job should be alive between tests";
    std::vector<SharedRef<AssetJob>> jobs;
    for (int i = 0; i < 17; ++i) jobs.push_back(MakeDecodeJob<BoxPlacementJobPool>());
    EXPECT_EQ(pool.Count(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(InPool(pool, jobs[i].Block())) << i;
    EXPECT_FALSE(InPool(pool, jobs[16].Block())) << "the seventeenth is a heap block";
    jobs[16].Reset();
    EXPECT_EQ(pool.Count(), 16) << "a heap job is freed, not given to the pool";
    ControlBlock* freed = jobs[5].Block();
    jobs[5].Reset();
    EXPECT_EQ(pool.Count(), 15);
    SharedRef<AssetJob> next = MakeDecodeJob<BoxPlacementJobPool>();
    EXPECT_EQ(next.Block(), freed) << "a freed pool block is the next one handed out";
}

TEST(AssetJobPools, EveryTypeHasItsCapacity) {
    EXPECT_EQ(PoseSetJobPool::Instance().Capacity(), 192);
    EXPECT_EQ(EmptyFittedModelJobPool::Instance().Capacity(), 128);
    EXPECT_EQ(MapSquareJobPool::Instance().Capacity(), 32);
    EXPECT_EQ(BoxPlacementJobPool::Instance().Capacity(), 16);
    EXPECT_EQ(BoxPlacementRequestPool::Instance().Capacity(), 32);
}
#endif

}  // namespace
}  // namespace kel
