// The error report's client-state block in the game: once the player is in
// the world, the block opens with the loaded area of map squares and the
// local player's packed place, before the fixed part.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/app_report_context.h"
#include "app/world_loopback_fixture.h"
#include "core/text/byte_buffer.h"
#include "scene_draw/scene_node.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/player_entity.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

using ReportStateBlockApp = test::WorldLoopback;

TEST_F(ReportStateBlockApp, InTheWorldTheBlockNamesTheLoadedAreaAndThePlayersTile) {
    StartWorldServer();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    std::shared_ptr<PlayerEntity> player;
    // The wait also needs the display's scene node, because the expected tile is later worked out
    // from that node's world position.
    ASSERT_TRUE(Until([&] {
        player = app->world.localPlayer.GetPlayer();
        return WindowBuilt() && player && player->display && player->display->Node() != nullptr;
    })) << LogText();
    const WorldScene* scene = app->world.worldState->ActiveScene();
    ASSERT_NE(scene, nullptr);

    AppReportContext context(*app);
    ByteBuffer block;
    context.WriteStateRecord(block, false);
    const uint8_t* b = block.Data();
    // The reads from the front below take at most 15 bytes, even with both sizes in two-byte form,
    // so this bound keeps them inside the block.
    ASSERT_GT(block.Position(), 20u);
    size_t at = 0;
    auto u16 = [&] {
        const uint32_t v = uint32_t(b[at]) << 8 | b[at + 1];
        at += 2;
        return v;
    };
    // A value below 128 takes one byte; a larger one takes two, high byte first, with 0x8000
    // added. So 104 is read from 68 hex, and 200 from 80 C8.
    auto smart = [&] {
        if (b[at] < 128) return uint32_t(b[at++]);
        return u16() - 0x8000;
    };
    EXPECT_EQ(b[at++], 1) << "the world is there";
    EXPECT_EQ(u16(), uint32_t(scene->minX) & 0xFFFF);
    EXPECT_EQ(u16(), uint32_t(scene->minZ) & 0xFFFF);
    // Both bounds are inclusive, hence the + 1: squares 49 to 51 give 3.
    EXPECT_EQ(smart(), uint32_t(scene->maxX - scene->minX + 1));
    EXPECT_EQ(smart(), uint32_t(scene->maxZ - scene->minZ + 1));
    EXPECT_EQ(b[at++], 1) << "the local player is there";
    const float* p = player->display->Node()->GetWorldPosition();
    // Level from bit 28, tile x from bit 14, tile z from bit 0, at 512 world units a tile. Level 1
    // at tile (3, 2) packs to 0x1000C002.
    const uint32_t word = uint32_t(player->display->Level()) << 28 | uint32_t(int32_t(p[0] / 512.0f)) << 14 |
                          uint32_t(int32_t(p[2] / 512.0f));
    const uint32_t written =
        uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    at += 4;
    EXPECT_EQ(written, word);
    // The mask drops the level, so a position left at zero cannot pass as a match.
    EXPECT_NE(word & 0x0FFFFFFF, 0u) << "the player stands away from the world's corner";
    EXPECT_EQ(b[at], 1) << "the fixed part follows";
    EXPECT_EQ(b[block.Position() - 1], 0) << "the login bytes end the block";
    app->Shutdown();
}

}  // namespace
}  // namespace kel
