// The database commands run by assembled scripts: row fields of every value
// type with the table's defaults and the type defaults behind them, and the
// column index queries over index files the game-data builder encodes,
// including the waits while an index loads and the failures.
#include "command_fixture.h"
#include "defs/types/db_index_cache.h"

namespace kel::script_test {
namespace {

constexpr int32_t kTable = 5;
// Packs table and column into one int, the column in the low 8 bits: Key(1) is 5 * 256 + 1 = 1281.
constexpr int32_t Key(int32_t column) { return kTable << 8 | column; }

// Builds one push instruction per int, first to last, so the last one ends up on top of the stack.
std::string Ints(std::initializer_list<int32_t> ints) {
    std::string out;
    for (int32_t v : ints) out += "    PushConstant int " + std::to_string(v) + "\n";
    return out;
}

// One table with five columns, three rows and their index files. The rows leave out different
// columns, so the same query can meet a row value, a table default or a type default.
struct DbCommands : ::testing::Test {
    void SetUp() override {
        // Columns: 0 a text, 1 an int with two default tuples, 2 a long, 3 a
        // tile vector, 4 (int, text) with two default tuples.
        bench.world.Put(40, kTable, Record(R"({"type": "dbtable", "columns": {"count": 5, "columns": [
            {"column": 0, "types": [36]},
            {"column": 1, "types": [0], "defaults": [[7], [9]]},
            {"column": 2, "types": [49]},
            {"column": 3, "types": [50]},
            {"column": 4, "types": [0, 36], "defaults": [[1, "one"], [2, "two"]]}]}})"));
        bench.world.Put(41, 10, Record(R"({"type": "dbrow", "table": 5, "columns": {"count": 5, "columns": [
            {"column": 0, "types": [36], "tuples": [["first"]]},
            {"column": 2, "types": [49], "tuples": [[5000000000]]},
            {"column": 3, "types": [50], "tuples": [[[1, 2, 3, 4]]]}]}})"));
        bench.world.Put(41, 11, Record(R"({"type": "dbrow", "table": 5, "columns": {"count": 5, "columns": [
            {"column": 0, "types": [36], "tuples": [["second"]]},
            {"column": 4, "types": [0, 36], "tuples": [[3, "three"]]}]}})"));
        // Row 12 has no columns of its own, so what is read from it comes from the defaults.
        bench.world.Put(41, 12, Record(R"({"type": "dbrow", "table": 5})"));
        // Index file 0 lists the table's rows; the index of column n is file n + 1. Files 1, 2 and
        // 5 therefore belong to columns 0, 1 and 4.
        bench.world.PutIndex(kTable, 0, DbIndexFile(R"({"keyType": 0, "entries": [[0, [10, 11, 12]]]})"));
        bench.world.PutIndex(kTable, 1, DbIndexFile(R"({"keyType": 2, "entries": [["second", [11]], ["first", [10]]]})"));
        bench.world.PutIndex(kTable, 2, DbIndexFile(R"({"keyType": 0, "entries": [[9, [10]], [7, [10, 11, 12]]]})"));
        // Value 1 lists row 12 before row 10 on purpose: a refinement that took over this order
        // would be noticed.
        bench.world.PutIndex(kTable, 5, DbIndexFile(R"({"keyType": 0, "entries": [[3, [11]], [1, [12, 10]]]})"));
        // Another table's column, for the refinement check.
        bench.world.PutIndex(6, 1, DbIndexFile(R"({"keyType": 0, "entries": [[7, [10]]]})"));
    }
    const DbQueryResults& Results() { return bench.world.dbResults; }
    CommandBench bench;
};

TEST_F(DbCommands, FieldsComeFromTheRowThenTheTableDefaultsThenTheTypeDefaults) {
    struct Case {
        const char* what;
        int32_t row, column, tuple;
        std::vector<int32_t> ints;
        std::vector<int64_t> longs;
        std::vector<std::string> values;
        // Cases that expect a failure set this and leave their expected values empty, since those
        // are not compared.
        bool fails = false;
    };
    // With no row value and no default, the tuple index is not checked: 99 and 5 give the type
    // default. Once tuples exist the index must lie within them, so 2 fails for a column with two
    // default tuples.
    const Case cases[] = {
        {"the row's text", 10, 0, 0, {}, {}, {"first"}},
        {"the row's long", 10, 2, 0, {}, {5000000000}, {}},
        {"the row's vector", 10, 3, 0, {}, {}, {"vector 1 2 3 4"}},
        {"the row's two fields", 11, 4, 0, {3}, {}, {"three"}},
        {"the table's second default tuple", 10, 1, 1, {9}, {}, {}},
        {"the table's defaults of a two-field column", 12, 4, 1, {2}, {}, {"two"}},
        {"a text without row value or default", 12, 0, 99, {}, {}, {""}},
        {"a long without row value or default", 12, 2, 5, {}, {-1}, {}},
        {"a vector without row value or default", 12, 3, 0, {}, {}, {"vector -1 0 0 0"}},
        {"a row that is not there reads the defaults", 77, 1, 0, {7}, {}, {}},
        {"tuple index equal to the tuple count", 10, 1, 2, {}, {}, {}, true},
        {"tuple index -1", 10, 1, -1, {}, {}, {}, true},
        {"tuple index past the row's tuples", 11, 4, 1, {}, {}, {}, true},
        {"a column past the table's columns", 10, 5, 0, {}, {}, {}, true},
        {"a table that is not there", 10, 6 << 8, 0, {}, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A column of 256 or more is already a full key. It lets a case name another table, as 6
        // << 8 does.
        const int32_t key = c.column >= 256 ? c.column : Key(c.column);
        // The command takes the row, the key and the tuple index, pushed in that order.
        const ScriptOutcome out = bench.Run(Ints({c.row, key, c.tuple}) + "    op711\n");
        EXPECT_EQ(out.failed, c.fails);
        if (c.fails) continue;
        EXPECT_EQ(out.ints, c.ints);
        EXPECT_EQ(out.longs, c.longs);
        EXPECT_EQ(out.values, c.values);
    }
}

TEST_F(DbCommands, FindLeavesTheRowsOfTheValueAndRefineKeepsThoseOfAnotherColumn) {
    // Column 1 is read from index file 2, where value 7 lists rows 10, 11 and 12. The command
    // pushes their number.
    ScriptOutcome out = bench.Run(Ints({Key(1), 7}) + "    op475\n");
    EXPECT_EQ(out.ints, std::vector<int32_t>{3});
    EXPECT_EQ(Results().rows, (std::vector<uint32_t>{10, 11, 12}));
    EXPECT_EQ(Results().table, kTable);

    // Kept in the order of the results, not of the second index.
    bench.world.dbResults.position = 2;
    // Value 1 of column 4 lists 12 and 10. Row 11 drops out, the other two keep their place as 10,
    // 12, and the reading position goes back from 2 to 0.
    out = bench.Run(Ints({Key(4), 1}) + "    op1076\n");
    EXPECT_EQ(out.ints, std::vector<int32_t>{2});
    EXPECT_EQ(Results().rows, (std::vector<uint32_t>{10, 12}));
    EXPECT_EQ(Results().position, 0);

    // A column of another table fails and leaves the results.
    out = bench.Run(Ints({6 << 8 | 0, 7}) + "    op1076\n");
    // The index file for this column exists and lists row 10, so the failure comes from the table
    // differing from that of the results.
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(Results().rows, (std::vector<uint32_t>{10, 12}));

    // A new find replaces the earlier results: value 9 leaves row 10 alone.
    out = bench.Run(Ints({Key(1), 9}) + "    op1340\n");
    EXPECT_FALSE(out.failed);
    EXPECT_TRUE(out.ints.empty()) << "the silent find pushes nothing";
    EXPECT_EQ(Results().rows, (std::vector<uint32_t>{10}));
}

TEST_F(DbCommands, AnAbsentValueEmptiesTheResultsAndARefinementThenFails) {
    // No row has the value 8. That is a valid answer, so 0 is pushed and the script does not fail.
    ScriptOutcome out = bench.Run(Ints({Key(1), 8}) + "    op475\n");
    EXPECT_EQ(out.ints, std::vector<int32_t>{0});
    EXPECT_TRUE(Results().rows.empty());
    // There are no rows left to refine, and the command treats that as a failure instead of
    // pushing 0.
    EXPECT_TRUE(bench.Run(Ints({Key(4), 1}) + "    op1076\n").failed);
    // An int never matches the keys of a text index.
    out = bench.Run(Ints({Key(0), 0}) + "    op475\n");
    // Column 0 is indexed by text. The int 0 finds nothing there, which counts as an empty result
    // and not as an error.
    EXPECT_EQ(out.ints, std::vector<int32_t>{0});
}

TEST_F(DbCommands, AllRowsComeFromTheTablesFileZero) {
    // This command takes the bare table id, not a key with a column.
    const ScriptOutcome out = bench.Run(Ints({kTable}) + "    op1152\n");
    EXPECT_EQ(out.ints, std::vector<int32_t>{3});
    EXPECT_EQ(Results().rows, (std::vector<uint32_t>{10, 11, 12}));
    EXPECT_EQ(Results().table, kTable);
}

TEST_F(DbCommands, AQueryWaitsForItsIndexAndRunsAgainOnceItIsThere) {
    // Key(7) needs index file 8, which has not been put there yet. The script neither fails nor
    // returns but is suspended on the query.
    ScriptOutcome out = bench.Run(Ints({Key(7), 4}) + "    op475\n");
    EXPECT_FALSE(out.failed);
    EXPECT_FALSE(out.returned);
    EXPECT_TRUE(out.suspended);
    out = bench.Tick();
    EXPECT_TRUE(out.suspended) << "still loading";
    // Once the file is there, the next tick runs the query again and finds rows 11 and 12 for
    // value 4.
    bench.world.PutIndex(kTable, 8, DbIndexFile(R"({"keyType": 0, "entries": [[4, [11, 12]]]})"));
    out = bench.Tick();
    EXPECT_TRUE(out.returned);
    // The arguments were pushed back on every wait, so only the count is left.
    EXPECT_EQ(out.ints, std::vector<int32_t>{2});

    // Listing a table's rows waits in the same way: table 9 has no file 0.
    out = bench.Run(Ints({9}) + "    op1152\n");
    EXPECT_TRUE(out.suspended);
}

TEST_F(DbCommands, AnIndexThatCannotBeLoadedFailsTheQuery) {
    // Files 3 and 4 belong to columns 2 and 3. Both are present but cannot be decoded, so the
    // query fails at once and does not wait.
    bench.world.PutIndex(kTable, 3, {});
    bench.world.PutIndex(kTable, 4, {7, 0});
    EXPECT_TRUE(bench.Run(Ints({Key(2), 0}) + "    op475\n").failed) << "an empty file";
    EXPECT_TRUE(bench.Run(Ints({Key(3), 0}) + "    op475\n").failed) << "key type 7";
    // Until now a missing file meant that it was still loading. With this flag it counts as a
    // failure, and the same kind of query fails where it would have waited.
    bench.world.indexFiles.missingIsFailure = true;
    EXPECT_TRUE(bench.Run(Ints({Key(9), 0}) + "    op475\n").failed) << "no such file";
    EXPECT_TRUE(bench.Run(Ints({8}) + "    op1152\n").failed) << "no such table";
}

}  // namespace
}  // namespace kel::script_test
