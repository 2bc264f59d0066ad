// The change replay: server values reach components on the next tick and the
// record goes; a script's change holds the server's value back for 500 ms;
// variables wait for their definition; the update count is confirmed once a
// tick, when a link is there.
#include <gtest/gtest.h>

#include "component_input_fixture.h"
#include "script/script_value.h"
#include "ui/container_component.h"
#include "ui/interface_change_replay.h"
#include "ui/model_component.h"

namespace kel {
namespace {

// A hand-driven clock in milliseconds: the tests step g_now to cross the 500 ms hold exactly,
// without sleeping. SetUp puts it back to 1000, so one test's steps do not carry into the next.
int64_t g_now = 1000;
int64_t Now() { return g_now; }

struct ReplayFixture : test::InputFixture {
    void SetUp() override {
        g_now = 1000;
        log.SetClock(&Now);
        Build("");
    }
    // A server value for (kind, id), as the packet handlers store it.
    void ServerSets(int32_t kind, int32_t id, int32_t a, int32_t b = 0, int32_t c = 0) {
        // The record is found by kind and id, so a second value for the same pair overwrites the
        // first instead of queueing behind it. All three values are written, which leaves nothing
        // over from an earlier send.
        ComponentChangeRecord& record = log.GetOrAdd(kind, id);
        record.values[0] = ScriptIntValue(a);
        record.values[1] = ScriptIntValue(b);
        record.values[2] = ScriptIntValue(c);
        // Touch comes after the values are in place. Tests that call MarkPending without it stand
        // for a script's change with no server value to apply.
        log.Touch(record);
    }
    // A model component added to the group as its third record.
    ModelComponent* AddModel() {
        const auto bytes = gamedata::EncodeInterfaceComponent(
            test::ParseJson(R"({"version": 3, "type": "model", "parent": 0, "width": 20, "height": 20,
                          "block": {"model": 5}})"));
        // The new record is seen only by a fresh decode, so the cached group is evicted before it
        // is asked for again. The fixture's group then points at the new decode, while button_ is
        // not looked up again here; use the returned model after this call.
        table[5].push_back(test::Buffer(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        cache.Evict(5);
        LoadStatus status = LoadStatus::kNotYet;
        group = cache.GetGroup(status, 5, 0);
        if (status != LoadStatus::kReady || group->components.size() < 3) return nullptr;
        return dynamic_cast<ModelComponent*>(group->components[2].component.get());
    }
    ComponentChangeLog log;
    InterfaceChangeReplay replay{&cache, tracker, &sink};
};

TEST_F(ReplayFixture, AServerColourIsAppliedOnTheNextTickAndTheRecordGoes) {
    const int32_t id = button_->ComponentId();
    ServerSets(6, id, 0x111111);
    ServerSets(6, id, 0x222222);
    // Both sends share one record, so a single tick applies the later colour, 0x222222, and the
    // earlier one is dropped.
    EXPECT_EQ(log.RecordCount(), 1u);
    log.Tick(replay);
    EXPECT_EQ(button_->colour, 0x222222u);
    EXPECT_EQ(log.RecordCount(), 0u);
}

TEST_F(ReplayFixture, AScriptChangeHoldsTheServerValueFor500Ms) {
    const int32_t id = button_->ComponentId();
    button_->colour = 0xABCDEF;
    // The hold starts here, at 1000. The server value arrives at 1200 and does not restart it: the
    // tick at 1499 still keeps the script's colour, and the one at 1500, exactly 500 ms on,
    // applies the server's.
    log.MarkPending(log.GetOrAdd(6, id));
    g_now += 200;
    ServerSets(6, id, 0x123456);
    log.Tick(replay);
    EXPECT_EQ(button_->colour, 0xABCDEFu);
    g_now += 299;
    log.Tick(replay);
    EXPECT_EQ(button_->colour, 0xABCDEFu);
    g_now += 1;
    log.Tick(replay);
    EXPECT_EQ(button_->colour, 0x123456u);
    EXPECT_EQ(log.RecordCount(), 0u);
}

TEST_F(ReplayFixture, AScriptChangeWithoutServerValueKeepsTheScriptsValue) {
    const int32_t id = button_->ComponentId();
    button_->colour = 0xABCDEF;
    log.MarkPending(log.GetOrAdd(6, id));
    // Once the hold runs out the record is dropped without being applied, so its unset values do
    // not overwrite the script's colour.
    g_now += 500;
    log.Tick(replay);
    EXPECT_EQ(button_->colour, 0xABCDEFu);
    EXPECT_EQ(log.RecordCount(), 0u);
}

TEST_F(ReplayFixture, PositionHiddenAndScrollRecords) {
    const int32_t id = button_->ComponentId();
    ServerSets(11, id, 33, 44);
    ServerSets(7, id, 1);
    auto* root = dynamic_cast<ScrollableComponent*>(group->components[0].component.get());
    // A content height of 300 in a view of 100 leaves 200 to scroll, so the request for 10000 ends
    // at 200 and the later -5 ends at 0.
    root->scrollHeight = 300;
    root->computedHeight = 100;
    ServerSets(12, root->ComponentId(), 10000);
    log.Tick(replay);
    EXPECT_EQ(button_->computedX, 33);
    EXPECT_EQ(button_->yValue, 44);
    EXPECT_EQ(button_->xMode, 0);
    // The hidden mark is held both in the group's entry and in the parent's child entry, and one
    // record has to update the two together.
    EXPECT_EQ(group->components[1].hidden, 1);
    EXPECT_EQ(root->staticChildren[0].hidden, 1);
    EXPECT_EQ(root->scrollY, 200);
    ServerSets(12, root->ComponentId(), -5);
    log.Tick(replay);
    EXPECT_EQ(root->scrollY, 0);
}

TEST_F(ReplayFixture, ModelSlotPairsKeepTheirRanges) {
    ModelComponent* model = AddModel();
    ASSERT_NE(model, nullptr);
    const int32_t id = model->ComponentId();
    struct Case {
        const char* what;
        int32_t kind, slot, find, replace;
        bool stored;
    };
    // Pairs are stored as 16-bit values: 70000 is kept as 70000 - 65536 = 4464, and -1 as 65535.
    // Kind 17 checks just the slot, while kind 18 also checks the pair, taking -1 as a replacement
    // but refusing it as a find.
    const Case cases[] = {
        {"kind 17 takes any pair in slots 0..4", 17, 2, 70000, -1, true},
        {"kind 17 past slot 4", 17, 5, 1, 2, false},
        {"kind 18 in range", 18, 1, 100, 200, true},
        {"kind 18 takes a replacement of -1 as 65535", 18, 3, 100, -1, true},
        {"kind 18 refuses a find of -1", 18, 0, -1, 5, false},
        {"kind 18 refuses a replacement of 65535", 18, 4, 5, 65535, false},
        {"kind 18 past slot 4", 18, 5, 1, 2, false},
    };
    for (const Case& c : cases) {
        // Emptying the lists and the rebuild mark keeps one case's result from passing for the
        // next one's. It also shows that a stored pair creates all five slots, whichever slot it
        // names.
        model->recolourFind.clear();
        model->recolourReplace.clear();
        model->retextureFind.clear();
        model->retextureReplace.clear();
        model->rebuildModel = 0;
        ServerSets(c.kind, id, c.slot, c.find, c.replace);
        log.Tick(replay);
        EXPECT_EQ(log.RecordCount(), 0u) << c.what << ": the record is consumed either way";
        const std::vector<uint16_t>& finds = c.kind == 17 ? model->retextureFind : model->recolourFind;
        const std::vector<uint16_t>& replaces = c.kind == 17 ? model->retextureReplace : model->recolourReplace;
        if (!c.stored) {
            // A refused pair may leave the lists empty or zero-filled. Slot 5 is checked at index
            // 4, so the test does not read past a five-entry list.
            const bool untouched = finds.empty() || finds[static_cast<size_t>(std::min(c.slot, 4))] == 0;
            EXPECT_TRUE(untouched) << c.what;
            EXPECT_EQ(model->rebuildModel, 0) << c.what;
            continue;
        }
        ASSERT_EQ(finds.size(), 5u) << c.what;
        EXPECT_EQ(finds[static_cast<size_t>(c.slot)], static_cast<uint16_t>(c.find)) << c.what;
        EXPECT_EQ(replaces[static_cast<size_t>(c.slot)], static_cast<uint16_t>(c.replace)) << c.what;
        EXPECT_NE(model->rebuildModel, 0) << c.what << ": the model is built again";
    }
}

TEST_F(ReplayFixture, TheDestinationMarkerRecordReachesTheDestination) {
    std::vector<std::pair<int32_t, int32_t>> placed;
    replay.SetDestinationSetter([&placed](int32_t x, int32_t z) { placed.emplace_back(x, z); });
    ServerSets(14, 0, 2560, 3072);
    log.Tick(replay);
    // The -1 is handed to the setter unchanged, so the receiver has to deal with it.
    ServerSets(14, 0, -1, 0);
    log.Tick(replay);
    EXPECT_EQ(placed, (std::vector<std::pair<int32_t, int32_t>>{{2560, 3072}, {-1, 0}}));
    EXPECT_EQ(log.RecordCount(), 0u);
    // A script's change without the server's values places nothing.
    log.MarkPending(log.GetOrAdd(14, 0));
    g_now += 500;
    log.Tick(replay);
    EXPECT_EQ(placed.size(), 2u);
}

TEST_F(ReplayFixture, AWrongTypeOrMissingComponentIsConsumedWithoutEffect) {
    ServerSets(3, button_->ComponentId(), 5);      // text kind on a rectangle
    ServerSets(6, 9 << 16 | 1, 5);                 // no such group
    log.Tick(replay);
    EXPECT_EQ(log.RecordCount(), 0u);
}

TEST_F(ReplayFixture, VariablesWaitForTheirDefinitionAndFeedTheRings) {
    bool loaded = false;
    std::vector<int32_t> set;
    // The setter's return value decides the record's fate: false keeps it for the next tick, and
    // true consumes it and puts the id in a ring, the first for kind 1 and the second for kind 2.
    // Components differ: a record for a missing one is dropped at once.
    replay.SetVariableSetter([&](int32_t id, const AnyValue&) {
        if (!loaded) return false;
        set.push_back(id);
        return true;
    });
    ServerSets(1, 40, 7);
    ServerSets(2, 41, 8);
    log.Tick(replay);
    EXPECT_EQ(log.RecordCount(), 2u);
    EXPECT_EQ(tracker.rings[ChangeTracker::kReplayedFirstRing].count, 0);
    loaded = true;
    log.Tick(replay);
    EXPECT_EQ(set, (std::vector<int32_t>{40, 41}));
    EXPECT_EQ(tracker.rings[ChangeTracker::kReplayedFirstRing].storage[0], 40);
    EXPECT_EQ(tracker.rings[ChangeTracker::kReplayedSecondRing].storage[0], 41);
    EXPECT_EQ(log.RecordCount(), 0u);
}

TEST_F(ReplayFixture, TenUpdatesGiveOneConfirmWithTheRunningTotal) {
    for (int i = 0; i < 10; ++i) {
        ++log.updateCounter;
        log.confirmFlag = 1;
    }
    // Without a link the tick sends nothing and leaves confirmFlag set, so the confirmation is
    // delayed rather than lost.
    sink.connected = false;
    log.Tick(replay);
    EXPECT_TRUE(sink.packets.empty());
    EXPECT_EQ(log.confirmFlag, 1);
    sink.connected = true;
    log.Tick(replay);
    // The first connected tick sends the total of 10 and clears the flag, so this second tick adds
    // no packet.
    log.Tick(replay);
    EXPECT_EQ(sink.packets, (std::vector<std::string>{"22: 0 0 0 10"}));
    EXPECT_EQ(log.confirmFlag, 0);
    // This state change sets the running total back to zero, so later updates are counted afresh.
    log.OnStateChanged(30, 10);
    EXPECT_EQ(log.updateCounter, 0u);
}

}  // namespace
}  // namespace kel
