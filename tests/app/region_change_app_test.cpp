// A region change while the world is shown: a change to another region holds
// the renderer's sprite trimming back for five minutes and draws the
// minimap's area anew; one that names the region already shown does neither.
// The world reload makes the shown area's scene again over its squares. A region
// change that moves the scene a square east drops the scenery changes the
// new area leaves out.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "app/minimap_wiring.h"
#include "app/state_listeners.h"
#include "app/world_loopback_fixture.h"
#include "core/memory/shared_block.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "ui/interface_cache.h"
#include "ui/interface_change_replay.h"
#include "ui/interface_manager.h"
#include "ui/special/minimap.h"
#include "world/actors/zone_change_list.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

constexpr int32_t kGameInterface = 13;
constexpr int32_t kMinimapComponent = kGameInterface << 16 | 10;

class RegionChangeApp : public test::WorldLoopback {};

TEST_F(RegionChangeApp, OnlyANewRegionHoldsTheSpriteTrimAndRefreshesTheMinimap) {
    StartWorldServer();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && World() != nullptr; })) << Describe();
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    const ComponentRef& c = interfaces.FindComponent(kMinimapComponent);
    ASSERT_TRUE(c) << "no minimap on the game interface";
    LoadStatus status;
    const InterfaceGroupRef& group = interfaces.cache->GetGroup(status, kGameInterface, 0);
    SetComponentHiddenInLists(group.get(), *c, 0);
    interfaces.relayout = 1;
    auto* minimap = dynamic_cast<MinimapComponent*>(c.get());
    ASSERT_NE(minimap, nullptr);
    ASSERT_TRUE(RunUntil([&] { return minimap->renderer && minimap->composed > 0; }));
    MinimapRenderer* last = app->interfaces.minimap->system.settings.renderer;
    ASSERT_EQ(last, minimap->renderer.get());

    // The renderer's own tick only moves a deadline that has passed.
    Renderer& renderer = *app->render.renderer;
    const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
    renderer.spriteTrimDeadline = far;
    const int64_t refreshes = last->areaRefreshes;

    // The shown region first, then another over the same squares.
    ::gameserver::TestRegion other = DefaultRegion();
    other.definitionId = DefaultRegion().definitionId + 1;
    ASSERT_TRUE(
        World()->Send(::gameserver::kRegionChangeOpcode, ::gameserver::RegionChangeFields(DefaultRegion())));
    ASSERT_TRUE(World()->Send(::gameserver::kRegionChangeOpcode, ::gameserver::RegionChangeFields(other)));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return Scene() && Scene()->regionDefinitionId == other.definitionId; }));
    const auto seen = std::chrono::steady_clock::now();

    EXPECT_EQ(last->areaRefreshes - refreshes, 1)
        << "the unchanged region refreshed it too, or the new one did not";
    EXPECT_LT(renderer.spriteTrimDeadline, far) << "the new region left the deadline alone";
    EXPECT_GE(renderer.spriteTrimDeadline, sent + std::chrono::seconds(300));
    EXPECT_LE(renderer.spriteTrimDeadline, seen + std::chrono::seconds(300));
}

TEST_F(RegionChangeApp, MovingTheAreaDropsTheSceneryChangesOutsideIt) {
    StartWorldServer();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && World() != nullptr; })) << Describe();
    ZoneChangeList& list = app->world.zoneChanges;
    const CameraSystem& camera = app->world.camera;
    const int32_t oldX = camera.sceneBaseX, z = camera.sceneBaseZ + 100;
    // The next region's scene starts one square (64 tiles) further east and
    // is as wide as the old one; both ends of the area are inside it.
    const int32_t newX = oldX + 64, newEnd = newX + camera.sceneSize;
    struct Case {
        const char* what;
        int32_t x;
        bool stays;
    };
    const Case cases[] = {
        {"west of the new area", oldX + 10, false},
        {"on its west border", newX, true},
        {"inside both areas", oldX + 100, true},
        {"on its east border", newEnd, true},
        {"one tile past its east border", newEnd + 1, false},
    };
    // Applied changes on a level no square of the test region uses.
    std::vector<SharedRef<SceneryObjectChange>> changes;
    for (const Case& c : cases) {
        changes.push_back(SceneryObjectChange::Create(kSceneryChangeAdd, 11, -1, 3, c.x, z, 0, 0));
        list.applied.emplace(ZoneChangeList::PlaceKey::Of(*changes.back()), changes.back());
    }
    ASSERT_EQ(list.applied.size(), std::size(cases));
    ASSERT_EQ(list.regionKind, 3) << "a plain region evicts";

    ::gameserver::TestRegion moved = DefaultRegion();
    moved.firstSquareX += 1;
    ASSERT_TRUE(World()->Send(::gameserver::kRegionChangeOpcode, ::gameserver::RegionChangeFields(moved)));
    ASSERT_TRUE(RunUntil([&] { return camera.sceneBaseX == newX; })) << "scene base " << camera.sceneBaseX;

    EXPECT_EQ(list.xMin, newX);
    EXPECT_EQ(list.xMax, newEnd);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(changes[i].UseCount(), c.stays ? 2 : 1) << c.what;
        EXPECT_EQ(changes[i]->id, c.stays ? 11 : -1) << c.what << ": a dropped change is reset";
    }
    list.applied.clear();
}

// The world reload makes the scene of the shown world area again over the
// same squares: only a new scene takes its zones from the area again. The
// live entities' nodes are kept for those that come straight back.
TEST_F(RegionChangeApp, AWorldReloadMakesTheShownAreasSceneAgain) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    WorldState& world = *app->world.worldState;
    const WorldScene* scene = world.ActiveScene();
    ASSERT_TRUE(scene->areaDefinition) << "the default region is a world area's";
    const SharedRef<WorldAreaDefinition> area = scene->areaDefinition;
    const int32_t bounds[4] = {scene->minX, scene->minZ, scene->maxX, scene->maxZ};
    const int32_t region = scene->regionDefinitionId;
    const uint32_t made = world.scenesMade;
    EXPECT_TRUE(app->world.Reload());
    EXPECT_TRUE(app->world.entityList->keepNodes);
    EXPECT_EQ(world.scenesMade, made + 1);
    const WorldScene& remade = *world.ActiveScene();
    EXPECT_EQ(remade.areaDefinition.Get(), area.Get());
    EXPECT_EQ(remade.regionDefinitionId, region);
    const int32_t madeBounds[4] = {remade.minX, remade.minZ, remade.maxX, remade.maxZ};
    EXPECT_TRUE(std::equal(bounds, bounds + 4, madeBounds));
    EXPECT_FALSE(WindowBuilt()) << "every square is built again";
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    EXPECT_EQ(app->GetState(), client_state::kInGame);
    // The local player stands in the new scene, not in the one it replaced.
    ActorList& actors = app->world.actors;
    auto inNewScene = [&] {
        const std::shared_ptr<PlayerEntity> player = actors.players.Player(actors.players.localIndex);
        if (!player || !player->display || player->display->node == nullptr) return false;
        const SceneNode* top = player->display->node;
        while (top->parent != nullptr) top = top->parent;
        return top == world.ActiveScene()->rootNode;
    };
    EXPECT_TRUE(RunUntil(inNewScene)) << Describe();
}

}  // namespace
}  // namespace kel
