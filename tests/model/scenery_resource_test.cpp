// A square's scenery resource as the world's loc builder makes it: what a new
// one holds, the poll that fails without a state, and the square's job run
// on the state the builder filled.
#include <gtest/gtest.h>

#include <vector>

#include "asset/asset_manager.h"
#include "asset/asset_resources.h"
#include "asset/asset_test_support.h"
#include "asset/decode_jobs.h"
#include "model/jobs/scenery_build_result.h"
#include "model/jobs/scenery_model_job.h"
#include "model/jobs/scenery_model_request.h"
#include "scenery_test_support.h"

namespace kel {
namespace {

class SceneryResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallSceneryStateMaker(&MakeSceneryModelState);
        InstallSceneryModelJobMaker(&MakeSceneryModelDecodeJob);
    }
    void TearDown() override {
        InstallSceneryStateMaker(nullptr);
        InstallSceneryModelJobMaker(nullptr);
    }

    // Stand-ins for the world's records: only their addresses are kept.
    int squareRecord = 0;
    int sceneryList = 0;
    int rendererToken = 0;
    Renderer* renderer = reinterpret_cast<Renderer*>(&rendererToken);
};

const SceneryModelRequest& StateOf(const SceneryModelResource& r) {
    return *static_cast<const SceneryModelRequest*>(r.SceneryState().Get());
}

TEST_F(SceneryResourceTest, ANewResourceHoldsTheSquaresStateAndNothingElse) {
    SharedRef<SceneryModelResource> r =
        SceneryModelResource::Create(renderer, 16384, &squareRecord, &sceneryList, 50, -3);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->TypeCode(), 10);
    EXPECT_EQ(r->Priority(), 16384);
    EXPECT_FALSE(r->Cancelled());
    EXPECT_EQ(r->State(), kAssetCreated);
    EXPECT_EQ(r->Code(), kAssetNoOutcome);
    EXPECT_FALSE(r->Input());
    EXPECT_FALSE(r->Result());
    EXPECT_FALSE(r->FinalValue());
    EXPECT_TRUE(r->mergedEntities.empty());
    EXPECT_TRUE(r->standaloneEntities.empty());
    EXPECT_EQ(r->GetRenderer(), renderer);
    EXPECT_EQ(r->MapSquare(), &squareRecord);
    ASSERT_TRUE(r->SceneryState());
    const SceneryModelRequest& state = StateOf(*r);
    EXPECT_EQ(state.sceneryList, &sceneryList);
    EXPECT_EQ(state.squareX, 50);
    EXPECT_EQ(state.squareZ, -3);
    EXPECT_TRUE(state.instances.empty());
    EXPECT_TRUE(state.models.empty());
    // Its poll hands the state to the job.
    EXPECT_EQ(r->Poll(nullptr, nullptr), LoadStatus::kReady);
    EXPECT_EQ(r->Input().Get(), r->SceneryState().Get());
}

TEST_F(SceneryResourceTest, WithoutAStateTheResourceFailsAndItsJobNeverRuns) {
    InstallSceneryStateMaker(nullptr);
    SharedRef<SceneryModelResource> r =
        SceneryModelResource::Create(renderer, 16384, &squareRecord, &sceneryList, 1, 2);
    EXPECT_FALSE(r->SceneryState());
    AssetManager manager(nullptr, nullptr);
    manager.Submit(SharedRef<AssetResource>(r));
    ASSERT_TRUE(testing::PassUntil(manager, [&] { return r->State() == kAssetDone; }));
    EXPECT_EQ(r->Code(), kAssetFailed);
    EXPECT_FALSE(r->Result());
}

TEST_F(SceneryResourceTest, TheSquaresJobBuildsFromTheStateTheBuilderFilled) {
    SharedRef<SceneryModelResource> r =
        SceneryModelResource::Create(renderer, 16384, &squareRecord, &sceneryList, 0, 0);
    auto& state = *static_cast<SceneryModelRequest*>(r->SceneryState().Get());
    for (uint8_t tile : {1, 2}) {
        SceneryInstance p = test::Placed(5, tile, tile);
        state.instances.push_back(p);
        state.AddModel(p.ModelKey(), test::DefaultSceneryModel(3020));
    }
    AssetManager manager(nullptr, nullptr);
    manager.Submit(SharedRef<AssetResource>(r));
    ASSERT_TRUE(testing::PassUntil(manager, [&] { return r->State() == kAssetDone; }));
    EXPECT_EQ(r->Code(), kAssetResult);
    ASSERT_TRUE(r->FinalValue());
    const auto& result = *static_cast<const SceneryBuildResult*>(r->FinalValue().Get());
    ASSERT_EQ(result.groups.size(), 1u) << "two rocks, one merge group";
    EXPECT_EQ(result.groups[0].members.size(), 2u);
    EXPECT_EQ(result.outputs.size(), 1u);
    EXPECT_TRUE(result.standalone.empty());
}

}  // namespace
}  // namespace kel
