// The block definition lookup the world update uses: which block of which map
// square a tile falls in, and how a missing list, table or definition answers.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "core/memory/shared_block.h"
#include "defs/types/block_definition_list.h"

namespace kel {
namespace {

const char* Name(LoadStatus s) {
    return s == LoadStatus::kReady ? "ready" : s == LoadStatus::kNotYet ? "not yet" : "failed";
}

// A loaded list: the tables and definitions a test puts in.
class TestBlockList final : public BlockDefinitionList {
public:
    bool ready = true;
    std::map<std::pair<int32_t, int32_t>, std::pair<LoadStatus, BlockTable>> tables;
    std::map<int32_t, SharedRef<BlockDefinition>> definitions;
    std::pair<int32_t, int32_t> lastSquare{-1, -1};

protected:
    bool Ready() const override { return ready; }
    LoadStatus TableOf(int32_t sx, int32_t sz, const BlockTable*& table) override {
        lastSquare = {sx, sz};
        auto it = tables.find({sx, sz});
        if (it == tables.end()) return LoadStatus::kNotYet;
        table = &it->second.second;
        return it->second.first;
    }
    SharedRef<BlockDefinition> Find(int32_t id) override {
        auto it = definitions.find(id);
        return it == definitions.end() ? SharedRef<BlockDefinition>() : it->second;
    }
};

TEST(BlockDefinitionList, AnUnloadedListAnswersNotYet) {
    BlockDefinitionList list;
    SharedRef<BlockDefinition> out;
    EXPECT_EQ(list.GetAt(out, 100, 100), LoadStatus::kNotYet);
    EXPECT_FALSE(out);
}

TEST(BlockDefinitionList, FindsTheBlockOfTheTileInItsSquare) {
    TestBlockList list;
    BlockTable square10;  // map square (1, 0)
    // Block (bx, bz) at index bx * 8 + bz holds id 1000 + index.
    for (int32_t i = 0; i < 64; ++i) square10.ids[i] = 1000 + i;
    square10.ids[9] = 0;      // block (1, 1): nothing
    square10.ids[10] = 4242;  // block (1, 2): unknown id
    list.tables[{1, 0}] = {LoadStatus::kReady, square10};
    list.tables[{2, 0}] = {LoadStatus::kFailed, BlockTable{}};
    for (int32_t i = 0; i < 64; ++i)
        list.definitions[1000 + i] = MakeShared<BlockDefinition>(BlockDefinition{1000 + i});

    struct Case {
        int32_t x, z;
        LoadStatus status;
        int32_t id;  // of the definition handed out
    };
    const Case cases[] = {
        {64, 0, LoadStatus::kReady, 1000},    // first tile of the square
        {71, 7, LoadStatus::kReady, 1000},    // last tile of the same block
        {72, 0, LoadStatus::kReady, 1008},    // next block along x
        {64, 8, LoadStatus::kReady, 1001},    // next block along z
        {127, 63, LoadStatus::kReady, 1063},  // last block of the square
        {74, 12, LoadStatus::kFailed, 0},     // id 0 fails rather than waits
        {75, 17, LoadStatus::kFailed, 0},     // an id the list does not know
        {130, 5, LoadStatus::kFailed, 0},     // the square's table failed
        {200, 5, LoadStatus::kNotYet, 0},     // square (3, 0) still loading
        {10, 300, LoadStatus::kNotYet, 0},    // square (0, 4) still loading
    };
    for (const Case& c : cases) {
        SharedRef<BlockDefinition> out;
        const LoadStatus got = list.GetAt(out, c.x, c.z);
        EXPECT_EQ(got, c.status) << "tile (" << c.x << ", " << c.z << "): " << Name(got) << ", wanted "
                                 << Name(c.status);
        EXPECT_EQ(list.lastSquare, std::make_pair(c.x / 64, c.z / 64))
            << "tile (" << c.x << ", " << c.z << ")";
        if (c.status == LoadStatus::kReady) {
            ASSERT_TRUE(out) << "tile (" << c.x << ", " << c.z << ")";
            EXPECT_EQ(out->id, c.id) << "tile (" << c.x << ", " << c.z << ")";
        } else {
            EXPECT_FALSE(out) << "tile (" << c.x << ", " << c.z << ") handed out a definition";
        }
    }

    list.ready = false;
    SharedRef<BlockDefinition> out;
    EXPECT_EQ(list.GetAt(out, 64, 0), LoadStatus::kNotYet) << "a list that is not ready asks no table";
}

}  // namespace
}  // namespace kel
