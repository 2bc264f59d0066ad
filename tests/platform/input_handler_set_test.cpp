// The handler set's offers: children in name order, then the fallback, with
// the shared pointer and key state they keep.
#include "platform/input_handler_set.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace kel {
namespace {

class InputHandlerSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        GlobalPointerState() = PointerState{};
        ResetKeyFlags();
        set.AddChild("b", &childB);
        set.AddChild("a", &childA);
        set.SetFallback(&fallback);
    }

    // Subscribes a recorder to a point set of a handler.
    void RecordPoints(SubscriberSet<float, float>& s, const std::string& who, bool consume) {
        points.emplace_back([this, who, consume](float x, float y) {
            log.push_back(who + "(" + std::to_string(int(x)) + "," + std::to_string(int(y)) + ")");
            return consume;
        });
        s.Add(&points.back());
    }
    void RecordKeys(SubscriberSet<int32_t>& s, const std::string& who, bool consume) {
        keys.emplace_back([this, who, consume](int32_t k) {
            log.push_back(who + ":" + std::to_string(k));
            return consume;
        });
        s.Add(&keys.back());
    }
    std::string Log() const {
        std::string out;
        for (auto& s : log) out += s + " ";
        return out;
    }

    InputHandlerSet set;
    InputHandler childA, childB, fallback;
    std::list<std::function<bool(float, float)>> points;
    std::list<std::function<bool(int32_t)>> keys;
    std::vector<std::string> log;
};

TEST_F(InputHandlerSetTest, PointerMoveVisitsChildrenByNameThenFallback) {
    RecordPoints(childA.pointerMove, "a", false);
    RecordPoints(childB.pointerMove, "b", false);
    RecordPoints(fallback.pointerMove, "f", true);
    set.DispatchPointer(10, 20);
    EXPECT_EQ(Log(), "a(10,20) b(10,20) f(10,20) ");
    EXPECT_EQ(GlobalPointerState().x, 10);
    EXPECT_EQ(GlobalPointerState().y, 20);
}

TEST_F(InputHandlerSetTest, ConsumedPointerMoveLeavesSharedPointerButUpdatesLast) {
    set.DispatchPointer(1, 2);
    RecordPoints(childA.pointerMove, "a", true);
    RecordPoints(fallback.pointerMove, "f", false);
    set.DispatchPointer(30, 40);
    EXPECT_EQ(Log(), "a(30,40) ");
    EXPECT_EQ(GlobalPointerState().x, 1);
    EXPECT_EQ(GlobalPointerState().y, 2);
    EXPECT_EQ(set.LastPointerX(), 30);
    EXPECT_EQ(set.LastPointerY(), 40);
}

TEST_F(InputHandlerSetTest, WheelOffersTheLastPointerPosition) {
    std::vector<float> got;
    std::function<bool(float, float, float, float)> w = [&](float x, float y, float dx, float dy) {
        got = {x, y, dx, dy};
        return true;
    };
    fallback.wheel.Add(&w);
    set.DispatchPointer(7, 9);
    set.Wheel(0, -1);
    EXPECT_EQ(got, (std::vector<float>{7, 9, 0, -1}));
    EXPECT_EQ(GlobalPointerState().leftHeld, false);
}

TEST_F(InputHandlerSetTest, LeftButtonKeepsHeldFlagAndPositionEvenWhenConsumed) {
    RecordPoints(childB.leftButtonDown, "b", true);
    RecordPoints(fallback.leftButtonDown, "f", false);
    RecordPoints(fallback.leftButtonUp, "fu", false);
    set.LeftButtonDown(3, 4);
    EXPECT_TRUE(GlobalPointerState().leftHeld);
    EXPECT_EQ(GlobalPointerState().x, 3);
    set.LeftButtonUp(5, 6);
    EXPECT_FALSE(GlobalPointerState().leftHeld);
    EXPECT_EQ(GlobalPointerState().y, 6);
    EXPECT_EQ(Log(), "b(3,4) fu(5,6) ");
}

TEST_F(InputHandlerSetTest, KeyConsumedByChildStaysUpAndItsReleaseIsOfferedAgain) {
    RecordKeys(childA.keyDown, "ad", true);
    RecordKeys(childA.keyUp, "au", false);
    RecordKeys(fallback.keyUp, "fu", false);
    set.KeyDown(65);
    EXPECT_FALSE(LookupKeyFlag(65));
    set.KeyUp(65);
    EXPECT_FALSE(LookupKeyFlag(65));
    EXPECT_EQ(Log(), "ad:65 au:65 fu:65 ");
}

TEST_F(InputHandlerSetTest, UnconsumedKeyIsMarkedDownThenUp) {
    RecordKeys(fallback.keyDown, "f", true);  // the fallback's answer does not matter
    set.KeyDown(66);
    EXPECT_TRUE(LookupKeyFlag(66));
    EXPECT_FALSE(LookupKeyFlag(67));
    set.KeyUp(66);
    EXPECT_FALSE(LookupKeyFlag(66));
}

TEST_F(InputHandlerSetTest, KeyFlagsHoldForEveryKeyCodeUntilReset) {
    const int32_t keys[] = {0, -1, INT32_MIN, INT32_MAX, 0x40000039, 97};
    for (int32_t key : keys) set.KeyDown(key);
    set.KeyUp(-1);
    for (int32_t key : keys) EXPECT_EQ(LookupKeyFlag(key), key != -1) << "key " << key;
    EXPECT_FALSE(LookupKeyFlag(98)) << "a key never seen reads as up";
    ResetKeyFlags();
    for (int32_t key : keys) EXPECT_FALSE(LookupKeyFlag(key)) << "key " << key << " after reset";
}

TEST_F(InputHandlerSetTest, ChildUnderAnExistingNameReplacesIt) {
    InputHandler replacement;
    RecordKeys(childA.text, "a", true);
    RecordKeys(replacement.text, "r", true);
    set.AddChild("a", &replacement);
    set.Text(1);
    EXPECT_TRUE(set.RemoveChild("a"));
    EXPECT_FALSE(set.RemoveChild("a"));
    set.Text(2);
    EXPECT_EQ(Log(), "r:1 ");
}

TEST_F(InputHandlerSetTest, TextGoesToFirstConsumerAndNoFallbackIsSkipped) {
    RecordKeys(childB.text, "b", true);
    RecordKeys(fallback.text, "f", true);
    set.Text(0x20AC);
    set.SetFallback(nullptr);
    set.RemoveChild("b");
    set.Text(0x41);  // reaches nobody, and must not crash
    set.DispatchPointer(1, 1);
    EXPECT_EQ(Log(), "b:8364 ");
    EXPECT_FALSE(LookupKeyFlag(0x41));
}

}  // namespace
}  // namespace kel
