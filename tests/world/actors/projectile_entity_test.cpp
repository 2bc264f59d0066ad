// The projectiles as a bare world scene shows them: an entity per projectile
// in flight, at its place with its nose along the path and drawn only once
// it flies; gone when the projectile lands or the scene goes.
#include <gtest/gtest.h>

#include "../scene/world_scene_test_support.h"
#include "model/model.h"
#include "model/records/billboard_mesh.h"
#include "world/actors/actor_list.h"
#include "world/actors/projectile.h"
#include "world/actors/projectile_entity.h"

namespace kel {
namespace {

// Checks how ProjectileDisplays mirrors the actor list's projectiles as entities in a scene. A
// test adds a projectile, moves the list on with Step where flight matters, then calls Place,
// which makes, updates or drops entities to match; Find gives the entity kept for a projectile.
// SetUp supplies flat ground, an effect loader that is ready at once and a model source that
// modelReady can hold back and that counts its calls in asked.
class ProjectileEntityTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = world.Create(50, 50, 50, 50).selfRef.Lock();
        ASSERT_TRUE(scene);
        actors.services.groundHeight = [](int32_t, float, float, int32_t& h) {
            h = 0;
            return true;
        };
        actors.projectiles.loadEffect = [](int32_t, int32_t& animation) {
            animation = -1;
            return LoadStatus::kReady;
        };
        model = ModelPool::Acquire();
        model->SetState(kModelReady);
        displays.effectModel = [this](int32_t effectId, SharedRef<Model>& out) {
            ++asked;
            // Leaving out untouched with kNotYet gives an entity without a model, the state in
            // which Place has to ask again.
            if (effectId != 7 || !modelReady) return LoadStatus::kNotYet;
            out = model;
            return LoadStatus::kReady;
        };
    }
    ProjectileRequest Request() const {
        ProjectileRequest r;
        r.effectId = 7;
        // Counted from the first step: when ticks begin at 100 the last flight tick is 120, and
        // the step for 121 removes the projectile.
        r.endDelay = 20;
        // The middle of the first tile of square (50, 50), the square SetUp builds the scene for;
        // the target lies ten tiles along x.
        r.sourceX = r.sourceZ = 50 * 64 * 512 + 256;
        r.targetX = r.sourceX + 10 * 512;
        r.targetZ = r.sourceZ;
        r.startHeight = r.endHeight = 100;
        return r;
    }

    test::BareWorld world;
    SharedRef<WorldScene> scene;
    ActorList actors;
    ProjectileDisplays displays;
    SharedRef<Model> model;
    bool modelReady = true;
    int32_t asked = 0;
};

TEST_F(ProjectileEntityTest, AnEntityFollowsEachProjectileUntilItLands) {
    const Projectile* p = actors.projectiles.Add(Request(), 0);
    // Taken before the first Place, so the later checks count just the nodes that the display adds
    // or takes away.
    const size_t before = scene->rootNode->children.Size();
    displays.Place(actors.projectiles, scene.Get());
    ASSERT_EQ(displays.Size(), 1u);
    const ProjectileEntity* e = displays.Find(p);
    ASSERT_TRUE(e && e->model);
    EXPECT_NE(e->model.Get(), model.Get()) << "shares the effect's model";
    EXPECT_FALSE(e->flying) << "shown before it started";
    EXPECT_EQ(scene->rootNode->children.Size(), before + 1);
    for (uint32_t t = 100; t <= 110; ++t) actors.projectiles.Step(t, t);
    displays.Place(actors.projectiles, scene.Get());
    ASSERT_EQ(displays.Find(p), e) << "made again while it flies";
    EXPECT_TRUE(e->flying);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e->Node()->localPosition[i], p->position[i]);
    EXPECT_GT(p->position[0], Request().sourceX);
    EXPECT_EQ(e->Node()->rotation.w, p->rotation[3]);
    // Runs past the end tick 120, which empties the list; p must not be read through after this.
    for (uint32_t t = 111; t <= 140; ++t) actors.projectiles.Step(t, t);
    ASSERT_EQ(actors.projectiles.Size(), 0u);
    displays.Place(actors.projectiles, scene.Get());
    EXPECT_EQ(displays.Size(), 0u);
    EXPECT_EQ(scene->rootNode->children.Size(), before) << "a landed projectile stayed in the scene";
}

TEST_F(ProjectileEntityTest, TheModelIsAskedForUntilItComesAndTheSceneLeftWithoutOne) {
    modelReady = false;
    const Projectile* p = actors.projectiles.Add(Request(), 0);
    displays.Place(actors.projectiles, scene.Get());
    displays.Place(actors.projectiles, scene.Get());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(displays.Find(p)->model);
    modelReady = true;
    displays.Place(actors.projectiles, scene.Get());
    EXPECT_TRUE(displays.Find(p)->model);
    displays.Place(actors.projectiles, scene.Get());
    EXPECT_EQ(asked, 3) << "asked again once it had its model";
    // The projectile is still in the list here, so it is the null scene alone that empties the
    // displays.
    displays.Place(actors.projectiles, nullptr);
    EXPECT_EQ(displays.Size(), 0u);
}

// A spot effect made of camera-facing quads alone (the default sparkle) has
// billboards and no mesh: it is drawn as well; a model with neither is not.
TEST_F(ProjectileEntityTest, AnEffectOfBillboardsAloneIsDrawnOnceItFlies) {
    const Projectile* p = actors.projectiles.Add(Request(), 0);
    for (uint32_t t = 100; t <= 105; ++t) actors.projectiles.Step(t, t);
    displays.Place(actors.projectiles, scene.Get());
    // Find hands out a const entity, but the test has to add a billboard to that entity's own
    // model.
    ProjectileEntity* e = const_cast<ProjectileEntity*>(displays.Find(p));
    ASSERT_TRUE(e && e->flying && e->model);
    EXPECT_FALSE(e->IsReadyToDraw()) << "drawn with nothing to draw";
    e->model->billboards.PushBack(MakePooled<BillboardMeshPool>(e->model.Get(), uint16_t{0}));
    EXPECT_TRUE(e->IsReadyToDraw());
}

}  // namespace
}  // namespace kel
