// The loopback world's answers to the client's option packets, stepped by
// hand: the packets as the client sends them (bytes typed from their
// layouts), what the world sends back and where its player ends up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "gameserver/component_packets.h"
#include "gameserver/container_packets.h"
#include "gameserver/server_world.h"
#include "tools/gameserver/out_packets.h"
#include "gameserver/zone_packets.h"

namespace gameserver {
namespace {

using Bytes = std::vector<uint8_t>;

const OutPacket* Find(const std::vector<OutPacket>& packets, int32_t opcode) {
    for (const OutPacket& p : packets)
        if (p.opcode == opcode) return &p;
    return nullptr;
}

bool Holds(const Bytes& payload, const std::string& text) {
    return std::search(payload.begin(), payload.end(), text.begin(), text.end()) != payload.end();
}

const WorldNpc& Npc(const ServerWorld& world, int32_t index) {
    for (const WorldNpc& npc : world.Npcs())
        if (npc.index == index) return npc;
    throw std::logic_error("no NPC " + std::to_string(index));
}

int32_t Distance(PathTile a, PathTile b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.z - b.z));
}

TEST(WorldOptions, TheInterfacePacketsHaveTheirLayouts) {
    // Interface 14 on component 13 << 16 | 27: the id, eight ignored bytes,
    // 128 - the link type, the parent little-endian, eight ignored bytes.
    EXPECT_EQ(OpenInterface(14, 0x000D001B, 0), (Bytes{0x00, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x1B, 0x00,
                                                       0x0D, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(OpenInterface(14, 0, 3)[10], 125);
    // The parent in bytes b1 b0 b3 b2.
    EXPECT_EQ(CloseInterface(0x000D001B), (Bytes{0x00, 0x1B, 0x00, 0x0D}));
}

// NPC option 6 (36): 128 - the modifier, the index high byte first; ground
// item option 6 (105): the item id, z and x with their low bytes + 128.
TEST(WorldOptions, ExamineSaysWhatTheNpcOrTheItemIs) {
    ServerWorld world;
    world.Step();
    const std::vector<OutPacket> npc = world.AnswerOption(36, {0x80, 0x00, 0x0A});
    ASSERT_EQ(Opcodes(npc), (std::vector<int32_t>{120}));
    EXPECT_EQ(npc[0].payload[0], 0) << "a game message of type 0, for the chat history";
    EXPECT_TRUE(Holds(npc[0].payload, "A villager of Lakeside")) << "NPC 10 is a villager";
    EXPECT_TRUE(Holds(world.AnswerOption(36, {0x7F, 0x00, 0x0B})[0].payload, "A farmer"))
        << "NPC 11 is a farmer; the modifier changes nothing";
    const std::vector<OutPacket> item = world.AnswerOption(105, {0x00, 0x04, 0x0C, 0xA1, 0x0C, 0xA2, 0x00});
    ASSERT_EQ(Opcodes(item), (std::vector<int32_t>{120}));
    EXPECT_TRUE(Holds(item[0].payload, "A short sword of bronze."));
    EXPECT_TRUE(world.AnswerOption(36, {0x80, 0x00, 0x63}).empty()) << "no NPC 99";
    EXPECT_TRUE(world.AnswerOption(36, {0x80, 0x00}).empty()) << "cut short";
}

// Scenery options 1 to 6 (12, 96, 27, 61, 119, 39): the modifier, the object
// id in bytes b1 b0 b3 b2, x high byte first, z with its low byte + 128.
TEST(WorldOptions, ASceneryOptionIsAnsweredInTheChatBox) {
    ServerWorld world;
    world.Step();
    struct Case {
        int32_t opcode;
        Bytes payload;
        const char* said;
    };
    const Case cases[] = {
        {27, {0x00, 0x00, 0x05, 0x00, 0x00, 0x0C, 0xA1, 0x0C, 0xA2}, "A grey rock"},
        {27, {0x01, 0x00, 0x01, 0x00, 0x00, 0x0C, 0xA1, 0x0C, 0xA2}, "An old oak"},
        {12, {0x00, 0x00, 0x01, 0x00, 0x00, 0x0C, 0xA1, 0x0C, 0xA2}, "You need an axe to chop down the oak tree."},
        {119, {0x00, 0x00, 0x01, 0x00, 0x00, 0x0C, 0xA1, 0x0C, 0xA2}, "too high to reach"},
        {39, {0x00, 0x00, 0x04, 0x00, 0x00, 0x0C, 0xA1, 0x0C, 0xA2}, "Nothing interesting happens."},
        {27, {0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, 0xA1, 0x0C, 0xA2}, "You see nothing special."},  // id 256
    };
    for (const Case& c : cases) {
        const std::vector<OutPacket> out = world.AnswerOption(c.opcode, c.payload);
        ASSERT_EQ(Opcodes(out), (std::vector<int32_t>{120})) << c.said;
        EXPECT_TRUE(Holds(out[0].payload, c.said)) << c.said;
    }
    EXPECT_TRUE(world.AnswerOption(27, {0x00, 0x00, 0x05}).empty()) << "cut short";
}

TEST(WorldOptions, TalkToWalksBesideTheNpcAndOpensItsDialogueUntilClosed) {
    ServerWorld world;
    world.Step();
    const WorldNpc& farmer = Npc(world, 11);
    ASSERT_TRUE(world.AnswerOption(51, {0x80, 0x00, 0x0B}).empty()) << "nothing until the player is there";
    const PathTile stands = farmer.at;
    std::vector<OutPacket> opened;
    for (int cycle = 0; cycle < 30 && opened.empty(); ++cycle) {
        for (const OutPacket& p : world.Step())
            if (p.opcode == kOpenInterfaceOpcode || p.opcode == kComponentTextOpcode) opened.push_back(p);
        EXPECT_EQ(farmer.at, stands) << "the farmer waits for the player";
    }
    EXPECT_EQ(Distance(world.Local().at, farmer.at), 1) << "beside the farmer";
    ASSERT_EQ(Opcodes(opened), (std::vector<int32_t>{38, 181, 181}));
    EXPECT_EQ(opened[0].payload, OpenInterface(14, 13 << 16 | 28, 0));
    EXPECT_EQ(opened[1].payload, ComponentText(14 << 16 | 2, "Farmer"));
    EXPECT_TRUE(Holds(opened[2].payload, "The crops want rain"));
    EXPECT_EQ(opened[2].payload.back() | opened[2].payload[opened[2].payload.size() - 2] << 8, 3)
        << "the line's component, 14 << 16 | 3";
    EXPECT_TRUE(world.DialogueOpen());
    for (int cycle = 0; cycle < 5; ++cycle) world.Step();
    EXPECT_EQ(farmer.at, stands) << "and stays while they talk";

    // Op 1 of the close row (111): object id - 128, its high byte, the slot,
    // the component id high byte first.
    const std::vector<OutPacket> closed = world.AnswerOption(111, {0x80, 0x00, 0xFF, 0xFF, 0x00, 0x0E, 0x00, 0x04});
    ASSERT_EQ(Opcodes(closed), (std::vector<int32_t>{166}));
    EXPECT_EQ(closed[0].payload, CloseInterface(13 << 16 | 28));
    EXPECT_FALSE(world.DialogueOpen());
    EXPECT_TRUE(world.AnswerOption(111, {0x80, 0x00, 0xFF, 0xFF, 0x00, 0x0E, 0x00, 0x04}).empty())
        << "nothing open to close";
}

TEST(WorldOptions, AWalkOfTheClientsOwnClosesTheDialogue) {
    ServerWorld world;
    world.Step();
    world.AnswerOption(51, {0x80, 0x00, 0x0A});
    for (int cycle = 0; cycle < 30 && !world.DialogueOpen(); ++cycle) world.Step();
    ASSERT_TRUE(world.DialogueOpen());
    const PathTile at = world.Local().at;
    const std::vector<OutPacket> walk = world.WalkLocalPlayerTo({at.x + 2, at.z});
    EXPECT_EQ(Opcodes(walk), (std::vector<int32_t>{166, kTilePathOpcode}));
    EXPECT_FALSE(world.DialogueOpen());
}

TEST(WorldOptions, TakeWalksToTheItemAndMovesItIntoTheInventoryAndDropPutsItBack) {
    WorldOptions options;
    options.startItems = true;
    ServerWorld world(options);
    const std::vector<OutPacket> first = world.Step();
    ASSERT_EQ(world.Lying().size(), 2u);
    const LyingItem sword = world.Lying()[0];
    ASSERT_EQ(sword.id, kStartSword);
    EXPECT_EQ(std::count_if(first.begin(), first.end(),
                            [](const OutPacket& p) { return p.opcode == kGroundItemAddOpcode; }),
              2)
        << "the start's items lie there from the first cycle";

    // Ground item option 3 (26): the id, z and x with their low bytes + 128.
    const Bytes take{0x00, static_cast<uint8_t>(sword.id), static_cast<uint8_t>(sword.tile.z >> 8),
                     static_cast<uint8_t>(sword.tile.z + 128), static_cast<uint8_t>(sword.tile.x >> 8),
                     static_cast<uint8_t>(sword.tile.x + 128), 0x00};
    EXPECT_EQ(Opcodes(world.AnswerOption(26, take)), (std::vector<int32_t>{kTilePathOpcode})) << "the route";
    std::vector<OutPacket> taken;
    for (int cycle = 0; cycle < 10 && taken.empty(); ++cycle)
        for (const OutPacket& p : world.Step())
            if (p.opcode != kPlayerUpdateOpcode && p.opcode != kNpcUpdateOpcode && p.opcode != kServerCycleEndOpcode &&
                p.opcode != kTilePathOpcode)
                taken.push_back(p);
    EXPECT_EQ(world.Local().at, sword.tile);
    ASSERT_GE(taken.size(), 4u);
    EXPECT_EQ(taken[0].opcode, kSetZoneBaseOpcode);
    EXPECT_EQ(taken[1].opcode, kGroundItemRemoveOpcode);
    EXPECT_EQ(world.Lying().size(), 1u);
    // The container in full: id 93, flags 0, 8 slots, the sword in the first
    // (its id + 1, count 1), the others empty.
    const OutPacket* full = Find(taken, kItemContainerFull);
    ASSERT_NE(full, nullptr);
    Bytes want{0x00, 0x5D, 0x00, 0x00, 0x08, 0x00, 0x05, 0x01};
    want.insert(want.end(), 7 * 3, 0x00);
    EXPECT_EQ(full->payload, want);
    const OutPacket* open = Find(taken, kOpenInterfaceOpcode);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->payload, OpenInterface(15, 13 << 16 | 29, 0));
    const OutPacket* row = Find(taken, kComponentItemOpcode);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->payload, ComponentItem(15 << 16 | 3, kStartSword, 1));
    EXPECT_EQ(world.Inventory()[0].id, kStartSword);

    // Drop, op 1 of the first row: the sword lies on the player's tile again.
    const std::vector<OutPacket> dropped = world.AnswerOption(111, {0x80, 0x00, 0xFF, 0xFF, 0x00, 0x0F, 0x00, 0x03});
    ASSERT_GE(dropped.size(), 3u);
    EXPECT_EQ(dropped[0].opcode, kSetZoneBaseOpcode);
    EXPECT_EQ(dropped[1].opcode, kGroundItemAddOpcode);
    ASSERT_EQ(world.Lying().size(), 2u);
    EXPECT_EQ(world.Lying()[1].tile, world.Local().at);
    EXPECT_EQ(world.Inventory()[0].id, -1);
    const OutPacket* emptied = Find(dropped, kComponentItemOpcode);
    ASSERT_NE(emptied, nullptr);
    EXPECT_EQ(emptied->payload, ComponentItem(15 << 16 | 3, 0xFFFF, 0)) << "the row shows nothing";
    EXPECT_EQ(Find(dropped, kOpenInterfaceOpcode), nullptr) << "the inventory is open already";

    // Its close row closes it.
    EXPECT_EQ(Opcodes(world.AnswerOption(111, {0x80, 0x00, 0xFF, 0xFF, 0x00, 0x0F, 0x00, 0x02})),
              (std::vector<int32_t>{166}));
    EXPECT_FALSE(world.InventoryOpen());
}

TEST(WorldOptions, FollowWalksAfterTheOtherPlayerUntilAWalkOfItsOwn) {
    ServerWorld world;
    world.Step();
    // Player option 2 (62): 128 + the modifier, the index with its low byte + 128.
    EXPECT_TRUE(world.AnswerOption(62, {0x80, 0x00, 0x82}).empty());
    EXPECT_EQ(world.CurrentErrand().kind, Errand::kFollow);
    for (int cycle = 0; cycle < 20; ++cycle) world.Step();
    EXPECT_LE(Distance(world.Local().at, world.Second().at), 2) << "on the other player's heels";
    for (int cycle = 0; cycle < 6; ++cycle) {
        world.Step();
        EXPECT_LE(Distance(world.Local().at, world.Second().at), 2) << "cycle " << cycle;
    }
    const PathTile at = world.Local().at;
    world.WalkLocalPlayerTo(at);
    for (int cycle = 0; cycle < 4; ++cycle) world.Step();
    EXPECT_EQ(world.Local().at, at) << "a walk of its own ends the following";
    EXPECT_TRUE(world.AnswerOption(62, {0x80, 0x00, 0x89}).empty()) << "no player 9";
    EXPECT_EQ(world.CurrentErrand().kind, Errand::kNone);
}

// Op 1 of the game interface's "Log out" (13:38): the session end, reason 0
// (86, one byte), and nothing more from the world after it.
TEST(WorldOptions, LogOutEndsTheSession) {
    ServerWorld world;
    world.Step();
    EXPECT_FALSE(world.LoggedOut());
    const std::vector<OutPacket> ended =
        world.AnswerOption(111, {0x80, 0x00, 0xFF, 0xFF, 0x00, 0x0D, 0x00, 0x26});
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].opcode, 86);
    EXPECT_EQ(ended[0].payload, Bytes{0x00});
    EXPECT_TRUE(world.LoggedOut());
}

}  // namespace
}  // namespace gameserver
