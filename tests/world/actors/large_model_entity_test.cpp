// Large model entities in a bare world scene: the heights of their points,
// found once each and waited for square by square, one level up on a bridge;
// the parts placed once the model is there and a scene is active, each
// following its point's height; and a tile path's entity, its parts a tile.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "../scene/world_scene_test_support.h"
#include "model/model.h"
#include "world/actors/large_model_entity.h"

namespace kel {
namespace {

// Steps large model entities by hand against scripted services and checks point heights, part
// placement and the rebuilding of tile paths. The fixture's callbacks answer from its own fields,
// so a test can change what is loaded between two steps and see the entity pick it up. Each step
// may find heights, fetch the model and place parts, and these advance separately: parts can stand
// before every height is known. The last test reaches the entities through the tile path displays,
// which make, keep or drop one for a slot.
class LargeModelEntityTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = world.Create(50, 50, 50, 50).selfRef.Lock();
        ASSERT_TRUE(scene);
        services.groundHeight = [this](int32_t level, int32_t x, int32_t z, int32_t& h) {
            // Recorded before the loaded check, so a refused question counts too; the tests use
            // the count to prove what was not asked again.
            asked.push_back({level, x, z});
            if (unloadedX.count(x / 512)) return LoadStatus::kNotYet;
            // The height encodes level and tile, so a wrong level or tile shows in the value:
            // level 0 at tile 3200 gives 100 + 3200 = 3300.
            h = 100 * (level + 1) + x / 512;
            return LoadStatus::kReady;
        };
        services.tileFlags = [this](int32_t level, int32_t tx, int32_t tz) {
            const auto it = flags.find({tx, tz});
            // The -1 for a tile without flags has every bit set, the bridge bit included, yet the
            // entity must not treat it as a bridge: the first point of the bridge test stays on
            // its own level.
            return level == 1 && it != flags.end() ? it->second : -1;
        };
        services.sceneActive = [this] { return sceneActive; };
        services.loadModel = [this](int32_t, SharedRef<Model>& out) {
            out = model;
            // Without a model the answer is "not yet", which keeps the entity asking, so a test
            // may set the model after the entity is made.
            return model ? LoadStatus::kReady : LoadStatus::kNotYet;
        };
    }
    // The point is the centre of its tile. A y of 0 stands for a height still to be found; any
    // other y in these tests is kept as given.
    static LargeModelPoint At(int32_t tileX, float y = 0) {
        LargeModelPoint p;
        p.x = static_cast<float>(tileX * 512 + 256);
        p.y = y;
        p.z = 50 * 64 * 512 + 256;
        return p;
    }
    SharedRef<LargeModelEntity> Make(std::vector<LargeModelPoint> points, int32_t level = 0) {
        // The entity gets a pointer to the fixture's services, not its own set, so they must
        // outlive it. The 32 is the height offset added to each part.
        return MakeShared<LargeModelEntity>(scene, level, 9, std::move(points), 32.0f, &services);
    }
    void Step(LargeModelEntity& e) { e.Update(nullptr, 0, 0, Matrix4::Identity); }
    static SharedRef<Model> ReadyModel() {
        SharedRef<Model> m = ModelPool::Acquire();
        m->SetState(kModelReady);
        return m;
    }

    struct Ask {
        int32_t level, x, z;
    };
    test::BareWorld world;
    SharedRef<WorldScene> scene;
    LargeModelServices services;
    std::vector<Ask> asked;
    std::set<int32_t> unloadedX;
    std::map<std::pair<int32_t, int32_t>, int32_t> flags;
    bool sceneActive = true;
    SharedRef<Model> model;
};

TEST_F(LargeModelEntityTest, HeightsAreFoundOnceEachAndOneLevelUpOnABridge) {
    const int32_t base = 50 * 64;
    flags[{base + 1, 50 * 64}] = 2;  // a bridge
    flags[{base + 2, 50 * 64}] = 4;  // a roof only
    SharedRef<LargeModelEntity> e = Make({At(base), At(base + 1), At(base + 2), At(base + 3, 7.0f)}, 1);
    Step(*e);
    ASSERT_TRUE(e->heightsReady);
    // The entity is on level 1, so plain tiles give 200 + tile. The bridge tile is asked on level
    // 2 and gives 300 + 3201 = 3501, and the last point keeps its 7.
    const float expected[] = {200.0f + base, 300.0f + base + 1, 200.0f + base + 2, 7.0f};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(e->points[i].y, expected[i]) << "point " << i;
    ASSERT_EQ(asked.size(), 3u) << "a point with its height was asked again";
    EXPECT_EQ(asked[1].level, 2);
    EXPECT_EQ(asked[1].x, (base + 1) * 512 + 256);
    Step(*e);
    EXPECT_EQ(asked.size(), 3u) << "asked again after every height was found";
}

TEST_F(LargeModelEntityTest, AnUnloadedSquareStopsTheHeightsUntilItIsIn) {
    const int32_t base = 50 * 64;
    unloadedX.insert(base + 1);
    SharedRef<LargeModelEntity> e = Make({At(base), At(base + 1), At(base + 2)});
    Step(*e);
    EXPECT_FALSE(e->heightsReady);
    EXPECT_EQ(e->points[0].y, 100.0f + base) << "an earlier point lost its height";
    EXPECT_EQ(e->points[2].y, 0.0f) << "a later point was asked past the unloaded square";
    // The first point and the refused one; the third was not reached.
    EXPECT_EQ(asked.size(), 2u);
    Step(*e);
    // The second step starts again at the refused point, so it adds one question and not two.
    EXPECT_EQ(asked.size(), 3u) << "the first point was asked again";
    unloadedX.clear();
    Step(*e);
    EXPECT_TRUE(e->heightsReady);
    EXPECT_EQ(e->points[2].y, 100.0f + base + 2);
}

TEST_F(LargeModelEntityTest, PartsWaitForTheModelAndAnActiveSceneThenFollowTheirPoint) {
    const int32_t base = 50 * 64;
    unloadedX.insert(base + 1);
    SharedRef<LargeModelEntity> e = Make({At(base), At(base + 1)});
    // Two rotation steps make the quarter turn checked below: the quaternion's y is the sine of
    // half the angle, sin 45 = 0.7071, and the check leaves its sign open.
    e->rotation = 2;
    Step(*e);
    EXPECT_FALSE(e->partsPlaced) << "placed without a model";
    model = ReadyModel();
    sceneActive = false;
    Step(*e);
    EXPECT_FALSE(e->partsPlaced) << "placed without an active scene";
    EXPECT_FALSE(e->points[0].part);
    sceneActive = true;
    Step(*e);
    // The second point's square is still unloaded here, so placing the parts does not depend on
    // the heights.
    ASSERT_TRUE(e->partsPlaced) << "the parts waited for every height";
    for (const LargeModelPoint& p : e->points) {
        ASSERT_TRUE(p.part);
        EXPECT_EQ(p.part->Kind(), LargeModelEntity::kPartKind);
        EXPECT_EQ(p.node->parent, e->Node());
        // Each part needs a model of its own so that changes to its meshes cannot reach the shared
        // one.
        EXPECT_NE(p.part->model.Get(), model.Get()) << "a part shares the entity's model";
        // A quarter turn about y.
        EXPECT_NEAR(std::abs(p.node->rotation.y), std::sqrt(0.5f), 1e-5f);
    }
    // This part is owned through the entity's point, so the reference must not be used after the
    // entity is released below.
    AttachedModelEntity& late = *e->points[1].part;
    late.Update(nullptr, 0, 0, Matrix4::Identity);
    EXPECT_EQ(late.node->localPosition[1], 32.0f) << "the height offset over a point not yet found";
    unloadedX.clear();
    // The entity's step finds the height and the part's own update then copies it, so they run in
    // this order. The result is 32 + 100 + 3201 = 3333.
    Step(*e);
    late.Update(nullptr, 0, 0, Matrix4::Identity);
    EXPECT_EQ(late.node->localPosition[0], e->points[1].x);
    EXPECT_EQ(late.node->localPosition[1], 32.0f + 100.0f + base + 1) << "the part did not follow its point";
    const size_t before = scene->rootNode->children.Size();
    // Dropping the test's reference releases the entity, which takes its node out of the scene's
    // root.
    e.Reset();
    EXPECT_EQ(scene->rootNode->children.Size(), before - 1) << "the entity stayed in the scene";
}

TEST_F(LargeModelEntityTest, EveryPartsMeshesTakeTheHdrScaleFlag) {
    model = ReadyModel();
    model->meshes.PushBack(MakePooled<ModelMeshPool>(model.Get(), uint16_t{1}));
    model->meshes.PushBack(MakePooled<ModelMeshPool>(model.Get(), uint16_t{1}));
    const uint64_t before = model->meshes[0]->drawState.renderFlags;
    // The flag must start clear, or the checks below would pass with nothing set.
    ASSERT_EQ(before & (uint64_t{1} << 4), 0u);
    SharedRef<LargeModelEntity> e = Make({At(50 * 64), At(50 * 64 + 1)});
    Step(*e);
    ASSERT_TRUE(e->partsPlaced);
    for (const LargeModelPoint& p : e->points) {
        ASSERT_EQ(p.part->model->meshes.Size(), 2u);
        for (const ModelMeshPtr& mesh : p.part->model->meshes)
            EXPECT_EQ(mesh->drawState.renderFlags, before | (uint64_t{1} << 4));
    }
    EXPECT_EQ(model->meshes[0]->drawState.renderFlags, before) << "the shared model was marked";
}

TEST_F(LargeModelEntityTest, AModelThatIsNotThereIsAskedForOnce) {
    int32_t asks = 0;
    services.loadModel = [&asks](int32_t, SharedRef<Model>&) {
        ++asks;
        // A failure is final, unlike "not yet": three steps ask once.
        return LoadStatus::kFailed;
    };
    SharedRef<LargeModelEntity> e = Make({At(50 * 64)});
    for (int i = 0; i < 3; ++i) Step(*e);
    EXPECT_EQ(asks, 1);
    EXPECT_FALSE(e->partsPlaced);
}

TEST_F(LargeModelEntityTest, ATilePathShowsAPartATileAndKeepsItsModelWhenBuiltAgain) {
    model = ReadyModel();
    TilePathDisplays displays;
    // The displays take a copy of the services, but its callbacks still read this fixture.
    displays.services = services;
    std::array<std::unique_ptr<TilePath>, TilePathDisplays::kSlots> paths;
    auto path = std::make_unique<TilePath>();
    path->modelId = 9;
    path->level = 0;
    for (int32_t x : {3, 4, 5}) path->points.push_back({static_cast<float>((50 * 64 + x) * 512 + 256), -1, 50 * 64 * 512 + 256});
    paths[2] = std::move(path);
    displays.Place(paths, scene.Get());
    ASSERT_EQ(displays.Find(0), nullptr);
    // Find gives a const pointer and the test has to step the entity. The displays own it, so the
    // pointer is good only while they keep that entity.
    LargeModelEntity* e = const_cast<LargeModelEntity*>(displays.Find(2));
    ASSERT_NE(e, nullptr);
    Step(*e);
    ASSERT_TRUE(e->partsPlaced);
    ASSERT_EQ(e->points.size(), 3u);
    for (const LargeModelPoint& p : e->points) {
        ASSERT_TRUE(p.part);
        EXPECT_EQ(p.node->parent, e->node);
    }
    EXPECT_EQ(e->points[1].x, (50 * 64 + 4) * 512 + 256);
    // With the revision unchanged, placing again leaves the entity alone.
    displays.Place(paths, scene.Get());
    EXPECT_EQ(displays.Find(2), e) << "made again with nothing new";
    // The same slot built again with the same model: new points, the model kept.
    const Model* loaded = e->model.Get();
    paths[2]->points.resize(1);
    // The raised revision goes with the edited points; the next Place then rebuilds the entity's
    // points.
    ++paths[2]->revision;
    displays.Place(paths, scene.Get());
    ASSERT_EQ(displays.Find(2), e);
    EXPECT_EQ(e->model.Get(), loaded);
    ASSERT_EQ(e->points.size(), 1u);
    // New points start without parts, and the next step places them again.
    EXPECT_FALSE(e->partsPlaced);
    Step(*e);
    EXPECT_TRUE(e->partsPlaced);
    // Three parts hung here before, so one child shows that the old ones were removed.
    EXPECT_EQ(e->node->children.Size(), 1u) << "the old points' parts stayed";
    // Another model is another entity; an emptied slot or no scene, none.
    paths[2]->modelId = 11;
    ++paths[2]->revision;
    displays.Place(paths, scene.Get());
    ASSERT_NE(displays.Find(2), nullptr);
    EXPECT_EQ(displays.Find(2)->modelId, 11);
    displays.Place(paths, nullptr);
    EXPECT_EQ(displays.Find(2), nullptr);
    // The entity is made again first, so that the check after the reset has something to remove.
    displays.Place(paths, scene.Get());
    paths[2].reset();
    displays.Place(paths, scene.Get());
    EXPECT_EQ(displays.Find(2), nullptr);
}

}  // namespace
}  // namespace kel
