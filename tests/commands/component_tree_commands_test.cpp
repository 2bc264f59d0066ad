// Tree commands on a real group: selecting the active component, creating
// dynamic children at, inside and past the end of the list, replacing and
// deleting them, free slots, parents and names, and reordering siblings.
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "ui/container_component.h"

namespace kel::commands_test {
namespace {

constexpr int32_t kRoot = 5 << 16;
constexpr int32_t kRect = 5 << 16 | 1;


ScrollableComponent& Root(test::InputFixture& f) {
    return dynamic_cast<ScrollableComponent&>(*f.group->components[0].component);
}

TEST_F(CommandFixture, SelectingTheActiveComponent) {
    // The rectangle becomes active and its colour is set through it.
    ASSERT_TRUE(Run(Push({kRect}) + "    op1416\n" + Push({0x42}) + "    op250\n" + Push({-1}) +
                    "    op1416", group->components[0].component));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(button_->colour, 0x42u);
    // With -1 the active component is gone: a command on it ends the run.
    EXPECT_FALSE(Run(Push({-1}) + "    op1416\n    op260"));
}

TEST_F(CommandFixture, CreatingDynamicChildren) {
    ScrollableComponent& root = Root(*this);
    // Slot 0 appends; slot 3 past the end makes an active child that joins no list.
    ASSERT_TRUE(Run(Push({kRoot, 3, 0}) + "    op664\n" + Push({0x11}) + "    op250\n" + Push({kRoot, 5, 3}) +
                    "    op664\n" + Push({0x22}) + "    op250\n    op260"));
    ASSERT_EQ(root.dynamicChildren.size(), 1u);
    const ComponentRef first = root.dynamicChildren[0].component;
    EXPECT_EQ(first->colour, 0x11u);
    EXPECT_EQ(first->dynamicChildSlot, 0);
    EXPECT_EQ(first->parentIndex, 0);
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0x22}));
    // Again at slot 0: the first child is replaced.
    ASSERT_TRUE(Run(Push({kRoot, 3, 0}) + "    op664"));
    ASSERT_EQ(root.dynamicChildren.size(), 1u);
    EXPECT_NE(root.dynamicChildren[0].component, first);
    // Type 0 and a host that is not a container.
    EXPECT_FALSE(Run(Push({kRoot, 0, 1}) + "    op664"));
    ASSERT_TRUE(Run(Push({kRect, 3, 0}) + "    op664"));
}

TEST_F(CommandFixture, DeletingLeavesAFreeSlot) {
    std::string body;
    for (int32_t slot = 0; slot < 4; ++slot) body += Push({kRoot, 3, slot}) + "    op664\n";
    body += Push({kRoot, 3, 2}) + "    op664\n    op200\n" + Push({kRoot}) + "    op846\n";
    ASSERT_TRUE(Run(body));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{2}));
    EXPECT_EQ(Root(*this).dynamicChildren.size(), 4u);
    EXPECT_FALSE(Root(*this).dynamicChildren[2].component);
    ASSERT_TRUE(Run(Push({kRoot}) + "    op1032\n" + Push({kRoot}) + "    op846"));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0}));
    // The rectangle is no dynamic child.
    EXPECT_FALSE(Run("    op200"));
}

TEST_F(CommandFixture, ParentNameAndExtraValue) {
    button_->extraValue = 9;
    ASSERT_TRUE(Run(Push({kRect}) + "    op1067\n" + Push({kRoot}) + "    op1067\n" + Push({kRect}) + "    op844\n" +
                    Push({-1}) + "    op844\n" + Push({kRect}) + "    op644"));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{kRoot, -1, 9, 0}));
    EXPECT_EQ(TakenTexts(), (std::vector<std::string>{""}));
    EXPECT_FALSE(Run(Push({9 << 16}) + "    op1067"));
}

TEST_F(CommandFixture, ReorderingSiblings) {
    ScrollableComponent& root = Root(*this);
    // The only child sent to the back fills the draw order with itself.
    ASSERT_TRUE(Run("    op791"));
    ASSERT_EQ(root.staticDrawOrder.size(), 1u);
    EXPECT_EQ(root.staticDrawOrder[0].component, button_);
    ASSERT_TRUE(Run(Push({kRect}) + "    op1095"));
    EXPECT_EQ(root.staticDrawOrder.size(), 1u);

    std::string body;
    for (int32_t slot = 0; slot < 3; ++slot) body += Push({kRoot, 3, slot}) + "    op664\n";
    ASSERT_TRUE(Run(body + Push({kRoot, 1}) + "    op140\n    op47"));
    const auto& order = root.dynamicDrawOrder;
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].component->dynamicChildSlot, 0);
    EXPECT_EQ(order[1].component->dynamicChildSlot, 2);
    EXPECT_EQ(order[2].component->dynamicChildSlot, 1);
    ASSERT_TRUE(Run(Push({kRoot, 1}) + "    op140\n    op791"));
    EXPECT_EQ(order[0].component->dynamicChildSlot, 1);
    EXPECT_EQ(order[1].component->dynamicChildSlot, 0);
}

}  // namespace
}  // namespace kel::commands_test
