// The maths, random and date instructions: angles at the quarter turns,
// roots and powers at their special bases, the float32 random scale, leap
// years across the calendar reforms and day numbers at month and year ends.
#include <climits>
#include <cstdlib>
#include <ctime>

#include "instruction_test_support.h"

namespace kel {
namespace {

using test::InstructionBench;

struct Case {
    uint16_t opcode;
    std::vector<int32_t> in;
    std::vector<int32_t> out;
};

void Check(const Case& c) {
    InstructionBench bench;
    for (int32_t v : c.in) bench.state->intStack.Push(v);
    ASSERT_TRUE(test::Ok(bench.Run(c.opcode))) << "opcode " << c.opcode;
    EXPECT_EQ(bench.IntStack(), c.out) << "opcode " << c.opcode << " first argument " << c.in.at(0);
}

TEST(MathsInstructions, TrigonometryRootsAndPowers) {
    const Case cases[] = {
        {442, {0, 1}, {0}},  // y, x
        {442, {1, 0}, {4096}},
        {442, {0, -1}, {8192}},
        {442, {-1, 0}, {12288}},
        {442, {1, 1}, {2048}},
        {977, {0}, {16384}},
        {977, {4096}, {0}},
        {977, {8192}, {-16384}},
        {977, {16384 + 8192}, {-16384}},  // only the low 14 bits count
        {1178, {4096}, {16384}},
        {1178, {-4096}, {-16384}},
        {1178, {0}, {0}},
        {583, {16}, {4}},
        {583, {15}, {3}},
        {583, {-1}, {INT_MIN}},
        {583, {INT_MAX}, {46340}},
        {296, {0, 0}, {0}},  // base, exponent
        {296, {2, -1}, {0}},
        {296, {2, 10}, {1024}},
        {296, {-3, 3}, {-27}},
        {296, {2, 31}, {INT_MIN}},  // past the int range
        {587, {27, 3}, {3}},  // base, n
        {587, {5, 0}, {INT_MAX}},
        {587, {0, 0}, {0}},
        {587, {7, 1}, {7}},
        {587, {99, 2}, {9}},
        {587, {81, 4}, {3}},
        {587, {1024, 5}, {4}},
        {587, {4, -1}, {0}},
        {825, {1900}, {0}},
        {825, {2000}, {1}},
        {825, {2024}, {1}},
        {825, {2023}, {0}},
        {825, {1500}, {1}},
        {825, {1582}, {0}},
        {825, {1584}, {1}},
        {825, {0}, {1}},
        {825, {-1}, {1}},
        {825, {-4}, {0}},
        {840, {0}, {16912800}},
        {840, {1}, {16912800 + 1440}},
        {492, {701, 0}, {256}},
        {492, {0, 701}, {256}},
        {865, {0}, {0}},
    };
    for (const Case& c : cases) Check(c);
}

TEST(MathsInstructions, RandomNumbersStayInTheirRanges) {
    std::srand(7);
    for (int i = 0; i < 2000; ++i) {
        InstructionBench bench;
        bench.Ints({10});
        ASSERT_TRUE(test::Ok(bench.Run(865)));
        const int32_t r = bench.IntStack()[0];
        EXPECT_TRUE(r >= 0 && r <= 10) << r;  // 10 only when rand() rounds to 2^31
        bench.Ints({3});
        ASSERT_TRUE(test::Ok(bench.Run(612)));
        EXPECT_TRUE(bench.IntStack()[0] >= 0 && bench.IntStack()[0] <= 4);
        bench.Ints({0, 0});  // a, b: 2^8 whatever rand() gives
        ASSERT_TRUE(test::Ok(bench.Run(492)));
        EXPECT_EQ(bench.IntStack()[0], 256);
    }
}

TEST(MathsInstructions, DayNumbersBecomeDatesAndBack) {
    struct Date {
        int32_t day, dayOfMonth, month, year;
    };
    const Date dates[] = {
        {0, 27, 1, 2002},     {1, 28, 1, 2002},   {2, 1, 2, 2002},  // no 29 February in 2002
        {-11745, 1, 0, 1970}, {-1, 26, 1, 2002},  {672, 31, 11, 2003},  // a year's last day
        {673, 1, 0, 2004},    {731, 28, 1, 2004}, {732, 29, 1, 2004},   // leap day
        {733, 1, 2, 2004},    {-730, 28, 1, 2000}, {-729, 29, 1, 2000}, // 2000 is a leap year
        {-1825, 28, 1, 1997}, {-11746, 31, 11, 1969},
    };
    for (const Date& d : dates) {
        InstructionBench bench;
        bench.Ints({d.day});
        ASSERT_TRUE(test::Ok(bench.Run(1064)));
        EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{d.dayOfMonth, d.month, d.year})) << "day " << d.day;
        if (d.year < 1970) continue;  // before 1970 the rounding differs by design
        bench.Ints({d.dayOfMonth, d.month, d.year});
        ASSERT_TRUE(test::Ok(bench.Run(1293)));
        EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{d.day})) << "day " << d.day;
    }
    InstructionBench bench;
    bench.Ints({29, 1, 2003});  // normalised to 1 March
    ASSERT_TRUE(test::Ok(bench.Run(1293)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{367}));
}

// A date no calendar holds, its fields at the ends of the int range, still
// gives a day number.
TEST(MathsInstructions, ADateAtTheEndsOfTheIntRangeStillGivesADay) {
    const int32_t ends[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX};
    for (const int32_t day : ends)
        for (const int32_t month : ends)
            for (const int32_t year : ends) {
                InstructionBench bench;
                bench.Ints({day, month, year});
                ASSERT_TRUE(test::Ok(bench.Run(1293))) << day << " " << month << " " << year;
                EXPECT_EQ(bench.IntStack().size(), 1u) << day << " " << month << " " << year;
            }
}

TEST(MathsInstructions, TheDateRoundTripHoldsInFarTimeZones) {
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    for (const char* zone : {"UTC", "Pacific/Kiritimati", "Etc/GMT+11", "America/New_York"}) {
        setenv("TZ", zone, 1);
        tzset();
        InstructionBench bench;
        bench.Ints({27, 1, 2002});
        ASSERT_TRUE(test::Ok(bench.Run(1293)));
        EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{0})) << zone;
    }
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(MathsInstructions, TheCurrentMinuteFollowsTheClock) {
    InstructionBench bench;
    const int64_t before = std::time(nullptr) / 60;
    ASSERT_TRUE(test::Ok(bench.Run(628)));
    const int64_t after = std::time(nullptr) / 60;
    ASSERT_EQ(bench.state->intStack.Depth(), 1u);
    EXPECT_GE(bench.IntStack()[0], before);
    EXPECT_LE(bench.IntStack()[0], after);
}

}  // namespace
}  // namespace kel
