// The bit sections of the player and NPC update packets against bit strings
// typed from the record layouts, over the client's list order and idle passes.
#include "gameserver/update_packets.h"

#include <gtest/gtest.h>

#include <string>

namespace gameserver {
namespace {

using Bytes = std::vector<uint8_t>;

// "1 01 ..." packed most significant bit first; '|' pads to the next whole byte.
Bytes Bits(const std::string& text) {
    Bytes out;
    size_t bit = 0;
    for (char c : text) {
        if (c == '|') {
            bit = out.size() * 8;
            continue;
        }
        if (c != '0' && c != '1') continue;
        if (bit % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
        ++bit;
    }
    return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Framed(const Bytes& block) { return Cat({0, 0}, block); }

TEST(PlayerUpdate, FirstCycleShowsTheLocalPlayerAndAddsASecond) {
    PlayerListMirror mirror(1);
    std::map<int32_t, PlayerMove> moves;
    PlayerMove add;
    add.kind = PlayerMove::kAdd;
    add.tileX = 36;
    add.tileZ = 22;
    add.squareFirst = std::array<int32_t, 4>{0, 50, 50, 2};
    moves[2] = add;
    std::map<int32_t, PlayerBlock> blocks;
    blocks[1].statusValue = 1;
    blocks[2].statusValue = 2;
    const Bytes bits = Bits(
        "1 1 00 |"                                  // pass 1: the local player, a block and no move
        // pass 4: player 2 enters after a long coarse move to square (50, 50) at walking speed
        "1 00 1 11 10 00 00110010 00110010 100100 010110 1"
        "0 11 11111111100 |");                      // and the 2045 players after it are idle
    const Bytes expected = Cat(Cat(bits, Framed(blocks[1].Encode())), Framed(blocks[2].Encode()));
    EXPECT_EQ(mirror.Encode(moves, blocks), expected);
    EXPECT_TRUE(mirror.InView(2));

    // Next cycle: the added player and the idle ones were idle before; the
    // local player was not. Player 2 walks one tile north (code 6).
    moves.clear();
    moves[2].kind = PlayerMove::kWalk;
    moves[2].code = PlayerWalkCode(0, 1);
    EXPECT_EQ(mirror.Encode(moves, {}), Bits("0 00 |"              // pass 1: player 1 idle
                                             "1 0 01 110 0 |"      // pass 2: player 2 walks
                                             "0 11 11111111100 |"));  // pass 3: the rest idle
}

TEST(PlayerUpdate, RecordsOfEveryMoveKind) {
    PlayerListMirror mirror(1);
    PlayerMove m;
    m.kind = PlayerMove::kTurn;
    m.code = 7;
    m.corner = 0;
    const Bytes idleRest = Bits("0 11 11111111101 |");  // 2046 others, all idle: one entry and 2045 more
    EXPECT_EQ(mirror.Encode({{1, m}}, {}), Cat(Bits("1 0 01 111 1 00 |"), idleRest));
    m = {};
    m.kind = PlayerMove::kRun;
    m.code = PlayerRunCode(2, 1);
    // Player 1 was not idle, so it stays in pass 1.
    EXPECT_EQ(mirror.Encode({{1, m}}, {}), Cat(Bits("1 0 10 1010 |"), Bits("0 11 11111111101 |")));
    m = {};
    m.kind = PlayerMove::kJump;
    m.dx = -16;
    m.dz = 1;
    m.speed = MoveCode::kPlace;
    EXPECT_EQ(mirror.Encode({{1, m}}, {}), Cat(Bits("1 0 11 0 100 00 10000 00001 |"), Bits("0 11 11111111101 |")));
    m = {};
    m.kind = PlayerMove::kFarJump;
    m.dx = 1;
    m.dz = -1;
    m.dlevel = 1;
    m.speed = MoveCode::kRun;
    EXPECT_EQ(mirror.Encode({{1, m}}, {}),
              Cat(Bits("1 0 11 1 011 01 00000000000001 11111111111111 |"), Bits("0 11 11111111101 |")));
}

TEST(PlayerUpdate, RemovalTakesThePlayerOutOfView) {
    PlayerListMirror mirror(1);
    PlayerMove add;
    add.kind = PlayerMove::kAdd;
    mirror.Encode({{5, add}}, {});
    ASSERT_TRUE(mirror.InView(5));
    PlayerMove remove;
    remove.kind = PlayerMove::kRemove;
    // Both were idle before (player 1 skipped, player 5 added): pass 1 is
    // empty, pass 2 holds player 1 (idle) then player 5; pass 3 the outside
    // players idle before, 2..4 and 6..2047.
    EXPECT_EQ(mirror.Encode({{5, remove}}, {}), Bits("| 0 00 1 0 00 0 | 0 11 11111111100 |"));
    EXPECT_FALSE(mirror.InView(5));
    EXPECT_THROW(mirror.Encode({{1, remove}}, {}), std::logic_error);
}

TEST(PlayerUpdate, SkipCountsUseTheSmallestClass) {
    // Player 40 enters and the rest stay idle: the 38 before it take the
    // 8-bit class, the 2007 after it the 11-bit one.
    PlayerListMirror mirror(1);
    std::map<int32_t, PlayerMove> moves;
    PlayerMove add;
    add.kind = PlayerMove::kAdd;
    moves[40] = add;
    const Bytes got = mirror.Encode(moves, {});
    // pass 1: player 1 idle; pass 4: 2..39 idle (38: the 8-bit class, 37 more),
    // player 40 enters, 41..2047 idle (2007: 2006 more).
    EXPECT_EQ(got, Bits("0 00 | 0 10 00100101 1 00 0 000000 000000 0 0 11 11111010110 |"));
}

TEST(NpcUpdate, AdditionsThenStepsAndRemoval) {
    NpcListMirror mirror;
    NpcBlock block;
    block.animationSet = 3;
    NpcAddition a;
    a.index = 10;
    a.type = 4;
    a.dx = 8;
    a.dz = -7;
    const Bytes first = mirror.Encode({}, {a}, {{10, block}});
    EXPECT_EQ(first, Cat(Bits("00000000 000000000001010 1 000 01000 00 000000000000100 11001 1 111111111111111 |"),
                         Framed({0x02, 0x08, 0x03, 0x00})));
    EXPECT_EQ(mirror.Shown(), std::vector<int32_t>{10});

    EXPECT_EQ(mirror.Encode({{10, {NpcMove::kWalk, NpcStepCode(1, 0), 0}}}, {}, {}),
              Bits("00000001 1 01 010 0 111111111111111 |"));
    EXPECT_EQ(mirror.Encode({{10, {NpcMove::kRun, NpcStepCode(0, 1), NpcStepCode(-1, -1)}}}, {}, {}),
              Bits("00000001 1 10 1 000 101 0 111111111111111 |"));
    EXPECT_EQ(mirror.Encode({}, {}, {}), Bits("00000001 0 111111111111111 |"));
    EXPECT_EQ(mirror.Encode({{10, {NpcMove::kRemove, 0, 0}}}, {}, {}), Bits("00000001 1 11 111111111111111 |"));
    EXPECT_TRUE(mirror.Shown().empty());
}

TEST(NpcUpdate, AnAdditionOutOfReachIsAFault) {
    NpcListMirror mirror;
    NpcAddition a;
    a.index = 1;
    a.dx = 16;
    EXPECT_THROW(mirror.Encode({}, {a}, {}), std::logic_error);
    a.dx = -16;
    EXPECT_NO_THROW(mirror.Encode({}, {a}, {}));
}

TEST(UpdateCodes, StepTables) {
    // Player walk order from (-1, -1) row by row; NPC steps clockwise from +z.
    EXPECT_EQ(PlayerWalkCode(-1, -1), 0);
    EXPECT_EQ(PlayerWalkCode(1, 1), 7);
    EXPECT_EQ(PlayerWalkCode(0, 0), -1);
    EXPECT_EQ(PlayerRunCode(-1, -2), 1);
    EXPECT_EQ(PlayerRunCode(2, 0), 8);
    EXPECT_EQ(PlayerRunCode(1, 1), -1);
    EXPECT_EQ(NpcStepCode(0, 1), 0);
    EXPECT_EQ(NpcStepCode(1, -1), 3);
    EXPECT_EQ(NpcStepCode(-1, 1), 7);
}

}  // namespace
}  // namespace gameserver
