// Component drag and input commands on the rectangle: the byte settings and
// their bit forms, the drag look's range, the drag container held weakly,
// and a drag started by a script only where a press could start one; none
// records a change.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "bench_context.h"  // ExpectOwnHandlers
#include "command_fixture.h"
#include "ui/mini_menu.h"
#include "ui/shape_components.h"

namespace kel::commands_test {
namespace {

// Runs drag and input commands on the rectangle and reads their effect from the C++ side: settings
// from the component's fields, a running drag from the manager's componentDrag. A setting case
// pairs a script with a check that is called once the script has ended. The drag tests depend on
// what earlier steps left behind, since a drag container set on the rectangle is what lets a later
// script start a drag. A menu or hooks are added only by the tests that need them.
struct DragSettingCase {
    const char* what;
    std::string body;
    std::function<void(InterfaceComponent&)> check;
};

TEST_F(CommandFixture, DragAndInputSettingsOnTheRectangle) {
    // A script often runs several commands so that the last value shows how they combine. 531
    // takes 1 and then 2, and the 2 turns the setting off. 300 keeps 300 - 256 = 44. The
    // directions go from 2 to 2 | 5 = 7, and taking away 3 leaves 4; the spread hooks go from 1 to
    // 3 to 2 in the same way.
    const DragSettingCase cases[] = {
        {"blocks input beneath only by 1", Push({1}) + Op(531) + Push({2}) + Op(531),
         [](InterfaceComponent& c) { EXPECT_EQ(c.opaque, 0); }},
        {"pressed", Push({1}) + Op(1086), [](InterfaceComponent& c) { EXPECT_EQ(c.heldState, 1); }},
        {"a threshold of 300 keeps its low byte", Push({300}) + Op(1203),
         [](InterfaceComponent& c) { EXPECT_EQ(c.dragDeadZone, 44); }},
        {"delay", Push({7}) + Op(894), [](InterfaceComponent& c) { EXPECT_EQ(c.dragDeadTime, 7); }},
        {"look 3 is stored, 4 and -1 are not",
         Push({3}) + Op(719) + Push({4}) + Op(719) + Push({-1}) + Op(719),
         [](InterfaceComponent& c) { EXPECT_EQ(c.dragRenderMode, 3); }},
        {"the scroll thresholds by axis", Push({9}) + Op(706) + Push({5}) + Op(876),
         [](InterfaceComponent& c) {
             EXPECT_EQ(c.scrollDragA, 9) << "vertical";
             EXPECT_EQ(c.scrollDragB, 5) << "horizontal";
         }},
        {"directions 2, add 5, remove 3", Push({2}) + Op(225) + Push({5}) + Op(472) + Push({3}) + Op(596),
         [](InterfaceComponent& c) { EXPECT_EQ(c.scrollDirections, 4); }},
        {"friction 250 is stored as it is", Push({250}) + Op(1167),
         [](InterfaceComponent& c) { EXPECT_EQ(c.scrollDragPercent, 250); }},
        {"precision", Push({3}) + Op(404), [](InterfaceComponent& c) { EXPECT_EQ(c.scrollDragExponent, 3); }},
        {"spread hooks set, add, remove; step",
         Push({1}) + Op(732) + Push({2}) + Op(580) + Push({1}) + Op(1282) + Push({12}) + Op(797),
         [](InterfaceComponent& c) {
             EXPECT_EQ(c.pinchFlags, 2);
             EXPECT_EQ(c.pinchStep, 12);
         }},
    };
    for (const DragSettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the interface anew, so that no setting of the case before can satisfy this one.
        Build("");
        ASSERT_TRUE(Run(c.body));
        EXPECT_EQ(TakenInts(), std::vector<int32_t>{});
        c.check(*button_);
        EXPECT_EQ(log.PendingCount(), 0u);
    }
}

TEST_F(CommandFixture, TheDragContainerIsHeldWeakly) {
    // Component 0 of group 5, the root container. The second operand names a dynamic child, with
    // -1 for none; -1 in both places clears the container.
    const int32_t rootId = 5 << 16;
    ASSERT_TRUE(Run(Push({rootId, -1}) + Op(1205)));
    EXPECT_EQ(button_->dragLayer.lock(), group->components[0].component);
    ASSERT_TRUE(Run(Push({-1, -1}) + Op(1205)));
    EXPECT_TRUE(button_->dragLayer.expired());

    // A component that names nothing ends the run and leaves the field.
    ASSERT_TRUE(Run(Push({rootId, -1}) + Op(1205)));
    // Run returns false because the script ended with a report. The command must fail before it
    // touches the field, so the container set just above is still there.
    EXPECT_FALSE(Run(Push({9 << 16 | 3, -1}) + Op(1205)));
    EXPECT_FALSE(button_->dragLayer.expired());

    auto dying = std::make_shared<RectangleComponent>(&host, &cache, 3, 0);
    button_->dragLayer = dying;
    // Drops the only owning reference. Were the field an owner too, the component would live on as
    // a container after its interface had let it go.
    dying.reset();
    EXPECT_TRUE(button_->dragLayer.expired());
    // A dynamic child that is not there gives an empty reference.
    ASSERT_TRUE(Run(Push({rootId, 4}) + Op(1205)));
    EXPECT_TRUE(button_->dragLayer.expired());
}

TEST_F(CommandFixture, AScriptStartsADragOnlyWhereAPressCould) {
    // No drag bits and no container: nothing.
    ASSERT_TRUE(Run(Push({3, 4}) + Op(388)));
    EXPECT_TRUE(manager.componentDrag.dragged.expired());

    // With a drag container it starts, grabbed at (3, 4), not yet moved.
    button_->dragLayer = group->components[0].component;
    ASSERT_TRUE(Run(Push({3, 4}) + Op(388)));
    EXPECT_EQ(manager.componentDrag.dragged.lock(), button_);
    EXPECT_EQ(manager.componentDrag.grabX, 3.0f);
    EXPECT_EQ(manager.componentDrag.grabY, 4.0f);
    EXPECT_EQ(manager.componentDrag.started, 0);

    // A second start while one runs changes nothing.
    ASSERT_TRUE(Run(Push({9, 9}) + Op(388)));
    EXPECT_EQ(manager.componentDrag.grabX, 3.0f);
}

// Supplies the menu's required services with answers that do nothing; the test needs only a menu
// that counts as open.
struct DragMenuHost final : MiniMenuHost {
    bool QueuePacket(int32_t, const std::vector<uint8_t>&) override { return true; }
    bool LocalPlayer(int32_t&, float*, int32_t&) override { return false; }
    bool PlayerAt(int32_t, int32_t&, float*) override { return false; }
    int32_t Rights() override { return 0; }
    void Teleport(int32_t, int32_t, int32_t) override {}
    void MarkDestination(int32_t, int32_t, int32_t) override {}
    void CanvasSize(int32_t& w, int32_t& h) override { w = 800, h = 600; }
    ComponentCanvas* Canvas() override { return nullptr; }
    int32_t TextFontId() override { return -1; }
    const FontMetrics* FontById(int32_t) override { return nullptr; }
    bool LoggingOut() override { return false; }
};

TEST_F(CommandFixture, NoScriptDragStartsWhileTheMenuIsOpen) {
    DragMenuHost menuHost;
    MiniMenu menu(menuHost, &manager);
    manager.services.menu = &menu;
    menu.isOpen = true;
    // The same container that lets a drag start in the test above, which leaves the open menu as
    // the reason none starts here.
    button_->dragLayer = group->components[0].component;
    ASSERT_TRUE(Run(Push({3, 4}) + Op(388)));
    EXPECT_TRUE(manager.componentDrag.dragged.expired());
    // The menu is a local while the manager belongs to the fixture, so the pointer must be cleared
    // before the menu is destroyed.
    manager.services.menu = nullptr;
}

TEST_F(CommandFixture, ClearingPressedKeepsTheReleaseHookFromRunning) {
    // Kind 2 is the release hook; kind 0 the press.
    scriptHooks = {0, 2};
    // The rectangle from SetUp was built before the hooks were chosen, so it is built again to
    // carry them.
    Build("");
    Tick(20, 20, true, true);
    ASSERT_EQ(button_->heldState, 1);
    // Discards the runs recorded so far, the press among them, so that the loop below sees only
    // what follows the command.
    Take();
    ASSERT_TRUE(Run(Push({0}) + Op(1086)));
    // The button is up in this tick. With heldState already 0 the release finds nothing held, and
    // so no release hook is due.
    Tick(20, 20, false);
    for (const std::string& run : Take())
        EXPECT_NE(run.substr(0, 2), "2 ") << "the release hook ran: " << run;
}

TEST(ComponentDragCommandTable, EachOpcodeHasItsOwnHandler) {
    // Opcodes such as 53 and 206 appear in no script above, so this table check is the only one
    // here that covers them.
    ExpectOwnHandlers({53,   206,  215,  225,  352,  381,  388,  390,  404,  472,  531,  550,
                       580,  596,  706,  719,  732,  765,  797,  876,  894,  899,  922,  941,
                       1003, 1086, 1088, 1104, 1167, 1203, 1205, 1236, 1282, 1312, 1344, 1386});
}

}  // namespace
}  // namespace kel::commands_test
