// The error report's client-state block against bytes typed by hand: the
// world and player parts present and absent, smart extents of one and two
// bytes, the player's position word and the settings bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene_draw/error_report_block.h"
#include "scene_draw/scene_node.h"

namespace kel {
namespace {

std::vector<uint8_t> Bytes(const ByteBuffer& buffer) {
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Position());
}

TEST(ErrorReportBlock, WithoutWorldOrPlayerEachPartIsOneZeroByte) {
    ClientStateFacts facts;
    facts.windowState = 1;
    facts.heapMaximum = size_t{300} << 20;
    facts.clientState = 10;
    facts.physicalMemoryMiB = 0x12345;
    facts.loginBytes = std::string("ab\0", 3);
    ByteBuffer buffer;
    DescribeClientState(buffer, facts);
    const std::vector<uint8_t> expected = {
        0x00,              // no world
        0x00,              // no player
        0x01, 0x00,        // constant, antialiasing (no settings)
        0x01,              // window state
        0x00, 0x00, 0x00, 0x00,  // no renderer: no sizes
        0x01, 0x01, 0x00, 0x01, 0x00,  // constants, water, constant, bloom
        0x01, 0x2C,        // heap 300 MiB
        0x0A,              // login screen
        0x23, 0x45,        // low 16 bits of the memory
        'a',  'b',  0x00,  // the login bytes as they are
    };
    EXPECT_EQ(Bytes(buffer), expected);
}

TEST(ErrorReportBlock, WorldExtentsAreSmartsAndThePlayerIsOneWord) {
    SceneNode::CreatePools();
    SceneNode* player = SceneNode::Create(*SceneNode::nodePool, 4);
    ASSERT_NE(player, nullptr);
    player->localPosition[0] = 25600.0f;
    player->localPosition[2] = 30720.0f;
    struct Case {
        int32_t extentX;
        std::vector<uint8_t> extents;
    };
    const Case cases[] = {
        {13, {0x0D, 0x0D}},           // 13 x 13: one byte each
        {200, {0x80, 0xC8, 0x0D}},    // 200: two bytes
        {32767, {0xFF, 0xFF, 0x0D}},  // the largest two-byte value
        {32768, {0x0D}},              // not written at all
    };
    for (const Case& c : cases) {
        ClientStateFacts facts;
        facts.worldPresent = true;
        facts.firstSquareX = 0x10064;
        facts.firstSquareZ = 0;
        facts.lastSquareX = facts.firstSquareX + c.extentX - 1;
        facts.lastSquareZ = 12;
        facts.playerNode = player;
        facts.playerLevel = 1;
        facts.graphicsSettingsPresent = true;
        facts.antialiasingMode = 2;
        facts.water = 2;
        facts.bloom = 1;
        facts.renderWidth = 1280;
        facts.renderHeight = 720;
        ByteBuffer buffer;
        DescribeClientState(buffer, facts);
        std::vector<uint8_t> expected = {0x01, 0x00, 0x64, 0x00, 0x00};
        expected.insert(expected.end(), c.extents.begin(), c.extents.end());
        const std::vector<uint8_t> rest = {
            0x01, 0x10, 0x0C, 0x80, 0x3C,  // level 1, tile (50, 60)
            0x01, 0x01,                    // constant, antialiasing
            0x02,                          // window state
            0x05, 0x00, 0x02, 0xD0,        // 1280 x 720
            0x01, 0x01, 0x01, 0x01, 0x01,  // constants, water 2, constant, bloom
            0x00, 0x00, 0x00, 0x00, 0x00,  // heap, state, memory
        };
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(Bytes(buffer), expected) << c.extentX;
    }
    player->Destroy();
}

}  // namespace
}  // namespace kel
