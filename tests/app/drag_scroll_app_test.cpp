// Drags on the login screen under real SDL pointer events, in the program as
// it starts against the project's own update server: a drag inside a
// scrollable component runs its scroll-step hooks with the movement past the
// start distance and its release hook once; a component dragged onto a drop
// target runs its drag hook while it moves and its drop hook naming the
// target; a press released before the drag starts runs neither. The hooks'
// scripts record what they were given in player variables 1 to 4.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "app/assembled_script.h"
#include "app/pointer_events.h"
#include "app/windowed_loopback_fixture.h"
#include "asset/golden_image.h"
#include "defs/types/var_definitions.h"
#include "script/script_event.h"
#include "script/script_value.h"
#include "ui/component_factory.h"
#include "ui/container_component.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"
#include "ui/shape_components.h"

namespace kel {
namespace {

constexpr int32_t kLoginRoot = 10 << 16 | 0;
constexpr uint32_t kScrollStep = 900, kScrollRelease = 901, kDragStep = 902, kDrop = 903;
constexpr int32_t kTargetIndex = 200;
constexpr uint32_t kDraggedColour = 0xC08020;
constexpr uint32_t kFreeDrag = 1u << 23, kTakesDrops = 1u << 21;

class DragScrollAppTest : public test::WindowedLoopbackFixture {
protected:
    void SetUp() override {
        WindowedLoopbackFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
        // Each records into its own player variable: the sum of the vertical
        // steps, the releases, the drag steps and the last drop's target.
        const std::string add = "    PushVar v\n    PushIntLocal a\n    AddInt\n    PopVar v\n";
        ASSERT_NO_FATAL_FAILURE(Store(kScrollStep, ".var v 0:1\n.arg int a\n" + add));
        ASSERT_NO_FATAL_FAILURE(Store(kScrollRelease, ".var v 0:2\n.arg int a\n" + add));
        ASSERT_NO_FATAL_FAILURE(Store(kDragStep, ".var v 0:3\n.arg int a\n" + add));
        ASSERT_NO_FATAL_FAILURE(Store(kDrop, ".var v 0:4\n.arg int a\n    PushIntLocal a\n    PopVar v\n"));

        InterfaceManager& interfaces = *app->interfaces.interfaceManager;
        const ComponentRef& root = interfaces.FindComponent(kLoginRoot);
        rootList = root ? root->AsScrollable() : nullptr;
        ASSERT_NE(rootList, nullptr);
        scroller = Rectangle(50, 400, 200, 200);
        scroller->scrollDirections = 4 | 8;  // down and up
        scroller->scrollDragA = 10;          // start distance y
        scroller->scrollDragPercent = 100;   // no momentum
        scroller->hooks->Set(44, static_cast<int32_t>(kScrollStep), {ScriptIntValue(ScriptEvent::kMouseY)});
        scroller->hooks->Set(46, static_cast<int32_t>(kScrollRelease), {ScriptIntValue(1)});
        dragged = Rectangle(900, 400, 60, 60);
        dragged->colour = kDraggedColour;
        static_cast<RectangleComponent*>(dragged.get())->filled = 1;
        dragged->eventMask = kFreeDrag;
        dragged->dragDeadZone = 5;
        dragged->dragDeadTime = 2;
        dragged->hooks->Set(7, static_cast<int32_t>(kDragStep), {ScriptIntValue(1)});
        dragged->hooks->Set(8, static_cast<int32_t>(kDrop), {ScriptIntValue(ScriptEvent::kTargetId)});
        target = Rectangle(1000, 400, 100, 100);
        target->hooks.reset();
        target->eventMask = kTakesDrops;
        target->componentIndex = kTargetIndex;
        interfaces.relayout = 1;
        Frames(2);
        ASSERT_EQ(target->computedX, 1000);
    }
    void TearDown() override {
        if (rootList) rootList->staticChildren.resize(rootList->staticChildren.size() - added);
        WindowedLoopbackFixture::TearDown();
    }
    void Store(uint32_t id, const std::string& body) {
        test::StoreAssembledScript(*app, id, body);
        LoadStatus status = LoadStatus::kNotYet;
        ASSERT_TRUE(RunUntil([&] {
            app->Scripts()->Cache()->Get(id, &status);
            return status != LoadStatus::kNotYet;
        }));
        ASSERT_EQ(status, LoadStatus::kReady) << "script " << id;
    }
    ComponentRef Rectangle(int x, int y, int w, int h) {
        InterfaceManager& interfaces = *app->interfaces.interfaceManager;
        ComponentRef c = CreateComponent(&interfaces, nullptr, 3, 0);
        c->interfaceId = 10;
        c->xValue = x;
        c->yValue = y;
        c->widthValue = w;
        c->heightValue = h;
        c->colour = 0x204060;
        c->hooks = std::make_unique<ComponentHookTable>();
        rootList->staticChildren.push_back(ComponentEntry{0, c});
        ++added;
        return c;
    }
    int32_t Recorded(int32_t id) {
        DefinitionRegistry& registry = *app->data.definitionRegistry;
        const SharedRef<Definition>* found = registry.GetVarDefinition(VarDomain::ByIndex(0), id);
        if (found == nullptr || !*found) return -1;
        return app->world.clientVariables.FindInt(*DefinitionAs<VarDefinition>(*found));
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) StepFrame();
    }
    // Moves with the button held, `steps` times by (dx, dy), a few frames each.
    void DragBy(int& x, int& y, int dx, int dy, int steps) {
        for (int i = 0; i < steps; ++i) {
            x += dx;
            y += dy;
            ASSERT_NO_FATAL_FAILURE(test::PushMotion(*app, x, y, true));
            const int32_t ticks = app->interfaces.changeTracker.currentTick;
            ASSERT_TRUE(RunUntil([&] { return app->interfaces.changeTracker.currentTick > ticks; }));
        }
    }

    ScrollableComponent* rootList = nullptr;
    size_t added = 0;
    ComponentRef scroller, dragged, target;
};

TEST_F(DragScrollAppTest, ADragInsideTheScrollerRunsItsStepsPastTheStartDistanceAndOneRelease) {
    int x = 150, y = 450;
    ASSERT_NO_FATAL_FAILURE(MovePointerTo(x, y));
    Frames(2);
    ASSERT_NO_FATAL_FAILURE(test::PressButton(*app, x, y));
    ASSERT_TRUE(RunUntil([&] { return !app->interfaces.interfaceManager->dragScroll.component.expired(); }))
        << "the press started no scroll drag";
    ASSERT_NO_FATAL_FAILURE(DragBy(x, y, 0, 4, 10));
    ASSERT_NO_FATAL_FAILURE(test::ReleaseButton(*app, x, y));
    ASSERT_TRUE(RunUntil([&] { return Recorded(2) == 1; })) << "release hook runs " << Recorded(2);
    Frames(3);
    // 40 pixels down; what moved before the start distance was passed (at
    // most 10 and the step that passed it) does not scroll.
    const int32_t scrolled = Recorded(1);
    EXPECT_GE(scrolled, 28) << "the steps' sum";
    EXPECT_LE(scrolled, 36);
    EXPECT_EQ(Recorded(2), 1) << "one release";
    EXPECT_TRUE(app->interfaces.interfaceManager->dragScroll.component.expired()) << "no momentum at 100 %";
    EXPECT_EQ(Recorded(3), 0) << "the scroller is not draggable";
}

TEST_F(DragScrollAppTest, AComponentDraggedOntoTheTargetRunsItsDragStepsAndItsDropNamingTheTarget) {
    int x = 930, y = 430;
    ASSERT_NO_FATAL_FAILURE(MovePointerTo(x, y));
    Frames(2);
    ASSERT_NO_FATAL_FAILURE(test::PressButton(*app, x, y));
    ASSERT_TRUE(RunUntil([&] { return app->interfaces.interfaceManager->componentDrag.IsStarted(); }))
        << "the drag never started";
    ASSERT_NO_FATAL_FAILURE(DragBy(x, y, 20, 4, 6));
    ASSERT_TRUE(RunUntil([&] {
        return app->interfaces.interfaceManager->componentDrag.dropTarget == target;
    })) << "the target under the pointer takes no drop";
    // While it moves it is drawn at the pointer less the grab offset, over
    // the target, and no longer in its place.
    {
        Frames(2);
        const test::Rgba8Image window = test::ReadWindow(1280, 720);
        auto at = [&](int px, int py) {
            const uint8_t* p = &window.pixels[(size_t(py) * 1280 + size_t(px)) * 4];
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        };
        EXPECT_EQ(at(x, y), kDraggedColour) << "not drawn under the pointer";
        EXPECT_EQ(at(x - 28, y - 28), kDraggedColour) << "its top left corner is not where it was grabbed";
        EXPECT_NE(at(930, 430), kDraggedColour) << "still drawn in its place";
    }
    ASSERT_NO_FATAL_FAILURE(test::ReleaseButton(*app, x, y));
    ASSERT_TRUE(RunUntil([&] { return Recorded(4) != 0; })) << "the drop hook never ran";
    EXPECT_EQ(Recorded(4), 10 << 16 | kTargetIndex) << "the drop names the target";
    EXPECT_GE(Recorded(3), 6) << "a drag step a tick while it moved";
    EXPECT_TRUE(app->interfaces.interfaceManager->componentDrag.dragged.expired());
    EXPECT_EQ(Recorded(1), 0) << "no scroll steps";
}

TEST_F(DragScrollAppTest, AClickOnTheDraggableComponentRunsNeitherDragNorDrop) {
    ASSERT_NO_FATAL_FAILURE(MovePointerTo(930, 430));
    Frames(2);
    ASSERT_NO_FATAL_FAILURE(test::ClickBetweenTicks(*app, 930, 430));
    Frames(6);
    EXPECT_EQ(Recorded(3), 0);
    EXPECT_EQ(Recorded(4), 0);
    EXPECT_TRUE(app->interfaces.interfaceManager->componentDrag.dragged.expired()) << "the click ended it";
}

}  // namespace
}  // namespace kel
