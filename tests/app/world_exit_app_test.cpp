// What the shut-down leaves of the world: after a run into the loopback
// server's world, with its six actors posed and drawn, the scene, the actors'
// entities and everything they hold are gone by the end of the shut-down, so
// the pools' exit-time teardown finds none of their slots in use. With the
// pools passed through to the heap the slot counts are not kept and only the
// scene's and the entities' own handles are looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "render/sky_drawable.h"
#include "render/terrain_drawable.h"
#include "scene_draw/particle_system.h"
#include "scene_draw/water_body_drawable.h"
#include "model/anim/animation_instance.h"
#include "model/anim/animation_player_pool.h"
#include "model/anim/animation_state_pool.h"
#include "model/anim/pose_frame.h"
#include "model/draw/model_draw_item.h"
#include "model/model.h"
#include "model/records/mesh_geometry.h"
#include "model/records/model_mesh.h"
#include "world/actors/actor_scene_entity.h"

namespace kel {
namespace {

struct PoolCount {
    const char* name;
    int32_t inUse;
};

// The slots in use of the pools that the world's objects come from, one
// line each.
std::string WorldPoolCounts() {
    const PoolCount counts[] = {
        {"animation players", AnimationPlayerPool::InUse()},
        {"animation states", AnimationStatePool::InUse()},
        {"animation instances", AnimationInstanceSlotPool::Instance().Count()},
        {"pose frames", PoseFramePool::Instance().Count()},
        {"models", ModelSlotPool::Instance().Count()},
        {"model meshes", ModelMeshPool::Instance().Count()},
        {"mesh geometries", MeshGeometryPool::Instance().Count()},
        {"model draw items", ModelDrawItem::Pool::Instance().Count()},
        {"terrain draw items", TerrainDrawItem::Pool::Instance().Count()},
        {"water draw items", WaterDrawItem::Pool::Instance().Count()},
        {"particle draw items", ParticleDrawItem::Pool::Instance().Count()},
        {"sky draw items", SkyDrawItem::Pool::Instance().Count()},
    };
    std::string out;
    for (const PoolCount& c : counts) out += std::string(c.name) + ": " + std::to_string(c.inUse) + "\n";
    return out;
}

class WorldExitApp : public test::WorldLoopback {
protected:
    // The local player, "Rambler" and the four wanderers drawn, each posed
    // by an animation player of its own.
    bool ActorsPosed() const {
        const std::vector<Actor*> actors = Actors();
        if (actors.size() < 6) return false;
        for (Actor* a : actors) {
            ActorModelSet* set = a->Models();
            if (!a->display || !a->display->IsReadyToDraw() || set == nullptr ||
                !set->base.current.instance || set->base.current.instance->Player() == nullptr)
                return false;
        }
        return true;
    }
};

TEST_F(WorldExitApp, TheShutDownLeavesNothingOfTheWorldForThePoolsTeardown) {
    const std::string before = WorldPoolCounts();
    StartWorldServer();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && World() != nullptr; })) << Describe() << "\n"
                                                                               << LogText();
    ASSERT_TRUE(World()->Cycle());
    ASSERT_TRUE(RunUntil([&] { return ActorsPosed(); })) << LogText();
    // A few more frames: the view renderers keep the last one's draws queued.
    for (int i = 0; i < 5; ++i) StepFrame();

    const WeakRef<WorldScene> scene = Scene()->selfRef;
    std::vector<WeakRef<SceneEntity>> entities;
    for (Actor* a : Actors()) entities.push_back(a->display->selfRef);
    std::vector<std::weak_ptr<Actor>> players, npcs;
    ActorList& actors = app->world.actors;
    for (int32_t i : actors.players.localList) players.push_back(actors.players.Player(i));
    for (int32_t i : actors.npcs.localList) npcs.push_back(actors.npcs.Find(i));
    auto alive = [](const std::vector<std::weak_ptr<Actor>>& list) {
        return std::count_if(list.begin(), list.end(),
                             [](const std::weak_ptr<Actor>& a) { return !a.expired(); });
    };
    ASSERT_FALSE(scene.Expired());
#if !MYR_POOL_PASSTHROUGH
    ASSERT_NE(WorldPoolCounts(), before) << "the world's objects should stand in the pools";
#endif

    // The scene's squares and the actors' models hold asset requests.
    bool sceneBeforeAssets = false;
    size_t entitiesBeforeAssets = 0;
    // The player table goes in stage 4, the NPC table in stage 5.
    std::ptrdiff_t playersAtStage5 = -1, npcsAtStage6 = -1;
    app->trace = [&](const std::string& event) {
        if (event == "at stage 5") playersAtStage5 = alive(players);
        if (event == "at stage 6") npcsAtStage6 = alive(npcs);
        if (event != "delete AssetManager") return;
        sceneBeforeAssets = scene.Expired();
        for (const WeakRef<SceneEntity>& e : entities) entitiesBeforeAssets += e.Expired() ? 1 : 0;
    };
    app->Shutdown();
    EXPECT_TRUE(sceneBeforeAssets) << "the world scene outlived the asset manager";
    EXPECT_EQ(entitiesBeforeAssets, entities.size()) << "actors' entities gone when the asset manager went";
    EXPECT_EQ(playersAtStage5, 0) << "players alive at stage 5 of " << players.size();
    EXPECT_EQ(npcsAtStage6, 0) << "NPCs alive at stage 6 of " << npcs.size();
    // An entity listed on screen holds its scene, and the scene the list.
    EXPECT_TRUE(scene.Expired()) << "the world scene outlived the shut-down";
    for (size_t i = 0; i < entities.size(); ++i)
        EXPECT_TRUE(entities[i].Expired()) << "actor " << i << "'s entity outlived the shut-down";
#if !MYR_POOL_PASSTHROUGH
    EXPECT_EQ(WorldPoolCounts(), before) << "in use after the shut-down, and before the run";
#endif
    app->DestroyWindow();
    app.reset();
#if !MYR_POOL_PASSTHROUGH
    EXPECT_EQ(WorldPoolCounts(), before) << "in use after the application went, and before the run";
#endif
}

}  // namespace
}  // namespace kel
