// Component input: pointer, wheel, key, controller and change hooks raised in
// the right queue and run in drain order (second, third, first); ops with
// their hook and packet bytes; event masks; target mode; the drain's skipping
// of removed dynamic children and its kept room.
#include <gtest/gtest.h>

#include "component_input_fixture.h"
#include "ui/container_component.h"
#include "ui/shape_components.h"
#include "ui/text_component.h"

namespace kel {
namespace {

using test::InputFixture;
using Lines = std::vector<std::string>;

// Feeds pointer, key and change input to the rectangle of InputFixture and compares the hooks that
// run, in order. Build has to come first; a tick then fills the snapshot, runs the input step and
// drains the queues into `dispatched` and `events`. Take empties the first, while `events` grows
// until a case clears it. Pointer positions are relative to the rectangle at (10, 10), so (20, 25)
// is written as "10 15". Later cases bypass the walk and run ops or queue events directly.
const std::string kButtonHooks = R"("0": [0], "1": [1], "2": [2], "3": [3], "4": [4], "5": [5], "6": [6])";

TEST_F(InputFixture, APressReleasedInOneTickRunsReleaseBeforePress) {
    Build(kButtonHooks);
    // The button is already up when the step runs, so the hooks for a button held down, 1 and 3,
    // are absent.
    TickPressReleased(20, 25);
    // Release and leave wait on the third queue, drained before the first.
    EXPECT_EQ(Take(), (Lines{"2 10 15", "0 10 15", "4 10 15", "5 10 15"}));
}

TEST_F(InputFixture, APressHeldOverTicksThenReleased) {
    Build(kButtonHooks);
    // Hooks 0 and 4 run once, for the press and for the pointer's arrival. 1 and 3 repeat while
    // the button is down, and 5 repeats while the pointer is over the rectangle, also in the tick
    // of the release.
    Tick(20, 25, true, true);
    EXPECT_EQ(Take(), (Lines{"0 10 15", "1 10 15", "3 10 15", "4 10 15", "5 10 15"}));
    Tick(21, 25, true);
    EXPECT_EQ(Take(), (Lines{"1 11 15", "3 11 15", "5 11 15"}));
    Tick(21, 25, false);
    EXPECT_EQ(Take(), (Lines{"2 11 15", "5 11 15"}));
}

TEST_F(InputFixture, MovingOutWithTheButtonDownReleasesAndNoHoldFollows) {
    Build(kButtonHooks);
    Tick(20, 25, true, true);
    Take();
    // Leaving ends the press although the button stays down. The position is not clamped to the
    // rectangle: 100 - 10 = 90 on both axes.
    Tick(100, 100, true);
    EXPECT_EQ(Take(), (Lines{"2 90 90", "6 90 90"}));
    // Coming back with the button still down gives neither 0 nor 1, because the press ended
    // outside. Hook 3 needs no press that began here, so it runs again.
    Tick(20, 25, true);
    EXPECT_EQ(Take(), (Lines{"3 10 15", "4 10 15", "5 10 15"}));
}

TEST_F(InputFixture, HoverHooksOffStillLeave) {
    Build(kButtonHooks);
    // The switch silences 4 and 5, but the component still notes that the pointer is over it;
    // without that the later 6 could not run.
    input.hoverHooks = false;
    Tick(20, 25, false);
    EXPECT_TRUE(Take().empty());
    Tick(100, 100, false);
    EXPECT_EQ(Take(), (Lines{"6 90 90"}));
}

TEST_F(InputFixture, TheWheelReachesAComponentUnderAnOpenMenu) {
    Build(kButtonHooks + R"(, "9": [9])");
    bool menuOpen = true;
    input.SetMenuOpen([&] { return menuOpen; });
    // The steps arrive in the event's y, with x at 0. The tick also presses the button over the
    // rectangle, and the open menu keeps the press and hover hooks from running.
    input.Snapshot().wheelSteps = -2;
    Tick(20, 25, true, true);
    EXPECT_EQ(Take(), (Lines{"9 0 -2"}));
}

TEST_F(InputFixture, TheTickHookRunsFromTheSecondQueueFirst) {
    // The order of the hooks in the record plays no part: 37 waits on the second queue, 2 on the
    // third and 4 on the first. Hook 37 carries no pointer position.
    Build(R"("4": [4], "37": [37], "2": [2])");
    TickPressReleased(20, 25);
    EXPECT_EQ(Take(), (Lines{"37 0 0", "2 10 15", "4 10 15"}));
}

TEST_F(InputFixture, KeysMergeByTimeKeyEventsFirstOnEqualStamps) {
    // Must be filled before Build, which copies these kinds into the component's hook table.
    scriptHooks = {10};
    Build("");
    // An entry starts with its time stamp. The stamps 5 and 9 merged with 5 and 7 give 100, 200,
    // 201, 101. The pointer is off the rectangle in this tick, so keys do not depend on hovering.
    input.Snapshot().keyEvents = {{5, 100, 1}, {9, 101, 2}};
    input.Snapshot().secondEvents = {{5, 200, 3}, {7, 201, 4}};
    Tick(300, 300, false);
    ASSERT_EQ(events.size(), 4u);
    const int32_t expected[4][2] = {{100, 1}, {200, 3}, {201, 4}, {101, 2}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].values[0], expected[i][0]) << i;
        EXPECT_EQ(events[i].values[1], expected[i][1]) << i;
    }
}

TEST_F(InputFixture, ControllerAxesBeyondTheDeadZoneEveryTick) {
    scriptHooks = {13, 14};
    Build("");
    // 6553 and 0 stay silent while -6554 and 7000 raise events, so the dead zone ends between 6553
    // and 6554 in size. values[3] carries the index of the axis, here 1 and 3, and values[2] its
    // reading.
    input.Snapshot().axes = {6553, -6554, 0, 7000};
    input.Snapshot().triggers = {0, 9};
    input.Snapshot().buttons[3] = 1;
    input.Snapshot().pressedButtons = 1;
    // EndTick leaves axes, triggers and buttons in the snapshot, so the second round sees the same
    // input and must raise the same four events. The trigger at 0 raises none.
    for (int tick = 0; tick < 2; ++tick) {
        events.clear();
        Tick(300, 300, false);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].scriptId, 13);
        EXPECT_EQ(events[0].values[3], 1);
        EXPECT_EQ(events[0].values[2], -6554);
        EXPECT_EQ(events[1].values[3], 3);
        EXPECT_EQ(events[2].scriptId, 14);
        EXPECT_EQ(events[2].values[3], 1);
        EXPECT_EQ(events[2].values[2], 9);
        EXPECT_EQ(events[3].values[3], 3);
        EXPECT_EQ(events[3].values[2], 0);
    }
}

TEST_F(InputFixture, TransmitHooksWatchTheirRings) {
    // The first watch list belongs to hook 18 and is empty, which matches any change; the second
    // holds 7 for hook 19.
    Build(R"("18": [18], "19": [19])", R"("watch": [[], [7]],)");
    // The player-variable ring fires on any change; the inventory ring only on 7.
    tracker.Append(ChangeTracker::kPlayerVariableRing, 3);
    // 4 is not on the list of hook 19, so this change passes without an event.
    tracker.Append(ChangeTracker::kInventoryRing, 4);
    Tick(300, 300, false);
    EXPECT_EQ(Take(), (Lines{"18 0 0"}));
    tracker.Append(ChangeTracker::kInventoryRing, 7);
    Tick(300, 300, false);
    EXPECT_EQ(Take(), (Lines{"19 0 0"}));
    // 65 changes since the last look: no scan, it fires.
    for (int i = 0; i < 65; ++i) tracker.Append(ChangeTracker::kInventoryRing, 1);
    // None of the 65 values is 7. With too many changes to look through, the hook runs without a
    // match rather than miss one.
    Tick(300, 300, false);
    EXPECT_EQ(Take(), (Lines{"19 0 0"}));
    // The last look has caught up with the ring, so the same changes do not fire twice.
    Tick(300, 300, false);
    EXPECT_TRUE(Take().empty());
}

TEST_F(InputFixture, AStampSetInTheTickOfTheLastLookFiresAgain) {
    scriptHooks = {24};
    Build("");
    // A new table has looked at tick 0, which the unset stamps hold; the
    // tracker starts at tick 1, so only the first look fires.
    for (const char* expected : {"24 0 0", ""}) {
        Tick(300, 300, false);
        // An empty string stands for no event. It needs the test on its first character, since
        // Lines{""} would be a list of one empty line.
        EXPECT_EQ(Take(), expected[0] ? Lines{expected} : Lines{});
    }
    // Stamped in the tick of the coming look: that look and the next fire.
    tracker.StampChange(ChangeTracker::kChatStamp);
    // Two ticks have passed, so the stamp is 3 and the last look was at 2. The look at 3 fires,
    // and so does the one at 4, because a stamp equal to the last look still counts. At 5 the last
    // look is 4 and the stamp is older.
    for (const char* expected : {"24 0 0", "24 0 0", ""}) {
        Tick(300, 300, false);
        EXPECT_EQ(Take(), expected[0] ? Lines{expected} : Lines{});
    }
}

TEST_F(InputFixture, ChangeHooksWaitWhileAServerPacketIsRetried) {
    scriptHooks = {24};
    Build("");
    bool retry = true;
    // A waiting tick must not count as a look: if it did, the change would be used up and the hook
    // would stay silent once the retry ends.
    input.SetPacketRetry([&] { return retry; });
    Tick(300, 300, false);
    EXPECT_TRUE(Take().empty());
    retry = false;
    Tick(300, 300, false);
    EXPECT_EQ(Take(), (Lines{"24 0 0"}));
}

struct OpCase {
    int32_t op;
    uint32_t mask;
    int32_t state;
    bool connected;
    std::string packet;  // empty: none
};

TEST_F(InputFixture, OpsSendTheirPacketWhenMaskStateAndLinkAllowIt) {
    // Three cases that send, with different ops and client states, then three that each break one
    // condition: the mask has bit 3 but not bit 4, the state is 10, or the sink refuses.
    const OpCase cases[] = {
        {4, 1u << 4, 30, true, "29: 172 1 0 5 1 2 0 3"},
        {1, 1u << 1, 20, true, "111: 172 1 0 5 1 2 0 3"},
        {10, 1u << 10, 23, true, "67: 172 1 0 5 1 2 0 3"},
        {4, 1u << 3, 30, true, ""},
        {4, 1u << 4, 10, true, ""},
        {4, 1u << 4, 30, false, ""},
    };
    Build(R"("38": [38])");
    for (const OpCase& c : cases) {
        button_->eventMask = c.mask;
        clientState = c.state;
        sink.connected = c.connected;
        sink.packets.clear();
        events.clear();
        // A text component stands for one with an object: its slot keeps it.
        auto text = std::make_shared<TextComponent>(&host, &cache, 4, 0);
        text->hooks = std::make_unique<ComponentHookTable>();
        text->hooks->Set(38, 38, {});
        text->eventMask = c.mask;
        text->objectId = 300;
        text->interfaceId = 258;
        text->componentIndex = 3;
        // The packet holds object 300 as 172 1, the low byte 44 plus 128 and then the high byte.
        // The index 5 follows as 0 5, and the component id, 258 in the high half and 3 in the low,
        // as 1 2 0 3.
        input.RunComponentOp(text, text->ComponentId(), 5, c.op, nullptr);
        // The op hook runs whether a packet goes or not.
        ASSERT_EQ(events.size(), 1u) << c.op;
        EXPECT_EQ(events[0].opIndex, c.op);
        EXPECT_EQ(sink.packets.empty() ? "" : sink.packets[0], c.packet)
            << "op " << c.op << " state " << c.state;
    }
}

TEST_F(InputFixture, AnOpTextIsCutToFitThePacketsLengthByte) {
    Build("");
    button_->eventMask = 1u << 2;
    // Lengths on both sides of the limit. Eight bytes come before the text and a zero after it, so
    // 246 letters give 8 + 246 + 1 = 255, the most a length byte can hold; 247 is cut to 246.
    for (size_t length : {size_t{3}, size_t{246}, size_t{247}, size_t{400}}) {
        sink.packets.clear();
        sink.lengths.clear();
        button_->opDataText = std::string(length, 'a');
        button_->opDataByte = 2;
        input.RunComponentOp(button_, 0x01020003, 5, 2, nullptr);
        ASSERT_EQ(sink.lengths.size(), 1u);
        const size_t kept = std::min<size_t>(length, 246);
        EXPECT_EQ(sink.lengths[0], 8 + kept + 1) << length;
        EXPECT_LE(sink.lengths[0], 255u);
        const std::string head = "104: 5 0 254 0 3 1 2 130 97 97 97 ";
        EXPECT_EQ(sink.packets[0].substr(0, head.size()), head) << length;
        EXPECT_EQ(sink.packets[0].substr(sink.packets[0].size() - 4), "97 0") << length;
    }
}

TEST_F(InputFixture, EventMaskOverridesWinOverTheComponentsOwn) {
    Build("");
    EXPECT_EQ(input.GetEventMask(*button_).mask, 0u);
    EXPECT_EQ(input.GetEventMask(*button_).targetParameter, -1);
    button_->eventMask = 6;
    EXPECT_EQ(input.GetEventMask(*button_).mask, 6u);
    // The override is kept under the component id and sub-index -1. It replaces the component's
    // mask instead of adding to it: bits 1 and 2 of the 6 are gone from the result.
    input.SetMaskOverride(button_->ComponentId(), -1, {1u << 22, 9});
    EXPECT_EQ(input.GetEventMask(*button_).mask, 1u << 22);
    EXPECT_EQ(input.GetEventMask(*button_).targetParameter, 9);
}

TEST_F(InputFixture, ClosingAnInterfaceDropsOnlyItsMaskOverrides) {
    Build("");
    button_->eventMask = 6;
    // A container of interface 6 beside the fixture's group 5.
    const auto bytes = gamedata::EncodeInterfaceComponent(
        test::ParseJson(R"({"version": 3, "type": "container", "width": 9, "height": 9, "block": {}})"));
    // The cache holds a pointer to this table, so it finds the added group without being rebuilt.
    table.resize(7);
    table[6] = {test::Buffer(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    LoadStatus status = LoadStatus::kNotYet;
    const ComponentRef otherRef = cache.GetComponent(status, 6 << 16);
    ASSERT_TRUE(otherRef);
    InterfaceComponent& other = *otherRef;
    other.eventMask = 2;
    input.SetMaskOverride(button_->ComponentId(), -1, {1u << 22, 9});
    input.SetMaskOverride(other.ComponentId(), -1, {1u << 21, 4});
    // Interface 0x8005 shares no high half with 5; -1's high half is 0xFFFF.
    for (int32_t id : {0x8005, 0x10005, -1}) input.DropMaskOverrides(id);
    EXPECT_EQ(input.GetEventMask(*button_).mask, 1u << 22);
    // Takes the interface number, the high half of a component id, not the packed id.
    input.DropMaskOverrides(5);
    // Reopened, the component uses its own mask again; the other interface keeps its override.
    EXPECT_EQ(input.GetEventMask(*button_).mask, 6u);
    EXPECT_EQ(input.GetEventMask(*button_).targetParameter, -1);
    EXPECT_EQ(input.GetEventMask(other).mask, 1u << 21);
}

TEST_F(InputFixture, TargetModeStartsAndEndsWithItsHooks) {
    Build(R"("15": [15], "16": [16])");
    // Bits 11 and 12 of the mask come back shifted down as target flags 3.
    button_->eventMask = 0x3u << 11;
    // A verb of blanks counts as no verb and shows as "null", whereas " Use " further down is
    // returned with its blanks.
    button_->targetVerb = "  ";
    button_->targetModeCursor = 7;
    const std::string name = "Rune";
    input.EnterTargetMode(button_, &name);
    EXPECT_EQ(manager.targetMode.active, 1);
    EXPECT_EQ(manager.targetMode.verb, "null");
    EXPECT_EQ(manager.targetMode.flags, 3);
    EXPECT_EQ(manager.cursor, 7);
    EXPECT_EQ(manager.targetMode.name, "Rune");
    button_->targetVerb = " Use ";
    EXPECT_EQ(input.GetTargetVerb(*button_), " Use ");
    input.RaiseTargetHook();
    queues.DrainAll();
    EXPECT_EQ(Take(), (Lines{"15 0 0", "16 0 0"}));
    EXPECT_EQ(manager.targetMode.active, 0);
    EXPECT_EQ(manager.cursor, -1);
    EXPECT_EQ(manager.targetMode.verb, "null");
}

TEST_F(InputFixture, AnEventOfAReplacedDynamicChildIsSkipped) {
    Build("");
    auto* root = dynamic_cast<ScrollableComponent*>(group->components[0].component.get());
    ASSERT_NE(root, nullptr);
    // The children made here agree in interface, index and slot, so their packed ids are equal and
    // a replacement can be told apart by the object alone.
    auto makeChild = [&] {
        auto child = std::make_shared<RectangleComponent>(&host, &cache, 3, 0);
        child->interfaceId = 5;
        child->componentIndex = 0;
        child->parentIndex = 0;
        child->dynamicChildSlot = 3;
        return child;
    };
    root->dynamicChildren.resize(4);
    root->dynamicChildren[3] = ComponentEntry{0, makeChild()};
    ComponentHook hook;
    hook.scriptId = 77;
    const ComponentRef first = root->dynamicChildren[3].component;
    queues.QueueHookEvent(ComponentEventQueues::kFirst, hook, PackedComponentId(*first), first);
    queues.DrainAll();
    EXPECT_EQ(Take(), (Lines{"77 0 0"}));
    // `first` keeps the old child alive past its replacement, so the event is skipped because
    // another object stands in slot 3, not because its component is gone.
    queues.QueueHookEvent(ComponentEventQueues::kFirst, hook, PackedComponentId(*first), first);
    root->dynamicChildren[3] = ComponentEntry{0, makeChild()};
    queues.DrainAll();
    EXPECT_TRUE(Take().empty());
    // Reads the event of the first drain: Take does not clear `events`.
    EXPECT_EQ(events[0].componentSubIndex, 3);
}

// The event answers for the index it was queued with: the same child moved
// to another index since then is no longer there, whatever its slot says now.
TEST_F(InputFixture, AnEventOfADynamicChildMovedToAnotherIndexIsSkipped) {
    Build("");
    auto* root = dynamic_cast<ScrollableComponent*>(group->components[0].component.get());
    ASSERT_NE(root, nullptr);
    auto child = std::make_shared<RectangleComponent>(&host, &cache, 3, 0);
    child->interfaceId = 5;
    child->componentIndex = 0;
    child->parentIndex = 0;
    ComponentHook hook;
    hook.scriptId = 78;
    struct Case {
        size_t queuedAt, standsAt;
        bool runs;
    };
    for (const Case& c : {Case{3, 3, true}, Case{3, 1, false}, Case{1, 3, false}, Case{0, 0, true}}) {
        root->dynamicChildren.assign(4, ComponentEntry{});
        child->dynamicChildSlot = static_cast<uint16_t>(c.queuedAt);
        root->dynamicChildren[c.queuedAt] = ComponentEntry{0, child};
        const uint64_t id = PackedComponentId(*child);
        // The high half of the packed id is the slot plus one, so slot 3 gives 4, and slot 0 gives
        // 1 instead of 0.
        ASSERT_EQ(id >> 32, c.queuedAt + 1);
        queues.QueueHookEvent(ComponentEventQueues::kFirst, hook, id, child);
        root->dynamicChildren.assign(4, ComponentEntry{});
        // The child's own slot is updated with the move, so child and list agree again. The queued
        // id alone still names the old index, and the event must be judged by that.
        child->dynamicChildSlot = static_cast<uint16_t>(c.standsAt);
        root->dynamicChildren[c.standsAt] = ComponentEntry{0, child};
        queues.DrainAll();
        EXPECT_EQ(Take(), c.runs ? Lines{"78 0 0"} : Lines{}) << c.queuedAt << " -> " << c.standsAt;
    }
}

TEST_F(InputFixture, AnEventRaisedWhileDrainingRunsInTheSameUpdate) {
    Build("");
    ComponentHook tick, resize;
    tick.scriptId = 37;
    resize.scriptId = 43;
    // Replaces the fixture's dispatch, so the lines here are bare script ids. Hook 37 sits on the
    // second queue and adds 43 to the first while the drain is under way; the third queue's 6
    // comes before it.
    queues.SetDispatch([&](const ScriptEvent& event, uint32_t) {
        dispatched.push_back(std::to_string(event.scriptId));
        if (event.scriptId == 37) queues.QueueHookEvent(ComponentEventQueues::kFirst, resize, 0, button_);
    });
    ComponentHook leave;
    leave.scriptId = 6;
    queues.QueueHookEvent(ComponentEventQueues::kSecond, tick, 0, button_);
    queues.QueueHookEvent(ComponentEventQueues::kThird, leave, 0, button_);
    queues.DrainAll();
    EXPECT_EQ(Take(), (Lines{"37", "6", "43"}));
}

TEST_F(InputFixture, AQueueKeepsTheRoomItGrewTo) {
    Build("");
    ComponentHook hook;
    hook.scriptId = 1;
    for (int i = 0; i < 1000; ++i) queues.QueueHookEvent(ComponentEventQueues::kThird, hook, 0, button_);
    const size_t room = queues.Room(ComponentEventQueues::kThird);
    EXPECT_GE(room, 1000u);
    queues.DrainAll();
    // Draining empties the queue but gives no storage back, so a later burst of the same size
    // needs no new allocation.
    EXPECT_EQ(queues.Room(ComponentEventQueues::kThird), room);
    EXPECT_EQ(dispatched.size(), 1000u);
}

TEST_F(InputFixture, AnEventOfAComponentWithoutIndexCarriesMinusOne) {
    Build("");
    auto loose = std::make_shared<RectangleComponent>(&host, &cache, 3, 0);
    ComponentHook hook;
    hook.scriptId = 2;
    // No interface, index or slot was set on this component. Its event is still dispatched, and
    // carries -1 in both id fields.
    queues.QueueHookEvent(ComponentEventQueues::kFirst, hook, PackedComponentId(*loose), loose);
    queues.DrainAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].componentId, -1);
    EXPECT_EQ(events[0].componentSubIndex, -1);
}

}  // namespace
}  // namespace kel
