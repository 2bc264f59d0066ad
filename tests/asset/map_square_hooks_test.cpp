// The map square's resource with a gathering from above and the job maker the
// application installs, through the manager's real pass.
#include "asset/map_square_hooks.h"

#include <gtest/gtest.h>

#include "asset/asset_manager.h"
#include "asset/asset_resources.h"
#include "asset/asset_test_support.h"

namespace kel {
namespace {

using testing::PassUntil;
using testing::ProbeRecord;

// A gathering that answers not yet `waits` times, then ready with a record.
class CountingGather final : public MapSquareGather {
public:
    explicit CountingGather(int waits) : waits_(waits) {}
    LoadStatus Poll(Kx9Client*, DefinitionRegistry*) override {
        ++polls;
        // With waits 2, polls 1 and 2 answer not yet and poll 3 is ready; later polls keep the
        // record already made.
        if (waits_-- > 0) return LoadStatus::kNotYet;
        if (!data_) {
            data_ = MakeShared<ProbeRecord>();
            data_->value = 41;
        }
        return LoadStatus::kReady;
    }
    // Null until the first ready poll, as data_ is made there.
    SharedRef<void> LoadData() const override { return data_ ? SharedRef<void>(data_) : SharedRef<void>(); }
    // Hands the job's result on unchanged, so the resource's final value can be checked as the job
    // left it.
    SharedRef<void> Finish(const SharedRef<void>& result) override {
        ++finishes;
        return result;
    }
    int polls = 0;
    int finishes = 0;

private:
    int waits_;
    SharedRef<ProbeRecord> data_;
};

// The job a maker gives: the load data's value + 1.
class AddOneJob final : public AssetJob {
public:
    int32_t TypeCode() const override { return kMapSquareType; }
    LoadStatus Run(void*) override {
        // A new record holds the sum, so the load data stays 41 and can be checked after the job.
        auto record = MakeShared<ProbeRecord>();
        record->value = AssetRefCast<ProbeRecord>(Input())->value + 1;
        SetResult(record);
        return LoadStatus::kReady;
    }
};

SharedRef<AssetJob> MakeAddOneJob() {
    return MakeShared<AddOneJob>();
}

// The installed maker outlives a test, so the destructor takes it out even when an ASSERT leaves
// early; otherwise the test that expects no maker could find this one. It sets null, not an
// earlier maker, so guards do not nest.
struct MakerGuard {
    explicit MakerGuard(MapSquareJobMaker maker) { InstallMapSquareJobMaker(maker); }
    ~MakerGuard() { InstallMapSquareJobMaker(nullptr); }
};

TEST(MapSquareHooks, WithoutAMakerTheJobDecodesNothing) {
    SharedRef<AssetJob> job = MakeMapSquareJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->TypeCode(), kMapSquareType);
    EXPECT_EQ(job->Run(nullptr), LoadStatus::kReady);
    EXPECT_FALSE(job->Result());
}

TEST(MapSquareHooks, GatheredSquareRunsTheInstalledJobAndFinishesThroughTheGathering) {
    // Declared first and so destroyed last: the maker stays installed until the manager is gone.
    MakerGuard guard(&MakeAddOneJob);
    auto gather = MakeShared<CountingGather>(2);
    SharedRef<AssetResource> resource =
        MapSquareResource::Create(65536, AssetRefCast<MapSquareGather>(gather));
    AssetManager manager(nullptr, nullptr);
    manager.Submit(resource);
    ASSERT_TRUE(PassUntil(manager, [&] { return resource->State() == kAssetDone; }));
    // Two not-yet answers and one ready make three; more polls are allowed.
    EXPECT_GE(gather->polls, 3);
    EXPECT_EQ(gather->finishes, 1);
    ASSERT_EQ(resource->Code(), kAssetResult);
    EXPECT_EQ(AssetRefCast<ProbeRecord>(resource->FinalValue())->value, 42);
    auto* square = static_cast<MapSquareResource*>(resource.Get());
    EXPECT_EQ(AssetRefCast<ProbeRecord>(square->GetLoadData())->value, 41);
}

}  // namespace
}  // namespace kel
