// The group table commands over value tables of the test's own, filled the
// way the server's packets fill them: the reads of each list, the searches
// that find nothing, the empty cell against a stored 0, and every index
// outside its list ending the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench_context.h"
#include "net/value_tables.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;

// Marks a cell that holds no value. It has to differ from 0, because a stored 0 is a real value:
// op 804 answers 1 for a stored 0 and 0 for this marker.
constexpr uint32_t kEmpty = kValueTableEmptyCell;

// Each test gets a fresh set of two records, and the commands reach it through ValueTables(). The
// expected numbers in the tests are read straight off the layout built in SetUp, so a change to a
// column, row or cell here changes them too.
struct GroupTableCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        // Record 0: three columns, two rows, the second pinned; record 1 bare.
        ValueTable first(700);
        // Position -1 keeps the order of the calls: the columns end at 0, 1 and 2, so entry 2
        // reads 33 and a search for 22 gives 1.
        for (uint32_t column : {11u, 22u, 33u}) ASSERT_TRUE(InsertValueTableColumn(first, -1, column));
        ASSERT_TRUE(InsertValueTableRow(first, -1, 101));
        ASSERT_TRUE(InsertValueTableRow(first, -1, 102));
        // Only row 1 is pinned, so op 930 must tell the two rows apart: 0 for row 0, 1 for row 1.
        first.entryPins[1] = 1;
        // Row 0 holds a value, the empty marker and a stored 0. The -7 is kept as its unsigned bit
        // pattern and has to come back from op 543 as a signed -7.
        const uint32_t cells[2][3] = {{5, kEmpty, 0}, {kEmpty, static_cast<uint32_t>(-7), 9}};
        for (size_t r = 0; r < 2; ++r)
            for (size_t c = 0; c < 3; ++c) first.entryCells[r][c] = cells[r][c];
        // The returned index is what the scripts push as the record number, so 0 must name id 700
        // and 1 must name id 800.
        ASSERT_EQ(tables.Insert(first, -1), 0);
        ValueTable second(800);
        ASSERT_EQ(tables.Insert(second, -1), 1);
    }
    ValueTableSet* ValueTables() override { return noTables ? nullptr : &tables; }

    ValueTableSet tables;
    // Set by a test after SetUp has run: the filled set stays in place but the commands get null
    // instead.
    bool noTables = false;
};

// Each case chains several commands in one run, and the expected list holds their results in the
// order they were pushed. For list D the three ints are record, row and column, so {0, 1, 1} reads
// the -7.
TEST_F(GroupTableCommands, RecordsAndTheirLists) {
    const std::vector<BenchCase> cases = {
        {"records and their ids", Op(1371) + Ints({0}) + Op(1073) + Ints({1}) + Op(1073), {2, 700, 800}},
        {"a record by id; an id no record has", Ints({800}) + Op(860) + Ints({999}) + Op(860), {1, -1}},
        {"list A: count, entry, search",
         Ints({0}) + Op(1124) + Ints({0, 2}) + Op(115) + Ints({0, 22}) + Op(873) + Ints({0, 44}) + Op(873),
         {3, 33, 1, -1}},
        {"list B: count, entry, search (a list A id is not in it)",
         Ints({0}) + Op(1351) + Ints({0, 1}) + Op(461) + Ints({0, 102}) + Op(245) + Ints({0, 11}) + Op(245),
         {2, 102, 1, -1}},
        {"a bare record's lists are empty",
         Ints({1}) + Op(1124) + Ints({1}) + Op(1351) + Ints({1, 5}) + Op(873),
         {0, 0, -1}},
        {"list C: a free row, a pinned one", Ints({0, 0}) + Op(930) + Ints({0, 1}) + Op(930), {0, 1}},
        {"list D: a value, a stored 0, the empty marker",
         Ints({0, 0, 0}) + Op(543) + Ints({0, 0, 2}) + Op(543) + Ints({0, 0, 1}) + Op(543) + Ints({0, 1, 1}) +
             Op(543),
         {5, 0, 0, -7}},
        {"list D tells a stored 0 from no value",
         Ints({0, 0, 2}) + Op(804) + Ints({0, 0, 1}) + Op(804),
         {1, 0}},
    };
    RunCases(bench, cases);
}

// The indexes sit just past the ends of what SetUp built: record 2 of two, column 3 of three, row
// 2 of two. A search for an id that is missing gives -1, but a search in a record that does not
// exist ends the run.
TEST_F(GroupTableCommands, AnIndexOutsideItsListEndsTheRun) {
    const std::vector<BenchCase> cases = {
        {"record past the last", Ints({2}) + Op(1073), {}, {}, true},
        {"record below 0", Ints({-1}) + Op(1124), {}, {}, true},
        {"record past the last, list B", Ints({2}) + Op(1351), {}, {}, true},
        {"search in no record", Ints({2, 11}) + Op(873), {}, {}, true},
        {"search in no record, list B", Ints({5, 101}) + Op(245), {}, {}, true},
        {"list A past its end", Ints({0, 3}) + Op(115), {}, {}, true},
        {"list B past its end", Ints({0, 2}) + Op(461), {}, {}, true},
        {"list B below 0", Ints({0, -1}) + Op(461), {}, {}, true},
        {"list C past its end", Ints({0, 2}) + Op(930), {}, {}, true},
        {"list D row past its end", Ints({0, 2, 0}) + Op(543), {}, {}, true},
        {"list D cell past its end", Ints({0, 0, 3}) + Op(804), {}, {}, true},
        {"list D of a bare record", Ints({1, 0, 0}) + Op(804), {}, {}, true},
    };
    RunCases(bench, cases);
}

// With a null set the count is 0 and the search by id gives -1, so a script may ask both at that
// point; reading a record still ends the run.
TEST_F(GroupTableCommands, BeforeTheServerSentAnyTable) {
    noTables = true;
    RunCases(bench, {{"no records, none found", Op(1371) + Ints({700}) + Op(860), {0, -1}},
                     {"no record to read", Ints({0}) + Op(1073), {}, {}, true}});
}

TEST(GroupTableCommandTable, EveryOpcodeHasItsOwnHandler) {
    ExpectOwnHandlers({1371, 1073, 860, 1124, 115, 873, 1351, 461, 245, 930, 804, 543});
}

}  // namespace
}  // namespace kel::commands_test
