// What an NPC's type gives the NPC: the turn rate its record's turn value
// names (2048 units a turn), and the turn it then makes in the world
// entity step.
#include <cmath>

#include <gtest/gtest.h>

#include "world/actors/actor_list.h"
#include "world/actors/entities/world_entity_step.h"

namespace kel {
namespace {

TEST(NpcType, TheTurnValueGivesTheTurnRate) {
    constexpr float kPi = 3.14159265f;
    const struct {
        int32_t value;
        float rate;
    } cases[] = {
        {32, kPi / 32},    // the record's default: the actor's own default rate
        {256, kPi / 4},    // an eighth of a turn
        {1536, -kPi / 2},  // three quarters of a turn, taken the short way
        {1024, kPi},       // half a turn stays positive
        {2048, 0.0f},      // a whole turn
    };
    for (const auto& c : cases) EXPECT_NEAR(NpcTurnRate(c.value), c.rate, 1e-5f) << c.value;
}

// A type that turns an eighth of a turn a tick brings its NPC round a
// quarter turn in two ticks; the default, a 64th, takes sixteen.
TEST(NpcType, AnNpcTurnsAtItsTypesRate) {
    for (const auto& [turnValue, ticks] : {std::pair{256, 2}, std::pair{32, 16}}) {
        NpcTypeView type;
        type.turnRate = NpcTurnRate(turnValue);
        ActorList actors;
        uint64_t nowMs = 1000;
        actors.services.npcType = [&type](int32_t) { return &type; };
        actors.services.nowMs = [&nowMs] { return nowMs; };
        auto npc = std::make_shared<NpcEntity>(&actors.services, 1);
        npc->SetNpcType(7);
        npc->level = 0;
        npc->SetPosition(256, 0, 256);
        npc->placed = true;
        npc->pathQueue.Clear();
        actors.npcs.map[1] = npc;
        actors.npcs.localList.push_back(1);
        npc->SetOrientation(0.3f);
        const float goal = std::remainder(0.3f + kActorPi / 2, 2 * kActorPi);
        npc->faceAnglePending = goal;
        int taken = -1;
        for (uint32_t tick = 1; tick <= 40 && taken == -1; ++tick) {
            StepWorldEntities(actors, 100 + tick);
            nowMs += 20;
            if (std::fabs(std::remainder(npc->heading - goal, 2 * kActorPi)) < 1e-5f)
                taken = static_cast<int>(tick);
        }
        EXPECT_EQ(taken, ticks) << turnValue;
    }
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// A multi-variant type shows the record the player's variable picks: a
// change of the variable switches or hides the NPC on the next frame, and
// the display is built again for the new record.
TEST(NpcType, TheVariableThatPicksTheVariantSwitchesAndHidesTheNpc) {
    NpcTypeView plain, variant;
    plain.name = "Guard";
    variant.name = "Villager";
    int32_t variable = 0;
    ActorList actors;
    actors.services.npcType = [&](int32_t id) -> const NpcTypeView* {
        return id == 1 ? &plain : id == 4 ? &variant : nullptr;
    };
    // Type 2 picks record 1 at 0, record 4 at 1, and nothing at 2.
    actors.services.npcVariant = [&](int32_t id, bool& none) {
        none = id == 2 && variable == 2;
        if (id != 2) return id;
        return variable == 0 ? 1 : variable == 1 ? 4 : -1;
    };
    NpcEntity npc(&actors.services, 1);
    npc.SetNpcType(2);
    npc.ApplyType();
    const struct {
        int32_t variable;
        const char* name;  // null: hidden
        bool afresh;
    } steps[] = {{0, "Guard", false}, {1, "Villager", true}, {2, nullptr, true}, {0, "Guard", true}};
    for (const auto& step : steps) {
        variable = step.variable;
        const uint32_t before = npc.displayStamp;
        npc.ApplyType();
        if (step.name == nullptr) {
            EXPECT_EQ(npc.Type(), nullptr) << step.variable;
            EXPECT_FALSE(npc.IsVisible()) << step.variable;
        } else {
            ASSERT_NE(npc.Type(), nullptr) << step.variable;
            EXPECT_EQ(npc.Type()->name, step.name);
            EXPECT_EQ(npc.displayName, step.name);
        }
        EXPECT_EQ(npc.displayStamp != before, step.afresh) << step.variable;
    }
}

}  // namespace
}  // namespace kel
