// A component's op keys in the interface walk: a held key with its modifier
// requirement, or a typed character, fires the slot, whose op (slot 10:
// target mode) runs after the walk; a slot does not fire again before its
// next time, which a release puts back to 0; nothing fires while the console
// holds the keys.
#include <gtest/gtest.h>

#include <climits>

#include "component_input_fixture.h"

namespace kel {
namespace {

struct OpKeysTest : test::InputFixture {
    void SetUp() override {
        Build(R"("38": [38])");
        button_->keyTable = std::make_unique<OpKeyTable>();
    }
    // One walk with `key` held (0 none) under `modifiers` and `typed` typed
    // (0 none); answers the ops that ran, 11 for target mode started.
    std::vector<int32_t> KeyTick(int32_t key, int32_t modifiers = 0, int32_t typed = 0) {
        std::fill(std::begin(held), std::end(held), 0);
        if (key > 0) held[key] = 1;
        input.heldKeys = {held, 512, key > 0 ? 1 : 0, modifiers, consoleOpen};
        if (typed > 0) input.Snapshot().secondEvents.push_back({1, 0, typed});
        events.clear();
        manager.targetMode.active = 0;
        Tick(500, 500, false);
        input.RunFiredOpKeys();
        std::vector<int32_t> ran;
        for (const ScriptEvent& e : events) ran.push_back(e.opIndex);
        if (manager.targetMode.active) ran.push_back(11);
        return ran;
    }
    OpKeyTable& Table() { return *button_->keyTable; }

    uint8_t held[512] = {};
    bool consoleOpen = false;
};

using Ran = std::vector<int32_t>;

TEST_F(OpKeysTest, AKeyWithoutRepeatFiresOncePerPress) {
    Table().SetKeys(0, {30}, {0});
    EXPECT_EQ(KeyTick(30), Ran{1});
    EXPECT_EQ(KeyTick(30), Ran{}) << "held, not pressed again";
    EXPECT_EQ(Table().nextAllowedTicks[0], INT_MAX);
    EXPECT_EQ(KeyTick(0), Ran{});
    EXPECT_EQ(Table().nextAllowedTicks[0], 0) << "no key down: every slot's time back to 0";
    EXPECT_EQ(KeyTick(30), Ran{1});
}

TEST_F(OpKeysTest, ARepeatWaitsItsIntervalAndTheFirstDelay) {
    Table().SetKeys(2, {30}, {0});
    Table().repeatIntervals[2] = 3;
    Table().firstRepeatDelays[2] = 2;
    // Ticks 0..10 held: fires at 0, then 0 + 3 + 2 = 5, then 8.
    Ran firedAt;
    for (int32_t t = 0; t <= 10; ++t)
        if (!KeyTick(30).empty()) firedAt.push_back(t);
    EXPECT_EQ(firedAt, (Ran{0, 5, 8}));
}

TEST_F(OpKeysTest, ModifierRequirements) {
    // 8 none of shift, alt, control; 2 alt; 1 control; 4 shift.
    const struct {
        int32_t mask, modifiers;
        bool fires;
    } cases[] = {{0, 7, true}, {8, 0, true},  {8, 1, false}, {8, 8, true}, {2, 2, true},  {2, 4, false},
                 {1, 4, true}, {1, 1, false}, {4, 1, true},  {4, 4, false}, {3, 6, true}, {3, 2, false}};
    for (const auto& c : cases) {
        Table() = OpKeyTable{};
        Table().SetKeys(4, {30}, {c.mask});
        EXPECT_EQ(KeyTick(30, c.modifiers), c.fires ? Ran{5} : Ran{}) << c.mask << " under " << c.modifiers;
    }
}

TEST_F(OpKeysTest, AKeyDownWithUnmetModifiersKeepsTheSlotsTime) {
    Table().SetKeys(0, {30}, {2});
    tracker.Advance(5);
    Table().nextAllowedTicks[0] = 3;
    EXPECT_EQ(KeyTick(30, 0), Ran{});
    EXPECT_EQ(Table().nextAllowedTicks[0], 3);
    // A second key of the slot with another requirement still fires.
    Table().SetKeys(0, {31, 30}, {2, 0});
    EXPECT_EQ(KeyTick(30, 0), Ran{1});
}

TEST_F(OpKeysTest, ATypedCharacterFiresItsSlot) {
    Table().SetCharKey(2, 'q');
    EXPECT_EQ(KeyTick(0, 0, 'w'), Ran{});
    EXPECT_EQ(KeyTick(0, 0, 'q'), Ran{3});
}

TEST_F(OpKeysTest, TheTargetSlotStartsTargetModeNamedByTheMenuName) {
    button_->menuName = "Chest";
    Table().SetKeys(OpKeyTable::kTargetSlot, {40}, {0});
    EXPECT_EQ(KeyTick(40), Ran{11});
    EXPECT_EQ(manager.targetMode.name, "Chest");
    EXPECT_EQ(manager.targetMode.sourceId, button_->ComponentId());
}

TEST_F(OpKeysTest, AHeldSlotAndTheOpenConsoleFireNothing) {
    Table().SetKeys(1, {30}, {0});
    Table().nextAllowedTicks[1] = INT_MAX;
    EXPECT_EQ(KeyTick(30), Ran{});
    consoleOpen = true;
    Table().nextAllowedTicks[1] = 0;
    EXPECT_EQ(KeyTick(30), Ran{});
    EXPECT_EQ(KeyTick(0), Ran{});
    EXPECT_EQ(Table().nextAllowedTicks[1], 0);
    Table().nextAllowedTicks[1] = 9;
    EXPECT_EQ(KeyTick(0), Ran{});
    EXPECT_EQ(Table().nextAllowedTicks[1], 9) << "the console leaves the table as it was";
}

TEST(OpKeyTable, KeyAndCharacterFlagsFollowTheSlots) {
    OpKeyTable table;
    table.SetKeys(3, {5}, {0});
    table.SetKeys(10, {6}, {0});
    EXPECT_EQ(table.active, 1);
    table.SetKeys(3, {}, {});
    EXPECT_EQ(table.active, 1) << "slot 10 still holds a key";
    table.SetKeys(10, {}, {});
    EXPECT_EQ(table.active, 0);
    table.SetCharKey(0, 'a');
    table.SetCharKey(1, 'b');
    table.SetCharKey(0, -1);
    EXPECT_EQ(table.flag, 1);
    table.SetCharKey(1, -1);
    EXPECT_EQ(table.flag, 0);
}

}  // namespace
}  // namespace kel
