// The house's roof as each "RemoveRoof" setting draws it, with the player in
// the house and outside it. The roof is the level-1 ground over the house's
// roofed floor (tiles 48..55 x 40..47 of square 50). Setting 0 never removes
// roofs, 1 draws no level above the player's, 2 hides the roof the player
// stands under, 3 cuts the levels above the player while a roof hangs over
// what the camera looks at. Each frame is compared with a golden screenshot
// made on this Mesa (MYR_UPDATE_GOLDEN=1 remakes them).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>

#include "app/world_loopback_fixture.h"
#include "gameserver/zone_packets.h"
#include "platform/graphics_settings.h"
#include "render/passes/renderer_passes.h"
#include "render/render_list.h"
#include "render/render_queue.h"
#include "render/renderer.h"
#include "render/terrain_drawable.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

using test::kSquare;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kRegionX = 260;
// Left of the minimap, whose squares the load draws in its own time.
constexpr int kRegionRight = 1090;

struct RoofCase {
    const char* name;
    bool inside;
    int32_t removeRoof;
    // From the setting's rules, for the player on level 0.
    int32_t roofLevel;
    bool roofDrawn;
};

void PrintTo(const RoofCase& c, std::ostream* os) {
    *os << c.name;
}

class RoofLevelApp : public test::WorldLoopback, public ::testing::WithParamInterface<RoofCase> {
public:
    RoofLevelApp() { fullRenderSize_ = true; }

protected:
    void EnterAt(int32_t tileX, int32_t tileZ, int32_t removeRoof) {
        ASSERT_NO_FATAL_FAILURE(
            StartGameServerWith({"--region-at", std::to_string(tileX), std::to_string(tileZ)}));
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
        app->render.graphicsSettings->removeRoof->value = removeRoof;
        ASSERT_TRUE(RunUntil([&] { return TerrainFadedIn(); }));
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
    }
    // Whether the house square's level 1 was last submitted with its roof patch.
    bool RoofSubmitted() {
        const MapSquare* square = Scene()->GetSquareCell(50, 50).square.Get();
        if (square == nullptr || square->terrain == nullptr || square->terrain->drawables.size() < 2)
            return false;
        const TerrainDrawable& level1 = *square->terrain->drawables[1];
        if (level1.submitCount == 0) return false;
        // The roof's patch is the one over a tile in the middle of the house.
        int32_t roof = -1;
        for (const TerrainPatch& patch : level1.patchTable)
            if (patch.id > 0 && patch.x0 <= 51 && 51 <= patch.x1 && patch.z0 <= 43 && 43 <= patch.z1)
                roof = patch.id;
        if (roof < 0) return false;
        const std::vector<int32_t>& list = level1.patchLists[static_cast<size_t>(level1.patchListInUse)];
        // An empty list draws the level whole.
        return list.empty() || std::find(list.begin(), list.end(), roof) != list.end();
    }
};

TEST_P(RoofLevelApp, TheHouseRoofIsDrawnAsTheSettingSays) {
    const RoofCase& c = GetParam();
    // In the house, or on the path south of it.
    const int32_t tileX = 50 * kSquare + 51, tileZ = 50 * kSquare + (c.inside ? 44 : 34);
    ASSERT_NO_FATAL_FAILURE(EnterAt(tileX, tileZ, c.removeRoof));
    const std::shared_ptr<PlayerEntity> player = app->world.localPlayer.GetPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->level, 0);
    EXPECT_EQ(app->scene.sceneState.roofLevel, c.roofLevel);
    EXPECT_EQ(Scene()->levelDisplay, c.roofLevel);
    EXPECT_EQ(Scene()->viewerLevel, 0) << "the player's level";
    EXPECT_EQ(Scene()->playerLevel, 0);
    EXPECT_EQ(Scene()->roofHide.enabled, c.removeRoof == 2);
    EXPECT_EQ(RoofSubmitted(), c.roofDrawn);
    // The roof is the level's one roofed region, so its first flood group,
    // and the level's patch grid names it under every roof tile.
    const MapSquare* square = Scene()->GetSquareCell(50, 50).square.Get();
    ASSERT_TRUE(square != nullptr && square->terrain != nullptr);
    for (const auto& [x, z] : {std::pair{48, 40}, std::pair{51, 43}, std::pair{55, 47}})
        EXPECT_EQ(square->terrain->GetPatch(1, x, z), 2) << x << "," << z;
    EXPECT_EQ(square->terrain->GetPatch(1, 47, 43), 0) << "beside the house";
    const std::string name = std::string("roof_") + c.name;
    RedrawAtFixedClock();
    // The window right of the rocks by the path and left of the minimap.
    ASSERT_NO_FATAL_FAILURE(CompareRegionWithGolden(name + "_1280x720.png", name + "_actual.png", kWidth,
                                                    kHeight, kRegionX, 0, kRegionRight - kRegionX, kHeight));
}

// Outside, the camera looks at open ground: mode 3 finds no roof at the
// look-at tile nor at the eye's, and cuts only above level 3.
INSTANTIATE_TEST_SUITE_P(
    EachSetting, RoofLevelApp,
    ::testing::Values(RoofCase{"inside_0", true, 0, 4, true}, RoofCase{"inside_1", true, 1, 0, false},
                      RoofCase{"inside_2", true, 2, 4, false}, RoofCase{"inside_3", true, 3, 0, false},
                      RoofCase{"outside_0", false, 0, 4, true}, RoofCase{"outside_1", false, 1, 0, false},
                      RoofCase{"outside_2", false, 2, 4, true}, RoofCase{"outside_3", false, 3, 3, true}),
    [](const ::testing::TestParamInfo<RoofCase>& info) { return std::string(info.param.name); });

// A rock the server puts on the house's roof (level 1 over tile (51, 43))
// while the player stands inside: with "RemoveRoof" 1 the level shown is
// the player's, and the rock goes with the roof it stands on; with 0 it is
// drawn. Its own entity, not a batch, draws it.
class RoofObjectApp : public test::WorldLoopback {
public:
    RoofObjectApp() { fullRenderSize_ = true; }

protected:
    size_t QueuedInMainColour(SceneEntity& entity) {
        Renderer& renderer = *app->render.renderer;
        RenderList list;
        RenderList::Reset(list);
        RenderList::Add(list, &renderer.passes->mainColour);
        RenderQueue queue;
        entity.SubmitDraws(queue, renderer, nullptr, list, nullptr);
        size_t n = 0;
        for (int32_t row = 0; row < RenderQueue::kRows; ++row)
            for (int32_t sub = 0; sub < RenderQueue::kSubLists; ++sub)
                n += queue.Get(row, sub).entries.size();
        return n;
    }
};

TEST_F(RoofObjectApp, AServersObjectOnTheRoofGoesWithTheLevelsAboveThePlayer) {
    const int32_t roofX = 50 * kSquare + 51, roofZ = 50 * kSquare + 43;
    ASSERT_NO_FATAL_FAILURE(StartGameServerWith(
        {"--region-at", std::to_string(50 * kSquare + 51), std::to_string(50 * kSquare + 44)}));
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    app->render.graphicsSettings->removeRoof->value = 1;
    std::shared_ptr<::gameserver::GameSession> session;
    for (const auto& s : game_->Sessions())
        if (!s->Lobby()) session = s;
    ASSERT_TRUE(session);
    const CameraSystem& camera = app->world.camera;
    const ::gameserver::Zone zone{camera.sceneBaseX, camera.sceneBaseZ, 1, roofX & ~7, roofZ & ~7};
    ASSERT_TRUE(session->SendPacket(::gameserver::kSetZoneBaseOpcode, ::gameserver::SetZoneBase(zone)));
    ::gameserver::SceneryAdd rock;
    rock.id = 5;
    rock.shape = 10;
    rock.dx = static_cast<uint8_t>(roofX & 7);
    rock.dz = static_cast<uint8_t>(roofZ & 7);
    ASSERT_TRUE(session->SendPacket(::gameserver::kSceneryAddOpcode, ::gameserver::SceneryAddFields(rock)));
    ASSERT_TRUE(session->SendPacket(::gameserver::kServerCycleEndOpcode, {}));
    SceneryObjectEntity* added = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        SceneryChunk* chunk = FindSceneryChunk(*Scene(), roofX, roofZ);
        if (chunk == nullptr) return false;
        for (const SharedRef<SceneryObjectEntity>& e : chunk->addedSceneryObjects)
            if (e->level == 1 && e->tileX == roofX && e->tileZ == roofZ) added = e.Get();
        return added != nullptr && added->IsReadyToDraw() && Scene()->levelDisplay == 0;
    })) << Describe()
        << "\n"
        << LogText();
    EXPECT_EQ(added->roofLevel, 0) << "the house's roof, found as it was placed";
    EXPECT_EQ(QueuedInMainColour(*added), 0u) << "above the level shown, under its roof";

    app->render.graphicsSettings->removeRoof->value = 0;
    ASSERT_TRUE(RunUntil([&] { return Scene()->levelDisplay > 1; })) << Describe();
    EXPECT_GT(QueuedInMainColour(*added), 0u) << "every level shown";
}

}  // namespace
}  // namespace kel
