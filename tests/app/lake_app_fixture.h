// The village's lake through the application at 1280 × 720: the world
// entered with the player east of the lake, the middle square's water
// bodies built and the camera settled.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/key_events.h"
#include "app/world_loopback_fixture.h"
#include "world/scene/map_square.h"
#include "world/scene/water_body_set.h"
#include "world/scene/world_scene.h"

namespace kel::test {

class LakeWorld : public WorldLoopback {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    LakeWorld() { fullRenderSize_ = true; }

protected:
    // By default the player stands in the middle of the middle square, four
    // tiles east of the lake; `tilesWest` moves it towards the shore.
    void EnterWorld(int32_t tilesWest = 0) {
        StartGameServer([tilesWest](::gameserver::GameSession& session) {
            ::gameserver::TestRegion region = DefaultRegion();
            region.playerTileX = kMiddleSquare * 64 + 32 - tilesWest;
            region.playerTileZ = kMiddleSquare * 64 + 32;
            session.SendPacket(
                ::gameserver::kRegionChangeOpcode,
                ::gameserver::RegionChangeWithPlayer(region, ::gameserver::kTestAccountPlayerIndex));
        });
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && LakeBuilt(); })) << Describe() << "\n"
                                                                            << LogText();
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
    }
    MapSquare* Square() const { return Scene()->GetSquareCell(kMiddleSquare, kMiddleSquare).square.Get(); }
    bool LakeBuilt() const {
        MapSquare* s = Square();
        return s != nullptr && s->waterBodies != nullptr && s->waterBodies->done != 0;
    }
    // Holds an arrow key for `ticks` frames.
    void Turn(SDL_Keycode k, int ticks) {
        SendKey(*app, SDL_KEYDOWN, k);
        for (int i = 0; i < ticks; ++i) StepFrame();
        SendKey(*app, SDL_KEYUP, k);
    }
};

}  // namespace kel::test
