// The box placement job on a worker: the local box of each placement (axis
// boxes and a quarter turn), the copy of the record, the empty list without
// placements and no result without a request.
#include <gtest/gtest.h>

#include <thread>

#include "asset/asset_resources.h"
#include "asset/box_placement_job.h"

namespace kel {
namespace {

// Builds a fresh job from the pool, runs it on its own thread and joins before status or Result is
// read, so the captured local needs no lock. A null request is never handed to SetInput, so that
// job runs without input. The status must be kReady in that case too; only the returned reference
// tells the cases apart.
SharedRef<BoxPlacementList> RunOnWorker(const SharedRef<void>& request) {
    SharedRef<AssetJob> job = MakeDecodeJob<BoxPlacementJobPool>();
    if (request) job->SetInput(request);
    LoadStatus status = LoadStatus::kNotYet;
    std::thread worker([&] { status = job->Run(nullptr); });
    worker.join();
    EXPECT_EQ(status, LoadStatus::kReady);
    return AssetRefCast<BoxPlacementList>(job->Result());
}

// x and z are fixed at 1792 and 3840, far from the origin. A result that kept them would miss the
// expected boxes, which are centred on 0 in x and z but keep the height y.
BoxPlacement Box(float y, int32_t sx, int32_t sy, int32_t sz, std::array<float, 4> q) {
    BoxPlacement p;
    p.position[0] = 3 * 512 + 256;
    p.position[1] = y;
    p.position[2] = 7 * 512 + 256;
    p.sizeX = sx;
    p.sizeY = sy;
    p.sizeZ = sz;
    for (int i = 0; i < 4; ++i) p.rotation[i] = q[i];
    p.textures = {4, 5};
    return p;
}

TEST(BoxPlacementJob, GivesEachPlacementItsLocalBox) {
    struct Case {
        const char* name;
        BoxPlacement placement;
        std::array<float, 4> min, max;
    };
    // The sine and cosine of 45 degrees. With the quaternion stored x, y, z, w, {0, h, 0, h} turns
    // 90 degrees about y, so the 1024 x 512 footprint gets half extents 256 in x and 512 in z.
    const float h = 0.7071068f;
    const std::vector<Case> cases = {
        {"unturned", Box(100, 1024, 0, 512, {0, 0, 0, 1}), {-512, 100, -256, 0}, {512, 100, 256, -1}},
        {"a quarter turn about y", Box(0, 1024, 0, 512, {0, h, 0, h}), {-256, 0, -512, 0}, {256, 0, 512, -1}},
        {"a tall box", Box(300, 200, 600, 200, {0, 0, 0, 1}), {-100, 0, -100, 0}, {100, 600, 100, -1}},
        // Half a turn about x keeps the extents.
        {"upside down", Box(50, 100, 40, 60, {1, 0, 0, 0}), {-50, 30, -30, 0}, {50, 70, 30, -1}},
    };
    SharedRef<BoxPlacementRecords> records = MakeShared<BoxPlacementRecords>();
    for (const Case& c : cases) records->placements.push_back(c.placement);
    SharedRef<BoxPlacementRequest> request =
        BoxPlacementResource::MakeRequest(1, 2, 0, SharedRef<void>(records));
    SharedRef<BoxPlacementList> list = RunOnWorker(SharedRef<void>(request));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const BoxPlacementEntry& e = list->entries[i];
        // The fourth component is compared as well: 0 in every minimum and -1 in every maximum.
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(e.boxMin[k], cases[i].min[k], 1e-3) << "min " << k;
            EXPECT_NEAR(e.boxMax[k], cases[i].max[k], 1e-3) << "max " << k;
        }
        // An entry counts as ready with its box alone, while both geometry lists are still empty.
        EXPECT_EQ(e.ready, 1);
        EXPECT_TRUE(e.geometry1.empty());
        EXPECT_TRUE(e.geometry2.empty());
        EXPECT_EQ(e.placement.sizeX, cases[i].placement.sizeX);
        EXPECT_EQ(e.placement.position[2], cases[i].placement.position[2]);
        EXPECT_EQ(e.placement.textures, cases[i].placement.textures);
    }
}

TEST(BoxPlacementJob, AnswersAnEmptyListOrNothing) {
    // A request whose record reference is null, unlike the one below, which carries a record list
    // with no placements. Both must give a list that exists and is empty.
    SharedRef<BoxPlacementRequest> noList = BoxPlacementResource::MakeRequest(1, 2, 0, SharedRef<void>());
    SharedRef<BoxPlacementList> empty = RunOnWorker(SharedRef<void>(noList));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries.empty());

    SharedRef<BoxPlacementRequest> noPlacements =
        BoxPlacementResource::MakeRequest(1, 2, 0, SharedRef<void>(MakeShared<BoxPlacementRecords>()));
    SharedRef<BoxPlacementList> none = RunOnWorker(SharedRef<void>(noPlacements));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->entries.empty());

    // Without a request the result itself is null, though the run still ends in kReady.
    EXPECT_FALSE(RunOnWorker(SharedRef<void>()));
}

}  // namespace
}  // namespace kel
