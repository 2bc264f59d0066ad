// The world frame's own steps through the running client: the full screen
// that "WindowMode" 3 asks for in the first frame, the camera system's world
// pre-load with its loading text and the shader list read again at its end,
// and a post-processing record whose leading flag is clear, drawn without its
// effects for the one run.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "app/preload_list.h"
#include "app/scene_wiring.h"
#include "app/windowed_app_fixture.h"
#include "app/world_loopback_fixture.h"
#include "asset/texture/texture_manager.h"
#include "render/renderer.h"
#include "scene_draw/object_sprite_renderer.h"
#include "platform/display_modes.h"
#include "platform/graphics_settings.h"
#include "platform/main_window.h"
#include "ui/graphic_component.h"
#include "world/actors/camera/camera_system.h"
#include "defs/types/records/world_area_definition.h"
#include "world/scene/block_definition_list.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

class FullscreenApp : public test::WindowedAppFixture {
protected:
    SDL_Window* Window() const { return app->render.renderer ? app->render.renderer->window : nullptr; }
    bool Fullscreen() const {
        return Window() && (SDL_GetWindowFlags(Window()) & SDL_WINDOW_FULLSCREEN) != 0;
    }
};

TEST_F(FullscreenApp, WindowMode3GoesFullScreenInTheFirstFrameAtASizeTheDisplayOffers) {
    ASSERT_TRUE(StartApp()) << app->StartupError();
    ASSERT_NE(Window(), nullptr);
    ASSERT_EQ(app->FrameCount(), 1u) << "no frame is drawn before the start-up ends";
    GraphicsSettings& settings = *app->render.graphicsSettings;
    settings.windowMode->value = 3;
    // A size no display offers.
    settings.FullScreenWidth() = 4321;
    settings.FullScreenHeight() = 123;
    int32_t firstWidth = 0, firstHeight = 0;
    GetDisplayModeAt(firstWidth, firstHeight, 0, Window());
    ASSERT_GT(firstWidth, 0);
    app->LeaveTickOnlyMode();
    app->FrameStep(0.016f);
    EXPECT_TRUE(Fullscreen());
    EXPECT_EQ(settings.FullScreenWidth(), firstWidth) << "the display's first mode is written back";
    EXPECT_EQ(settings.FullScreenHeight(), firstHeight);
    WindowHolder& holder = *app->GetWindow();
    EXPECT_TRUE(holder.fullscreen);
    EXPECT_EQ(GetWindowState(holder), 3) << "the window tells the launcher it is full screen";
    EXPECT_EQ(holder.window->fullscreenActive, 1);
    EXPECT_EQ(holder.window->fullScreenWidth, firstWidth);
    // A windowed mode takes it back.
    LeaveFullscreen(2, &holder);
    EXPECT_FALSE(Fullscreen());
    EXPECT_FALSE(holder.fullscreen);
}

TEST_F(FullscreenApp, OnlyTheFirstFrameLooksAtWindowMode) {
    ASSERT_TRUE(StartApp()) << app->StartupError();
    ASSERT_NE(Window(), nullptr);
    GraphicsSettings& settings = *app->render.graphicsSettings;
    settings.windowMode->value = 2;
    app->LeaveTickOnlyMode();
    app->FrameStep(0.016f);
    ASSERT_FALSE(Fullscreen());
    settings.windowMode->value = 3;
    for (int i = 0; i < 3; ++i) app->FrameStep(0.016f);
    EXPECT_FALSE(Fullscreen()) << "a later WindowMode of 3 is the settings' business, not the frame's";
}

class WorldFrameApp : public test::WorldLoopback {
protected:
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    }
    WorldPreloadRequest& Request() { return app->world.camera.worldPreload; }
    WorldFrameDriver& Driver() { return app->scene.driver; }
};

// The default region arrives before its area's record can be read, so its
// scene holds none: the pre-load makes the area's own scene over the whole
// square range and streams it around the tile. The default world's squares
// are all on this machine, so the squares nearest the player's tile are
// built in the first frame: the pre-load ends there, before its phase was
// ever shown, and the shader list is left as it is.
TEST_F(WorldFrameApp, TheWorldPreloadMakesTheAreasSceneAndEndsOnceTheNearestSquaresAreBuilt) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    WorldScene* scene = Scene();
    WorldState& world = *app->world.worldState;
    const uint32_t scenesMade = world.scenesMade;
    const bool ownScene = static_cast<bool>(scene->areaDefinition);
    int32_t level = 0, x = 0, z = 0;
    ASSERT_TRUE(app->world.WatchedTile(level, x, z));
    ShaderProgramCache& programs = *app->render.renderer->programs;
    programs.nextPreload = 1;
    WorldPreloadRequest& request = Request();
    request.marker = scene->regionDefinitionId;
    request.tileX = x;
    request.tileZ = z;
    const int32_t area = request.marker;
    request.enabled = true;
    StepFrame();
    EXPECT_FALSE(request.Active()) << "at " << request.percentage.value;
    EXPECT_EQ(request.percentage.value, 100);
    EXPECT_EQ(request.marker, -1);
    EXPECT_FALSE(request.area) << "the record is let go";
    EXPECT_EQ(world.preloadKey.areaId, area);
    EXPECT_EQ(world.preloadKey.x, x);
    EXPECT_EQ(world.preloadKey.z, z);
    ASSERT_NE(Scene(), nullptr);
    EXPECT_TRUE(Scene()->areaDefinition) << "the scene is the area's";
    EXPECT_EQ(world.scenesMade, scenesMade + (ownScene ? 0u : 1u));
    if (!ownScene) {
        EXPECT_EQ(Scene()->minX, 0);
        EXPECT_EQ(Scene()->maxZ, 198);
    }
    EXPECT_NE(Driver().loadingPhase, kPhaseWorldPreload);
    EXPECT_GE(programs.nextPreload, 1) << "no phase was shown, so the list is not read again";

    // Asked again for the same area, the scene stays and only the tile is stored.
    const WorldScene* preloaded = Scene();
    request.marker = area;
    request.tileX = x + 1;
    request.tileZ = z;
    StepFrame();
    EXPECT_FALSE(request.Active());
    EXPECT_EQ(Scene(), preloaded);
    EXPECT_EQ(world.scenesMade, scenesMade + (ownScene ? 0u : 1u));
    EXPECT_EQ(world.preloadKey.x, x + 1);
}

// Square (70, 50) lies outside the default world: it has no area table, so
// no area covers the tile.
TEST_F(WorldFrameApp, APreloadOfATileNoAreaCoversEndsWithoutAScene) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    WorldState& world = *app->world.worldState;
    const uint32_t scenesMade = world.scenesMade;
    WorldScene* scene = Scene();
    WorldPreloadRequest& request = Request();
    request.marker = 0x7FFF;
    request.tileX = 70 * 64;
    request.tileZ = 3200;
    request.enabled = true;
    StepFrame();
    EXPECT_FALSE(request.Active());
    EXPECT_EQ(request.tileX, 0);
    EXPECT_EQ(request.tileZ, 0);
    EXPECT_EQ(world.scenesMade, scenesMade);
    EXPECT_EQ(Scene(), scene);
    EXPECT_NE(Driver().loadingPhase, kPhaseWorldPreload);
}

// The default world's squares all name area 100 in their tables; the lowest
// of the world areas with that key is id 3.
TEST_F(WorldFrameApp, TheAreaOfATileComesFromItsSquaresTableThroughTheKeyIndex) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    BlockDefinitionList& areas = app->world.worldState->blockDefinitions;
    struct Case {
        int32_t x, z;
        LoadStatus status;
        int32_t id;
    } cases[] = {
        {3200, 3200, LoadStatus::kReady, 3},
        {49 * 64, 51 * 64 + 63, LoadStatus::kReady, 3},
        {70 * 64, 3200, LoadStatus::kFailed, -1},
    };
    for (const Case& c : cases) {
        SharedRef<WorldAreaDefinition> out;
        LoadStatus status = LoadStatus::kNotYet;
        ASSERT_TRUE(RunUntil([&] { return (status = areas.GetAt(out, c.x, c.z)) != LoadStatus::kNotYet; }))
            << "tile (" << c.x << ", " << c.z << ")";
        EXPECT_EQ(status, c.status) << "tile (" << c.x << ", " << c.z << ")";
        if (c.status != LoadStatus::kReady) {
            EXPECT_FALSE(out) << "tile (" << c.x << ", " << c.z << ")";
            continue;
        }
        ASSERT_TRUE(out) << "tile (" << c.x << ", " << c.z << ")";
        EXPECT_EQ(out->Id(), c.id) << "tile (" << c.x << ", " << c.z << ")";
        EXPECT_EQ(out->key, 100u) << "tile (" << c.x << ", " << c.z << ")";
    }
}

TEST_F(WorldFrameApp, ADisabledPreloadWaits) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    WorldPreloadRequest& request = Request();
    request.marker = Scene()->regionDefinitionId;
    request.tileX = 3200;
    request.tileZ = 3200;
    request.enabled = false;
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_EQ(request.marker, Scene()->regionDefinitionId) << "untouched until the configuration enables it";
    EXPECT_FALSE(request.area);
}

TEST_F(WorldFrameApp, ARecordWithItsLeadingFlagClearIsDrawnWithoutItsEffects) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    Renderer& renderer = *app->render.renderer;
    PostEffectList& stack = renderer.postSettings;
    ASSERT_EQ(stack.records.size(), 1u);
    stack.Top().hdr.bloom = 1;
    StepFrame();
    const int32_t withEffects = renderer.postChain.effectsDrawn;
    ASSERT_GT(withEffects, 0) << "the default record runs effects";
    stack.Top().valid = 0;
    StepFrame();
    EXPECT_LT(renderer.postChain.effectsDrawn, withEffects);
    EXPECT_EQ(stack.records.size(), 1u) << "the copy is taken off again";
    EXPECT_EQ(stack.Top().hdr.bloom, 1) << "the record itself keeps its switches";
    stack.Top().valid = 1;
    StepFrame();
    EXPECT_EQ(renderer.postChain.effectsDrawn, withEffects);
}

TEST_F(WorldFrameApp, TheIconPreloadMakesTheListedIconsAndDropsWhatNoDefinitionHolds) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    SpritePreloadList& list = *app->data.preloadList;
    ObjectIconList& icons = list.Icons();
    // A list as a last run left it: the default sword as the icon renderer
    // keys it, behind an object no definition holds.
    const uint64_t sword = ObjectSpriteKey(4, 0, false, 0);
    const uint64_t missing = ObjectSpriteKey(0x1FFF0, 0, false, 0);
    while (icons.Count() > 0) icons.RemoveAt(0);
    ASSERT_TRUE(icons.Load(missing));
    ASSERT_TRUE(icons.Load(sword));
    list.ready = false;
    list.cursor = 0;
    list.progress = 0;
    ASSERT_TRUE(RunUntil([&] {
        if (Driver().loadingPhase == kPhaseIconPreload) {
            EXPECT_EQ(Driver().loadingText.rfind("Pre-loading inventory icons...", 0), 0u)
                << Driver().loadingText;
        }
        return list.ready;
    })) << "at "
        << list.progress << "%";
    EXPECT_EQ(list.progress, 100);
    ASSERT_EQ(icons.Count(), 1u) << "the object nothing defines is dropped";
    EXPECT_EQ(icons.KeyAt(0), sword);
    EXPECT_EQ(list.cursor, 1u);
    TextureManager& textures = *GraphicComponent::Services()->textures;
    SharedRef<TextureEntry> entry = textures.Acquire(static_cast<int64_t>(sword));
    ASSERT_TRUE(entry);
    EXPECT_GE(entry->pinCount, 1) << "held for the frame's texture upkeep";
    EXPECT_NE(Driver().loadingPhase, kPhaseIconPreload);
}

}  // namespace
}  // namespace kel
