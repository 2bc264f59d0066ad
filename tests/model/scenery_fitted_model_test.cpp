// The fitted scenery model job on a worker: no source gives no result, no
// fitting gives a plain copy, the tilt mode only computes a matrix, vertex
// fitting changes the copy and renews its serial once; the resource's
// finish gives the copy the source's materials on the main thread.
#include <gtest/gtest.h>

#include <thread>

#include "asset/asset_resources.h"
#include "build_test_support.h"
#include "model/jobs/scenery_fitted_model_job.h"
#include "scenery_test_support.h"

namespace kel::test {
namespace {

// An empty request leaves the job without any input, which is a different case from a request
// without a source model. The result is read after the join, so the worker has finished writing
// it.
SharedRef<FittedModel> RunOnWorker(const SharedRef<FittedModelRequest>& request) {
    SharedRef<AssetJob> job = MakeFittedModelDecodeJob();
    if (request) job->SetInput(SharedRef<void>(request));
    LoadStatus status = LoadStatus::kNotYet;
    std::thread worker([&] { status = job->Run(nullptr); });
    worker.join();
    EXPECT_EQ(status, LoadStatus::kReady) << "the job always answers ready";
    return AssetRefCast<FittedModel>(job->Result());
}

SharedRef<FittedModelRequest> RequestOver(const SharedRef<Model>& source, int32_t mode, uint32_t parameter) {
    SharedRef<FittedModelRequest> r = MakeShared<FittedModelRequest>();
    r->sourceModel = source;
    r->fitMode = mode;
    r->fitParameter = parameter;
    // The first field starts at 100 and rises 1 a unit along z, which gives the tilt a slope to
    // follow. The second is flat at 1000.
    r->heightsA = std::make_shared<SlopedField>(100, 0, 1);
    r->heightsB = std::make_shared<SlopedField>(1000);
    r->SetFootprint(1, 1, 0);
    return r;
}

TEST(FittedModelJob, WithoutASourceThereIsNoResult) {
    EXPECT_FALSE(RunOnWorker({}));
    // The job has input this time, but its source model is empty. It still answers ready, so a
    // caller must test the result and not the status.
    EXPECT_FALSE(RunOnWorker(MakeShared<FittedModelRequest>()));
}

TEST(FittedModelJob, FitsTiltsOrCopiesByTheMode) {
    SharedRef<Model> rock = DefaultSceneryModel(3020);
    ASSERT_TRUE(rock);
    rock->materialList.PushBack(MakeShared<TextureSet>());
    // The height is kept from before the first run, because every case shares this rock and a
    // change to it would spoil the cases after it.
    const float sourceY = rock->meshes[0]->Geometry().positions[0].y;

    struct Case {
        const char* name;
        int32_t mode;
        uint32_t parameter;
        bool grids;
        bool fitted;
        bool tilted;
    };
    const std::vector<Case> cases = {
        {"mode 0 copies", 0, 0, true, false, false},
        {"no grids copy", 1, 0, false, false, false},
        // Bytes 16, 8, 4, 2: footprint 256 x 128, limits 16 and 8.
        {"mode 3 tilts", 3, 16 | 8 << 8 | 4 << 16 | 2u << 24, true, false, true},
        {"mode 1 fits", 1, 0, true, true, false},
        {"mode 4 fits", 4, 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedRef<FittedModelRequest> request = RequestOver(rock, c.mode, c.parameter);
        // The comma joins both resets into one statement, so the condition covers the two fields
        // together.
        if (!c.grids) request->heightsA.reset(), request->heightsB.reset();
        // Asking for a serial also uses it up, so the next one handed out is one higher. A fitted
        // copy must carry exactly that number; a plain or tilted copy must stay below it.
        const int32_t before = Model::NextRevision();
        SharedRef<FittedModel> fitted = RunOnWorker(request);
        ASSERT_TRUE(fitted);
        ASSERT_TRUE(fitted->model);
        const Model& copy = *fitted->model;
        EXPECT_NE(&copy, rock.Get());
        EXPECT_TRUE(copy.materialList.Empty()) << "materials come on the main thread";
        EXPECT_EQ(fitted->useMatrix, c.tilted ? 1 : 0);
        const MeshGeometry& g = copy.meshes[0]->Geometry();
        // The fourfold packing gives a depth of 8 * 16 = 128, so the corner heights differ by as
        // much as they lie apart. The pitch is an eighth of a turn and its sine about -0.707.
        if (c.tilted) {
            // 128 units deep on ground rising 1 a unit: the corners differ by 128.
            EXPECT_NEAR(fitted->matrix.At(1, 2), std::sin(std::atan2(-128.0f, 128.0f)), 1e-5);
        } else {
            // Without a tilt the matrix is all zeros and not the identity, so it must not be
            // applied unless the flag beside it is set.
            for (float v : fitted->matrix.m) EXPECT_EQ(v, 0.0f);
        }
        if (c.fitted) {
            EXPECT_NE(g.positions[0].y, sourceY);
            EXPECT_EQ(g.vertexDataChanged, 1);
            EXPECT_EQ(copy.revision, before + 1) << "one new serial";
        } else {
            // The tilted copy comes here too: its vertices keep their heights, since the slope is
            // held in the matrix alone.
            EXPECT_EQ(g.positions[0].y, sourceY);
            EXPECT_LT(copy.revision, before + 1);
        }
    }
    EXPECT_EQ(rock->meshes[0]->Geometry().positions[0].y, sourceY) << "the source is only copied";
}

TEST(FittedModelJob, TheResourceFinishGivesTheSourceMaterials) {
    SharedRef<FittedModelRequest> request = MakeShared<FittedModelRequest>();
    request->SetFootprint(2, 3, 1);
    // An odd rotation swaps the sides: 2 by 3 tiles becomes 3 * 512 = 1536 along x and 2 * 512 =
    // 1024 along z.
    EXPECT_EQ(request->sizeX, 1536);
    EXPECT_EQ(request->sizeZ, 1024);

    request->sourceModel = DefaultSceneryModel(3000);
    request->sourceModel->materialList.PushBack(MakeShared<TextureSet>());
    SharedRef<FittedModel> fitted = RunOnWorker(request);
    ASSERT_TRUE(fitted);

    // The hooks are shared by the whole program. They have to be in place before the resource
    // finishes, and they are cleared right after it so that later tests do not inherit them.
    InstallFittedModelHooks(&MakeFittedModelDecodeJob, &FinishFittedModelResult);
    SharedRef<AssetResource> resource = FittedModelResource::Create(SharedRef<void>(request));
    SharedRef<void> kept = resource->Finish(SharedRef<void>(fitted));
    InstallFittedModelHooks(nullptr, nullptr);
    // The finish fills in the decoded object and hands the same one back, so the reference held
    // here sees the materials.
    EXPECT_EQ(kept.Get(), fitted.Get());
    ASSERT_EQ(fitted->model->materialList.Size(), 1u);
    EXPECT_EQ(fitted->model->materialList[0].Get(), request->sourceModel->materialList[0].Get());
}

}  // namespace
}  // namespace kel::test
