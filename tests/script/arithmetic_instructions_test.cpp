// The integer, bit-field and packed-coordinate instructions on tables of
// cases: wrapping at the int limits, shifts of 31 and 32, ranges of 32 bits,
// and the divisions that must end the script instead of trapping.
#include <climits>

#include "instruction_test_support.h"

namespace kel {
namespace {

using test::InstructionBench;

struct Case {
    uint16_t opcode;
    std::vector<int32_t> in;  // pushed first to last
    std::vector<int32_t> out;
};

TEST(ArithmeticInstructions, ComputeTheirTables) {
    const Case cases[] = {
        {1341, {5, 7}, {12}},
        {1341, {INT_MAX, 1}, {INT_MIN}},
        {69, {5, 7}, {-2}},
        {69, {INT_MIN, 1}, {INT_MAX}},
        {67, {65536, 65536}, {0}},
        {67, {-3, 7}, {-21}},
        {1060, {7, 2}, {3}},
        {1060, {-7, 2}, {-3}},
        {1060, {INT_MIN, 1}, {INT_MIN}},
        {1286, {-7, 3}, {-1}},
        {1286, {7, -3}, {1}},
        {1189, {100000, 1000, 100000}, {10000000}},  // a * c / b, the product in 64 bits
        {1189, {INT_MAX, 2, 2}, {INT_MAX}},
        {1189, {-7, 2, 1}, {-3}},
        {845, {0, 100, 0, 10, 5}, {50}},  // y0, y1, x0, x1, x
        {845, {10, 20, 0, 3, 1}, {13}},
        {401, {200, 50}, {300}},
        {401, {-7, 10}, {-7}},
        {890, {-1, 3}, {3}},
        {105, {-1, 3}, {-1}},
        {466, {-5}, {5}},
        {466, {INT_MIN}, {INT_MIN}},
        {97, {0x0F, 0xF0}, {0xFF}},
        {879, {0x0F, 0xFC}, {0x0C}},
        {1192, {0}, {-1}},
        {837, {-1}, {32}},
        {837, {0x55}, {4}},
        {837, {0}, {0}},
        {488, {0, 31}, {INT_MIN}},
        {488, {0, 32}, {1}},  // the index keeps its low 5 bits
        {920, {-1, 31}, {INT_MAX}},
        {1123, {1, 32}, {0}},
        {421, {INT_MIN, 31}, {1}},
        {421, {INT_MIN, 63}, {1}},
        {421, {1, 1}, {0}},
        {1391, {0, 3, 5}, {0x38}},
        {1391, {0x1234, 0, 31}, {0x1234}},  // 32 bits: the mask is 0
        {1172, {-1, 3, 5}, {~0x38}},
        {1172, {-1, 0, 31}, {-1}},
        {833, {0xAB, 4, 7}, {0xA}},
        {833, {-1, 0, 31}, {-1}},
        {833, {INT_MIN, 31, 31}, {1}},
        {833, {-1, 28, 31}, {15}},
        {833, {-1, 0, INT_MIN + 7}, {0xFF}},  // index arithmetic wraps, no overflow
        {1391, {0, INT_MIN, INT_MAX}, {0}},
        {35, {0, 100, 4, 7}, {0xF0}},  // a, v, lo, hi: clamped to the field
        {35, {0, -1, 4, 7}, {-16}},    // a negative value goes in as it is
        {35, {0xFFFF, 3, 4, 7}, {0xFF3F}},
        {35, {5, 9, 0, 31}, {5}},  // a 32-bit range: mask 0, min(0, 9) is 0, a kept
        {524, {-1}, {16383}},
        {1322, {-1}, {16383}},
        {114, {-1}, {15}},
        {114, {(2 << 28) | (3200 << 14) | 3200}, {2}},
        {1322, {(2 << 28) | (3200 << 14) | 3201}, {3200}},
        {524, {(2 << 28) | (3200 << 14) | 3201}, {3201}},
        {1319, {16383, 0, 0, 1}, {1 << 14}},  // c, dx, dlevel, dz: z carries into x
        {1319, {0, 2, 1, 3}, {(1 << 28) | (2 << 14) | 3}},
        {1319, {0, 0, -1, 0}, {-(1 << 28)}},
    };
    for (const Case& c : cases) {
        InstructionBench bench;
        bench.state->intStack.Push(99);  // below the arguments, untouched
        for (int32_t v : c.in) bench.state->intStack.Push(v);
        ASSERT_TRUE(test::Ok(bench.Run(c.opcode))) << "opcode " << c.opcode;
        std::vector<int32_t> expected = {99};
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(bench.IntStack(), expected) << "opcode " << c.opcode << " first argument " << c.in[0];
    }
}

TEST(ArithmeticInstructions, ImpossibleQuotientsEndTheScript) {
    const Case cases[] = {
        {1060, {7, 0}, {}},
        {1060, {INT_MIN, -1}, {}},
        {1286, {7, 0}, {}},
        {1286, {INT_MIN, -1}, {}},
        {1189, {7, 0, 3}, {}},
        {845, {0, 10, 4, 4, 6}, {}},              // x1 == x0
        {845, {0, INT_MIN, 0, -1, 1}, {}},        // INT_MIN / -1 in the slope
    };
    for (const Case& c : cases) {
        InstructionBench bench;
        for (int32_t v : c.in) bench.state->intStack.Push(v);
        EXPECT_TRUE(test::Failed(bench.Run(c.opcode))) << "opcode " << c.opcode;
        EXPECT_EQ(bench.state->intStack.Depth(), 0u) << "every argument popped, nothing pushed";
    }
}

TEST(ArithmeticInstructions, AShortStackFailsInsteadOfReadingBelowIt) {
    for (uint16_t opcode : {1341, 1060, 1189, 845, 35, 1319, 466, 524}) {
        InstructionBench bench;
        EXPECT_TRUE(test::Failed(bench.Run(opcode))) << "opcode " << opcode;
        EXPECT_EQ(bench.state->intStack.Depth(), 0u);
    }
}

TEST(ArithmeticInstructions, OneInOneOutKeepsTheDepth) {
    InstructionBench bench;
    bench.Ints({1, 2, 3});
    ASSERT_TRUE(test::Ok(bench.Run(1192)));
    ASSERT_TRUE(test::Ok(bench.Run(466)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{1, 2, 4}));
}

}  // namespace
}  // namespace kel
