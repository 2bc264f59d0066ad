// The scenery model job on a worker thread: how a square's objects are
// grouped (first fit within 300 members and 16-bit indices, one texture set
// and one pair of merge keys per group), the default rock and tree placed,
// turned and fitted into one merged model or a standalone copy, normals
// smoothed across members, and the run that fails on a missing model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "build_test_support.h"
#include "core/math/matrix4.h"
#include "model/jobs/scenery_build_result.h"
#include "model/jobs/scenery_model_job.h"
#include "model/jobs/scenery_resource_state.h"
#include "scenery_test_support.h"

namespace kel::test {
namespace {

struct Ran {
    LoadStatus status = LoadStatus::kNotYet;
    SharedRef<SceneryBuildResult> result;
};

Ran RunOnWorker(SharedRef<AssetJob>& job) {
    Ran ran;
    std::thread worker([&] { ran.status = job->Run(nullptr); });
    worker.join();
    ran.result = AssetRefCast<SceneryBuildResult>(job->Result());
    return ran;
}

Ran RunOnWorker(const SharedRef<SceneryResourceState>& request) {
    SharedRef<AssetJob> job = MakeSceneryModelDecodeJob();
    job->SetInput(SharedRef<void>(request));
    return RunOnWorker(job);
}

// A model of one mesh whose full list holds `indices` indices over three vertices.
SharedRef<Model> ModelOfIndices(uint32_t indices) {
    SharedRef<Model> model = ModelPool::Acquire();
    AddMesh(*model, {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, {0, 1, 2});
    MeshGeometry& g = model->meshes[0]->Geometry();
    for (auto& list : g.indexLists) list.Clear();
    for (uint32_t i = 0; i < indices; ++i) g.indexLists[0].PushBack(static_cast<uint16_t>(i % 3));
    g.faceColours.Clear();
    g.faceAlpha.Clear();
    for (uint32_t f = 0; f < indices / 3; ++f) {
        g.faceColours.PushBack(MeshGeometry::kNoColour);
        g.faceAlpha.PushBack(MeshGeometry::kNoAlpha);
    }
    model->meshes[0]->drawBatches[0].lods[0] = {0, indices};
    return model;
}

struct Object {
    int32_t locId;
    uint32_t indices = 3;
    int32_t setKey = -1;  // -1: no single set
    uint8_t keyA = 0;
    uint8_t keyB = 0;
    uint8_t animated = 0;
    uint8_t severalSets = 0;
};

SharedRef<SceneryResourceState> RequestOf(const std::vector<Object>& objects) {
    SharedRef<SceneryResourceState> request = MakePooledShared<SceneryResourceStatePool>();
    for (size_t i = 0; i < objects.size(); ++i) {
        const Object& o = objects[i];
        SceneryInstance p = Placed(o.locId, static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 64));
        p.mergeKeyA = o.keyA;
        p.mergeKeyB = o.keyB;
        p.animated = o.animated;
        request->instances.push_back(p);
        SceneryModelEntry& e = request->EntryFor(p.ModelKey());
        if (e.model) continue;
        e.key = p.ModelKey();
        e.model = ModelOfIndices(o.indices);
        e.singleSet = o.setKey != -1;
        e.setKey = o.setKey;
        e.severalSets = o.severalSets;
    }
    return request;
}

// Each group's members as placement numbers, then the standalone count.
struct Grouping {
    std::vector<std::vector<size_t>> groups;
    size_t standalone = 0;
};

Grouping GroupingOf(const SceneryResourceState& request, const SceneryBuildResult& result) {
    Grouping g;
    for (const SceneryMergeGroup& group : result.groups) {
        auto& members = g.groups.emplace_back();
        for (const SceneryInstance* p : group.members) members.push_back(p - request.instances.data());
    }
    g.standalone = result.standalone.size();
    return g;
}

TEST(SceneryModelJob, GroupsByFirstFit) {
    struct Case {
        const char* name;
        std::vector<Object> objects;
        std::vector<std::vector<size_t>> groups;
        size_t standalone;
    };
    const std::vector<Case> cases = {
        {"no objects", {}, {}, 0},
        {"equal keys share", {{1}, {2}, {1}}, {{0, 1, 2}}, 0},
        {"merge key A parts", {{1, 3, -1, 0}, {2, 3, -1, 1}}, {{0}, {1}}, 0},
        {"merge key B parts", {{1, 3, -1, 0, 0}, {2, 3, -1, 0, 2}}, {{0}, {1}}, 0},
        {"65,535 indices share", {{1, 30000}, {2, 35535}}, {{0, 1}}, 0},
        {"65,536 indices do not", {{1, 30000}, {2, 35536}}, {{0}, {1}}, 0},
        {"other set keys part", {{1, 3, 5}, {2, 3, 7}}, {{0}, {1}}, 0},
        // The first object has no set: its group takes 5 from the second,
        // so 7 starts a group and the set-less fourth joins the first.
        {"a set-less group adopts a key", {{1}, {2, 3, 5}, {3, 3, 7}, {4}}, {{0, 1, 3}, {2}}, 0},
        // The first group is too full for the second; the third still fits it.
        {"a skipped group takes a later fit", {{1, 60000}, {2, 6000}, {3, 3}}, {{0, 2}, {1}}, 0},
        {"animated stands alone", {{1}, {2, 3, -1, 0, 0, 1}, {1}}, {{0, 2}}, 1},
        {"several sets stand alone", {{1, 3, -1, 0, 0, 0, 1}, {1, 3, -1, 0, 0, 0, 1}}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedRef<SceneryResourceState> request = RequestOf(c.objects);
        Ran ran = RunOnWorker(request);
        ASSERT_EQ(ran.status, LoadStatus::kReady);
        ASSERT_TRUE(ran.result);
        Grouping got = GroupingOf(*request, *ran.result);
        EXPECT_EQ(got.groups, c.groups);
        EXPECT_EQ(got.standalone, c.standalone);
        EXPECT_EQ(ran.result->outputs.size(), c.groups.size()) << "every group of a built member has a model";
        for (const SceneryInstance& p : request->instances) {
            const bool alone = p.animated || request->Find(p.ModelKey())->severalSets;
            EXPECT_EQ(p.merged, alone ? 0 : 1);
        }
    }
}

// A group keeps one sound entry per member with a loop of a positive id or
// a list of random sounds, at the member's footprint centre on its level.
TEST(SceneryModelJob, KeepsTheSoundsOfMembersWithALoopOrAList) {
    struct Case {
        const char* name;
        int32_t loop;
        std::vector<uint32_t> list;
        bool kept;
    };
    const Case cases[] = {
        {"no sounds", -1, {}, false},
        {"a loop of id 0 alone", 0, {}, false},
        {"a loop", 5, {}, true},
        {"a list without a loop", -1, {8}, true},
        {"a loop of id 0 with a list", 0, {8, 9}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedRef<SceneryResourceState> request = RequestOf({{1}, {1}});
        SceneryInstance& p = request->instances[1];
        p.level = 2;
        p.absoluteTileX = 3200;
        p.absoluteTileZ = 3300;
        p.footprintWidth = 3 * 512;
        p.footprintDepth = 2 * 512;
        p.ambient.soundId = c.loop;
        p.ambient.values[0] = 200;
        p.ambient.wideValues[0] = 256;
        p.ambient.wideValues[1] = 300;
        p.ambient.soundIds = c.list;
        p.ambient.listValues[0] = 100;
        p.ambient.listValues[1] = 150;
        p.ambient.listByte = 1;
        Ran ran = RunOnWorker(request);
        ASSERT_EQ(ran.status, LoadStatus::kReady);
        ASSERT_EQ(ran.result->groups.size(), 1u);
        const auto& sounds = ran.result->groups[0].ambientSounds;
        ASSERT_EQ(sounds.size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        const SceneryAmbientSound& s = sounds[0];
        EXPECT_EQ(s.soundId, c.loop);
        EXPECT_EQ(s.values[0], 200);
        EXPECT_EQ(s.wideValues[1], 300);
        EXPECT_EQ(s.soundIds, c.list);
        EXPECT_EQ(s.position[0], 3200.0f * 512 + 3 * 256);
        EXPECT_EQ(s.position[1], 0.0f);
        EXPECT_EQ(s.position[2], 3300.0f * 512 + 2 * 256);
        EXPECT_EQ(s.level, 2);
        // The list's delay bounds and byte travel only with a list.
        EXPECT_EQ(s.listValues[0], c.list.empty() ? 0 : 100);
        EXPECT_EQ(s.listValues[1], c.list.empty() ? 0 : 150);
        EXPECT_EQ(s.listByte, c.list.empty() ? 0 : 1);
        ASSERT_EQ(ran.result->outputs.size(), 1u);
        EXPECT_EQ(ran.result->outputs[0].ambientSounds.size(), 1u) << "the group's model carries them on";
    }
}

TEST(SceneryModelJob, ThreeHundredMembersFillAGroup) {
    std::vector<Object> objects;
    for (int i = 0; i < 301; ++i) objects.push_back({1});
    SharedRef<SceneryResourceState> request = RequestOf(objects);
    Ran ran = RunOnWorker(request);
    ASSERT_EQ(ran.status, LoadStatus::kReady);
    ASSERT_EQ(ran.result->groups.size(), 2u);
    EXPECT_EQ(ran.result->groups[0].members.size(), 300u);
    EXPECT_EQ(ran.result->groups[1].members.size(), 1u);
    ASSERT_EQ(ran.result->outputs.size(), 2u);
    EXPECT_EQ(ran.result->outputs[0].placements.size(), 300u);
}

TEST(SceneryModelJob, AMissingModelFailsAndKeepsTheEarlierResult) {
    SharedRef<SceneryResourceState> request = RequestOf({{1}});
    SharedRef<AssetJob> job = MakeSceneryModelDecodeJob();
    job->SetInput(SharedRef<void>(request));
    Ran first = RunOnWorker(job);
    ASSERT_EQ(first.status, LoadStatus::kReady);

    request->instances.push_back(Placed(99, 5, 5));
    Ran second = RunOnWorker(job);
    EXPECT_EQ(second.status, LoadStatus::kFailed);
    EXPECT_EQ(second.result.Get(), first.result.Get()) << "the stored result stays";
    EXPECT_NE(request->Find(Placed(99, 5, 5).ModelKey()), nullptr) << "the lookup's empty entry stays";

    SharedRef<AssetJob> empty = MakeSceneryModelDecodeJob();
    Ran none = RunOnWorker(empty);
    EXPECT_EQ(none.status, LoadStatus::kReady);
    EXPECT_FALSE(none.result);
}

constexpr uint32_t kBit23 = 1u << 23;

TEST(SceneryModelJob, PlacesTurnsAndFitsTheDefaultRockIntoTheMergedModel) {
    SharedRef<Model> rock = DefaultSceneryModel(3020);
    ASSERT_TRUE(rock);
    rock->ComputeBounds();
    const BoundingBox source = rock->bounds;
    const uint32_t sourceIndices = static_cast<uint32_t>(rock->meshes[0]->Geometry().indexLists[0].Size());

    SharedRef<SceneryResourceState> request = MakePooledShared<SceneryResourceStatePool>();
    // Rock 20: a quarter turn at tile (2, 3) on ground 100 high; rock 21 unturned at (6, 1).
    SceneryInstance a = Placed(20, 2, 3, 1);
    a.terrainFitMode = 1;
    a.heightsA = std::make_shared<SlopedField>(100);
    a.level = 1;
    SceneryInstance b = Placed(21, 6, 1, 0);
    b.translation[1] = -40.0f;
    request->instances = {a, b};
    request->AddModel(a.ModelKey(), rock);
    request->AddModel(b.ModelKey(), rock);

    Ran ran = RunOnWorker(request);
    ASSERT_EQ(ran.status, LoadStatus::kReady);
    ASSERT_EQ(ran.result->outputs.size(), 1u);
    const SceneryGroupOutput& out = ran.result->outputs[0];
    ASSERT_EQ(out.placements.size(), 2u);
    const SceneryMergedPlacement& pa = out.placements[0];
    const SceneryMergedPlacement& pb = out.placements[1];

    // Level 1 + 1, tile x 2, tile z 3, rotation 1, shape 10, merged.
    EXPECT_EQ(pa.placementCode, 2u | 2u << 3 | 3u << 9 | 1u << 15 | 10u << 17 | kBit23);
    EXPECT_EQ(pa.placementTranslation[0], 2 * 512 + 256);
    EXPECT_EQ(pa.placementTranslation[2], 3 * 512 + 256);
    // A quarter turn takes (x, z) to (z, -x): x spans the rock's z, z its negated x.
    EXPECT_FLOAT_EQ(pa.bounds.min[0], 2 * 512 + 256 + source.min[2]);
    EXPECT_FLOAT_EQ(pa.bounds.max[0], 2 * 512 + 256 + source.max[2]);
    EXPECT_FLOAT_EQ(pa.bounds.min[2], 3 * 512 + 256 - source.max[0]);
    EXPECT_FLOAT_EQ(pa.bounds.max[2], 3 * 512 + 256 - source.min[0]);
    EXPECT_FLOAT_EQ(pa.bounds.min[1], source.min[1] + 100) << "every vertex follows the ground";
    EXPECT_FLOAT_EQ(pa.bounds.max[1], source.max[1] + 100);

    EXPECT_EQ(pb.placementCode & kBit23, kBit23);
    EXPECT_EQ(pb.placementTranslation[1], -40.0f);
    EXPECT_FLOAT_EQ(pb.bounds.min[0], 6 * 512 + 256 + source.min[0]);
    EXPECT_FLOAT_EQ(pb.bounds.max[1], source.max[1] - 40);

    // One merged mesh draws both, each batch naming its rock.
    const Model& merged = *out.model;
    ASSERT_EQ(merged.meshes.Size(), 1u);
    const MeshGeometry& g = merged.meshes[0]->Geometry();
    EXPECT_EQ(g.indexLists[0].Size(), 2 * sourceIndices);
    EXPECT_TRUE(g.positions.Empty()) << "positions are quantised";
    std::vector<int32_t> ids;
    for (const DrawBatch& batch : merged.meshes[0]->drawBatches) ids.push_back(batch.modelId);
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<int32_t>(pa.placementCode)), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<int32_t>(pb.placementCode)), ids.end());
    for (int32_t id : ids) EXPECT_EQ(static_cast<uint32_t>(id) & kBit23, kBit23);
    EXPECT_EQ(merged.memberKeys.Size(), 2u);

    // The shared source is only copied.
    EXPECT_FALSE(rock->meshes[0]->Geometry().positions.Empty());
    rock->ComputeBounds();
    EXPECT_EQ(rock->bounds.min[1], source.min[1]);
    EXPECT_EQ(rock->modelId, 3020);
}

TEST(SceneryModelJob, GivesAnAnimatedTreeItsOwnTiltedCopy) {
    SharedRef<Model> trunk = DefaultSceneryModel(3000);
    ASSERT_TRUE(trunk);
    trunk->ComputeBounds();
    const BoundingBox source = trunk->bounds;

    SharedRef<SceneryResourceState> request = MakePooledShared<SceneryResourceStatePool>();
    SceneryInstance tree = Placed(1, 4, 5, 0);
    tree.animated = 1;
    tree.terrainFitMode = 3;
    // Footprint 32 x 32 (bytes 2, 2), no limits; the ground rises 1 a unit along z.
    tree.terrainFitParameter = 2 | 2 << 8;
    tree.heightsA = std::make_shared<SlopedField>(0, 0, 1);
    tree.footprintWidth = 1024;  // two tiles wide, one deep
    request->instances = {tree};
    request->AddModel(tree.ModelKey(), trunk);
    const int32_t before = Model::NextRevision();

    Ran ran = RunOnWorker(request);
    ASSERT_EQ(ran.status, LoadStatus::kReady);
    EXPECT_TRUE(ran.result->outputs.empty());
    ASSERT_EQ(ran.result->standalone.size(), 1u);
    const SceneryStandalonePlacement& s = ran.result->standalone[0];
    EXPECT_EQ(s.tilesWide, 2);
    EXPECT_EQ(s.tilesDeep, 1);
    const Model& copy = *s.model;
    const uint32_t code = 1u | 4u << 3 | 5u << 9 | 10u << 17;
    EXPECT_EQ(copy.modelId, static_cast<int32_t>(code)) << "not merged: bit 23 clear";
    EXPECT_EQ(copy.sceneryKey, static_cast<int32_t>(tree.ModelKey()));
    for (const DrawBatch& batch : copy.meshes[0]->drawBatches)
        EXPECT_EQ(batch.modelId, static_cast<int32_t>(code));
    EXPECT_GT(copy.revision, before);

    // Corners at z -16 and +16 differ by 32 over 32 units: an eighth of a turn about x.
    const float pitch = std::atan2(-32.0f, 32.0f);
    EXPECT_NEAR(copy.matrixC.At(1, 1), std::cos(pitch), 1e-6);
    EXPECT_NEAR(std::fabs(copy.matrixC.At(1, 2)), std::fabs(std::sin(pitch)), 1e-6);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copy.matrixA.m[i], copy.matrixC.m[i]) << "B is the identity";
    // The tilt is drawn, not baked: the vertices keep their frame.
    EXPECT_EQ(copy.bounds.min[1], source.min[1]);
    EXPECT_EQ(copy.bounds.max[0], source.max[0]);
}

// Hand-made members meeting at the origin, each a triangle with smooth normals.
SharedRef<Model> SmoothTriangle(std::initializer_list<std::array<int8_t, 3>> normals) {
    SharedRef<Model> model = ModelPool::Acquire();
    AddMesh(*model, {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, {0, 1, 2});
    MeshGeometry& g = model->meshes[0]->Geometry();
    g.smoothNormals = 1;
    size_t v = 0;
    for (const auto& n : normals) {
        for (int i = 0; i < 3; ++i) g.attributes[v].normal[i] = n[i];
        ++v;
    }
    return model;
}

using Normal = std::array<int, 3>;

// The merged normals of members placed at one spot.
std::vector<Normal> MergedNormals(const std::vector<SharedRef<Model>>& models) {
    SharedRef<SceneryResourceState> request = MakePooledShared<SceneryResourceStatePool>();
    for (size_t i = 0; i < models.size(); ++i) {
        SceneryInstance p = Placed(40 + static_cast<int32_t>(i), 0, 0);
        p.positionX = 0;
        p.positionZ = 0;
        request->instances.push_back(p);
        request->AddModel(p.ModelKey(), models[i]);
    }
    Ran ran = RunOnWorker(request);
    EXPECT_EQ(ran.status, LoadStatus::kReady);
    std::vector<Normal> out;
    if (ran.result->outputs.size() != 1 || ran.result->outputs[0].model->meshes.Size() != 1) return out;
    for (const VertexAttributes& a : ran.result->outputs[0].model->meshes[0]->Geometry().attributes)
        out.push_back({a.normal[0], a.normal[1], a.normal[2]});
    return out;
}

TEST(SceneryModelJob, SmoothsNormalsAcrossMembersButNotFlatFaces) {
    const SharedRef<Model> a = SmoothTriangle({{127, 0, 0}, {0, 0, 127}, {0, 127, 0}});
    const SharedRef<Model> b = SmoothTriangle({{0, 127, 0}, {0, 0, -127}, {127, 0, 0}});
    const SharedRef<Model> flat = SmoothTriangle({{0, 0, 127}, {0, 0, 127}, {0, 0, 127}});

    // The seams average to (1, 1, 0) / sqrt 2; the normals that cancel stay.
    const std::vector<Normal> ab = MergedNormals({a, b});
    const std::vector<Normal> wantAb = {{89, 89, 0}, {0, 0, 127},  {89, 89, 0},
                                        {89, 89, 0}, {0, 0, -127}, {89, 89, 0}};
    EXPECT_EQ(ab, wantAb);

    // The flat face adds to the sums but keeps its own normals.
    const std::vector<Normal> af = MergedNormals({a, flat});
    const std::vector<Normal> wantAf = {{89, 0, 89}, {0, 0, 127}, {0, 89, 89},
                                        {0, 0, 127}, {0, 0, 127}, {0, 0, 127}};
    EXPECT_EQ(af, wantAf);
}

}  // namespace
}  // namespace kel::test
