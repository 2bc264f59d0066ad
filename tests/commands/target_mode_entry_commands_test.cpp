// Target mode entered by a script, used on a player by name, and the
// pointer switches: over the command fixture's group, input and manager,
// with a player table of the test's own and the packets recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_context.h"  // ExpectOwnHandlers, RecordingSink
#include "command_fixture.h"
#include "world/actors/player_entity.h"
#include "world/actors/player_table.h"

namespace kel::commands_test {
namespace {

// Runs short scripts against the fixture's interface manager and compares what they leave in the
// target mode state, the hook log and the recorded packets. Players() hands the commands this
// test's table, so a name is looked up among the slots AddPlayer fills. Entering a mode queues
// hook runs, which are drained before Take reads them, while use on a player ends in packets.sink.
// UsableOn decides the flags that the mode takes from its source.
struct TargetEntryCommands : CommandFixture {
    PlayerTable* Players() override { return &players; }

    // The slot has to exist before the entity is stored in it. An index already in use gets a new
    // slot and loses its former player; the index must lie inside the table.
    void AddPlayer(int32_t index, const char* name) {
        players.slots[static_cast<size_t>(index)] = std::make_unique<PlayerSlot>();
        auto player = std::make_shared<PlayerEntity>(nullptr, index, 0);
        player->displayName = name;
        players.slots[static_cast<size_t>(index)]->player = player;
    }
    // The rectangle as a source usable on `flags` (event mask bits 11..17).
    void UsableOn(uint32_t flags) { button_->eventMask = flags << 11; }

    PlayerTable players;
    // The commands' packets, kept as a connected link would take them.
    PacketWorld packets;
};

TEST_F(TargetEntryCommands, EnteringEndsTheOldModeFirst) {
    scriptHooks = {15, 16};
    Build("");
    const ComponentRef root = group->components[0].component;
    root->hooks = std::make_unique<ComponentHookTable>();
    root->hooks->Set(15, 115, {});
    root->hooks->Set(16, 116, {});
    button_->targetModeCursor = 33;
    UsableOn(0x08);

    ASSERT_TRUE(Run(Push({5 << 16 | 1, -1}) + Op(642)));
    queues.DrainAll();
    EXPECT_EQ(Take(), (std::vector<std::string>{"15 0 0"}));
    EXPECT_EQ(manager.targetMode.active, 1);
    EXPECT_EQ(manager.targetMode.sourceId, 5 << 16 | 1);
    EXPECT_EQ(manager.targetMode.flags, 0x08);
    EXPECT_EQ(manager.targetMode.name, "");
    EXPECT_EQ(manager.cursor, 33) << "the source's target cursor";

    ASSERT_TRUE(Run(Push({5 << 16, -1}) + Op(642)));
    queues.DrainAll();
    EXPECT_EQ(Take(), (std::vector<std::string>{"16 0 0", "115 0 0"})) << "the old source leaves first";
    EXPECT_EQ(manager.targetMode.sourceId, 5 << 16);

    // A component of an interface that is not there changes nothing.
    ASSERT_TRUE(Run(Push({9 << 16 | 1, -1}) + Op(642)));
    queues.DrainAll();
    // Take empties the log, so this list holds just what the refused entry ran.
    EXPECT_EQ(Take(), std::vector<std::string>{});
    EXPECT_EQ(manager.targetMode.sourceId, 5 << 16);
}

TEST_F(TargetEntryCommands, UsingTheSourceOnAPlayerByName) {
    AddPlayer(1, "Tester");
    AddPlayer(2, "Rambler");
    // Slot 1 becomes the local player, which flag 0x10 covers; flag 0x08 covers the other players.
    players.localIndex = 1;
    const struct {
        const char* what;
        bool active;
        uint32_t flags;
        const char* name;
        // The player index expected in the packet's first byte, or -1 where no packet may go out.
        int32_t sent;
    } cases[] = {
        {"another player, allowed", true, 0x08, "rambler", 2},
        {"not in target mode", false, 0x08, "Rambler", -1},
        {"the local player needs its own flag", true, 0x08, "Tester", -1},
        {"the local player with it", true, 0x10, "tester", 1},
        {"another player with only the local flag", true, 0x10, "Rambler", -1},
        {"nobody of that name", true, 0x18, "Nobody", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        packets.sink.sent.clear();
        manager.targetMode = TargetModeState{};
        manager.targetMode.active = c.active;
        manager.targetMode.flags = static_cast<uint8_t>(c.flags);
        manager.targetMode.sourceId = 5 << 16 | 1;
        manager.targetMode.objectId = 1351;
        ASSERT_TRUE(Run("    PushConstant string \"" + std::string(c.name) + "\"\n" + Op(856)));
        if (c.sent < 0) {
            EXPECT_TRUE(packets.sink.sent.empty());
            continue;
        }
        ASSERT_EQ(packets.sink.sent.size(), 1u);
        EXPECT_EQ(packets.sink.sent[0].opcode, 41);
        // The player's index first, little-endian, then the source.
        const std::vector<uint8_t>& b = packets.sink.sent[0].bytes;
        // The size is asserted before the bytes are indexed. Bytes 6 and 7 hold the object low
        // byte first: 0x47 | 0x05 << 8 is 71 + 1280 = 1351.
        ASSERT_EQ(b.size(), 11u);
        EXPECT_EQ(b[0], c.sent);
        EXPECT_EQ(b[1], 0);
        EXPECT_EQ(b[6] | b[7] << 8, 1351) << "the source's object";
    }
}

TEST_F(TargetEntryCommands, CursorsHoverAndTheGameView) {
    ASSERT_TRUE(Run(Push({12, 40}) + Op(724)));
    EXPECT_EQ(manager.baseCursor, 12);
    EXPECT_EQ(manager.fallbackEntryIcon, 40);

    ASSERT_TRUE(Run(Push({2}) + Op(1146)));
    EXPECT_FALSE(input.hoverHooks) << "only 1 turns hover on";
    ASSERT_TRUE(Run(Push({1}) + Op(1146)));
    EXPECT_TRUE(input.hoverHooks);

    ASSERT_TRUE(Run(Push({0}) + Op(175)));
    EXPECT_EQ(manager.gameViewEnabled, 0);
    ASSERT_TRUE(Run(Push({1}) + Op(175)));
    EXPECT_EQ(manager.gameViewEnabled, 1);

    ASSERT_TRUE(Run(Op(383) + Op(1114)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{-1, -1, -1})) << "before any game view was stepped";
    // A borrowed pointer to the fixture's button; it is put back to null below so that the manager
    // does not keep it past the test.
    manager.currentGameView = button_.get();
    ASSERT_TRUE(Run(Op(383) + Op(1114)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{5 << 16 | 1, 50, 30}));
    manager.currentGameView = nullptr;
}

TEST_F(TargetEntryCommands, WithHoverOffTheEnterHookStaysQuiet) {
    for (const int32_t flag : {1, 0}) {
        SCOPED_TRACE(flag);
        scriptHooks = {4, 6};
        Build("");
        ASSERT_TRUE(Run(Push({flag}) + Op(1146)));
        // Drops whatever the build and the command logged, so the loop below sees the pointer's
        // hooks alone.
        Take();
        Tick(20, 20, false);
        Tick(300, 300, false);
        bool entered = false, left = false;
        for (const std::string& run : Take()) {
            // A log line starts with the script's number; the space after the 4 keeps a number
            // such as 40 from matching.
            entered |= run.rfind("4 ", 0) == 0;
            left |= run.rfind("6 ", 0) == 0;
        }
        EXPECT_EQ(entered, flag == 1);
        EXPECT_TRUE(left) << "leaving is not a hover hook";
    }
}

TEST(TargetModeEntryCommandTable, EachOpcodeHasItsOwnHandler) {
    // The nine opcodes from 713 to 640 are run by no test above; here they are checked for a
    // handler of their own.
    ExpectOwnHandlers({642, 856, 724, 1146, 175, 383, 1114, 713, 1109, 1283, 725, 25, 1342, 436, 1149, 640});
}

}  // namespace
}  // namespace kel::commands_test
