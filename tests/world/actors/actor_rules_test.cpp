// What every actor starts with and the rules around it: the path queue a new
// actor starts at the origin, the move target, an NPC's type change, spot
// effects asked for before the actor is shown, the friend mark an appearance
// gives, and the tables' walks, removals and NPC pool.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "world/actors/actor_list.h"
#include "world/actors/spot_effect_entity.h"
#include "world/actors/update/npc_update_blocks.h"
#include "world/actors/update/player_appearance.h"

namespace kel {
namespace {

TEST(ActorStart, ANewActorsPathStartsAtTheOrigin) {
    // Both queue kinds: the first step request queues {level 0, 0, 0, 0}.
    const NpcEntity npc(nullptr, 3);
    const PlayerEntity player(nullptr, 4, 0);
    for (const Actor* a : {static_cast<const Actor*>(&npc), static_cast<const Actor*>(&player)}) {
        ASSERT_EQ(a->pathQueue.Count(), 1u);
        const Waypoint& w = a->pathQueue.Last();
        EXPECT_EQ(w.level, 0);
        EXPECT_EQ(w.x, 0.0f);
        EXPECT_EQ(w.z, 0.0f);
        EXPECT_EQ(w.speed, &MoveSpeed::Instant);
    }
}

// A teleport without the flag walks when it lands within 4096 units of the
// path's end, which for a new actor is the origin.
TEST(ActorStart, TheFirstTeleportMeasuresFromTheOrigin) {
    struct Case {
        float x, z;
        bool walks;
    };
    const Case cases[] = {{4096, 4096, true}, {4097, 0, false}, {0, 4097, false}, {512, 0, true}};
    for (const Case& c : cases) {
        PlayerEntity p(nullptr, 4, 0);
        p.Teleport({0, c.x, 0, c.z}, false);
        const PathPoint end = p.GetPathEnd();
        EXPECT_EQ(end.x, c.x) << c.x << "," << c.z;
        if (c.walks) {
            EXPECT_EQ(p.position[0], 0.0f) << "still at the origin, walking " << c.x;
        } else {
            EXPECT_EQ(p.position[0], c.x) << "placed at once";
            EXPECT_EQ(p.position[2], c.z);
        }
    }
}

TEST(ActorStart, TheMoveTargetIsTheLastQueuedStepElseWhereTheActorStands) {
    PlayerEntity p(nullptr, 4, 2);
    p.pathQueue.Clear();
    p.SetPosition(1000, 0, 2000);
    PathPoint t = p.GetMoveTarget();
    EXPECT_EQ(t.level, 2);
    EXPECT_EQ(t.x, 1000.0f);
    EXPECT_EQ(t.z, 2000.0f);
    p.RequestStep({1, 1512, 0, 2000}, &MoveSpeed::Walk, false);
    t = p.GetMoveTarget();
    EXPECT_EQ(t.level, 1);
    EXPECT_EQ(t.x, 1512.0f);
}

// A type change lets only the look go: the spot effect and the name the
// server gave stay; a known type names the NPC.
TEST(NpcTypeChange, KeepsTheSpotEffectAndTheServersNameUntilTheTypeIsKnown) {
    struct Case {
        const char* what;
        bool typeKnown;
        const char* name;
    };
    const Case cases[] = {{"type not loaded yet", false, "Bob"}, {"type loaded", true, "Farmer"}};
    for (const Case& c : cases) {
        ActorServices services;
        NpcTypeView farmer;
        farmer.name = "Farmer";
        if (c.typeKnown) services.npcType = [&](int32_t id) { return id == 9 ? &farmer : nullptr; };
        NpcEntity npc(&services, 3);
        NpcUpdateBlock named;
        named.changes.emplace_back(NpcNameChange{"Bob"});
        ApplyNpcUpdateBlock(npc, named, 0, 0, 0, 0);
        const uint32_t stamp = npc.displayStamp;

        NpcUpdateBlock block;
        SpotEffectBlock effect;
        effect.slot = 3;
        effect.effectId = 44;
        block.changes.emplace_back(effect);
        block.changes.emplace_back(NpcTypeChange{9});
        ApplyNpcUpdateBlock(npc, block, 0, 0, 0, 0);
        EXPECT_EQ(npc.typeId, 9) << c.what;
        EXPECT_NE(npc.displayStamp, stamp) << c.what << ": the look is built again";
        EXPECT_EQ(npc.spotEffects[3].effectId, 44) << c.what;
        EXPECT_TRUE(npc.spotEffectEntities[3]) << c.what;
        EXPECT_EQ(npc.displayName, c.name) << c.what;
    }
}

// A spot effect is built when asked for: a second request for the slot
// before the actor is shown is weighed against it.
TEST(ActorSpotEffects, ARequestBeforeTheActorIsShownBuildsTheEffect) {
    PlayerEntity p(nullptr, 4, 0);
    ASSERT_FALSE(p.display);
    SpotEffectSlot first;
    first.effectId = 7;
    first.delay = 10;
    ASSERT_TRUE(p.SetSpotEffect(1, first));
    const SharedRef<SpotEffectEntity> built = p.spotEffectEntities[1];
    ASSERT_TRUE(built);
    EXPECT_EQ(built->effectId, 7);

    struct Case {
        const char* what;
        int32_t effectId, delay;
        bool sameEntity;
        int32_t heldId, heldDelay;
    };
    // Without definitions an effect is not replayed and weighs nothing.
    const Case cases[] = {
        {"the same effect again stays as it is", 7, 30, true, 7, 10},
        {"another effect replaces it", 8, 30, false, 8, 30},
        {"-1 empties the slot", -1, 0, false, -1, 0},
    };
    for (const Case& c : cases) {
        const SharedRef<SpotEffectEntity> before = p.spotEffectEntities[1];
        SpotEffectSlot r;
        r.effectId = c.effectId;
        r.delay = c.delay;
        ASSERT_TRUE(p.SetSpotEffect(1, r)) << c.what;
        EXPECT_EQ(p.spotEffectEntities[1].Get() == before.Get(), c.sameEntity) << c.what;
        EXPECT_EQ(p.spotEffects[1].effectId, c.heldId) << c.what;
        EXPECT_EQ(p.spotEffects[1].delay, c.heldDelay) << c.what;
        EXPECT_EQ(static_cast<bool>(p.spotEffectEntities[1]), c.heldId != -1) << c.what;
    }
}

// The friend mark follows a player's name as its appearance gives it: the
// local player, or an online friend by name.
TEST(PlayerFriendFlag, TheAppearancesNameMarksTheLocalPlayerAndOnlineFriends) {
    // Flags, display mode, four empty slots, no customisation, twenty
    // colour choices, animation set 0x0010, the name "Al", levels, no sounds.
    const std::vector<uint8_t> bytes = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0,   0, 0, 0,
                                        0,    0,    0,    0,    0,    0,    0,    0,    0, 0,   0, 0, 0,
                                        0,    0,    0x00, 0x10, 'A',  'l',  0,    3,    4, 255, 0};
    struct Case {
        const char* what;
        int32_t playerIndex, localIndex;
        std::vector<std::string> onlineFriends;
        uint8_t isFriend;
    };
    const Case cases[] = {
        {"a stranger", 4, 1, {"Bo"}, 0},
        {"an online friend", 4, 1, {"Bo", "Al"}, 1},
        {"the local player", 4, 4, {}, 1},
        {"nobody is local", 4, -1, {}, 0},
    };
    for (const Case& c : cases) {
        PlayerKitConfig config;
        config.slotKinds = {0, 0, 0, 0};
        ActorServices services;
        services.kitConfig = &config;
        services.localPlayerIndex = [&] { return c.localIndex; };
        services.onlineFriend = [&](const std::string& name) {
            for (const std::string& f : c.onlineFriends)
                if (f == name) return true;
            return false;
        };
        PlayerAppearance a(bytes, false, 0);
        a.Decode(&services);
        PlayerEntity p(&services, c.playerIndex, 0);
        a.ApplyTo(p, &services);
        ASSERT_EQ(p.playerName, "Al") << c.what;
        EXPECT_EQ(p.isFriend, c.isFriend) << c.what;
    }
}

class ActorTables : public ::testing::Test {
protected:
    void Seat(int32_t index) {
        auto& slot = actors.players.slots[static_cast<size_t>(index)];
        slot = std::make_unique<PlayerSlot>();
        slot->player = std::make_shared<PlayerEntity>(&actors.services, index, 0);
    }
    ActorList actors;
};

TEST_F(ActorTables, ThePlayerWalkVisitsTheLocalListInItsOrder) {
    Seat(5);
    Seat(2047);
    Seat(9);
    // 7 has no slot and is passed over; a visit may change the list.
    actors.players.localList = {2047, 7, 5, 9};
    std::vector<int32_t> seen;
    actors.players.ForEachActive([&](const std::shared_ptr<PlayerEntity>& p) {
        seen.push_back(p->index);
        if (p->index == 5) actors.players.localList.pop_back();
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{2047, 5}));
}

TEST_F(ActorTables, RemovingAllPlayersKeepsTheOutsideListAndResetDropsTheExtras) {
    Seat(5);
    Seat(2047);
    actors.players.localList = {5, 2047};
    actors.players.outsideList = {3, 4};
    ASSERT_TRUE(actors.players.GetExtraPlayer(-2, true));
    const std::shared_ptr<PlayerEntity> held = actors.players.Player(5);
    SpotEffectSlot effect;
    effect.effectId = 7;
    held->SetSpotEffect(0, effect);

    actors.players.RemoveAll();
    EXPECT_FALSE(actors.players.Slot(5));
    EXPECT_FALSE(actors.players.Slot(2047));
    EXPECT_TRUE(actors.players.localList.empty());
    EXPECT_EQ(actors.players.outsideList, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(actors.players.extraPlayers.size(), 1u);
    EXPECT_FALSE(held->spotEffectEntities[0]) << "what it showed is let go";

    actors.players.Reset();
    EXPECT_TRUE(actors.players.extraPlayers.empty());
}

TEST_F(ActorTables, TheNpcWalkStopsAtTheFirstListedNpcTheTableLacks) {
    for (int32_t index : {4, 9}) actors.npcs.map[index] = MakeNpcEntity(&actors.services, index);
    actors.npcs.localList = {4, 6, 9};
    std::vector<int32_t> seen;
    actors.npcs.ForEachActive([&](const std::shared_ptr<NpcEntity>& n) { seen.push_back(n->index); });
    EXPECT_EQ(seen, std::vector<int32_t>{4});

    actors.npcs.RemoveAll();
    EXPECT_TRUE(actors.npcs.map.empty());
    EXPECT_TRUE(actors.npcs.localList.empty());
}

// NPCs come from a pool of 200; past that from the heap, which they go back
// to. Under MYR_POOL_PASSTHROUGH every NPC is a heap one.
TEST_F(ActorTables, NpcsPastThePoolsTwoHundredComeFromTheHeap) {
#if MYR_POOL_PASSTHROUGH
    std::shared_ptr<NpcEntity> npc = MakeNpcEntity(&actors.services, 3);
    ASSERT_TRUE(npc);
    EXPECT_EQ(NpcEntityPool::Instance().Count(), 0);
    GTEST_SKIP() << "the pool is passed through";
#endif
    const int32_t before = NpcEntityPool::Instance().Count();
    ASSERT_LE(before, 200);
    std::vector<std::shared_ptr<NpcEntity>> npcs;
    for (int32_t i = before; i < 200; ++i) npcs.push_back(MakeNpcEntity(&actors.services, i));
    EXPECT_EQ(NpcEntityPool::Instance().Count(), 200);
    std::shared_ptr<NpcEntity> extra = MakeNpcEntity(&actors.services, 200);
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->index, 200);
    EXPECT_EQ(NpcEntityPool::Instance().Count(), 200);
    extra.reset();
    EXPECT_EQ(NpcEntityPool::Instance().Count(), 200) << "the heap's NPC went back to the heap";
    npcs.pop_back();
    EXPECT_EQ(NpcEntityPool::Instance().Count(), 199);
    npcs.clear();
    EXPECT_EQ(NpcEntityPool::Instance().Count(), before);
}

}  // namespace
}  // namespace kel
