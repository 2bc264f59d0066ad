// The game interface's special components through the application against
// the loopback servers' world: the sword's model sprite drawn at two turns,
// and the world map of the default valley opened, dragged with real SDL
// mouse events, zoomed and clicked, with the valley's elements with their
// labels, the village's walls and scenery symbols and the restricted
// view's covered cells. Each picture is
// compared, cut to its component, with a golden made on this Mesa
// (MYR_UPDATE_GOLDEN=1 remakes them). The minimap shows the valley around
// the player with the NPCs' dots, the houses' map icons and, once a walk
// marks it, the flag; a click on the minimap walks to the tile under the
// pointer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <algorithm>
#include <array>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_script_client.h"
#include "app/assembled_script.h"
#include "app/login_record.h"
#include "app/menu_wiring.h"
#include "app/minimap_wiring.h"
#include "app/pointer_events.h"
#include "app/world_loopback_fixture.h"
#include "app/world_map_wiring.h"
#include "asset/golden_image.h"
#include "asset/texture/texture_page.h"
#include "core/math/colour_palette.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/records/startup_records.h"
#include "defs/registry/values/var_domain.h"
#include "defs/types/var_definitions.h"
#include "defs/types/variant_variables.h"
#include "gameserver/server_world.h"
#include "gameserver/zone_packets.h"
#include "gl/device/gl_device.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "model/anim/animation_player.h"
#include "net/group_records.h"
#include "net/marker_packet.h"
#include "platform/input_event_dispatch.h"
#include "render/canvas/canvas_2d.h"
#include "script/component_change_log.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/script_status.h"
#include "script/script_value.h"
#include "ui/graphic_component.h"
#include "ui/interface_change_replay.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/model_component.h"
#include "ui/model_sprite_renderer.h"
#include "ui/small_components.h"
#include "ui/special/minimap.h"
#include "ui/special/world_map.h"
#include "ui/sprite_texture_cache.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int32_t kGame = 13;
constexpr int32_t kSword = kGame << 16 | 7;
constexpr int32_t kWorldMap = kGame << 16 | 8;
constexpr int32_t kOverview = kGame << 16 | 9;
constexpr int32_t kMinimap = kGame << 16 | 10;
constexpr int kMinimapX = 1100, kMinimapY = 290, kMinimapSide = 160;
constexpr int32_t kPickerBackdrop = kGame << 16 | 11;
constexpr int32_t kHueBar = kGame << 16 | 12;
constexpr int32_t kShadeField = kGame << 16 | 13;
constexpr int32_t kCompass = kGame << 16 | 14;
constexpr int32_t kTargetText = kGame << 16 | 15;

// The minimap's area texture read back, RGBA rows of its side; empty
// while it has none.
std::vector<uint8_t> AreaTexels(const MinimapRenderer& r) {
    Texture* area = r.mb && r.mb->colourTextures.Size() > 0 ? r.mb->colourTextures[0] : nullptr;
    if (area == nullptr) return {};
    const int32_t P = r.areaPixels;
    std::vector<uint8_t> pixels(size_t(P) * size_t(P) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(area->Name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()),
                      pixels.data());
    return pixels;
}

class SpecialComponentsApp : public test::WorldLoopback {
public:
    SpecialComponentsApp() {
        fullRenderSize_ = true;
        // Some shots must be read as the last frame left them (the map's
        // loader takes a stage a frame): no frame drawn again for a read.
        smallBetweenReads_ = false;
    }

protected:
    void EnterWorld() {
        StartWorldServer();
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && (world_ = World()) != nullptr; }))
            << Describe() << "\n"
            << LogText();
    }
    // The game interface's minimap, shown and held in `held` (a test's own:
    // the component must go before the application does); null (with a
    // failure) without one.
    MinimapComponent* OpenMinimap(ComponentRef& held) {
        held = Show(kMinimap);
        EXPECT_TRUE(held) << "no minimap on the game interface";
        auto* minimap = dynamic_cast<MinimapComponent*>(held.get());
        EXPECT_NE(minimap, nullptr) << "the minimap's content type made another class";
        return minimap;
    }
    // Every square of the minimap drawn, none in hand, each with its
    // scenery's chunks and its icons collected.
    bool MinimapAreaStands(MinimapComponent& minimap) {
        if (!minimap.renderer || minimap.renderer->squaresDrawn < 4) return false;
        MinimapRenderer& r = *minimap.renderer;
        WorldScene* scene = app->world.worldState ? app->world.worldState->ActiveScene() : nullptr;
        if (scene == nullptr) return false;
        // A square without objects has nothing for walls to stand on and is
        // served again for ever, its terrain and icons in; every other
        // square is finished.
        for (const MinimapSquareRecord& record : r.active) {
            const MapSquare* square = scene->GetSquareCell(record.x, record.z).square.Get();
            if (square == nullptr || !square->sceneryObjectPlacements.empty() || record.stage == 5 ||
                !record.iconsCollected)
                return false;
        }
        // A zone not ready when its square was served lets the square
        // finish; the squares' return every 250 ticks draws it.
        for (const MinimapSquareRecord& record : r.done) {
            const MapSquare* square = scene->GetSquareCell(record.x, record.z).square.Get();
            if (square != nullptr &&
                (square->sceneryChunksBuilt == 0 || !record.iconsCollected || !r.ZonesDrawn(*square, record)))
                return false;
        }
        return true;
    }
    ComponentRef Show(int32_t id) {
        InterfaceManager& interfaces = *app->interfaces.interfaceManager;
        const ComponentRef& c = interfaces.FindComponent(id);
        if (!c) return {};
        LoadStatus status;
        const InterfaceGroupRef& group = interfaces.cache->GetGroup(status, id >> 16, 0);
        SetComponentHiddenInLists(group.get(), *c, 0);
        interfaces.relayout = 1;
        return c;
    }
    // The component's rectangle of the window against its golden. The
    // chimney's smoke, which moves with the real clock, may stand behind a
    // component: it is pinned as the window goldens pin it.
    test::Rgba8Image Shot(int x, int y, int w, int h, bool redraw = true) {
        if (redraw && PinParticles()) {
            RedrawAtFixedClock();
            app->render.renderer->particles->held = false;
        }
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        test::Rgba8Image shot{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
        for (int row = 0; row < h; ++row)
            std::copy_n(window.pixels.begin() + std::ptrdiff_t((size_t(y + row) * kWidth + size_t(x)) * 4),
                        size_t(w) * 4, shot.pixels.begin() + std::ptrdiff_t(size_t(row) * size_t(w) * 4));
        return shot;
    }
    // The pixels of the rectangle now outside the golden's allowance; -1
    // without the golden.
    int64_t OutsideGolden(const std::string& name, int x, int y, int w, int h, bool redraw = true) {
        const test::Rgba8Image shot = Shot(x, y, w, h, redraw);
        test::Rgba8Image expected;
        if (!test::ReadPng(GoldenPath(name + ".png"), expected)) return -1;
        return test::PixelsOutside(shot, expected, 2);
    }
    // A frame that must not run again (the map's loader takes a stage a
    // frame) is read as it stands: `redraw` false.
    void GoldenOf(const std::string& name, int x, int y, int w, int h, bool redraw = true) {
        const test::Rgba8Image shot = Shot(x, y, w, h, redraw);
        const std::string golden = GoldenPath(name + ".png");
        if (test::UpdatingGoldens()) {
            ASSERT_TRUE(test::WritePng(golden, shot)) << golden;
            return;
        }
        test::Rgba8Image expected;
        ASSERT_TRUE(test::ReadPng(golden, expected)) << golden << " is missing; run with MYR_UPDATE_GOLDEN=1";
        const int64_t outside = test::PixelsOutside(shot, expected, 2);
        ASSERT_GE(outside, 0) << "size " << expected.width << "x" << expected.height;
        const std::string actual = test::MismatchPath(::testing::TempDir(), name + "_actual.png");
        if (outside > int64_t{w} * h / 1000) test::WritePng(actual, shot);
        EXPECT_LE(outside, int64_t{w} * h / 1000) << "pixels outside; this frame is in " << actual;
    }
    // The world map's system once its state has loaded area 0, chosen as the
    // set-area command chooses it.
    void LoadAreaZero(WorldMapSystem*& system) {
        system = WorldMapSystem::Get();
        ASSERT_TRUE(system && system->state) << "the world map component made no state";
        ASSERT_TRUE(RunUntil([&] {
            if (system->state->areaId != 0) system->state->SetArea(0, -1, -1, false);
            return system->state->loadState == 8;
        })) << "load state "
            << system->state->loadState;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) StepFrame();
    }
    void Button(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
    }
    // Pixels of the minimap's rectangle within 40 of the colour on each channel.
    int CountNear(uint8_t r, uint8_t g, uint8_t b) {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        int n = 0;
        for (int y = kMinimapY; y < kMinimapY + kMinimapSide; ++y)
            for (int x = kMinimapX; x < kMinimapX + kMinimapSide; ++x) {
                const uint8_t* p = &window.pixels[(size_t(y) * kWidth + size_t(x)) * 4];
                n += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
            }
        return n;
    }
    // The box {left, top, right, bottom} of the minimap's pixels near the
    // colour that were not near it in `before`; left -1 when there are none.
    std::array<int, 4> NewPixelsNear(const test::Rgba8Image& before, uint8_t r, uint8_t g, uint8_t b) {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        std::array<int, 4> box{-1, -1, -1, -1};
        auto near = [&](const test::Rgba8Image& image, int x, int y) {
            const uint8_t* p = &image.pixels[(size_t(y) * kWidth + size_t(x)) * 4];
            return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
        };
        for (int y = kMinimapY; y < kMinimapY + kMinimapSide; ++y)
            for (int x = kMinimapX; x < kMinimapX + kMinimapSide; ++x) {
                if (!near(window, x, y) || near(before, x, y)) continue;
                if (box[0] == -1) box = {x, y, x, y};
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
        return box;
    }
    std::vector<std::vector<uint8_t>> Received(int32_t opcode) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& session : game_->Sessions())
            for (const ::gameserver::ReceivedPacket& p : session->Received())
                if (p.opcode == opcode) out.push_back(p.payload);
        return out;
    }
};

TEST_F(SpecialComponentsApp, TheSwordsModelSpriteTurnsAsItsGoldensShow) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The sprite keeps the world's ambient colour: wait for the square's.
    ASSERT_TRUE(RunUntil([&] { return TerrainFadedIn(); }));
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    const ComponentRef c = Show(kSword);
    ASSERT_TRUE(c) << "no sword sprite on the game interface";
    auto* sword = static_cast<ModelComponent*>(c.get());
    ModelSpriteRenderer* renderer = ModelComponent::SpriteRenderer();
    ASSERT_NE(renderer, nullptr);
    // The variables an NPC sprite picks its variant by are the client's own.
    {
        ASSERT_TRUE(renderer->variables);
        DefinitionRegistry* registry = app->data.definitionRegistry.get();
        const VarDefinition* variable = nullptr;
        ASSERT_TRUE(RunUntil([&] {
            const SharedRef<Definition>* found = registry->GetVarDefinition(VarDomain::ByIndex(0), 0);
            variable = found && *found ? DefinitionAs<VarDefinition>(*found) : nullptr;
            return variable != nullptr;
        }));
        app->world.clientVariables.SetInt(*variable, 2);
        int32_t value = -1;
        ASSERT_TRUE(renderer->variables()->VarpValue(0, value));
        EXPECT_EQ(value, 2);
        app->world.clientVariables.SetInt(*variable, 0);
    }
    ASSERT_TRUE(RunUntil([&] { return sword->drawnModel && renderer->drawsRendered > 3; }))
        << "the sword's model never drew; kind " << sword->modelKind << " model " << sword->modelId;
    Frames(3);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("sword_sprite_front", 1040, 60, 200, 200));
    // A quarter turn about y (2,048 units a turn): the cross guard edge on.
    sword->angleY = 512;
    sword->angleX = 128;
    Frames(3);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("sword_sprite_turned", 1040, 60, 200, 200));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "goldens written";
}

// A sprite of the sparkle (model 7, whose emitter points make particles)
// playing sequence 0 draws a private copy of the model, plays the sequence
// on its own node and takes a particle system; a new model under the same
// sequence goes on where the old node was; the sword without a sequence
// gives the particles back and plays nothing.
TEST_F(SpecialComponentsApp, AnAnimatedModelSpritePlaysItsSequenceWithItsParticles) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const ComponentRef c = Show(kSword);
    ASSERT_TRUE(c) << "no sword sprite on the game interface";
    auto* sprite = static_cast<ModelComponent*>(c.get());
    ModelSpriteRenderer* renderer = ModelComponent::SpriteRenderer();
    ASSERT_NE(renderer, nullptr);
    sprite->modelKind = 1;
    sprite->modelId = 7;
    sprite->animationId = 0;
    sprite->ResetModel();
    sprite->reapplyAnimation = 0;
    ASSERT_TRUE(RunUntil([&] {
        return sprite->drawnModel && sprite->drawnNode && sprite->drawnNode->Player();
    })) << "the sparkle's sequence never played; drawn "
        << static_cast<bool>(sprite->drawnModel);
    EXPECT_NE(sprite->drawnModel.Get(), sprite->drawnFrom) << "the shared model drawn, not a private copy";
    EXPECT_EQ(sprite->drawnNode->animationId, 0);
    EXPECT_NE(sprite->particles, nullptr) << "a model with emitter points took no particle system";
    AnimationPlayer* player = sprite->drawnNode->Player();
    const uint32_t firstFrame = player->frame;
    ASSERT_TRUE(RunUntil([&] { return player->frame != firstFrame; }))
        << "the sequence stood at frame " << firstFrame;
    EXPECT_TRUE(sprite->animationState) << "the pose was never taken";

    // The same model again with the phase kept: the new node starts where
    // the old one stood, not at the beginning. The sprites' clock is the
    // test's here, so both are read at one tick.
    const std::function<int32_t()> ownClock = renderer->animationTick;
    int32_t tick = ownClock();
    renderer->animationTick = [&] { return tick; };
    Frames(2);
    tick += 5;
    Frames(2);
    const SharedRef<AnimationInstance> old = sprite->drawnNode;
    const uint32_t elapsed = old->Player()->TimeAtFrame();
    sprite->ResetModel();
    const bool rebuilt = RunUntil([&] { return sprite->drawnNode && sprite->drawnNode.Get() != old.Get(); });
    const uint32_t resumed =
        rebuilt && sprite->drawnNode->Player() ? sprite->drawnNode->Player()->TimeAtFrame() : 0;
    renderer->animationTick = ownClock;
    ASSERT_TRUE(rebuilt) << "the sparkle was never taken again";
    EXPECT_GE(elapsed, 5u);
    EXPECT_EQ(resumed, elapsed) << "the new node did not go on where the old one stood";

    // The sword plays nothing and has no emitters: the particles go back.
    sprite->modelId = 1210;
    sprite->animationId = -1;
    sprite->ResetModel();
    sprite->reapplyAnimation = 0;
    ASSERT_TRUE(RunUntil([&] { return !sprite->drawnNode && sprite->particles == nullptr; }))
        << "the sword kept the sparkle's node or particles";
    EXPECT_TRUE(sprite->drawnModel);
}

TEST_F(SpecialComponentsApp, TheWorldMapOpensPansZoomsAndWalksWithTheMouse) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Show(kWorldMap)) << "no world map on the game interface";
    ASSERT_TRUE(Show(kOverview));
    WorldMapSystem* system = WorldMapSystem::Get();
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(system->state) << "the world map component made no state";
    // The area is chosen as the set-area command chooses it.
    ASSERT_TRUE(RunUntil([&] {
        if (system->state->areaId != 0) system->state->SetArea(0, -1, -1, false);
        return system->state->loadState == 8;
    })) << "load state "
        << system->state->loadState;
    WorldMapState& state = *system->state;
    // The valley's map opens on the player, at the area's default zoom.
    EXPECT_EQ(state.width, 192);
    EXPECT_GE(state.playerX, 0);
    EXPECT_EQ(state.positionX, state.playerX);
    EXPECT_FALSE(state.overview.pixels.empty());
    // Zoomed in as the zoom command sets its target: the view eases there.
    state.targetZoom = 6.0f;
    ASSERT_TRUE(RunUntil([&] { return state.zoom == 6.0f; }));
    Frames(3);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_open", 200, 60, 640, 400));
    // The state is one of the device's ordinary GL owners: a rebuilt
    // context takes its ground textures and the next frame draws the same
    // map from new ones.
    ASSERT_NE(GlDevice::Get(), nullptr);
    EXPECT_NE(GlDevice::Get()->resourceRegistries[1].members.Find(&state), nullptr)
        << "the world map's state is not registered with the GL device";
    ASSERT_FALSE(state.squareTextures.empty());
    app->render.RebuildGlObjects();
    EXPECT_TRUE(state.squareTextures.empty()) << "square textures outlived their context";
    EXPECT_FALSE(state.overviewTexture);
    Frames(3);
    EXPECT_FALSE(state.squareTextures.empty());
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_open", 200, 60, 640, 400));
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_overview", 1080, 480, 160, 160));
    // The view rectangle tints the map under it: no pixel of it is the
    // rectangle's red drawn opaque.
    {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        int tinted = 0, opaque = 0;
        for (int y = 480; y < 640; ++y)
            for (int x = 1080; x < 1240; ++x) {
                const uint8_t* p = &window.pixels[(size_t(y) * kWidth + size_t(x)) * 4];
                opaque += p[0] == 255 && p[1] == 0 && p[2] == 0;
                tinted += p[0] > 120 && p[1] > 10 && p[0] > p[1] + 40;
            }
        EXPECT_EQ(opaque, 0) << "the view rectangle hides the map";
        EXPECT_GT(tinted, 400) << "no view rectangle over the map";
    }

    // A drag of 120 pixels to the right: the map follows the pointer, the
    // view moving 120 / 3 = 40 tiles toward lower x.
    const int32_t x0 = state.positionX;
    MovePointerTo(520, 260);
    Frames(2);
    ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONDOWN, 520, 260));
    Frames(2);
    for (int x = 540; x <= 640; x += 20) {
        MovePointerTo(x, 260);
        Frames(1);
    }
    Frames(2);
    EXPECT_EQ(system->pressState, 2) << "the press never became a drag";
    EXPECT_EQ(state.positionX, x0 - 40);
    ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONUP, 640, 260));
    Frames(3);
    EXPECT_EQ(system->pressState, 0);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_dragged", 200, 60, 640, 400));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "goldens written";
}

// With Control held, a click on the map of a player whose login gives byte 1
// above 0 runs the console's teleport to the clicked tile, which the server
// gets as a console line; without that leave the same click walks.
TEST_F(SpecialComponentsApp, AControlClickOnTheWorldMapTeleportsWhenTheLoginAllows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const ComponentRef map = Show(kWorldMap);
    ASSERT_TRUE(map) << "no world map on the game interface";
    auto* component = dynamic_cast<WorldMapComponent*>(map.get());
    ASSERT_NE(component, nullptr);
    WorldMapSystem* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAreaZero(system));
    std::shared_ptr<::gameserver::GameSession> session;
    for (const auto& s : game_->Sessions())
        if (!s->Lobby()) session = s;
    ASSERT_TRUE(session);
    auto sent = [&](int32_t opcode) {
        std::vector<std::vector<uint8_t>> out;
        for (const ::gameserver::ReceivedPacket& p : session->Received())
            if (p.opcode == opcode) out.push_back(p.payload);
        return out;
    };
    auto key = [&](SDL_EventType type) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDLK_LCTRL;
        e.key.keysym.scancode = SDL_SCANCODE_LCTRL;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
    };
    auto click = [&](int x, int y) {
        MovePointerTo(x, y);
        Frames(2);
        ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONDOWN, x, y));
        Frames(2);
        ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONUP, x, y));
        Frames(3);
    };
    ClientLoginRecord& login = app->connection.loginRecord;
    ASSERT_TRUE(login.received);
    const size_t walks = sent(18).size(), lines = sent(84).size();
    login.info.rights = 2;
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYDOWN));
    ASSERT_NO_FATAL_FAILURE(click(560, 280));
    ASSERT_GE(component->clickedLevel, 0) << "the click found no tile";
    const int32_t level = component->clickedLevel, x = component->clickedX, z = component->clickedZ;
    char expected[64];
    std::snprintf(expected, sizeof expected, "tele %d,%d,%d,%d,%d", level, x >> 6, z >> 6, x & 63, z & 63);
    ASSERT_TRUE(RunUntil([&] { return sent(84).size() > lines; })) << "no console line reached the server";
    const std::vector<uint8_t> line = sent(84).back();
    ASSERT_GE(line.size(), 3u);
    EXPECT_EQ(std::string(line.begin() + 2, line.end() - 1), expected);
    EXPECT_EQ(sent(18).size(), walks) << "the teleport click walked too";
    // Byte 1 at 0: the Control click walks.
    login.info.rights = 0;
    ASSERT_NO_FATAL_FAILURE(click(600, 300));
    ASSERT_TRUE(RunUntil([&] { return sent(18).size() > walks; })) << "no walk without the leave";
    EXPECT_EQ(sent(84).size(), lines + 1);
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYUP));
}

// Zoomed out, the world map shows more than the whole valley, so the view
// rectangle is larger than the overview's box: what lies of it outside the
// box is not drawn over the game screen.
TEST_F(SpecialComponentsApp, TheOverviewsViewRectangleStaysInsideItsBox) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Show(kWorldMap)) << "no world map on the game interface";
    const ComponentRef overview = Show(kOverview);
    ASSERT_TRUE(overview);
    WorldMapSystem* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAreaZero(system));
    WorldMapState& state = *system->state;
    state.targetZoom = 0.8f;
    ASSERT_TRUE(RunUntil([&] { return state.zoom == 0.8f; }));
    Frames(3);
    // The rectangle reaches past every side of the 160 x 160 box.
    ASSERT_LT(state.viewRect[0], 0.0f);
    ASSERT_LT(state.viewRect[1], 0.0f);
    ASSERT_GT(state.viewRect[0] + state.viewRect[2], 1.0f);
    ASSERT_GT(state.viewRect[1] + state.viewRect[3], 1.0f);
    // Inside, the whole map is tinted.
    {
        const test::Rgba8Image box = Shot(1080, 480, 160, 160);
        int tinted = 0;
        for (size_t i = 0; i < box.pixels.size(); i += 4)
            tinted += box.pixels[i] > box.pixels[i + 1] + 40 && box.pixels[i] > box.pixels[i + 2] + 40;
        EXPECT_GT(tinted, 160 * 160 * 9 / 10) << "the view rectangle does not cover the box";
    }
    // Around the box no pixel is tinted: none is the frame without the
    // overview under the rectangle's red at opacity 0x88. (The wanderers
    // walk on meanwhile, so the frames need not be the same.)
    struct Band {
        int x, y, w, h;
    };
    const Band bands[] = {
        {980, 380, 300, 100}, {980, 480, 100, 240}, {1240, 480, 40, 240}, {1080, 640, 160, 80}};
    std::vector<test::Rgba8Image> shown;
    for (const Band& b : bands) shown.push_back(Shot(b.x, b.y, b.w, b.h));
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    LoadStatus status;
    SetComponentHiddenInLists(interfaces.cache->GetGroup(status, kOverview >> 16, 0).get(), *overview, 1);
    interfaces.relayout = 1;
    Frames(3);
    for (size_t i = 0; i < std::size(bands); ++i) {
        const Band& b = bands[i];
        const test::Rgba8Image bare = Shot(b.x, b.y, b.w, b.h);
        int tinted = 0;
        for (size_t p = 0; p + 3 < bare.pixels.size(); p += 4) {
            auto near = [&](int c, float red) {
                const float under = static_cast<float>(bare.pixels[p + size_t(c)]) * (1.0f - 136.0f / 255.0f);
                return std::abs(static_cast<float>(shown[i].pixels[p + size_t(c)]) - (under + red)) <= 8.0f;
            };
            tinted +=
                shown[i].pixels[p] > bare.pixels[p] + 20 && near(0, 136.0f) && near(1, 0.0f) && near(2, 0.0f);
        }
        EXPECT_EQ(tinted, 0) << "the view rectangle is drawn outside the overview, band at " << b.x << ", "
                             << b.y;
    }
}

// The valley's own elements on its map: the house's icon with its white
// label and the farm's with its larger yellow one on a dark box, each above
// its icon. The golden is cut to the map; with the elements hidden the same
// frame falls outside it.
TEST_F(SpecialComponentsApp, TheWorldMapDrawsTheValleysElementsWithTheirLabels) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Show(kWorldMap)) << "no world map on the game interface";
    WorldMapSystem* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAreaZero(system));
    WorldMapState& state = *system->state;
    // The configuration's fonts: size 0 in the plain font, size 1 in the
    // bold one at the closest zooms.
    EXPECT_EQ(state.labelFonts[0][4], 0);
    EXPECT_EQ(state.labelFonts[1][4], 1);
    // Between the house and the farm, at the closest label band.
    state.positionX = state.targetX = 3230 - state.originX;
    state.positionZ = state.targetZ = 3252 - state.originZ;
    state.targetZoom = 8.0f;
    ASSERT_TRUE(RunUntil([&] { return state.zoom == 8.0f; }));
    // Both icons placed in the atlas and both labels' fonts drawing: each
    // box then holds its icon and its label.
    ASSERT_EQ(state.elements.size(), 2u);
    ASSERT_TRUE(RunUntil([&] {
        for (const WorldMapElement& e : state.elements)
            if (e.skip || e.box[3] <= 12) return false;
        return true;
    })) << "the elements never showed: skip "
        << state.elements[0].skip << " box height " << state.elements[0].box[3];
    ASSERT_NE(state.CachedElement(3), nullptr);
    ASSERT_NE(state.CachedElement(4), nullptr);
    Frames(3);
    // The house stands 21 tiles east and 9 south of the view's centre, 4
    // pixels a tile, and rows sit half a tile lower: its 9 x 9 icon is
    // centred there, its label above it.
    const WorldMapElement& house = state.elements[0];
    const int hx = 200 + 320 + 21 * 4, hy = 60 + 200 + 9 * 4 + 2;
    EXPECT_NEAR(house.box[0] + house.box[2] / 2, hx, 1) << "the house's box is not centred on its place";
    EXPECT_EQ(house.box[1] + house.box[3], hy + 5) << "the box ends at the icon's lower edge";
    {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        auto count = [&](int x0, int y0, int x1, int y1, auto near) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) n += near(&window.pixels[(size_t(y) * kWidth + size_t(x)) * 4]);
            return n;
        };
        // The icon's yellow wall, f8d030, stretched from 9 pixels to 10.
        const int yellow = count(hx - 5, hy - 5, hx + 5, hy + 5,
                                 [](const uint8_t* p) { return p[0] > 150 && p[1] > 120 && p[2] < 80; });
        EXPECT_GE(yellow, 8) << "no house icon at its place";
        // The label's white text above the icon.
        const int white = count(house.box[0], house.box[1], house.box[0] + house.box[2], hy - 5,
                                [](const uint8_t* p) { return p[0] > 235 && p[1] > 235 && p[2] > 235; });
        EXPECT_GE(white, 15) << "no white label above the house";
    }
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_elements", 200, 60, 640, 400));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
    // The golden guards the elements: without them the frame falls outside it.
    state.hideElements = true;
    Frames(3);
    const int64_t without = OutsideGolden("world_map_elements", 200, 60, 640, 400);
    EXPECT_GT(without, int64_t{640} * 400 / 1000) << "the golden does not show the elements";
    std::printf("world_map_elements without its elements: %lld pixels outside\n",
                static_cast<long long>(without));
}

// The village's fence as wall lines and the oaks' scenery symbols, from
// the valley's tile data, over the ground at the closest zoom. The golden
// is cut to the village west of the house, so that the few pixels of
// either weigh: with the walls or the symbols left out the same frame
// falls outside it.
TEST_F(SpecialComponentsApp, TheWorldMapDrawsTheVillagesWallsAndSceneSymbols) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Show(kWorldMap)) << "no world map on the game interface";
    WorldMapSystem* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAreaZero(system));
    WorldMapState& state = *system->state;
    // Five fence pieces in the village and three on the hillside; three
    // rocks in the village and one at the hill's foot, and seven oaks.
    size_t lines = 0, icons = 0;
    for (const auto& cell : state.cellLines) lines += cell.size();
    for (const auto& cell : state.cellIcons) icons += cell.size();
    EXPECT_EQ(lines, 8u);
    EXPECT_EQ(icons, 11u);
    // The fence's first piece at (3239, 3236): its tile's west side.
    const int32_t fx = 3239 - state.originX, fz = 3236 - state.originZ;
    const std::vector<WorldMapLine>& fence =
        state.cellLines[size_t(fz / 8) * size_t(state.cellsX) + size_t(fx / 8)];
    ASSERT_FALSE(fence.empty());
    EXPECT_FLOAT_EQ(fence[0].x0, float(fx % 8) / 8.0f);
    EXPECT_EQ(fence[0].colour, 0xCCCCCCFFu);
    // The map's elements are the area's own: the oaks' map element is not in the data.
    EXPECT_EQ(state.elements.size(), 2u);

    state.positionX = state.targetX = 3241 - state.originX;
    state.positionZ = state.targetZ = 3239 - state.originZ;
    state.targetZoom = 16.0f;
    ASSERT_TRUE(RunUntil([&] { return state.zoom == 16.0f && state.positionX == state.targetX; }));
    // The oaks' tree symbol placed in the atlas. The rocks' map scene names
    // a sprite the data holds no picture for: they are left out.
    SpriteTextureCache& sprites = *app->interfaces.spriteTextures;
    ASSERT_TRUE(RunUntil([&] {
        const SharedRef<TextureEntry>& e = sprites.Get(SpriteReference{33, -1});
        return e && e->IsValid();
    })) << "the tree symbol's sprite never loaded";
    Frames(3);
    {
        // Eight pixels a tile, the view's centre (3241, 3239) at (520, 260)
        // and rows half a tile lower: the fence's four unturned pieces are
        // the west sides of tiles x 3239 to 3242, z 3236, light grey lines
        // 8 pixels long from (504, 280) on.
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        int grey = 0;
        for (int y = 276; y < 292; ++y)
            for (int x = 500; x < 534; ++x) {
                const uint8_t* p = &window.pixels[(size_t(y) * kWidth + size_t(x)) * 4];
                grey +=
                    std::abs(p[0] - 0xCC) < 12 && std::abs(p[1] - 0xCC) < 12 && std::abs(p[2] - 0xCC) < 12;
            }
        EXPECT_GE(grey, 24) << "no fence lines in the village";
    }
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_walls", 420, 200, 160, 100));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
    // The golden guards both: without either the frame falls outside it.
    state.hideWalls = true;
    Frames(3);
    const int64_t withoutWalls = OutsideGolden("world_map_walls", 420, 200, 160, 100);
    EXPECT_GT(withoutWalls, int64_t{160} * 100 / 1000) << "the golden does not show the walls";
    state.hideWalls = false;
    state.hideMapScenes = true;
    Frames(3);
    const int64_t withoutSymbols = OutsideGolden("world_map_walls", 420, 200, 160, 100);
    EXPECT_GT(withoutSymbols, int64_t{160} * 100 / 1000) << "the golden does not show the symbols";
    std::printf("world_map_walls: without its walls %lld, without its symbols %lld pixels outside\n",
                static_cast<long long>(withoutWalls), static_cast<long long>(withoutSymbols));
}

// While the map loads it shows the bar of its load state with the loading
// text of the client's language in the default font, drawn over the bar.
TEST_F(SpecialComponentsApp, TheWorldMapShowsItsLoadingBarWithTheLoadingText) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Show(kWorldMap)) << "no world map on the game interface";
    WorldMapSystem* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAreaZero(system));
    WorldMapState& state = *system->state;
    ASSERT_TRUE(app->interfaces.interfaceCanvas->FontReady(kMenuFontId));
    // The interface walk of a tick takes one stage; a loaded machine may
    // fit one more tick in the frame. From 60 % on the bar lies under the
    // whole text.
    auto loadingFrame = [&] {
        state.loadState = 3;
        TickOnce();
        RedrawAtFixedClock();
        return state.loadState >= 4 && state.loadState <= 7;
    };
    ASSERT_TRUE(loadingFrame()) << "load state " << state.loadState;
    // Cut to the text over the bar, which every state from 60 % fills.
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_loading", 460, 243, 88, 34, false));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
    // The text's white in the box's middle, over the bar.
    auto white = [&] {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        int n = 0;
        for (int y = 260 - 17; y < 260 + 17; ++y)
            for (int x = 520 - 100; x < 520 + 100; ++x) {
                const uint8_t* p = &window.pixels[(size_t(y) * kWidth + size_t(x)) * 4];
                n += p[1] > 200 && p[2] > 200;
            }
        return n;
    };
    EXPECT_GE(white(), 40) << "no loading text";
    {
        // The bar's red reaches at least 180 of its 300 pixels, at most 270.
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        auto at = [&](int x, int y) { return &window.pixels[(size_t(y) * kWidth + size_t(x)) * 4]; };
        EXPECT_GT(at(520 - 150 + 10, 260 + 12)[0], 120);
        EXPECT_GT(at(520 - 150 + 175, 260 + 12)[0], 120);
        EXPECT_LT(at(520 - 150 + 285, 260 + 12)[0], 20);
    }
    // In German the text reads otherwise; the Dutch slot is empty.
    app->interfaces.interfaceManager->languageIndex = 1;
    ASSERT_TRUE(loadingFrame()) << "load state " << state.loadState;
    const int64_t german = OutsideGolden("world_map_loading", 460, 243, 88, 34, false);
    EXPECT_GT(german, 88 * 34 / 1000) << "the German text drew as the English one";
    EXPECT_GE(white(), 40) << "no German loading text";
    app->interfaces.interfaceManager->languageIndex = 4;
    ASSERT_TRUE(loadingFrame()) << "load state " << state.loadState;
    EXPECT_EQ(white(), 0) << "the Dutch slot's empty text drew something";
    const int64_t bare = OutsideGolden("world_map_loading", 460, 243, 88, 34, false);
    EXPECT_GT(bare, 88 * 34 / 1000) << "the golden does not show the text";
    std::printf("world_map_loading: German %lld, without text %lld pixels outside\n",
                static_cast<long long>(german), static_cast<long long>(bare));
    app->interfaces.interfaceManager->languageIndex = 0;
}

// The configuration's default area is the restricted one: there, without
// the login's leave, the squares with no flagged cell near them are filled
// with the configuration's colour, the cells without their flag in the
// other squares are covered in it too, bevelled and lined toward the open
// cells, and the elements, walls and symbols on them are left out. The valley's tile data opens every cell it
// has ground under; the test closes all but a window round the village: the house shows, the farm west of it
// does not.
TEST_F(SpecialComponentsApp, TheWorldMapsDefaultAreaShowsOnlyItsOpenCells) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Show(kWorldMap)) << "no world map on the game interface";
    WorldMapSystem* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAreaZero(system));
    DefinitionRegistry& registry = *app->data.definitionRegistry;
    ASSERT_TRUE(registry.startupRecords.record10);
    StartupRecord10& config = *registry.startupRecords.record10;
    // The default data names the house's area; the valley is not restricted.
    EXPECT_EQ(config.value1, 1);
    EXPECT_FALSE(system->state->restrictedView);
    config.value1 = 0;
    // An opaque fill, whatever the data's, to read back.
    config.colour2 = static_cast<int32_t>(0x102030FFu);
    system->state->SetArea(1, -1, -1, false);
    system->state->SetArea(0, -1, -1, false);
    WorldMapState& state = *system->state;
    EXPECT_TRUE(state.restrictedView);
    ASSERT_TRUE(RunUntil([&] { return state.loadState == 8; })) << "load state " << state.loadState;
    // The tile data flags every cell of the valley's ground: no square clear.
    EXPECT_EQ(std::count(state.cellFlags.begin(), state.cellFlags.end(), 1), 24 * 24);
    EXPECT_EQ(std::count(state.squareClear.begin(), state.squareClear.end(), 1), 0);
    std::fill(state.cellFlags.begin(), state.cellFlags.end(), 0);
    state.MarkClearSquares();
    EXPECT_EQ(std::count(state.squareClear.begin(), state.squareClear.end(), 1), 9);
    for (int32_t row = 11; row <= 15; ++row)
        for (int32_t column = 12; column <= 17; ++column)
            state.cellFlags[size_t(row) * size_t(state.cellsX) + size_t(column)] = 1;
    state.MarkClearSquares();
    // Rows of squares from the map's bottom: the lowest lies a cell row
    // below the flags' ring, the left column a cell column beside it.
    EXPECT_EQ(state.squareClear, (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 1, 0, 0}));
    // The whole valley in view, two pixels a tile.
    state.positionX = state.targetX = 96;
    state.positionZ = state.targetZ = 96;
    state.targetZoom = 4.0f;
    ASSERT_TRUE(RunUntil([&] { return state.zoom == 4.0f; }));
    ASSERT_EQ(state.elements.size(), 2u);
    // A closed cell's element keeps the box it was last drawn in: forget
    // those of the frames drawn with the data's flags.
    for (WorldMapElement& e : state.elements) std::fill(std::begin(e.box), std::end(e.box), 0);
    ASSERT_TRUE(RunUntil([&] { return !state.elements[0].skip && state.elements[0].box[3] > 0; }))
        << "the house never showed";
    Frames(3);
    EXPECT_EQ(state.elements[1].box[2], 0) << "the farm on a closed cell was drawn";
    {
        // The map's left column of squares is the configuration's colour.
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        const uint8_t* p = &window.pixels[(size_t(260) * kWidth + size_t(520 - 192 + 40)) * 4];
        EXPECT_NEAR(p[0], 0x10, 2);
        EXPECT_NEAR(p[1], 0x20, 2);
        EXPECT_NEAR(p[2], 0x30, 2);
    }
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_restricted", 200, 60, 640, 400));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
    // A login that may see the whole area shows it all.
    app->connection.loginRecord.info.flag40 = true;
    Frames(3);
    const int64_t open = OutsideGolden("world_map_restricted", 200, 60, 640, 400);
    EXPECT_GT(open, int64_t{640} * 400 / 1000) << "the golden does not show the restriction";
    EXPECT_GT(state.elements[1].box[2], 0) << "the farm stays hidden with the login's leave";
    std::printf("world_map_restricted with the login's leave: %lld pixels outside\n",
                static_cast<long long>(open));
}

// The house's area covers the cells of its 7 x 7 tile rectangle: one, from
// its first cell to that plus (7 + 1) / 8. In the restricted view a covered
// cell without ground in a square with some is drawn covered.
TEST_F(SpecialComponentsApp, TheHousesAreaCoversTheOneCellOfItsRectangle) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Show(kWorldMap)) << "no world map on the game interface";
    WorldMapSystem* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAreaZero(system));
    StartupRecord10& config = *app->data.definitionRegistry->startupRecords.record10;
    ASSERT_EQ(config.value1, 1) << "the default data restricts the house's area";
    config.colour2 = static_cast<int32_t>(0x102030FFu);
    WorldMapState& state = *system->state;
    state.SetArea(1, -1, -1, false);
    ASSERT_TRUE(RunUntil([&] { return state.loadState == 8; })) << "load state " << state.loadState;
    ASSERT_TRUE(state.restrictedView);
    const int32_t c0 = 3248 / 8 - state.originX / 8, r0 = 3240 / 8 - state.originZ / 8;
    std::vector<int32_t> covered;
    for (size_t i = 0; i < state.coverage.size(); ++i)
        if (state.coverage[i]) covered.push_back(static_cast<int32_t>(i));
    EXPECT_EQ(covered, (std::vector<int32_t>{r0 * state.cellsX + c0}));
    // Ground in a far cell keeps the square from being clear.
    std::fill(state.cellFlags.begin(), state.cellFlags.end(), 0);
    state.cellFlags[0] = 1;
    state.MarkClearSquares();
    state.positionX = state.targetX = c0 * 8 + 8;
    state.positionZ = state.targetZ = r0 * 8 + 8;
    state.targetZoom = 16.0f;
    ASSERT_TRUE(RunUntil([&] { return state.zoom == 16.0f; }));
    Frames(3);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_house_cell", 200, 60, 640, 400));
}

// Close up, a covered cell is bevelled where it meets open cells on two
// sides: with cells (12, 12), (13, 12) and (12, 13) open, the cell
// (13, 13) keeps its corner at their meeting point uncovered, a triangle of
// the fill colour beyond it and a strip of the line colour between the two.
// At zoom 16 a cell is 64 pixels, the bevel 10 and the line 2.
TEST_F(SpecialComponentsApp, TheWorldMapBevelsACoveredCellTowardTheOpenCellsBesideIt) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Show(kWorldMap)) << "no world map on the game interface";
    WorldMapSystem* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAreaZero(system));
    StartupRecord10& config = *app->data.definitionRegistry->startupRecords.record10;
    config.value1 = 0;
    config.colour2 = static_cast<int32_t>(0x102030FFu);  // fill
    config.colour3 = static_cast<int32_t>(0xE0C040FFu);  // line
    system->state->SetArea(1, -1, -1, false);
    system->state->SetArea(0, -1, -1, false);
    WorldMapState& state = *system->state;
    ASSERT_TRUE(RunUntil([&] { return state.loadState == 8; })) << "load state " << state.loadState;
    ASSERT_TRUE(state.restrictedView);
    std::fill(state.cellFlags.begin(), state.cellFlags.end(), 0);
    for (auto [column, row] : {std::pair{12, 12}, {13, 12}, {12, 13}})
        state.cellFlags[size_t(row) * size_t(state.cellsX) + size_t(column)] = 1;
    state.MarkClearSquares();
    // The meeting point of the four cells at the component's middle:
    // x 200 + 320, y 60 + 200 + half a tile (4 pixels).
    state.positionX = state.targetX = 13 * 8;
    state.positionZ = state.targetZ = 13 * 8;
    state.targetZoom = 16.0f;
    ASSERT_TRUE(RunUntil([&] { return state.zoom == 16.0f; }));
    Frames(3);
    {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        auto at = [&](int x, int y) {
            const uint8_t* p = &window.pixels[(size_t(y) * kWidth + size_t(x)) * 4];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        auto near = [](std::array<int, 3> p, uint32_t rgba) {
            return std::abs(p[0] - int(rgba >> 24)) <= 2 && std::abs(p[1] - int(rgba >> 16 & 255)) <= 2 &&
                   std::abs(p[2] - int(rgba >> 8 & 255)) <= 2;
        };
        const int cx = 520, cy = 264;
        // Inside the bevelled corner: dx + dy below 10.
        EXPECT_FALSE(near(at(cx + 1, cy - 1), 0x102030FFu) || near(at(cx + 1, cy - 1), 0xE0C040FFu))
            << "the corner toward the open cells is covered";
        // On the strip, 10 < dx + dy < 12, in each of its two triangles:
        // pixel centres (8.5, 2.5) and (2.5, 8.5) from the corner.
        EXPECT_TRUE(near(at(cx + 8, cy - 3), 0xE0C040FFu)) << "no line colour along the bevel's first half";
        EXPECT_TRUE(near(at(cx + 2, cy - 9), 0xE0C040FFu)) << "no line colour along the bevel's second half";
        // Beyond it, in the triangle.
        EXPECT_TRUE(near(at(cx + 8, cy - 8), 0x102030FFu)) << "no fill colour beyond the bevel";
        // The far side of the covered cell, and the open cell below it.
        EXPECT_TRUE(near(at(cx + 40, cy - 40), 0x102030FFu));
        EXPECT_FALSE(near(at(cx + 40, cy + 20), 0x102030FFu)) << "an open cell is covered";
    }
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_cells", 200, 60, 640, 400));
}

// The house's options in the right-click menu while the pointer is on its
// icon, last option first, each with the house as its target; choosing
// "Knock", its third, runs the house's trigger 12 script, which counts its
// runs in player variable 11.
TEST_F(SpecialComponentsApp, TheWorldMapOffersAnElementsOptionsInTheMenuAndRunsTheChosenOne) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Show(kWorldMap)) << "no world map on the game interface";
    WorldMapSystem* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAreaZero(system));
    WorldMapState& state = *system->state;
    state.positionX = state.targetX = 3251 - state.originX;
    state.positionZ = state.targetZ = 3243 - state.originZ;
    state.targetZoom = 8.0f;
    ASSERT_TRUE(RunUntil([&] { return state.zoom == 8.0f; }));
    ASSERT_EQ(state.elements.size(), 2u);
    const WorldMapElement& house = state.elements[0];
    ASSERT_TRUE(RunUntil([&] { return !house.skip && house.box[2] > 0; })) << "the house never showed";
    MiniMenu& menu = *app->interfaces.miniMenu;
    auto entries = [&] {
        std::string out;
        for (const MenuEntryRef& e : menu.entries)
            out += "[" + e->optionText + "|" + e->targetText + "|" + std::to_string(e->action->id) + "]";
        return out;
    };
    const int hx = house.box[0] + house.box[2] / 2, hy = house.box[1] + house.box[3] - 4;
    MovePointerTo(hx, hy);
    ASSERT_TRUE(RunUntil([&] { return house.hovered; })) << "the pointer never came onto the house";
    Frames(2);
    {
        const std::string offered = entries();
        EXPECT_NE(offered.find("[Look|House|1008]"), std::string::npos) << offered;
        EXPECT_NE(offered.find("[Knock|House|1010]"), std::string::npos) << offered;
    }
    // A left click on the house: the menu holds its press back while the
    // map is held, and the map hands it the press point when the button
    // comes up: the house's top option, Look, runs there.
    menu.lastSelectX = menu.lastSelectY = -1.0f;
    ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONDOWN, hx, hy));
    Frames(3);
    EXPECT_EQ(menu.lastSelectX, -1.0f) << "the press ran an entry before it ended";
    ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONUP, hx, hy));
    Frames(3);
    EXPECT_EQ(menu.lastSelectX, static_cast<float>(hx));
    EXPECT_EQ(menu.lastSelectY, static_cast<float>(hy));
    EXPECT_FALSE(menu.isOpen);
    test::ClickBetweenTicks(*app, hx, hy, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(RunUntil([&] { return menu.isOpen; })) << "no menu over the house: " << entries();
    const std::vector<MenuEntryRef> list = menu.entries;
    int32_t row = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->optionText == "Knock") row = static_cast<int32_t>(i);
    ASSERT_NE(row, -1) << entries();
    // Look is offered after Knock: the menu shows the later one higher.
    int32_t look = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->optionText == "Look") look = static_cast<int32_t>(i);
    EXPECT_GT(look, row) << entries();
    auto variable = [&](int32_t id) {
        DefinitionRegistry& registry = *app->data.definitionRegistry;
        const SharedRef<Definition>* found = registry.GetVarDefinition(VarDomain::ByIndex(0), id);
        if (found == nullptr || !*found) return -1;
        return app->world.clientVariables.FindInt(*DefinitionAs<VarDefinition>(*found));
    };
    const int32_t before = variable(11);
    const int32_t top = menu.RowTop(menu.mainBox[1], static_cast<int32_t>(list.size()), row);
    const int rx = menu.mainBox[0] + 12, ry = top + menu.RowHeight() / 2;
    MovePointerTo(rx, ry);
    Frames(3);
    ASSERT_TRUE(menu.isOpen);
    test::ClickBetweenTicks(*app, rx, ry, SDL_BUTTON_LEFT);
    ASSERT_TRUE(RunUntil([&] { return variable(11) == before + 1; }))
        << "the house's Knock script never ran: runs " << variable(11) - before;
    EXPECT_FALSE(menu.isOpen);
    // No more runs than the one choice.
    Frames(5);
    EXPECT_EQ(variable(11), before + 1);
}

// What the world map's scripts found on their stacks when they reached the probe.
struct MapProbe {
    bool reached = false;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
};
MapProbe& Probed() {
    static MapProbe probe;
    return probe;
}
ScriptStatus* TakeMapStacks(ScriptClient&, ScriptState& state) {
    MapProbe& p = Probed();
    p = {};
    p.reached = true;
    for (uint32_t i = 0; i < state.intStack.Depth(); ++i) p.ints.push_back(state.intStack.At(i));
    for (uint32_t i = 0; i < state.valueStack.Depth(); ++i) {
        const ScriptValue& v = state.valueStack.At(i);
        p.texts.emplace_back(IsScriptString(v) ? std::string(v.AsString().Begin(), v.AsString().Length())
                                               : "?");
    }
    return ScriptStatus::Next;
}
std::string Int(int32_t v) {
    return "    PushConstant int " + std::to_string(v) + "\n";
}
std::string Op(int opcode) {
    return "    op" + std::to_string(opcode) + "\n";
}
int32_t Packed(int32_t level, int32_t x, int32_t z) {
    return level << 28 | x << 14 | z;
}

// The default valley's area through the world map commands: the first script
// waits for the world-map data, chooses the area and reads its name; once the
// map stands a second one centres and zooms it and reads the area's facts,
// and the golden shows the view where the script put it.
TEST_F(SpecialComponentsApp, ScriptsChooseTheWorldMapsAreaMoveItsViewAndReadTheArea) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Show(kWorldMap)) << "no world map on the game interface";
    WorldMapSystem* system = WorldMapSystem::Get();
    ASSERT_TRUE(system && system->state) << "the world map component made no state";
    constexpr uint16_t kMapProbe = 905;
    ScopedScriptHandler probe(kMapProbe, &TakeMapStacks);
    Probed() = {};
    test::RunScript(*app, 960, Int(0) + Op(789) + Int(0) + Op(235) + Op(265) + Op(kMapProbe));
    ASSERT_TRUE(RunUntil([&] { return Probed().reached; })) << "the area queries never found the data";
    EXPECT_EQ(Probed().ints, (std::vector<int32_t>{0}));
    EXPECT_EQ(Probed().texts, (std::vector<std::string>{"The default world"}));
    WorldMapState& state = *system->state;
    ASSERT_TRUE(RunUntil([&] { return state.loadState == 8; })) << "load state " << state.loadState;
    // The load placed the valley's own elements, the house and the farm; the
    // restricted farm stays off without the login's world flags. The
    // element walk finds them in that order.
    ASSERT_EQ(state.elements.size(), 2u);
    EXPECT_EQ(state.elements[0].definitionId, 3);
    EXPECT_EQ(state.originX + state.elements[0].x, 3251);
    EXPECT_EQ(state.originZ + state.elements[0].z, 3243);
    Probed() = {};
    test::RunScript(*app, 962, Op(650) + Op(966) + Op(966) + Op(kMapProbe));
    ASSERT_TRUE(Probed().reached);
    EXPECT_EQ(Probed().ints,
              (std::vector<int32_t>{3, Packed(0, 3251, 3243), 4, Packed(0, 3210, 3262), -1, -1}));

    const std::shared_ptr<PlayerEntity> player = app->world.localPlayer.GetPlayer();
    ASSERT_TRUE(player);
    const TilePosition tile = player->GetTilePosition(true);
    const int32_t at = Packed(tile.level, tile.x, tile.z);
    Probed() = {};
    test::RunScript(*app, 961,
                    Op(41) + Int(Packed(0, 3200, 3210)) + Op(898) + Op(1419) + Op(660) + Int(75) + Op(1428) +
                        Op(72) + Int(0) + Op(1046) + Int(0) + Op(995) + Int(0) + Op(349) + Int(0) + Op(1063) +
                        Int(at) + Op(972) + Int(at) + Op(382) + Int(Packed(0, 3250, 3244)) + Int(1) +
                        Op(937) + Op(kMapProbe));
    ASSERT_TRUE(Probed().reached);
    // Map and game coordinates are one in the valley.
    EXPECT_EQ(Probed().ints,
              (std::vector<int32_t>{1, 3200, 3210, 3200, 3210, 75, 3136, 3327, 3327, 3136, 191, 191,
                                    Packed(0, 3232, 3232), 0, 0, static_cast<int32_t>(tile.x),
                                    static_cast<int32_t>(tile.z), 0}));
    ASSERT_TRUE(RunUntil([&] { return state.zoom == state.targetZoom; }));
    EXPECT_EQ(state.zoom, 6.0f);
    Frames(3);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_scripted", 200, 60, 640, 400));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "goldens written";
}

TEST_F(SpecialComponentsApp, TheMinimapShowsTheValleyWithTheNpcDotsAndTheDestinationFlag) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const ComponentRef c = Show(kMinimap);
    ASSERT_TRUE(c) << "no minimap on the game interface";
    auto* minimap = dynamic_cast<MinimapComponent*>(c.get());
    ASSERT_NE(minimap, nullptr) << "the minimap's content type made another class";
    // The server's cycles bring the NPCs in.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(world_->Cycle());
        Frames(4);
    }
    // The player's square and its neighbours drawn into the area texture.
    ASSERT_TRUE(RunUntil([&] {
        return minimap->renderer && minimap->renderer->squaresDrawn >= 4 && minimap->composed > 0 &&
               !app->world.actors.npcs.localList.empty();
    })) << "squares drawn "
        << (minimap->renderer ? minimap->renderer->squaresDrawn : -1) << ", composed " << minimap->composed;
    // The squares are drawn at the area's own canvas size; the frame's
    // canvas follows the window again afterwards.
    const Canvas2D& canvas = *app->render.renderer->canvas;
    EXPECT_EQ(canvas.sizeMode, 1);
    EXPECT_EQ(canvas.width, app->interfaces.interfaceManager->canvasWidth);
    EXPECT_EQ(canvas.height, app->interfaces.interfaceManager->canvasHeight);
    // How many frames the squares take varies with the machine's load, and
    // the NPCs walk on during them: their dots stand still once every walk
    // has ended.
    ASSERT_TRUE(RunUntil([&] {
        for (const int32_t index : app->world.actors.npcs.localList) {
            const std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(index);
            if (npc && !npc->pathQueue.Empty()) return false;
        }
        return true;
    })) << "an NPC is still walking";
    // A square's scenery may be placed after its terrain was drawn, which
    // the load decides: its symbols and walls are drawn again over it then.
    // The area stands once every square drawn with a scenery has its marks.
    ASSERT_TRUE(RunUntil([&] { return MinimapAreaStands(*minimap); }))
        << "the minimap's squares are still taking their scenery";
    Frames(5);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("minimap_valley", kMinimapX, kMinimapY, kMinimapSide, kMinimapSide));
    // The local player's white square at the centre, the NPCs' yellow dots.
    EXPECT_GE(CountNear(255, 255, 255), 12) << "no player square";
    EXPECT_GE(CountNear(255, 255, 0), 4) << "no NPC dot";
    // The valley's grass, dark green as the world view shows it, not the
    // area texture's black.
    EXPECT_GT(CountNear(16, 40, 16), kMinimapSide * kMinimapSide / 2) << "no grass drawn";
    // The two houses east of the start carry the house icon, yellow walls
    // under a red roof.
    EXPECT_GE(minimap->renderer->iconsDrawn, 2) << "no map element drawn";
    EXPECT_GE(CountNear(248, 208, 48), 2 * 12) << "no house icon";
    // The farmers carry the farm icon in place of their dots.
    EXPECT_GE(CountNear(48, 112, 240), 2 * 9) << "no farm icon";
    // The oaks' tree symbols and the yard's fence drawn over the terrain.
    EXPECT_GE(minimap->renderer->symbolsDrawn, 4) << "no tree symbol";
    EXPECT_GE(minimap->renderer->wallsDrawn, 5) << "no fence";
    // The village's models drawn into the area texture with their zone: the
    // first house over its 3 x 2 tiles, not the grass under it, its roof's
    // two slopes seen from above: the one facing the light brighter than the
    // other. Drawn inside out it shows the flat underside, one shade all over.
    {
        MinimapRenderer& r = *minimap->renderer;
        EXPECT_GE(r.zonesDrawn, 1) << "no zone's models drawn";
        const std::vector<uint8_t> pixels = AreaTexels(r);
        ASSERT_FALSE(pixels.empty());
        const int32_t P = r.areaPixels;
        // Area pixel of a world point: 64 world units a pixel each way, rows growing with z.
        const auto column = [&](int32_t x) { return P / 2 + static_cast<int32_t>((x - r.area.x) / 64.0f); };
        const auto row = [&](int32_t z) { return P / 2 + static_cast<int32_t>((z - r.area.z) / 64.0f); };
        int roof = 0;
        // The red of the roof's southern and northern halves.
        int64_t red[2] = {0, 0};
        const int32_t top = row(3238 * 512) + 1, bottom = row(3240 * 512) - 1, ridge = (top + bottom) / 2;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = column(3240 * 512) + 1; x < column(3243 * 512) - 1; ++x) {
                const uint8_t* p = &pixels[(size_t(y) * size_t(P) + size_t(x)) * 4];
                if (p[1] < p[0] + 10) ++roof;
                if (y < ridge - 1) red[0] += p[0];
                if (y > ridge) red[1] += p[0];
            }
        EXPECT_GE(roof, 150) << "no house in the area texture";
        EXPECT_GT(std::max(red[0], red[1]) * 3, std::min(red[0], red[1]) * 4)
            << "the roof shows one shade from above: " << red[0] << " and " << red[1];
    }

    // A destination three tiles east, as the menu's walk marks it: the flag
    // stands there until the player reaches it.
    const std::shared_ptr<PlayerEntity> local = app->world.localPlayer.GetPlayer();
    ASSERT_TRUE(local);
    AppMiniMenuHost& menuHost = *app->interfaces.menuHost;
    const int32_t tileX = static_cast<int32_t>(local->position[0]) >> 9;
    const int32_t tileZ = static_cast<int32_t>(local->position[2]) >> 9;
    const int before = CountNear(255, 32, 32);
    const test::Rgba8Image unflagged = test::ReadWindow(kWidth, kHeight);
    menuHost.MarkDestination((tileX + 3) * 512, tileZ * 512, local->level);
    Frames(3);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("minimap_flag", kMinimapX, kMinimapY, kMinimapSide, kMinimapSide));
    EXPECT_GE(CountNear(255, 32, 32), before + 10) << "no red flag";
    // The defaults record's anchor is the pixel of the flag's frame that
    // stands on the tile: one moved 3 right and 4 down puts the flag 3
    // left and 4 up at zoom 1.
    StartupRecord3& defaults = *app->data.definitionRegistry->startupRecords.record3;
    const std::array<int, 4> placed = NewPixelsNear(unflagged, 255, 32, 32);
    ASSERT_NE(placed[0], -1) << "no red flag";
    defaults.signed22a += 3;
    defaults.signed22b += 4;
    Frames(3);
    const std::array<int, 4> moved = NewPixelsNear(unflagged, 255, 32, 32);
    defaults.signed22a -= 3;
    defaults.signed22b -= 4;
    EXPECT_EQ(moved[0], placed[0] - 3) << "left edge";
    EXPECT_EQ(moved[1], placed[1] - 4) << "top edge";
    Frames(3);
    if (test::UpdatingGoldens()) GTEST_SKIP() << "goldens written";

    // A click 12 pixels right of the centre at zoom 1 (4 pixels a tile)
    // walks three tiles east, turned with the camera; the flag goes there.
    float yaw = 0;
    ASSERT_TRUE(app->interfaces.minimap->CameraYaw(yaw));
    int32_t wantX = 0, wantZ = 0;
    const float at[3] = {local->position[0], local->position[1], local->position[2]};
    MinimapClickTile(kMinimapSide / 2 + 12, kMinimapSide / 2, kMinimapSide, kMinimapSide, yaw,
                     minimap->renderer->halfZoom, at, local->size, wantX, wantZ);
    menuHost.destinationFlag = 1;
    const int cx = kMinimapX + kMinimapSide / 2 + 12, cy = kMinimapY + kMinimapSide / 2;
    MovePointerTo(cx, cy);
    Frames(2);
    ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONDOWN, cx, cy));
    ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONUP, cx, cy));
    ASSERT_TRUE(RunUntil([&] { return menuHost.destinationFlag == 0; })) << "the click marked no destination";
    EXPECT_EQ(menuHost.destinationX, wantX * 512);
    EXPECT_EQ(menuHost.destinationZ, wantZ * 512);
    ASSERT_TRUE(RunUntil([&] { return !Received(78).empty() || !Received(33).empty(); }))
        << "no walk packet was sent";
    // Walked there, the flag is taken down.
    for (int i = 0; i < 8 && menuHost.destinationFlag == 0; ++i) {
        ASSERT_TRUE(world_->Cycle());
        Frames(10);
    }
    EXPECT_NE(menuHost.destinationFlag, 0) << "the flag was never reached";

    // In target mode for tiles the same click uses the source on the tile
    // under the pointer instead, and ends the mode.
    ASSERT_TRUE(RunUntil([&] { return local->pathQueue.Empty(); }));
    const float now[3] = {local->position[0], local->position[1], local->position[2]};
    MinimapClickTile(kMinimapSide / 2 + 12, kMinimapSide / 2, kMinimapSide, kMinimapSide, yaw,
                     minimap->renderer->halfZoom, now, local->size, wantX, wantZ);
    // A graphic of the game interface is the source: its object goes with the entry.
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    int32_t sourceId = -1;
    for (int32_t i = 0; i < 64 && sourceId == -1; ++i)
        if (auto* g = dynamic_cast<GraphicComponent*>(interfaces.FindComponent(kGame << 16 | i).get())) {
            g->objectId = 995;
            sourceId = kGame << 16 | i;
        }
    ASSERT_NE(sourceId, -1) << "no graphic on the game interface";
    TargetModeState& target = interfaces.targetMode;
    target.active = 1;
    target.sourceId = sourceId;
    target.sourceChild = -1;
    target.flags = 0x40;
    target.objectId = 7;
    target.cursor = 42;
    target.verb = "Cast";
    // What a click files for the tile: the verb and " -> ", the mode's
    // cursor, the source's object, 1, the tile, the source's packed id plus
    // 5 x its slot (an unset one read as -1), ungrouped and not retained.
    {
        ASSERT_TRUE(app->interfaces.minimap->TargetTile(wantX, wantZ));
        const MenuEntry* entry = nullptr;
        // The minimap is opaque: the world under it files nothing of its own.
        for (const MenuEntryRef& e : app->interfaces.miniMenu->entries)
            if (e && e->action->id == menu_action::kUseOnTile && e->param2 == wantX && e->param3 == wantZ)
                entry = e.get();
        ASSERT_NE(entry, nullptr) << "no target entry for the tile";
        EXPECT_EQ(entry->optionText, "Cast");
        EXPECT_EQ(entry->targetText, " -> ");
        EXPECT_EQ(entry->cursor, 42);
        EXPECT_EQ(entry->param0, 995);
        EXPECT_EQ(entry->param1, 1);
        EXPECT_EQ(entry->param2, wantX);
        EXPECT_EQ(entry->param3, wantZ);
        EXPECT_EQ(entry->groupKey, sourceId - 5);
        EXPECT_TRUE(entry->ungrouped);
    }
    MovePointerTo(cx, cy);
    Frames(2);
    ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONDOWN, cx, cy));
    ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONUP, cx, cy));
    ASSERT_TRUE(RunUntil([&] { return !Received(59).empty(); })) << "no use-on-tile packet was sent";
    const std::vector<uint8_t> use = Received(59).back();
    ASSERT_EQ(use.size(), 12u);
    // The source's object, the tile's z, then its x (each plus 128 in its low byte where marked).
    EXPECT_EQ(use[0] << 8 | uint8_t(use[1] - 128), 7);
    EXPECT_EQ(use[2] << 8 | use[3], wantZ);
    EXPECT_EQ(use[4] << 8 | uint8_t(use[5] - 128), wantX);
    EXPECT_EQ(target.active, 0) << "the use ended target mode";

    // A tile marker a square east, far off the minimap: its yellow arrow
    // stands at the minimap's edge, not inside.
    auto nearEdge = [&] {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        int edge = 0, inside = 0;
        for (int y = kMinimapY; y < kMinimapY + kMinimapSide; ++y)
            for (int x = kMinimapX; x < kMinimapX + kMinimapSide; ++x) {
                const uint8_t* p = &window.pixels[(size_t(y) * kWidth + size_t(x)) * 4];
                if (std::abs(p[0] - 248) >= 40 || std::abs(p[1] - 208) >= 40 || std::abs(p[2] - 48) >= 40)
                    continue;
                const int border = std::min(std::min(x - kMinimapX, kMinimapX + kMinimapSide - 1 - x),
                                            std::min(y - kMinimapY, kMinimapY + kMinimapSide - 1 - y));
                (border < 16 ? edge : inside)++;
            }
        return std::make_pair(edge, inside);
    };
    const auto unmarked = nearEdge();
    EXPECT_EQ(unmarked.first, 0);
    MarkerStore& markers = app->connection.minimapState->markers;
    markers.records[0].kind = 2;
    markers.records[0].frame = 0;
    markers.records[0].x = local->position[0] + 32768.0f;
    markers.records[0].z = local->position[2];
    markers.shown[0] = true;
    // The marker blinks, shown 11 ticks of every 20: some frame of five
    // blinks shows it.
    int arrow = 0;
    for (int i = 0; i < 100 && arrow < 5; ++i) {
        StepFrame();
        arrow = std::max(arrow, nearEdge().first);
    }
    EXPECT_GE(arrow, 5) << "no edge arrow";
    EXPECT_EQ(nearEdge().second, unmarked.second) << "the arrow stands inside the minimap";
}

// The second player's dot takes its category's frame of the dot sprite,
// each frame its own colour in the default data; a hidden player has none,
// and a friend on the local player's team is the team's blue, not the
// friend's green. Reaching the flag tells the scripts through change-log
// record (14, 0).
TEST_F(SpecialComponentsApp, TheMinimapDrawsEachPlayersDotInItsCategorysFrame) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ComponentRef held;
    MinimapComponent* minimap = OpenMinimap(held);
    ASSERT_NE(minimap, nullptr);
    world_->With(
        [](::gameserver::ServerWorld& w) { return w.HoldPlayer(::gameserver::kSecondPlayerIndex, true); });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(world_->Cycle());
        Frames(4);
    }
    std::shared_ptr<PlayerEntity> second;
    const std::shared_ptr<PlayerEntity> local = app->world.localPlayer.GetPlayer();
    ASSERT_TRUE(local);
    ASSERT_TRUE(RunUntil([&] {
        second = app->world.actors.players.Player(::gameserver::kSecondPlayerIndex);
        if (!second || !second->pathQueue.Empty() || !MinimapAreaStands(*minimap)) return false;
        for (const int32_t index : app->world.actors.npcs.localList) {
            const std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(index);
            if (npc && !npc->pathQueue.Empty()) return false;
        }
        return true;
    })) << "the second player or an NPC is still walking";
    ASSERT_EQ(second->level, local->level);
    // Within the minimap at zoom 1: 4 pixels a tile, 20 tiles to the edge.
    ASSERT_LT(std::fabs(second->position[0] - local->position[0]), 16.0f * 512);
    ASSERT_LT(std::fabs(second->position[2] - local->position[2]), 16.0f * 512);
    Frames(3);

    second->displayMode = 1;
    Frames(3);
    const test::Rgba8Image hidden = test::ReadWindow(kWidth, kHeight);
    second->displayMode = 0;
    struct Colour {
        uint8_t r, g, b;
    };
    // Frames 1 to 8 of the default dot sprite.
    const Colour frame[9] = {{255, 32, 32},  {255, 255, 0},  {255, 255, 255}, {32, 255, 32},  {32, 128, 255},
                             {255, 96, 192}, {255, 144, 32}, {32, 224, 224},  {160, 160, 160}};
    SharedRef<GroupChannel> members = MakeShared<GroupChannel>();
    members->members.push_back(GroupChannelMember{0, 1, 0, second->playerName, 0});
    const struct {
        const char* what;
        std::function<void(PlayerEntity&)> set;
        int expected;
    } cases[] = {
        {"any other player", [](PlayerEntity&) {}, 2},
        {"shown as an NPC", [](PlayerEntity& p) { p.npcFormId = 0; }, 1},
        {"status kind 1", [](PlayerEntity& p) { p.statusValue = 1; }, 8},
        {"status kind 2 and a friend", [](PlayerEntity& p) { p.statusValue = 2, p.isFriend = 1; }, 6},
        {"a friend on the team", [&](PlayerEntity& p) { p.teamId = local->teamId = 5, p.isFriend = 1; }, 4},
        {"a friend", [](PlayerEntity& p) { p.isFriend = 1; }, 3},
        {"the status flag and a member",
         [&](PlayerEntity& p) {
             p.statusFlag = 1;
             app->connection.groupRecords->channelA = members;
         },
         7},
        {"a member", [&](PlayerEntity&) { app->connection.groupRecords->channelA = members; }, 5},
    };
    for (const auto& c : cases) {
        const int32_t form = second->npcFormId, kind = second->statusValue, team = second->teamId;
        const uint8_t flag = second->statusFlag, isFriend = second->isFriend;
        c.set(*second);
        Frames(3);
        for (int k = 1; k < 9; ++k) {
            const std::array<int, 4> box = NewPixelsNear(hidden, frame[k].r, frame[k].g, frame[k].b);
            if (k == c.expected)
                EXPECT_NE(box[0], -1) << c.what << ": no dot of frame " << k;
            else
                EXPECT_EQ(box[0], -1) << c.what << ": a dot of frame " << k;
        }
        if (c.expected == 4) {
            // The dot with its rim: blue, where a friend tested first is green.
            std::array<int, 4> box = NewPixelsNear(hidden, 32, 128, 255);
            if (box[0] == -1) box = NewPixelsNear(hidden, 32, 255, 32);
            ASSERT_NE(box[0], -1) << "no dot";
            ASSERT_NO_FATAL_FAILURE(GoldenOf("minimap_team_friend", box[0] - 3, box[1] - 3, 8, 8));
        }
        second->npcFormId = form;
        second->statusValue = kind;
        second->statusFlag = flag;
        second->isFriend = isFriend;
        second->teamId = team;
        local->teamId = 0;
        app->connection.groupRecords->channelA = {};
    }

    // A flag where the player stands is reached on the next draw.
    ComponentChangeLog& log = app->Scripts()->changeLog;
    EXPECT_FALSE(log.IsPending(14, 0));
    app->interfaces.menuHost->MarkDestination(static_cast<int32_t>(local->position[0]),
                                              static_cast<int32_t>(local->position[2]), local->level);
    Frames(2);
    EXPECT_NE(app->interfaces.menuHost->destinationFlag, 0) << "the flag was not reached";
    EXPECT_TRUE(log.IsPending(14, 0)) << "reaching the flag told the scripts nothing";
}

TEST_F(SpecialComponentsApp, TheColourPickerTheCompassAndTheTargetTextDraw) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The palette's gamma is drawn at random when the table is made: a fixed seed.
    std::srand(1);
    BuildHsvPalette();
    ASSERT_TRUE(Show(kPickerBackdrop));
    ASSERT_TRUE(Show(kHueBar));
    const ComponentRef shade = Show(kShadeField);
    ASSERT_TRUE(shade);
    shade->colour = 20;  // a green hue
    const ComponentRef compassRef = Show(kCompass);
    auto* compass = dynamic_cast<RotatingGraphicComponent*>(compassRef.get());
    ASSERT_NE(compass, nullptr) << "the compass's content type made another class";
    const ComponentRef lineRef = Show(kTargetText);
    auto* line = dynamic_cast<TargetTextComponent*>(lineRef.get());
    ASSERT_NE(line, nullptr);
    // The camera's heading pinned, so the compass's turn is the test's.
    SmallComponentServices& services = *app->interfaces.smallComponents;
    float heading = 0.0f;
    services.cameraYaw = [&heading](float& yaw) {
        yaw = heading;
        return true;
    };
    MovePointerTo(300, 270);
    ASSERT_TRUE(RunUntil([&] { return compass->compass && compass->compass->IsValid(); }))
        << "the compass sprite never loaded";
    Frames(3);
    // What a left click does under the pointer, as the menu orders it.
    EXPECT_FALSE(line->text.empty()) << "no target text";
    EXPECT_EQ(line->text,
              BuildTargetText(*app->interfaces.miniMenu, &app->interfaces.interfaceManager->targetMode,
                              services.joinText, services.countSuffixText));
    ASSERT_NO_FATAL_FAILURE(GoldenOf("picker_compass_north", 20, 90, 360, 200));
    // The needle's red half stands above the centre at heading 0.
    auto redRows = [&](int& above, int& below, int& left, int& right) {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        above = below = left = right = 0;
        const int cx = 70 + 15, cy = 190 + 15;
        for (int y = cy - 12; y < cy + 12; ++y)
            for (int x = cx - 12; x < cx + 12; ++x) {
                const uint8_t* p = &window.pixels[(size_t(y) * kWidth + size_t(x)) * 4];
                if (p[0] > 180 && p[1] < 80 && p[2] < 80) {
                    above += y < cy;
                    below += y >= cy;
                    left += x < cx;
                    right += x >= cx;
                }
            }
    };
    int above = 0, below = 0, left = 0, right = 0;
    redRows(above, below, left, right);
    EXPECT_GT(above, 4) << "no red needle above the centre";
    EXPECT_EQ(below, 0);
    // A quarter turn: the needle lies across.
    heading = 1.5707964f;
    Frames(3);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("picker_compass_turned", 20, 90, 360, 200));
    redRows(above, below, left, right);
    EXPECT_GT(left + right, 4);
    EXPECT_TRUE(left == 0 || right == 0)
        << "the needle did not turn: " << left << " left, " << right << " right";
    if (test::UpdatingGoldens()) GTEST_SKIP() << "goldens written";
}

// The server's removal of the first house east of the start: the minimap
// draws the house's square again from its ground up, and the house's red
// roof leaves the area texture.
TEST_F(SpecialComponentsApp, AServersRemovalTakesTheHouseOffTheMinimapsArea) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ComponentRef c;
    MinimapComponent* minimap = OpenMinimap(c);
    ASSERT_NE(minimap, nullptr);
    // Every square drawn with its scenery's models.
    auto areaStands = [&] { return MinimapAreaStands(*minimap); };
    // The roof's pixels in the area texture over the house's 3 x 2 tiles.
    auto roofPixels = [&] {
        MinimapRenderer& r = *minimap->renderer;
        const std::vector<uint8_t> pixels = AreaTexels(r);
        if (pixels.empty()) return -1;
        const int32_t P = r.areaPixels;
        const auto column = [&](int32_t x) { return P / 2 + static_cast<int32_t>((x - r.area.x) / 64.0f); };
        const auto row = [&](int32_t z) { return P / 2 + static_cast<int32_t>((z - r.area.z) / 64.0f); };
        int roof = 0;
        for (int32_t y = row(3238 * 512) + 1; y < row(3240 * 512) - 1; ++y)
            for (int32_t x = column(3240 * 512) + 1; x < column(3243 * 512) - 1; ++x) {
                const uint8_t* p = &pixels[(size_t(y) * size_t(P) + size_t(x)) * 4];
                if (p[1] < p[0] + 10) ++roof;
            }
        return roof;
    };
    ASSERT_TRUE(RunUntil(areaStands)) << "the minimap's squares are still taking their scenery";
    ASSERT_GE(roofPixels(), 150) << "no house in the area texture";
    const std::vector<uint8_t> standing = AreaTexels(*minimap->renderer);
    const int64_t drawnBefore = minimap->renderer->squaresDrawn;
    // Every 250 ticks the minimap draws its finished squares again anyway:
    // the change must not wait for that.
    minimap->renderer->lastReturnTick = app->interfaces.minimap->Tick();
    const uint32_t returned = minimap->renderer->lastReturnTick;

    std::shared_ptr<::gameserver::GameSession> session;
    for (const auto& s : game_->Sessions())
        if (!s->Lobby()) session = s;
    ASSERT_TRUE(session);
    const CameraSystem& camera = app->world.camera;
    // House 4 (shape 10, no turn) at tile (3240, 3238): tile (0, 6) of its zone.
    const ::gameserver::Zone zone{camera.sceneBaseX, camera.sceneBaseZ, 0, 3240, 3232};
    ASSERT_TRUE(session->SendPacket(::gameserver::kSetZoneBaseOpcode, ::gameserver::SetZoneBase(zone)));
    ::gameserver::SceneryRemove remove;
    remove.id = 4;
    remove.dx = 0;
    remove.dz = 6;
    ASSERT_TRUE(
        session->SendPacket(::gameserver::kSceneryRemoveOpcode, ::gameserver::SceneryRemoveFields(remove)));
    ASSERT_TRUE(session->SendPacket(::gameserver::kServerCycleEndOpcode, {}));
    ASSERT_TRUE(RunUntil([&] { return minimap->renderer->squaresDrawn > drawnBefore && areaStands(); }))
        << "the house's square was not drawn again";
    EXPECT_EQ(minimap->renderer->lastReturnTick, returned) << "drawn again only by the periodic return";
    EXPECT_LT(roofPixels(), 20) << "the removed house still stands on the minimap";
    // Every square was drawn again, and away from the house it looks as it
    // did: the ground drawn again covers the symbols and walls drawn on it
    // before, which are not blended over their first copies.
    {
        MinimapRenderer& r = *minimap->renderer;
        const std::vector<uint8_t> now = AreaTexels(r);
        ASSERT_EQ(now.size(), standing.size());
        const int32_t P = r.areaPixels;
        const auto column = [&](int32_t x) { return P / 2 + static_cast<int32_t>((x - r.area.x) / 64.0f); };
        const auto row = [&](int32_t z) { return P / 2 + static_cast<int32_t>((z - r.area.z) / 64.0f); };
        int apart = 0;
        for (int32_t y = 0; y < P; ++y)
            for (int32_t x = 0; x < P; ++x) {
                if (x >= column(3240 * 512) - 3 && x <= column(3243 * 512) + 2 && y >= row(3238 * 512) - 3 &&
                    y <= row(3240 * 512) + 2)
                    continue;
                const size_t i = (size_t(y) * size_t(P) + size_t(x)) * 4;
                if (test::Rgb565StepsApart(&now[i], &standing[i]) > 1) ++apart;
            }
        // The area holds 5-6-5 colour, and what is blended over the ground
        // comes out a step either way as the drawing's order goes: a pixel
        // counts when it is more than one step apart. A few symbols' pixels
        // differ (about 20); blended twice, the symbols and walls of the
        // whole area differ in about 80.
        EXPECT_LE(apart, 48) << "the area away from the house changed";
    }
}

// The server takes away the first house east of the start and the shore's
// second oak in one cycle, then puts both back: the house's map icon and the
// oak's symbol leave the minimap's square with them, and come back with them.
TEST_F(SpecialComponentsApp, AServersRemovalTakesAnObjectsIconAndSymbolOffTheMinimapUntilItIsBack) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ComponentRef c;
    MinimapComponent* minimap = OpenMinimap(c);
    ASSERT_NE(minimap, nullptr);
    WorldScene* scene = nullptr;
    auto areaStands = [&] {
        if (!MinimapAreaStands(*minimap)) return false;
        scene = app->world.worldState->ActiveScene();
        return true;
    };
    ASSERT_TRUE(RunUntil(areaStands)) << "the minimap's squares are still taking their scenery";
    // House 4 at (3240, 3238), oak 1 at (3231, 3240), both square 50_50's.
    constexpr int32_t kHouseX = 3240, kHouseZ = 3238, kOakX = 3231, kOakZ = 3240;
    auto object = [&](int32_t id, int32_t x, int32_t z) -> SceneryObjectEntity* {
        SceneryChunk* chunk = scene != nullptr ? FindSceneryChunk(*scene, x, z) : nullptr;
        if (chunk != nullptr)
            for (const auto& e : chunk->sceneryObjects)
                if (e->sceneryObjectId == id && e->tileX == x && e->tileZ == z) return e.Get();
        return nullptr;
    };
    SceneryObjectEntity* house = object(4, kHouseX, kHouseZ);
    SceneryObjectEntity* oak = object(1, kOakX, kOakZ);
    ASSERT_NE(house, nullptr);
    ASSERT_NE(oak, nullptr);
    auto record = [&]() -> const MinimapSquareRecord* {
        for (const MinimapSquareRecord& r : minimap->renderer->done)
            if (r.x == 50 && r.z == 50) return &r;
        return nullptr;
    };
    auto houseIcons = [&] {
        int n = 0;
        for (const MinimapIcon& icon : record()->icons)
            n += icon.x == kHouseX * 512 && icon.z == kHouseZ * 512 && icon.mapElementId == 3;
        return n;
    };
    ASSERT_NE(record(), nullptr);
    ASSERT_EQ(houseIcons(), 1) << "no house icon on the square";
    const int64_t symbols = record()->symbols;
    ASSERT_GE(symbols, 1) << "no symbol on the square";
    // The periodic return of the finished squares stays out of the way.
    minimap->renderer->lastReturnTick = app->interfaces.minimap->Tick();

    std::shared_ptr<::gameserver::GameSession> session;
    for (const auto& s : game_->Sessions())
        if (!s->Lobby()) session = s;
    ASSERT_TRUE(session);
    const CameraSystem& camera = app->world.camera;
    auto send = [&](int32_t x, int32_t z, auto packet, int32_t opcode, auto fields) {
        const ::gameserver::Zone zone{camera.sceneBaseX, camera.sceneBaseZ, 0, x & ~7, z & ~7};
        packet.dx = static_cast<uint8_t>(x & 7);
        packet.dz = static_cast<uint8_t>(z & 7);
        return session->SendPacket(::gameserver::kSetZoneBaseOpcode, ::gameserver::SetZoneBase(zone)) &&
               session->SendPacket(opcode, fields(packet));
    };
    ::gameserver::SceneryRemove remove;
    remove.id = 4;
    ASSERT_TRUE(send(kHouseX, kHouseZ, remove, ::gameserver::kSceneryRemoveOpcode,
                     ::gameserver::SceneryRemoveFields));
    remove.id = 1;
    ASSERT_TRUE(
        send(kOakX, kOakZ, remove, ::gameserver::kSceneryRemoveOpcode, ::gameserver::SceneryRemoveFields));
    ASSERT_TRUE(session->SendPacket(::gameserver::kServerCycleEndOpcode, {}));
    ASSERT_TRUE(RunUntil([&] { return house->hidden && oak->hidden; })) << "the removals were not applied";
    // Each change sent the square back when it was applied: it is drawn since.
    ASSERT_TRUE(RunUntil(areaStands)) << "the square was not drawn again";
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(houseIcons(), 0) << "the removed house keeps its icon";
    EXPECT_EQ(record()->symbols, symbols - 1) << "the removed oak keeps its symbol";

    ::gameserver::SceneryAdd add;
    add.id = 4;
    ASSERT_TRUE(send(kHouseX, kHouseZ, add, ::gameserver::kSceneryAddOpcode, ::gameserver::SceneryAddFields));
    add.id = 1;
    ASSERT_TRUE(send(kOakX, kOakZ, add, ::gameserver::kSceneryAddOpcode, ::gameserver::SceneryAddFields));
    ASSERT_TRUE(session->SendPacket(::gameserver::kServerCycleEndOpcode, {}));
    ASSERT_TRUE(RunUntil([&] { return !house->hidden && !oak->hidden; }))
        << "the map's own objects stay away";
    ASSERT_TRUE(RunUntil(areaStands)) << "the square was not drawn again";
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(houseIcons(), 1) << "the house came back without its icon";
    EXPECT_EQ(record()->symbols, symbols) << "the oak came back without its symbol";
}

}  // namespace
}  // namespace kel
