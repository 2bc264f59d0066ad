// Where an actor's hit marks and bars go: the ring of hit slots and its
// replace modes, and the bar groups kept in priority order with a few timed
// entries each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/actors/actor.h"

namespace kel {
namespace {

// Hit types 1 to 3 have definitions lasting 10 ticks, replace modes -1, 0
// and 1; type 9 has none. Bars 5, 6 and 7 have priorities 10, 20 and 30.
ActorOverlayRules Rules(int32_t hits = 3, int32_t lists = 3, int32_t groups = 2) {
    ActorOverlayRules r;
    r.hitSlots = hits;
    r.barLists = lists;
    r.barGroups = groups;
    r.hitDefinition = [](int32_t type, int32_t& duration, int32_t& mode) {
        if (type < 1 || type > 3) return false;
        duration = 10;
        mode = type - 2;
        return true;
    };
    r.barPriority = [](int32_t id, int32_t& priority) {
        if (id < 5 || id > 7) return false;
        priority = (id - 4) * 10;
        return true;
    };
    return r;
}

std::string Slots(const ActorOverlayLists& l) {
    std::string out;
    for (const HitSlot& s : l.hitSlots)
        out += "[" + std::to_string(s.type) + " " + std::to_string(s.value) + " " +
               std::to_string(s.endTick) + "]";
    return out;
}

std::string Groups(const ActorOverlayLists& l) {
    std::string out;
    for (const auto& g : l.barGroups) {
        out += "(";
        for (const BarEntry& e : g)
            out += std::to_string(e.definitionId) + "@" + std::to_string(e.startTick) + " ";
        out += ")";
    }
    return out;
}

TEST(ActorOverlayLists, InitSizesFromTheRulesAndKeepsTheGroupLimitWithinTheLists) {
    ActorOverlayLists l;
    l.Init(Rules(4, 3, 7));
    EXPECT_EQ(l.hitSlots.size(), 4u);
    EXPECT_EQ(l.barGroups.size(), 3u);
    EXPECT_EQ(l.barEntryLimit, 3);
    EXPECT_EQ(l.barGroupLimit, 3);
    EXPECT_EQ(Slots(l), "[-1 -1 0][-1 -1 0][-1 -1 0][-1 -1 0]");
}

TEST(ActorOverlayLists, HitsFillTheRingThenTheReplaceModeDecides) {
    struct Case {
        const char* what;
        int32_t type, value;
        const char* after;
    };
    // Three slots already shown at tick 0, ending at 10, 12 and 11, with values 5, 3 and 7.
    const Case cases[] = {
        {"mode -1 drops the new hit", 1, 50, "[2 5 10][2 3 12][2 7 11]"},
        {"mode 0 overwrites the slot that ends first", 2, 50, "[2 50 11][2 3 12][2 7 11]"},
        {"mode 1 overwrites the smallest value", 3, 50, "[2 5 10][3 50 11][2 7 11]"},
        {"mode 1 drops a hit not above the smallest", 3, 3, "[2 5 10][2 3 12][2 7 11]"},
        {"a type without a definition is dropped when all are shown", 9, 50, "[2 5 10][2 3 12][2 7 11]"},
        {"an empty hit is dropped when all are shown", -1, 50, "[2 5 10][2 3 12][2 7 11]"},
    };
    const ActorOverlayRules rules = Rules();
    for (const Case& c : cases) {
        ActorOverlayLists l;
        l.Init(rules);
        l.AddHit(rules, 2, 5, -1, -1, 0, 0);
        l.AddHit(rules, 2, 3, -1, -1, 0, 2);
        l.AddHit(rules, 2, 7, -1, -1, 0, 1);
        ASSERT_EQ(Slots(l), "[2 5 10][2 3 12][2 7 11]");
        l.AddHit(rules, c.type, c.value, -1, -1, 1, 0);
        EXPECT_EQ(Slots(l), c.after) << c.what;
    }
}

TEST(ActorOverlayLists, TheCursorSkipsShownSlotsAndRestartsWhenNoneIsShown) {
    const ActorOverlayRules rules = Rules();
    ActorOverlayLists l;
    l.Init(rules);
    l.AddHit(rules, 2, 1, -1, -1, 0, 0);  // slot 0, ends at 10
    l.AddHit(rules, 9, 2, -1, -1, 0, 0);  // slot 1, no definition: 70 ticks
    EXPECT_EQ(Slots(l), "[2 1 10][9 2 70][-1 -1 0]");
    l.AddHit(rules, 2, 3, -1, -1, 20, 0);  // slot 0 has ended, slot 1 is shown: the cursor goes on to 2
    EXPECT_EQ(Slots(l), "[2 1 10][9 2 70][2 3 30]");
    l.AddHit(rules, -1, 4, -1, -1, 25, 0);  // an empty hit takes the next free slot: 0, past the shown 1
    EXPECT_EQ(Slots(l), "[-1 4 25][9 2 70][2 3 30]");
    EXPECT_EQ(l.hitCursor, 1);
    l.AddHit(rules, 2, 5, -1, -1, 100, 0);  // nothing shown any more: slot 0 again
    EXPECT_EQ(Slots(l), "[2 5 110][9 2 70][2 3 30]");
    EXPECT_EQ(l.hitCursor, 1);
}

TEST(ActorOverlayLists, BarGroupsStayInPriorityOrderAndKeepTheirNewestEntries) {
    struct Case {
        const char* what;
        std::vector<std::vector<int32_t>> bars;  // id, start
        const char* groups;
    };
    const Case cases[] = {
        {"a higher priority goes after, a lower before", {{6, 1}, {7, 2}, {5, 3}}, "(5@3 )(6@1 )(7@2 )"},
        {"the lowest goes first", {{6, 1}, {5, 2}}, "(5@2 )(6@1 )()"},
        {"the same start replaces the entry", {{6, 1}, {6, 1}}, "(6@1 )()()"},
        {"an earlier start than every entry is appended", {{6, 5}, {6, 3}}, "(6@5 6@3 )()()"},
        {"a full group drops its first entry for an appended one",
         {{6, 5}, {6, 4}, {6, 3}, {6, 2}},
         "(6@4 6@3 6@2 )()()"},
        {"a later start goes in front while there is room", {{6, 3}, {6, 5}}, "(6@5 6@3 )()()"},
        {"a later start is dropped from a full group",
         {{6, 5}, {6, 4}, {6, 3}, {6, 9}},
         "(6@5 6@4 6@3 )()()"},
        {"a bar without a definition is dropped", {{4, 1}}, "()()()"},
    };
    const ActorOverlayRules rules = Rules(3, 3, 3);
    for (const Case& c : cases) {
        ActorOverlayLists l;
        l.Init(rules);
        for (const auto& b : c.bars) l.AddBar(rules, b[0], static_cast<uint32_t>(b[1]), 0, 0, 0);
        EXPECT_EQ(Groups(l), c.groups) << c.what;
    }
}

TEST(ActorOverlayLists, TheGroupLimitDropsNewGroupsAndRemovingMovesTheRestDown) {
    const ActorOverlayRules rules = Rules(3, 3, 2);
    ActorOverlayLists l;
    l.Init(rules);
    l.AddBar(rules, 5, 1, 0, 0, 0);
    l.AddBar(rules, 6, 1, 0, 0, 0);
    l.AddBar(rules, 7, 1, 0, 0, 0);  // past the limit of two groups
    EXPECT_EQ(Groups(l), "(5@1 )(6@1 )()");
    EXPECT_EQ(l.GroupOf(6), 1);
    EXPECT_EQ(l.GroupOf(7), -1);
    l.RemoveAt(0);
    EXPECT_EQ(Groups(l), "(6@1 )()()") << "the number of lists stays";
    l.AddBar(rules, 7, 2, 0, 0, 0);
    EXPECT_EQ(Groups(l), "(6@1 )(7@2 )()");
}

}  // namespace
}  // namespace kel
