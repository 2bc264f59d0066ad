// The asset manager as the running program drives it: made at start-up, its
// main-thread pass run by the frame step, the scenery jobs it reaches in the
// model library, and destroyed on the way out with work still in flight.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/windowed_app_fixture.h"
#include "asset/asset_manager.h"
#include "asset/asset_resources.h"
#include "model/jobs/scenery_fitted_model_job.h"

namespace kel {
namespace {

using AssetPassAppTest = test::DrawingAppFixture;

// The job is made through the resource's own CreateJob, so the cast holds only if the maker in use
// at that point builds a FittedModelJob.
TEST_F(AssetPassAppTest, TheSceneryJobsAreTheModelLibrarys) {
    SharedRef<AssetJob> fitted = FittedModelResource::Create(SharedRef<void>())->CreateJob();
    EXPECT_NE(dynamic_cast<FittedModelJob*>(fitted.Get()), nullptr) << "the data area installs its maker";
}

TEST_F(AssetPassAppTest, TheFrameStepRunsTheManagersPass) {
    ASSERT_NE(app->data.assetManager, nullptr);
    // One resource is created with true and a request, the other with false and an empty one, so a
    // single loop covers both endings: kAssetResult and kAssetFailed.
    auto request = BoxPlacementResource::MakeRequest(10, 20, 0, SharedRef<void>());
    auto placed = BoxPlacementResource::Create(true, request);
    auto unplaced = BoxPlacementResource::Create(false, {});
    app->data.assetManager->Submit(placed);
    app->data.assetManager->Submit(unplaced);
    ASSERT_EQ(placed->State(), kAssetQueued);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline turns a stalled resource into failed expectations below instead of an endless
    // loop.
    while ((placed->State() != kAssetDone || unplaced->State() != kAssetDone) &&
           std::chrono::steady_clock::now() < deadline) {
        app->FrameStep(0.016f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(unplaced->State(), kAssetDone) << "frames did not poll the resource";
    EXPECT_EQ(unplaced->Code(), kAssetFailed);
    EXPECT_EQ(placed->State(), kAssetDone) << "frames did not finish the decoded resource";
    EXPECT_EQ(placed->Code(), kAssetResult) << "an empty list of boxes";
    // The count is read one frame after both are done, so the test does not require the finishing
    // frame itself to clear it.
    app->FrameStep(0.016f);
    EXPECT_EQ(app->data.assetManager->PendingCount(), 0u);
}

TEST_F(AssetPassAppTest, TheExitStepDestroysTheManagerWithWorkInFlight) {
    ASSERT_NE(app->data.assetManager, nullptr);
    app->data.assetManager->SetPendingLimit(-1);
    std::vector<SharedRef<AssetResource>> held;
    for (int i = 0; i < 400; ++i) {
        // Even i passes true and odd i false, 200 of each; `held` keeps a reference to each so its
        // count can be read once the application is gone.
        held.push_back(BoxPlacementResource::Create(
            i % 2 == 0, BoxPlacementResource::MakeRequest(i, i, 0, SharedRef<void>())));
        app->data.assetManager->Submit(held.back());
    }
    // A single frame, with no wait for kAssetDone, so the teardown does not depend on the 400
    // having finished.
    app->FrameStep(0.016f);
    auto started = std::chrono::steady_clock::now();
    app.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // The one reference left is the one in `held`; a higher count means something still holds the
    // resource after the teardown.
    for (const auto& resource : held) ASSERT_EQ(resource.UseCount(), 1) << "the manager let go of it";
}

}  // namespace
}  // namespace kel
