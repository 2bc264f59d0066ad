// The server slot commands over a record grid the minor state packet filled
// from hand-typed bytes, and the client queries of the culling margin, the
// current map square's build and the game view's two script values.
#include <gtest/gtest.h>

#include <vector>

#include "bench_context.h"
#include "core/text/byte_buffer.h"
#include "ui/game_view_entries.h"
#include "shader/shader_program_cache.h"
#include "net/minor_state_packets.h"
#include "net/protocol/server_packet_table.h"
#include "ui/interface_manager.h"
#include "world/actors/camera/camera_system.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;

// Runs script opcodes against a fixture that stands in for the services they ask for, and compares
// the values each script leaves with a list. SetUp fills the record grid through the installed
// packet handler, so the slot commands read what the decoder stored and not a grid built by hand.
// The overrides hand out the fixture's own members, and a test changes those members between runs
// to move the pointer, end the session or take the grid away. Each test starts from a fresh
// fixture, but the pick tolerance lives outside it and has to be put back.
struct WorldQueryCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        MinorStatePacketServices services;
        services.state = &minor;
        InstallMinorStatePackets(table, services);
        // Row 1, slot 3: state byte 0x11 (state 1, extra 2), id 0x0102,
        // values 5, 6, 7, -1. Row 2, slot 0: state 5 with extra 31, id 9.
        Receive({0x01, 0x03, 0x11, 0x01, 0x02, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF});
        // The third byte packs two values: the low three bits are the state and the upper five the
        // extra. 0xFD is 31 * 8 + 5, just as 0x11 above is 2 * 8 + 1.
        Receive({0x02, 0x00, 0xFD, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        // Rows 1 and 2 were sent but never row 0; the grid grows to the highest row index plus
        // one, so it holds three.
        ASSERT_EQ(minor.grid.rows.size(), 3u) << "the packet handler kept no rows";
    }
    // Feeds one cell packet to the handler as the network would. The payload is 21 bytes: row,
    // slot, state byte, a two-byte id and four four-byte values, high byte first.
    void Receive(const std::vector<uint8_t>& payload) {
        ByteBuffer b(payload.size());
        std::copy(payload.begin(), payload.end(), b.Data());
        const ServerPacketHandler* handler = table.Handler(kRecordGridEntryOpcode);
        ASSERT_NE(handler, nullptr);
        (*handler)(b, static_cast<int32_t>(payload.size()), nullptr);
    }
    const RecordGrid* ServerSlots() override { return noGrid ? nullptr : &minor.grid; }
    bool CurrentMapSquareEarly() override { return early; }
    InterfaceManager* Manager() override { return withManager ? &manager : nullptr; }
    CameraSystem* Cameras() override { return &cameras; }
    bool SessionPointer(float& x, float& y, uint8_t buttons[3]) override {
        if (!withSession) return false;
        x = pointerX;
        y = pointerY;
        for (int i = 0; i < 3; ++i) buttons[i] = held[i];
        return true;
    }
    int32_t InputFlagWord() override { return inputFlags; }
    ShaderProgramCache* ScenePrograms() override { return &programs; }

    ServerPacketTable table;
    MinorServerState minor;
    InterfaceManager manager;
    CameraSystem cameras;
    ShaderProgramCache programs;
    bool withSession = true;
    float pointerX = 0, pointerY = 0;
    uint8_t held[3] = {0, 0, 0};
    int32_t inputFlags = 0;
    bool noGrid = false;
    bool early = false;
    bool withManager = true;
};

// The script pushes the slot, then the row.
std::string Slot(int32_t row, int32_t slot, int op) {
    // Slot(1, 3, 566) pushes 3, then 1, then runs opcode 566, so the row is on top of the stack
    // when the command starts.
    return Ints({slot, row}) + Op(op);
}

TEST_F(WorldQueryCommands, TheSlotsFieldsAndStates) {
    // An empty slot does not read as all zeros: 918 answers 1 for it and its id reads -1, while
    // 1161 gives 0.
    const std::vector<BenchCase> cases = {
        {"the fields",
         Slot(1, 3, 566) + Slot(1, 3, 1195) + Slot(1, 3, 1161) + Slot(1, 3, 1012) + Slot(1, 3, 944) +
             Slot(1, 3, 321),
         {2, 0x0102, 5, 6, 7, -1}},
        {"state 1", Slot(1, 3, 309) + Slot(1, 3, 994) + Slot(1, 3, 918), {1, 0, 0}},
        {"state 5 and its extra",
         Slot(2, 0, 309) + Slot(2, 0, 918) + Slot(2, 0, 566) + Slot(2, 0, 1195),
         {0, 0, 31, 9}},
        {"only state 5 is state 5", Slot(2, 0, 0) + Slot(1, 3, 0) + Slot(1, 2, 0), {1, 0, 0}},
        {"a cleared slot", Slot(1, 2, 1195) + Slot(1, 2, 918) + Slot(1, 2, 1161), {-1, 1, 0}},
        {"a row the server never reached is empty", Slot(7, 7, 1195) + Slot(7, 7, 918), {-1, 1}},
    };
    RunCases(bench, cases);
    // A cell packet of state byte 0 clears the slot again.
    Receive({0x01, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The clearing packet carries id bytes of zero, yet the id reads -1 afterwards, so the state
    // byte decides that the slot is empty.
    RunCases(bench, {{"cleared by the server", Slot(1, 3, 1195) + Slot(1, 3, 309), {-1, 0}}});
    noGrid = true;
    RunCases(bench, {{"no grid at all", Slot(1, 3, 1195) + Slot(1, 3, 918), {-1, 1}}});
}

TEST_F(WorldQueryCommands, ASlotOutsideTheRowOrANegativeRowEndsTheRun) {
    // Slots run from 0 to 7 whatever the row holds. A row past the end, such as row 7 above, reads
    // as empty, but a negative row stops the script.
    RunCases(bench, {
                        {"slot 8", Slot(0, 8, 1195), {}, {}, true},
                        {"slot 8, state 5", Slot(0, 8, 0), {}, {}, true},
                        {"slot -1", Slot(0, -1, 309), {}, {}, true},
                        {"row -1", Slot(-1, 0, 566), {}, {}, true},
                    });
}

TEST_F(WorldQueryCommands, ThePickToleranceRefusesANegativeValue) {
    // The tolerance is reached through free functions and outlives the fixture, so the old value
    // is saved here and restored at the end; otherwise later tests would see 300.
    const int32_t before = PickTolerance();
    RunCases(bench, {{"set and read", Ints({300}) + Op(433) + Op(1135), {300}},
                     {"negative", Ints({-1}) + Op(433), {}, {}, true},
                     {"unchanged", Op(1135), {300}}});
    EXPECT_EQ(PickTolerance(), 300) << "the game view's pick reads what the script set";
    ASSERT_TRUE(SetPickTolerance(before));
}

TEST_F(WorldQueryCommands, TheCurrentSquaresBuildAndTheGameViewsValues) {
    RunCases(bench, {{"built", Op(707), {0}}});
    early = true;
    RunCases(bench, {{"early", Op(707), {1}}});
    RunCases(bench, {{"the two values, the first pushed first", Ints({11, 22}) + Op(39), {}}});
    EXPECT_EQ(manager.gameViewScriptValues[0], 11);
    EXPECT_EQ(manager.gameViewScriptValues[1], 22);
    withManager = false;
    // The 5 lies below the two arguments. Finding it alone afterwards shows that both were popped
    // although there was no manager to store them.
    RunCases(bench, {{"no interfaces: popped all the same", Ints({5, 1, 2}) + Op(39), {5}}});
}

TEST_F(WorldQueryCommands, TheSceneReadinessMarks) {
    SceneLoadMonitor& m = cameras.loadMonitor;
    m.highMark = 100;
    m.Update(10, true);
    m.Update(94, true);
    ASSERT_TRUE(m.flag);
    RunCases(bench, {{"loading, the lower of the value and the minimum", Op(784) + Op(730), {1, 10}},
                     {"new marks 30 and 95 keep the flag at 94", Ints({30, 95}) + Op(1111) + Op(784), {1}}});
    EXPECT_EQ(m.lowMark, 30);
    EXPECT_EQ(m.highMark, 95);
    // The last progress value is 94. Under a high mark of 95 the flag stayed up; with the mark at
    // 90 the value is past it and the flag drops.
    RunCases(bench, {{"a high mark of 90 lowers it", Ints({30, 90}) + Op(1111) + Op(784), {0}}});
    // 94 is below the new mark of 99 again, but moving the marks does not raise the flag a second
    // time.
    RunCases(bench, {{"a lowered flag stays down", Ints({20, 99}) + Op(1111) + Op(784), {0}}});
}

TEST_F(WorldQueryCommands, ThePreloadListsProgressAndItsSwitch) {
    RunCases(bench, {{"an empty list", Op(1008), {0}}});
    for (int i = 0; i < 8; ++i) programs.preload.entries.PushBack(PreloadListEntry{});
    programs.nextPreload = 3;
    // The progress is a whole percentage rounded down: 3 * 100 / 8 is 37.5 and reads 37.
    RunCases(bench, {{"3 of 8", Op(1008), {37}}, {"off", Ints({0}) + Op(424), {}}});
    EXPECT_FALSE(programs.preloadEnabled);
    RunCases(bench, {{"only 1 turns it on", Ints({2}) + Op(424), {}}});
    EXPECT_FALSE(programs.preloadEnabled);
    RunCases(bench, {{"on", Ints({1}) + Op(424), {}}});
    EXPECT_TRUE(programs.preloadEnabled);
}

TEST_F(WorldQueryCommands, ThePointerItsButtonsAndTheInputFlags) {
    pointerX = 412.9f;
    // A negative fraction tells truncation from rounding down: -3.5 becomes -3, where a floor
    // would give -4.
    pointerY = -3.5f;
    held[0] = 1;
    held[2] = 1;
    // Bits 0, 2 and 3 are set and bit 1 is clear, so the three opcodes must answer 1, 0, 1.
    inputFlags = 0b1101;
    RunCases(bench, {{"truncated", Op(638) + Op(435), {412, -3}},
                     {"left, middle, right", Op(271), {1, 0, 1}},
                     {"bits 0, 1 and 2", Op(45) + Op(786) + Op(903), {1, 0, 1}}});
    // The flag word does not depend on the session, so it is cleared separately. The six zeros are
    // two coordinates, three buttons and one flag.
    withSession = false;
    inputFlags = 0;
    RunCases(bench, {{"no session", Op(638) + Op(435) + Op(271) + Op(903), {0, 0, 0, 0, 0, 0}}});
}

TEST(WorldQueryCommandTable, EveryOpcodeHasItsOwnHandler) {
    ExpectOwnHandlers({566, 1195, 1161, 1012, 944,  321, 309, 994, 918, 0,  433, 1135, 707,
                       39,  784,  1111, 730,  1008, 424, 638, 435, 271, 45, 786, 903});
}

}  // namespace
}  // namespace kel::commands_test
