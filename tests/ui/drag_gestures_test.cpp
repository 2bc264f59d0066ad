// The drag steps of the interface manager without a window: a scroll drag
// passes its start distance, keeps its velocity after the release and stops
// at once with full decay; a component drag starts after its dead time with
// no movement, and its drop sends the drop packet in the server's byte order.
// Hook scripts are their kinds, so "44 0 4" is hook 44 with (0, 4).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component_input_fixture.h"
#include "ui/interface_manager.h"

namespace kel::test {
namespace {

struct DragGestures : InputFixture {
    void SetUp() override {
        scriptHooks = {7, 8, 44, 45, 46, 48};
        ASSERT_NO_FATAL_FAILURE(Build(""));
        manager.services.pointer = [this](float& x, float& y) {
            x = pointerX;
            y = pointerY;
        };
        manager.services.queuePacket = [this](int32_t opcode, const std::vector<uint8_t>& payload) {
            packets.push_back({opcode, payload});
            return true;
        };
    }
    void StartScroll(uint8_t directions, uint8_t startY, uint8_t percent) {
        button_->scrollDirections = directions;
        manager.dragScroll.Reset();
        manager.dragScroll.component = button_;
        manager.dragScroll.lastX = static_cast<int32_t>(pointerX);
        manager.dragScroll.lastY = static_cast<int32_t>(pointerY);
        manager.dragScroll.startDistanceY = startY;
        manager.dragScroll.decay = static_cast<float>(percent) * 0.01f;
    }

    float pointerX = 20, pointerY = 20;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> packets;
};

TEST_F(DragGestures, AScrollStartsPastItsDistanceAndCountsOnlyTheStartingTick) {
    StartScroll(4 | 8, 10, 10);
    buttons = 1;
    std::vector<std::string> perTick;
    for (int tick = 0; tick < 3; ++tick) {
        pointerY += 4;
        manager.UpdateDragScroll(16000000);
        const std::vector<std::string> raised = Take();
        perTick.push_back(raised.empty() ? "-" : raised.front());
    }
    EXPECT_EQ(perTick, (std::vector<std::string>{"-", "-", "44 0 4"})) << "the third tick scrolls 4, not 12";
    EXPECT_EQ(manager.dragScroll.totalY, 4);
}

TEST_F(DragGestures, MovingAgainstTheOnlyAllowedDirectionStartsOverEachTick) {
    StartScroll(2, 0, 10);  // left only
    buttons = 1;
    for (int tick = 0; tick < 3; ++tick) {
        pointerX += 5;
        manager.UpdateDragScroll(16000000);
        EXPECT_EQ(manager.dragScroll.accumulatedX, 0);
        EXPECT_EQ(manager.dragScroll.horizontalStarted, 0);
    }
    EXPECT_TRUE(Take().empty());
}

TEST_F(DragGestures, AReleaseKeepsTheLastSamplesVelocityAndDecaysIt) {
    StartScroll(4 | 8, 0, 5);
    buttons = 1;
    for (int tick = 0; tick < 5; ++tick) {
        pointerY += 8;
        manager.UpdateDragScroll(16000000);
    }
    Take();
    buttons = 0;
    manager.UpdateDragScroll(16000000);
    EXPECT_EQ(Take(), (std::vector<std::string>{"46 0 0"}));
    ASSERT_TRUE(manager.dragScroll.InMomentum());
    EXPECT_NEAR(manager.dragScroll.velocityY, 0.5e-6f, 1e-12f);
    manager.UpdateDragScroll(16000000);
    EXPECT_NEAR(manager.dragScroll.velocityY, 0.475e-6f, 1e-12f);
    // 0.475e-6 px/ns over 16 ms is 7.6 px: 7 scrolled, the rest carried.
    EXPECT_EQ(Take(), (std::vector<std::string>{"44 0 7"}));
    EXPECT_NEAR(manager.dragScroll.carryY, 0.6f, 1e-3f);
}

TEST_F(DragGestures, FullDecayReleasesWithoutMomentum) {
    StartScroll(4 | 8, 0, 100);
    buttons = 1;
    pointerY += 8;
    manager.UpdateDragScroll(16000000);
    Take();
    buttons = 0;
    manager.UpdateDragScroll(16000000);
    EXPECT_EQ(Take(), (std::vector<std::string>{"46 0 0"}));
    EXPECT_TRUE(manager.dragScroll.component.expired()) << "reset";
}

TEST_F(DragGestures, ADragStartsAfterItsDeadTimeWithoutMovingAndItsDropSendsThePacket) {
    button_->eventMask = 1u << 23;  // free
    button_->dragDeadZone = 5;
    button_->dragDeadTime = 5;
    button_->componentIndex = 1;
    manager.StartComponentDrag(button_, 20, 5, group);
    ASSERT_FALSE(manager.componentDrag.dragged.expired());
    // Pressed 20 pixels right of its left edge at (10, 10).
    pointerX = 30;
    pointerY = 15;
    buttons = 1;
    int startedOn = 0;
    for (int tick = 1; tick <= 8 && startedOn == 0; ++tick) {
        manager.componentDrag.met = 1;
        manager.componentDrag.boundsMet = 1;
        manager.componentDrag.positionX = 10;
        manager.componentDrag.positionY = 10;
        manager.UpdateComponentDrag();
        if (manager.componentDrag.started) startedOn = tick;
    }
    EXPECT_EQ(startedOn, 6);
    EXPECT_EQ(Take(), (std::vector<std::string>{"7 30 15"}));

    // Dropped on a target that takes drops, outside any bounds (a free drag).
    ComponentRef target = CreateComponent(&host, nullptr, 3, 0);
    target->interfaceId = 9;
    target->componentIndex = 0x0203;
    target->dynamicChildSlot = 4;
    manager.componentDrag.dropTarget = target;
    events.clear();
    buttons = 0;
    manager.UpdateComponentDrag();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].scriptId, 8);
    EXPECT_EQ(events[0].targetId, 9 << 16 | 0x0203) << "a free drag names its target";
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].first, 122);
    // Dragged: no child (65535), object -1; packed 5 << 16 | 1 as bits 8..15,
    // 0..7, 24..31, 16..23; the target the same, its child 4 big-endian.
    const std::vector<uint8_t> expected = {255, 255, 255, 255, 255, 255, 0, 1, 0, 5, 2, 3, 0, 9, 0, 4};
    EXPECT_EQ(packets[0].second, expected);
    EXPECT_TRUE(manager.componentDrag.dragged.expired());
}

// The drop hook names its target only when walking up from the target
// through parent indexes meets the bounds, the target itself counted and the
// first component without a parent not; the drop packet names it anyway.
TEST_F(DragGestures, TheDropHookNamesOnlyATargetWithinTheBounds) {
    // Group 6: 0 a top-level container, 1 a container in it, 2 and 3 rectangles in 1.
    table.resize(7);
    const std::string records[] = {
        R"({"version": 3, "type": "container", "width": 200, "height": 200, "block": {}})",
        R"({"version": 3, "type": "container", "parent": 0, "width": 100, "height": 100, "block": {}})",
        R"({"version": 3, "type": "rectangle", "parent": 1, "width": 10, "height": 10, "block": {"colour": 1}})",
        R"({"version": 3, "type": "rectangle", "parent": 1, "width": 10, "height": 10, "block": {"colour": 1}})",
    };
    for (const std::string& record : records) {
        const auto bytes = gamedata::EncodeInterfaceComponent(ParseJson(record));
        table[6].push_back(Buffer(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    }
    manager.AttachGroupFiles(&table);
    LoadStatus status = LoadStatus::kNotYet;
    const InterfaceGroupRef six = manager.cache->GetGroup(status, 6, 0);
    ASSERT_EQ(status, LoadStatus::kReady);
    const auto at = [&](int32_t index) { return six->components[index].component; };
    struct Case {
        int32_t dragged, target;
        bool named;
    };
    // Depth 1: the bounds are the dragged component's parent.
    const Case cases[] = {
        {2, 3, true},   // a sibling inside the bounds 1
        {2, 1, true},   // the bounds themselves
        {2, 0, false},  // the bounds' parent
        {1, 2, false},  // the top-level bounds 0 are never compared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dragged) + " onto " + std::to_string(c.target));
        const ComponentRef dragged = at(c.dragged);
        dragged->eventMask = 1u << 18;
        if (!dragged->hooks) dragged->hooks = std::make_unique<ComponentHookTable>();
        dragged->hooks->Set(8, 8, {});
        manager.componentDrag.Reset();
        manager.StartComponentDrag(dragged, 1, 1, six);
        ASSERT_TRUE(manager.componentDrag.bounds.lock());
        manager.componentDrag.started = 1;
        manager.componentDrag.met = manager.componentDrag.boundsMet = 1;
        manager.componentDrag.dropTarget = at(c.target);
        events.clear();
        packets.clear();
        buttons = 0;
        manager.UpdateComponentDrag();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].scriptId, 8);
        EXPECT_EQ(events[0].targetId, c.named ? 6 << 16 | c.target : -1);
        ASSERT_EQ(packets.size(), 1u) << "the packet names the target either way";
        EXPECT_EQ(packets[0].second[11], c.target);  // the index byte of its packed id
    }
}

TEST_F(DragGestures, APressReleasedBeforeTheDragStartsRaisesNoDrop) {
    button_->eventMask = 1u << 23;
    button_->dragDeadTime = 5;
    manager.StartComponentDrag(button_, 5, 5, group);
    manager.componentDrag.met = manager.componentDrag.boundsMet = 1;
    buttons = 1;
    manager.UpdateComponentDrag();
    buttons = 0;
    manager.componentDrag.met = manager.componentDrag.boundsMet = 1;
    manager.UpdateComponentDrag();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(packets.empty());
    EXPECT_TRUE(manager.componentDrag.dragged.expired());
}

TEST_F(DragGestures, TwoPointersSpreadingRaiseOnePinchStepPerStepOfDistance) {
    button_->pinchFlags = 1;
    button_->pinchStep = 10;
    PointerPair pair;
    pair.id[0] = 1;
    pair.id[1] = 2;
    pair.x[1] = 100;
    manager.UpdatePinchPointers(pair);
    manager.pinch.component = button_;
    pair.x[1] = 125;
    manager.UpdatePinchPointers(pair);
    manager.RaiseDirectionHooks();
    EXPECT_EQ(Take(), (std::vector<std::string>{"48 1 0", "48 1 0"})) << "the last 5 pixels wait";
    EXPECT_EQ(manager.pinch.anchor.x[1], 120);
    pair.id[1] = -1;
    manager.UpdatePinchPointers(pair);
    EXPECT_TRUE(manager.pinch.component.expired()) << "a lifted pointer ends it";
}

}  // namespace
}  // namespace kel::test
