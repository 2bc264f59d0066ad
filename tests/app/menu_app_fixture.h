// The world through the application with real pointer events: a window of
// 1280 x 720 in the world of the loopback server's own cycles, stepped by
// the test, and the moves, clicks and menu choices a player makes there.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/menu_wiring.h"
#include "app/pointer_events.h"
#include "app/world_loopback_fixture.h"
#include "defs/types/scenery_definition.h"
#include "model/model.h"
#include "platform/input_event_dispatch.h"
#include "scene_draw/scene_node.h"
#include "ui/mini_menu.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

inline constexpr int kMenuAppWidth = 1280, kMenuAppHeight = 720;

class MenuAppFixture : public test::WorldLoopback {
public:
    // The menus' and the options' tests compare goldens.
    MenuAppFixture() { fullRenderSize_ = true; }

protected:
    // In the server's world, its squares' light measured and the
    // environment cube blended in, as a test that reads the window needs.
    void EnterWorld(::gameserver::WorldOptions options = {}) { Enter(std::move(options), true); }
    // The same without the wait for the light, over a hundred frames: for a
    // test that reads no pixel (a read fails).
    void EnterWorldUnlit(::gameserver::WorldOptions options = {}) { Enter(std::move(options), false); }
    void Enter(::gameserver::WorldOptions options, bool lit) {
        StartWorldServer(std::move(options));
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kMenuAppWidth, kMenuAppHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && (world_ = World()) != nullptr; }))
            << Describe() << "\n"
            << LogText();
        if (lit)
            ASSERT_TRUE(RunUntil([&] { return EnvironmentSettled(); })) << EnvironmentState();
        else
            unlit_ = true;
        ASSERT_NO_FATAL_FAILURE(Cycles(4));
        SDL_SetWindowInputFocus(app->Window()->sdlWindow);
    }
    // Where a world point lies in window pixels, y from the top; false off
    // screen or under the chat box.
    bool OnScreen(float x, float y, float z, int& wx, int& wy) {
        const CameraFrame frame = app->world.camera.Frame(
            static_cast<float>(app->world.camera.ActiveCamera().distanceSetting), 98304.0f);
        if (!frame.valid) return false;
        const Matrix4& m = frame.matrices.viewProjection;
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = x * m.At(0, k) + y * m.At(1, k) + z * m.At(2, k) + m.At(3, k);
        if (c[3] <= 0) return false;
        wx = static_cast<int>(kMenuAppWidth * 0.5f * (c[0] / c[3] + 1.0f));
        wy = kMenuAppHeight - static_cast<int>(kMenuAppHeight * 0.5f * (c[1] / c[3] + 1.0f));
        return wx > 100 && wx < kMenuAppWidth - 100 && wy > 60 && wy < 560;
    }
    bool PointerAt(int x, int y) {
        return app->GetInputTarget()->LastPointerX() == x && app->GetInputTarget()->LastPointerY() == y;
    }
    // The window's pointer and the X server's both moved there, waited for
    // without stepping frames so that nothing walks meanwhile.
    void MoveTo(int x, int y) {
        SDL_WarpMouseInWindow(app->Window()->sdlWindow, x, y);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        for (int i = 0; i < 2000 && !PointerAt(x, y); ++i) {
            while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
            if (!PointerAt(x, y)) SDL_Delay(1);
        }
        ASSERT_TRUE(PointerAt(x, y)) << "the pointer is at " << app->GetInputTarget()->LastPointerX() << ", "
                                     << app->GetInputTarget()->LastPointerY();
        for (int i = 0; i < 3; ++i) {
            StepFrame();
            while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
        }
        ASSERT_TRUE(PointerAt(x, y)) << "the pointer moved again";
    }
    // A point of the ground: its tile, its world position with the ground's
    // height there, and its window pixel.
    struct GroundPoint {
        int32_t tileX = 0, tileZ = 0;
        float x = 0.0f, z = 0.0f;
        int32_t height = 0;
        int windowX = 0, windowY = 0;
    };
    // The pointer over the middle of the tile three east of the player's,
    // held there until the menu's left-click entry stands.
    void PointAtGroundEastOfPlayer(GroundPoint& point) {
        std::shared_ptr<PlayerEntity> local = Local();
        ASSERT_TRUE(local);
        point.tileX = (static_cast<int32_t>(local->position[0]) >> 9) + 3;
        point.tileZ = static_cast<int32_t>(local->position[2]) >> 9;
        point.x = static_cast<float>(point.tileX * 512 + 256);
        point.z = static_cast<float>(point.tileZ * 512 + 256);
        ASSERT_TRUE(app->world.actors.services.groundHeight(local->level, point.x, point.z, point.height));
        ASSERT_TRUE(
            OnScreen(point.x, static_cast<float>(point.height), point.z, point.windowX, point.windowY));
        ASSERT_NO_FATAL_FAILURE(MoveTo(point.windowX, point.windowY));
        ASSERT_TRUE(RunUntil([&] { return Menu().leftClickEntry != nullptr; }));
    }
    void Click(int x, int y, uint8_t button) { test::ClickBetweenTicks(*app, x, y, button); }
    MiniMenu& Menu() { return *app->interfaces.miniMenu; }
    std::string Entries() {
        std::string out;
        for (const MenuEntryRef& e : Menu().entries)
            out += "[" + e->optionText + "|" + e->targetText + "|" + std::to_string(e->action->id) + "]";
        return out;
    }
    // The server's record of the client packets of one opcode.
    std::vector<std::vector<uint8_t>> Received(int32_t opcode) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& session : game_->Sessions())
            for (const ::gameserver::ReceivedPacket& p : session->Received())
                if (p.opcode == opcode) out.push_back(p.payload);
        return out;
    }
    // Right click at the point, wait for the box, then left click the row
    // of the entry with that option and target text; the entry's action id.
    int32_t ChooseFromMenu(int x, int y, const std::string& option, const std::string& targetPart,
                           const char* golden = nullptr, std::string* offered = nullptr) {
        MoveTo(x, y);
        Click(x, y, SDL_BUTTON_RIGHT);
        EXPECT_TRUE(RunUntil([&] { return Menu().isOpen; }))
            << "no menu at " << x << ", " << y << ": " << Entries();
        if (!Menu().isOpen) return -1;
        if (offered) *offered = Entries();
        const std::vector<MenuEntryRef> list = Menu().entries;
        int32_t row = -1;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->optionText == option && list[i]->targetText.find(targetPart) != std::string::npos)
                row = static_cast<int32_t>(i);
        EXPECT_NE(row, -1) << option << " " << targetPart << " not in " << Entries();
        if (row == -1) return -1;
        const int32_t top = Menu().RowTop(Menu().mainBox[1], static_cast<int32_t>(list.size()), row);
        const int rx = Menu().mainBox[0] + 12, ry = top + Menu().RowHeight() / 2;
        MoveTo(rx, ry);
        EXPECT_TRUE(Menu().isOpen) << "the box stays open while the pointer is in it";
        if (golden) Golden(golden);
        Click(rx, ry, SDL_BUTTON_LEFT);
        EXPECT_TRUE(RunUntil([&] { return !Menu().isOpen; }));
        return list[static_cast<size_t>(row)]->action->id;
    }
    // The window against its golden, every pose pinned to one phase.
    void Golden(const char* golden) {
        for (int i = 0; i < 3; ++i) StepFrame();
        // The player near the view idles: every pose pinned to one
        // phase on a held clock, one tick on.
        clock.Hold();
        app->FrameStep(0.016f);
        RestartAnimations(20);
        clock.now += 20'000'000;
        app->FrameStep(0.016f);
        CompareWindowWithGolden(std::string(golden) + "_1280x720.png", std::string(golden) + "_actual.png",
                                kMenuAppWidth, kMenuAppHeight);
        // The steady clock past the held one again before it takes over.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        clock.Release();
    }
    // Where the middle of an NPC's body is on the screen; false for none on it.
    bool NpcOnScreen(int32_t& index, int& x, int& y) {
        for (int32_t i : app->world.actors.npcs.localList) {
            std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(i);
            if (!npc || !npc->display) continue;
            const BoundingBox& box = npc->display->instance->bounds;
            if (!OnScreen(npc->position[0], npc->position[1] + (box.min[1] + box.max[1]) * 0.5f,
                          npc->position[2], x, y))
                continue;
            index = i;
            return true;
        }
        return false;
    }
    std::shared_ptr<PlayerEntity> Local() {
        return app->world.actors.players.Player(app->world.actors.players.localIndex);
    }
    // The first oak tree whose trunk is on the screen, and where; null for none.
    SceneryObjectEntity* TreeOnScreen(int& x, int& y) {
        WorldScene* scene = Scene();
        for (const StreamingEntry& e : scene->streaming) {
            MapSquare* square = scene->GetSquareCell(e.x, e.z).square.Get();
            if (!square) continue;
            for (auto& row : square->sceneryChunks)
                for (SceneryChunk* chunk : row)
                    if (chunk)
                        for (auto& object : chunk->sceneryObjects) {
                            SceneryObjectEntity* s = object.Get();
                            if (!s || !s->IsReadyToDraw() || !s->Shown() || s->Shown()->name != "Oak tree")
                                continue;
                            const float* p = s->node->GetWorldPosition();
                            const BoundingBox& b = s->model.value->bounds;
                            // The trunk, a little above the ground.
                            if (OnScreen(p[0], p[1] + b.min[1] + (b.max[1] - b.min[1]) * 0.2f, p[2], x, y))
                                return s;
                        }
        }
        return nullptr;
    }
};

}  // namespace kel
