// The position instructions: packed coordinates to positions (centred or
// not) and back, the two-bit level of a position against the four-bit level
// of a packed word, moves and the field readers.
#include "instruction_test_support.h"

namespace kel {
namespace {

using test::InstructionBench;

// Each test puts a value on the bench's stacks, runs opcodes by number and compares what is left.
// Opcode 323 turns a packed word and a centre flag into a position, 1191 packs it again, 113 moves
// it, and 1224, 767, 106 and 1130 read its level, x, y and z. A packed word holds the level from
// bit 28, the x tile from bit 14 and the z tile below; this one is level 1, tile 3200, 3200.
constexpr int32_t kTile = (1 << 28) | (3200 << 14) | 3200;

TEST(PositionInstructions, PackedCoordinatesBecomePositions) {
    struct Case {
        int32_t packed, centre;
        std::string position;
    };
    // A tile is 512 units wide: 3200 * 512 = 1638400, and centring adds 256. Only a flag of
    // exactly 1 centres. Level 5 keeps its low two bits and becomes 1, while -1 gives level -1 at
    // the origin, still centred when asked.
    const Case cases[] = {
        {kTile, 1, "position 1 1638656.000000 0.000000 1638656.000000"},
        {kTile, 0, "position 1 1638400.000000 0.000000 1638400.000000"},
        {kTile, 2, "position 1 1638400.000000 0.000000 1638400.000000"},
        {static_cast<int32_t>((5u << 28) | 7), 0, "position 1 0.000000 0.000000 3584.000000"},
        {-1, 0, "position -1 0.000000 0.000000 0.000000"},
        {-1, 1, "position -1 256.000000 0.000000 256.000000"},
    };
    for (const Case& c : cases) {
        InstructionBench bench;
        bench.Ints({c.packed, c.centre});
        ASSERT_TRUE(test::Ok(bench.Run(323)));
        EXPECT_EQ(bench.StringStack(), std::vector<std::string>{c.position}) << c.packed;
        EXPECT_EQ(bench.state->intStack.Depth(), 0u);
    }
}

TEST(PositionInstructions, PositionsBecomePackedCoordinatesAndFields) {
    InstructionBench bench;
    bench.Ints({kTile, 1});
    ASSERT_TRUE(test::Ok(bench.Run(323)));
    ASSERT_TRUE(test::Ok(bench.Run(1191)));
    // The centre offset is lost on the way back: 1638656 / 512 = 3200.5, which truncates to tile
    // 3200.
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{kTile}));

    struct Move {
        std::vector<int32_t> offsets;  // dlevel, dx, dy, dz
        uint16_t reader;
        int32_t expected;
    };
    const Move moves[] = {
        {{0, 0, 0, 0}, 1224, 1},       {{1, 0, 0, 0}, 1224, 2},       {{0, -100, 0, 0}, 767, 1638556},
        {{0, 0, 37, 0}, 106, 37},      {{0, 0, 0, 5}, 1130, 1638661}, {{0, -1638657, 0, 0}, 767, -1},
    };
    for (const Move& m : moves) {
        bench.Ints({kTile, 1});
        ASSERT_TRUE(test::Ok(bench.Run(323)));
        // Pushed in the order of the fields, so dz ends on top of the stack.
        for (int32_t v : m.offsets) bench.state->intStack.Push(v);
        ASSERT_TRUE(test::Ok(bench.Run(113)));
        EXPECT_EQ(bench.state->valueStack.Depth(), 1u);
        // Leaves the reader's result as the only int to compare.
        bench.state->intStack.Clear();
        ASSERT_TRUE(test::Ok(bench.Run(m.reader)));
        EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{m.expected})) << "reader " << m.reader;
        EXPECT_EQ(bench.state->valueStack.Depth(), 0u);
    }
}

TEST(PositionInstructions, TileCoordinatesTruncateTowardZero) {
    struct Case {
        float x;
        int32_t packed;
    };
    // -1 / 512 truncates to tile 0, where rounding down would give -1.
    for (const Case& c : {Case{511.9f, 0}, Case{-1.0f, 0}, Case{512.0f, 1 << 14}, Case{1024.5f, 2 << 14}}) {
        InstructionBench bench;
        bench.state->valueStack.Push([&] {
            ScriptValue v;
            v.AssignPosition({0, c.x, 0.0f, 0.0f});
            v.SetDescriptor(&ValueTypeDescriptor::Position());
            return v;
        }());
        ASSERT_TRUE(test::Ok(bench.Run(1191)));
        EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{c.packed})) << c.x;
    }
}

TEST(PositionInstructions, AMoveRetypesTheValueAndReadersTakeAnIntAsALevel) {
    InstructionBench bench;
    bench.state->valueStack.Push(ScriptIntValue(3));
    bench.Ints({0, 0, 0, 0});
    ASSERT_TRUE(test::Ok(bench.Run(113)));
    EXPECT_EQ(bench.StringStack(), std::vector<std::string>{"position 3 0.000000 0.000000 0.000000"});
    bench.state->valueStack.Clear();
    bench.state->valueStack.Push(ScriptIntValue(9));
    ASSERT_TRUE(test::Ok(bench.Run(1224)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{9}));
    bench.state->intStack.Clear();
    // Both stacks are empty by now, so the reader and then the move must fail for want of
    // arguments.
    EXPECT_TRUE(test::Failed(bench.Run(1224))) << "no value to read";
    EXPECT_TRUE(test::Failed(bench.Run(113))) << "no offsets";
}

}  // namespace
}  // namespace kel
