// The player update's bit records from bits typed by hand, read into moves
// and applied to the table: walks, removals, jumps, region moves and the
// records that name no speed.
#include <gtest/gtest.h>

#include <functional>

#include "world/actors/actor_list.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/bit_writer.h"

namespace kel {
namespace {

using test::BitWriter;

class PlayerTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerTable::Block block;
        block.localIndex = 1;
        block.tileX = 3200;
        block.tileZ = 3200;
        for (int32_t i = 2; i < PlayerTable::kSlotCount; ++i) block.outside.push_back({i, 0, 50, 50});
        actors.players.CreateFromUpdate(block, 1);
    }
    // Reads and applies a bit section; the queued indices come back.
    std::vector<int32_t> Apply(const BitWriter& w) {
        ByteBuffer b = w.Buffer();
        BitReader bits(b);
        PlayerMoves moves;
        actors.players.ReadBitSection(bits, moves);
        std::vector<int32_t> updates;
        actors.players.ApplyMoves(moves, 10, updates);
        return updates;
    }
    PlayerEntity& Local() { return *actors.players.Player(1); }
    // Pass 1 with the local player's record, then empty passes: pass 3 skips
    // all 2046 outside players with one 11-bit count.
    static BitWriter LocalRecord(const std::function<void(BitWriter&)>& record) {
        BitWriter w;
        w.Bits(1, 1);
        record(w);
        w.Align();
        // Pass 2: nothing idle. Pass 3: none idle before. Pass 4: 2046 entries, skip all.
        w.Bits(0, 1).Bits(3, 2).Bits(2045, 11).Align();
        return w;
    }

    ActorList actors;
};

TEST_F(PlayerTableTest, AWalkWithACornerQueuesBothTilesFromTheStart) {
    const float x = Local().position[0], z = Local().position[2];
    const std::vector<int32_t> updates = Apply(LocalRecord([](BitWriter& w) {
        w.Bits(0, 1).Bits(1, 2).Bits(7, 3).Bits(1, 1).Bits(0, 2);  // walk d=7 via corner e=0
    }));
    EXPECT_TRUE(updates.empty());
    PlayerEntity& p = Local();
    ASSERT_GE(p.pathQueue.Count(), 2u);
    EXPECT_EQ(p.pathQueue.Last().x, x + 512);
    EXPECT_EQ(p.pathQueue.Last().z, z + 512);
    EXPECT_EQ(actors.players.Slot(1)->moveSpeed, &MoveSpeed::Run);
    EXPECT_EQ(actors.players.localList, std::vector<int32_t>{1});
    EXPECT_TRUE(actors.players.IdleBefore(2)) << "skipped players were idle";
}

TEST_F(PlayerTableTest, ANearJumpPlacesAtOnceAndCodesFiveToSevenAreIgnored) {
    const float x = Local().position[0];
    // dx bits 5-9 = 0x10 (-16 tiles), speed 4 (place at once).
    Apply(LocalRecord(
        [](BitWriter& w) { w.Bits(0, 1).Bits(3, 2).Bits(0, 1).Bits(4u << 12 | 0x10u << 5, 15); }));
    EXPECT_EQ(Local().position[0], x - 16 * 512);
    EXPECT_TRUE(Local().pathQueue.Count() <= 1u);
    EXPECT_EQ(actors.players.Slot(1)->moveSpeed, &MoveSpeed::Instant);
    const float placed = Local().position[0];
    for (uint32_t code = 5; code <= 7; ++code) {
        actors.players.SetIdleBefore(1, false);
        Apply(LocalRecord(
            [code](BitWriter& w) { w.Bits(0, 1).Bits(3, 2).Bits(0, 1).Bits(code << 12 | 1u << 5, 15); }));
        EXPECT_EQ(Local().position[0], placed) << "speed code " << code;
        EXPECT_EQ(Local().pathQueue.Count(), 1u) << "speed code " << code;
    }
}

TEST_F(PlayerTableTest, ARemovedPlayerKeepsItsSquareAndComesBackWithItsState) {
    // Bring player 2 in: pass 1 local idle (skip 0), pass 2 none, pass 3 none,
    // pass 4 player 2 enters at tile (5, 6) of square (50, 50), the rest skipped.
    BitWriter w;
    w.Bits(0, 1).Bits(0, 2).Align();
    w.Align();
    w.Bits(1, 1).Bits(0, 2).Bits(0, 1).Bits(5, 6).Bits(6, 6).Bits(1, 1);
    w.Bits(0, 1).Bits(3, 2).Bits(2044, 11).Align();
    EXPECT_EQ(Apply(w), std::vector<int32_t>{2});
    auto p2 = actors.players.Player(2);
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->position[0], (50 * 64 + 5) * 512 + 256);
    EXPECT_EQ(actors.players.localList, (std::vector<int32_t>{1, 2}));
    p2->teamId = 9;
    p2->SetPosition(3210000, 0, 3210000);
    p2->pathQueue.Clear();
    // Its place in the scene; the test holds the player past its removal.
    p2->display = MakeShared<ActorSceneEntity>(*p2, SharedRef<WorldScene>());
    const SharedRef<ActorSceneEntity> shown = p2->display;

    // Both were idle last time: pass 1 is empty, pass 2 keeps the local
    // player idle and removes player 2; pass 3 skips the 2045 others.
    BitWriter r;
    r.Bits(0, 1).Bits(0, 2).Bits(1, 1).Bits(0, 1).Bits(0, 2).Bits(0, 1).Align();
    r.Bits(0, 1).Bits(3, 2).Bits(2044, 11).Align();
    Apply(r);
    const PlayerSlot& slot = *actors.players.Slot(2);
    EXPECT_FALSE(slot.player);
    EXPECT_EQ(slot.regionX, 97) << "3,210,000 / 32,768";
    EXPECT_EQ(slot.savedTeamId, 9);
    EXPECT_EQ(actors.players.localList, std::vector<int32_t>{1});
    EXPECT_FALSE(p2->display) << "the removed player left the scene though still held";
    EXPECT_EQ(shown->FollowedActor(), nullptr);
}

TEST_F(PlayerTableTest, ARegionLongMoveWrapsAndSetsTheSpeed) {
    // Pass 1: local idle; pass 2 none; pass 3 none; pass 4: player 2 long move, rest skipped.
    BitWriter w;
    w.Bits(0, 1).Bits(0, 2).Align();
    w.Align();
    w.Bits(1, 1).Bits(3, 2).Bits(3u << 18 | 1u << 16 | 0xFFu << 8 | 1u, 20);
    w.Bits(0, 1).Bits(3, 2).Bits(2044, 11).Align();
    Apply(w);
    const PlayerSlot& slot = *actors.players.Slot(2);
    EXPECT_EQ(slot.regionLevel, 1);
    EXPECT_EQ(slot.regionX, 49) << "(50 + 255) mod 256";
    EXPECT_EQ(slot.regionZ, 51);
    EXPECT_EQ(slot.moveSpeed, &MoveSpeed::Run);
}

// A region record may carry another ahead of its own fields: the inner one
// is applied first, then each add with its fields, the innermost first.
TEST_F(PlayerTableTest, NestedRegionRecordsApplyTheInnerOneFirst) {
    struct Case {
        const char* what;
        std::function<void(BitWriter&)> record;  // player 2's, after its update bit
        int32_t level, tileX, tileZ;             // where player 2 stands after it
        std::vector<int32_t> updates;
        bool idle;  // the record's own add made the player: the slot is idle this cycle
    };
    const int32_t square = 50 * 64;
    const Case cases[] = {
        {"a plain add",
         [](BitWriter& w) { w.Bits(0, 2).Bits(0, 1).Bits(5, 6).Bits(6, 6).Bits(0, 1); },
         0,
         square + 5,
         square + 6,
         {},
         true},
        {"a level change, then the add on the new level",
         [](BitWriter& w) { w.Bits(0, 2).Bits(1, 1).Bits(1, 2).Bits(2, 2).Bits(5, 6).Bits(6, 6).Bits(1, 1); },
         2,
         square + 5,
         square + 6,
         {2},
         true},
        {"a long move, then the add in the new square",
         [](BitWriter& w) {
             w.Bits(0, 2).Bits(1, 1).Bits(3, 2).Bits(1u << 8 | 2u, 20).Bits(7, 6).Bits(8, 6).Bits(0, 1);
         },
         0,
         51 * 64 + 7,
         52 * 64 + 8,
         {},
         true},
        {"an add inside an add: the inner one places, the outer finds the player there",
         [](BitWriter& w) {
             w.Bits(0, 2).Bits(1, 1).Bits(0, 2).Bits(1, 1).Bits(2, 2).Bits(2,
                                                                           5);  // a step to square (51, 49)
             w.Bits(3, 6).Bits(4, 6).Bits(1, 1);                                // the inner add
             w.Bits(9, 6).Bits(9, 6).Bits(0, 1);                                // the outer add
         },
         0,
         51 * 64 + 3,
         49 * 64 + 4,
         {2},
         false},
    };
    for (const Case& c : cases) {
        actors.players.Clear();
        SetUp();
        BitWriter w;
        w.Bits(0, 1).Bits(0, 2).Align();
        w.Bits(1, 1);
        c.record(w);
        w.Bits(0, 1).Bits(3, 2).Bits(2044, 11).Align();
        EXPECT_EQ(Apply(w), c.updates) << c.what;
        const auto p2 = actors.players.Player(2);
        ASSERT_TRUE(p2) << c.what;
        EXPECT_EQ(actors.players.Slot(2)->regionLevel, c.level) << c.what;
        EXPECT_EQ(p2->position[0], c.tileX * 512 + 256) << c.what;
        EXPECT_EQ(p2->position[2], c.tileZ * 512 + 256) << c.what;
        // The cycle ends with the lists rebuilt: idle now becomes idle before.
        EXPECT_EQ(actors.players.IdleBefore(2), c.idle) << c.what;
    }
}

// Records nested far deeper than a call a level could take: read whole when
// the bits hold all their fields, refused with nothing changed when not.
TEST_F(PlayerTableTest, ADeepNestIsReadWithoutRunningOutOfStack) {
    constexpr int kDepth = 300000;
    BitWriter whole;
    whole.Bits(0, 1).Bits(0, 2).Align();
    whole.Bits(1, 1);
    for (int i = 0; i < kDepth; ++i) whole.Bits(0, 2).Bits(1, 1);
    whole.Bits(1, 2).Bits(1, 2);  // the innermost: a level change
    for (int i = 0; i < kDepth; ++i) whole.Bits(5, 6).Bits(6, 6).Bits(0, 1);
    whole.Bits(0, 1).Bits(3, 2).Bits(2044, 11).Align();
    Apply(whole);
    ASSERT_TRUE(actors.players.Player(2));
    EXPECT_EQ(actors.players.Slot(2)->regionLevel, 1);
    EXPECT_EQ(actors.players.Player(2)->position[0], (50 * 64 + 5) * 512 + 256);

    // A largest packet's worth of nesting, cut off before its fields.
    actors.players.Clear();
    SetUp();
    BitWriter cut;
    cut.Bits(0, 1).Bits(0, 2).Align();
    cut.Bits(1, 1);
    while (cut.bytes.size() < 50000) cut.Bits(0, 2).Bits(1, 1);
    ByteBuffer b = cut.Buffer();
    BitReader bits(b);
    PlayerMoves moves;
    EXPECT_THROW(actors.players.ReadBitSection(bits, moves), KelException);
    EXPECT_FALSE(actors.players.Player(2));
    EXPECT_EQ(actors.players.localList, std::vector<int32_t>{1});
}

TEST_F(PlayerTableTest, QueuedBlocksComeInPacketOrderOneMoveARecord) {
    struct Case {
        const char* what;
        uint32_t localKind;  // the local player's record: queue bit set, this kind
        bool addTwoQueued;   // the outside pass adds player 2 and queues its block
        std::vector<int32_t> updates;
        size_t moves;
    };
    const Case cases[] = {
        {"a queued walk", 1, false, {1}, 2},
        {"a queued run, then a queued add", 2, true, {1, 2}, 3},
        {"a queue alone, then a queued add", 0, true, {1, 2}, 3},
    };
    for (const Case& c : cases) {
        actors.players.Clear();
        SetUp();
        BitWriter w;
        w.Bits(1, 1).Bits(1, 1).Bits(c.localKind, 2);
        if (c.localKind == 1) w.Bits(6, 4);  // direction 3, no corner
        if (c.localKind == 2) w.Bits(5, 4);
        w.Align();
        // Pass 2 reads nothing; pass 3 counts 2046 for pass 4.
        if (c.addTwoQueued) {
            // Player 2: an add at (5, 6) of its square, queued; then skip the other 2045.
            w.Bits(1, 1).Bits(0, 2).Bits(0, 1).Bits(5, 6).Bits(6, 6).Bits(1, 1);
            w.Bits(0, 1).Bits(3, 2).Bits(2044, 11).Align();
        } else {
            w.Bits(0, 1).Bits(3, 2).Bits(2045, 11).Align();
        }
        ByteBuffer b = w.Buffer();
        BitReader bits(b);
        PlayerMoves moves;
        actors.players.ReadBitSection(bits, moves);
        ASSERT_TRUE(moves.complete) << c.what;
        // The local record, the idle one (or the add) and the skipped run's first.
        EXPECT_EQ(moves.moves.size() - (c.addTwoQueued ? 2044u : 2045u), c.moves) << c.what;
        std::vector<int32_t> updates;
        actors.players.ApplyMoves(moves, 10, updates);
        EXPECT_EQ(updates, c.updates) << c.what;
        EXPECT_TRUE(actors.players.Player(1)) << c.what << ": a queued record keeps the local player";
        EXPECT_EQ(actors.players.Player(2) != nullptr, c.addTwoQueued) << c.what;
    }
}

TEST_F(PlayerTableTest, TheReaderGoesOnFromTheByteAfterTheSection) {
    // A walk with a corner that asks for its block, the empty passes, then a
    // byte the blocks would start with.
    BitWriter w = LocalRecord([](BitWriter& r) { r.Bits(1, 1).Bits(1, 2).Bits(3, 3).Bits(1, 1).Bits(2, 2); });
    const uint64_t sectionBits = w.bytes.size() * 8;
    w.Bytes({0xA5});
    ByteBuffer b = w.Buffer();
    BitReader bits(b);
    PlayerMoves moves;
    actors.players.ReadBitSection(bits, moves);
    EXPECT_TRUE(moves.complete);
    EXPECT_EQ(bits.BitPosition(), sectionBits);
    EXPECT_EQ(b.Position(), sectionBits / 8);
    EXPECT_EQ(bits.ReadBits(8), 0xA5u);
}

TEST_F(PlayerTableTest, AShortSectionThrowsAndChangesNothing) {
    BitWriter w;
    w.Bits(1, 1).Bits(0, 1).Bits(1, 2);  // a walk cut short
    ByteBuffer b = w.Buffer();
    BitReader bits(b);
    PlayerMoves moves;
    const float x = Local().position[0];
    EXPECT_THROW(actors.players.ReadBitSection(bits, moves), KelException);
    EXPECT_EQ(Local().position[0], x);
    EXPECT_TRUE(Local().pathQueue.Count() <= 1u);
}

}  // namespace
}  // namespace kel
