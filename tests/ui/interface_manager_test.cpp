// The interface manager without a window: layout of every position and size
// mode at two canvas sizes, the aspect modes and resizes with their resize
// hooks, the guarded divisions, the tree walk's clipping and hover, and the
// draw pass's clip and skip rules through a recording canvas.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/client_state_listener.h"
#include "ui/component_factory.h"
#include "ui/component_input.h"
#include "ui/container_component.h"
#include "ui/interface_manager.h"
#include "ui/shape_components.h"
#include "ui_test_support.h"

namespace kel::test {
namespace {

// A manager over a hand-made tree, with no canvas: the canvas size is what
// the test sets.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        interfaces.services.componentCanvas = &canvas;
        interfaces.services.queueHookEvent = [this](int32_t hook, uint64_t reference, const ComponentRef&) {
            events.push_back(std::to_string(hook) + ":" + std::to_string(reference));
        };
        interfaces.services.pointer = [this](float& x, float& y) {
            x = pointerX;
            y = pointerY;
        };
        interfaces.services.mouseButtons = [this] { return buttons; };
        root = std::make_shared<InterfaceGroup>();
        root->interfaceId = 5;
    }
    ComponentRef Make(uint8_t type, ContainerComponent* parent = nullptr) {
        ComponentRef c = CreateComponent(&interfaces, nullptr, type, 0);
        c->interfaceId = 5;
        c->componentIndex = static_cast<uint16_t>(next_++);
        std::vector<ComponentEntry>& list = parent ? parent->staticChildren : root->roots;
        list.push_back(ComponentEntry{0, c});
        return c;
    }
    ContainerComponent* AsContainer(const ComponentRef& c) { return dynamic_cast<ContainerComponent*>(c.get()); }
    void Attach(int32_t width, int32_t height) {
        interfaces.rootGroup = root;
        interfaces.canvasWidth = width;
        interfaces.canvasHeight = height;
    }

    InterfaceManager interfaces;
    RecordingCanvas canvas;
    InterfaceGroupRef root;
    std::vector<std::string> events;
    float pointerX = -1, pointerY = -1;
    int32_t buttons = 0;

private:
    int32_t next_ = 0;
};

struct PositionCase {
    uint8_t mode;
    int32_t value;
    int32_t at1280;  // x at 1280 wide, component 100 wide
    int32_t at800;
};

TEST_F(ManagerTest, EveryPositionModeAtBothWindowSizes) {
    const PositionCase cases[] = {
        {0, 17, 17, 17},
        {1, 10, (1280 - 100) / 2 + 10, (800 - 100) / 2 + 10},
        {2, 10, 1280 - 100 - 10, 800 - 100 - 10},
        {3, 8192, 640, 400},
        {3, 16384, 1280, 800},
        {4, 4096, 590 + 320, 350 + 200},
        {5, 4096, 1280 - 100 - 320, 800 - 100 - 200},
        {9, 3, 77, 77},  // an unknown mode keeps the last place
    };
    for (const PositionCase& c : cases) {
        for (auto [w, h, expected] : {std::tuple{1280, 720, c.at1280}, std::tuple{800, 600, c.at800}}) {
            RectangleComponent r(&interfaces, nullptr, 3, 0);
            r.xMode = r.yMode = c.mode;
            r.xValue = r.yValue = c.value;
            r.computedX = r.computedY = 77;
            r.widthValue = r.heightValue = 100;
            interfaces.ComputeSize(r, w, h, false);
            interfaces.ComputePosition(r, w, h);
            EXPECT_EQ(r.computedX, expected) << "mode " << int(c.mode) << " value " << c.value << " at " << w;
            // y follows the same rule against the height.
            if (c.mode == 0 || c.mode == 9) {
                EXPECT_EQ(r.computedY, expected);
            }
        }
    }
    // Odd and negative room divides toward zero: -1, not -2.
    RectangleComponent r(&interfaces, nullptr, 3, 0);
    r.xMode = 1;
    r.widthValue = 13;
    interfaces.ComputeSize(r, 10, 10, false);
    interfaces.ComputePosition(r, 10, 10);
    EXPECT_EQ(r.computedX, -1);
}

struct SizeCase {
    uint8_t widthMode, heightMode;
    int32_t widthValue, heightValue, aspectWidth, aspectHeight;
    int32_t oldWidth, oldHeight;
    int32_t width1280, height720, width800, height600;
};

TEST_F(ManagerTest, EverySizeAndAspectModeAtBothWindowSizes) {
    const SizeCase cases[] = {
        {0, 0, 50, 40, 1, 1, 0, 0, 50, 40, 50, 40},
        {1, 1, 80, 20, 1, 1, 0, 0, 1200, 700, 720, 580},
        {2, 2, 8192, 4096, 1, 1, 0, 0, 640, 180, 400, 150},
        // Width from the new height.
        {4, 0, 0, 90, 16, 9, 0, 0, 160, 90, 160, 90},
        {4, 2, 0, 8192, 4, 3, 0, 0, 480, 360, 400, 300},
        // Both aspect modes: the width follows the old height, the height the new width.
        {4, 4, 0, 0, 2, 1, 7, 30, 60, 30, 60, 30},
        // Mode 3 leaves the axis as it was.
        {3, 3, 99, 99, 1, 1, 11, 12, 11, 12, 11, 12},
        // A zero aspect divisor gives no size instead of a trap.
        {4, 0, 0, 50, 3, 0, 0, 0, 0, 50, 0, 50},
        {0, 4, 70, 0, 0, 5, 0, 0, 70, 0, 70, 0},
    };
    for (const SizeCase& c : cases) {
        for (auto [w, h, ew, eh] : {std::tuple{1280, 720, c.width1280, c.height720},
                                    std::tuple{800, 600, c.width800, c.height600}}) {
            RectangleComponent r(&interfaces, nullptr, 3, 0);
            r.widthMode = c.widthMode;
            r.heightMode = c.heightMode;
            r.widthValue = c.widthValue;
            r.heightValue = c.heightValue;
            r.aspectWidth = c.aspectWidth;
            r.aspectHeight = c.aspectHeight;
            r.computedWidth = c.oldWidth;
            r.computedHeight = c.oldHeight;
            interfaces.ComputeSize(r, w, h, false);
            EXPECT_EQ(r.computedWidth, ew) << int(c.widthMode) << "/" << int(c.heightMode) << " at " << w;
            EXPECT_EQ(r.computedHeight, eh) << int(c.widthMode) << "/" << int(c.heightMode) << " at " << w;
        }
    }
}

TEST_F(ManagerTest, ExtremeDataWrapsInsteadOfTrapping) {
    RectangleComponent r(&interfaces, nullptr, 3, 0);
    r.widthMode = 0;
    r.heightMode = 4;
    r.widthValue = INT_MIN;
    r.aspectWidth = -1;
    r.aspectHeight = 1;
    interfaces.ComputeSize(r, 100, 100, false);
    EXPECT_EQ(r.computedHeight, INT_MIN) << "INT_MIN / -1 wraps";
    r.xMode = 3;
    r.xValue = INT_MAX;
    interfaces.ComputePosition(r, 1280, 720);
    EXPECT_EQ(r.computedX, static_cast<int32_t>(uint32_t(1280) * uint32_t(INT_MAX)) >> 14);
}

TEST_F(ManagerTest, ChildrenFollowTheContainersScrollExtentAndResizesAnnounceOnce) {
    ComponentRef panel = Make(0);
    panel->widthMode = panel->heightMode = 1;  // the canvas less 0
    ComponentRef child = Make(3, AsContainer(panel));
    child->widthMode = 2;
    child->widthValue = 8192;
    child->heightValue = 10;
    child->hooks = std::make_unique<ComponentHookTable>();
    child->hooks->Set(InterfaceManager::kHookResize, 42, {});
    interfaces.LayoutComponents(root->roots, 1280, 720, true);
    EXPECT_EQ(panel->computedWidth, 1280);
    EXPECT_EQ(child->computedWidth, 640);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "43:" + std::to_string(5 << 16 | 1));

    // The same size again announces nothing; a resize does.
    interfaces.LayoutComponents(root->roots, 1280, 720, true);
    EXPECT_EQ(events.size(), 1u);
    interfaces.LayoutComponents(root->roots, 800, 600, true);
    EXPECT_EQ(child->computedWidth, 400);
    EXPECT_EQ(events.size(), 2u);
    // The relayout flag announces even an equal size; a single layout never does.
    interfaces.relayout = 1;
    interfaces.LayoutComponents(root->roots, 800, 600, true);
    EXPECT_EQ(events.size(), 3u);
    interfaces.LayoutComponent(*child, panel.get());
    EXPECT_EQ(events.size(), 3u);

    // A scroll width of 500 over a width of 200 lays the children against 500.
    auto* container = AsContainer(panel);
    panel->widthMode = 0;
    panel->widthValue = 200;
    container->scrollWidth = 500;
    interfaces.LayoutComponents(root->roots, 800, 600, false);
    EXPECT_EQ(child->computedWidth, 250);
    container->scrollWidth = 0;
    interfaces.LayoutComponents(root->roots, 800, 600, false);
    EXPECT_EQ(child->computedWidth, 100);
}

TEST_F(ManagerTest, ATreeNestedDeeperThanTheBoundStopsTheLayoutAndTheWalkThere) {
    // 70,000 containers each inside the one before, every one 10 x 10 at
    // its parent's origin: deeper than any stack holds when each level is a call.
    constexpr int32_t kDepth = 70000;
    std::vector<ComponentRef> chain;
    chain.push_back(Make(0));
    for (int32_t i = 1; i < kDepth; ++i) chain.push_back(Make(0, AsContainer(chain.back())));
    for (const ComponentRef& c : chain) {
        c->widthValue = c->heightValue = 10;
    }
    Attach(200, 200);
    interfaces.relayout = 1;
    pointerX = pointerY = 5;
    interfaces.Update(true);
    const size_t bound = InterfaceManager::kMaxNesting;
    EXPECT_EQ(chain[bound - 1]->computedWidth, 10) << "the last level within the bound is laid out";
    EXPECT_EQ(chain[bound]->computedWidth, 0) << "past the bound nothing is laid out";
    EXPECT_EQ(interfaces.walkedCount, bound);
    // Unlinked from the far end, so that freeing the chain does not recurse.
    for (size_t i = chain.size() - 1; i > 0; --i) AsContainer(chain[i - 1])->staticChildren.clear();
}

TEST_F(ManagerTest, UpdateLaysTheRootOutAgainOnlyWhenTheCanvasChanges) {
    ComponentRef bar = Make(3);
    bar->widthMode = 1;
    bar->heightValue = 5;
    bar->hooks = std::make_unique<ComponentHookTable>();
    bar->hooks->Set(InterfaceManager::kHookResize, 1, {});
    Attach(1024, 768);
    interfaces.Update(true);
    EXPECT_EQ(bar->computedWidth, 0) << "the stored size is the last layout's";
    interfaces.canvasWidth = 1280;
    interfaces.canvasHeight = 720;
    interfaces.LayoutComponents(root->roots, 1024, 768, true);
    EXPECT_EQ(bar->computedWidth, 1024);
    events.clear();
    // No canvas: CanvasSize keeps the stored size, so a changed stored size
    // stands in for a window resize.
    interfaces.canvasWidth = -5;
    interfaces.Update(true);
    EXPECT_EQ(bar->computedWidth, 0);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ManagerTest, LoginAndLobbyStatesPickTheRoot) {
    EXPECT_EQ(interfaces.rootId, -1);
    interfaces.loginRootId = 10;
    interfaces.OnStateChanged(client_state::kDefinitionsReady, client_state::kLoginScreen);
    EXPECT_EQ(interfaces.rootId, 10);
    // No lobby interface named: the login screen stays.
    interfaces.OnStateChanged(client_state::kLoginScreen, client_state::kLobby);
    EXPECT_EQ(interfaces.rootId, 10);
    interfaces.lobbyRootId = 11;
    interfaces.OnStateChanged(client_state::kLoginScreen, client_state::kLobby);
    EXPECT_EQ(interfaces.rootId, 11);
    EXPECT_FALSE(interfaces.RootGroup());
    // Without a cache nothing is requested and nothing attached.
    interfaces.Update(true);
    EXPECT_FALSE(interfaces.RootGroup());
}

// The wait messages of the states without a link, in the client's language;
// a login reply's message (ids up to 9) is not replaced, and leaving a
// waiting state takes a wait message away, one just set included.
TEST_F(ManagerTest, TheStatesWithoutALinkSetTheirWaitMessageAndLeavingTakesItAway) {
    struct Case {
        int32_t language, from, to;
        const char* message;
        int32_t id;
    };
    const Case cases[] = {
        {0, client_state::kInGame, client_state::kLinkLost, "Please wait - attempting to reestablish.", 10},
        {1, client_state::kInGame, client_state::kLinkLost,
         "Bitte warte - es wird versucht, die Verbindung wiederherzustellen.", 10},
        {0, client_state::kInGame, client_state::kServerChange, "Please wait...", 10},
        {2, client_state::kInGame, client_state::kServerChange, "Veuillez attendre", 10},
        {0, client_state::kInGame, client_state::kLoggingOut, "Loading - please wait.", 10},
        {3, client_state::kInGame, client_state::kLoggingOut, "Carregando. Aguarde.", 10},
        {4, client_state::kInGame, client_state::kLinkLost, "", 10},
        {0, client_state::kLinkLost, client_state::kReconnecting, "", -1},
        {0, client_state::kServerChange, client_state::kLinkLost, "", -1},
        {0, client_state::kLoggingOut, client_state::kLoginScreen, "", -1},
        {0, client_state::kInGame, client_state::kLobby, "", -1},
    };
    for (const Case& c : cases) {
        interfaces.languageIndex = c.language;
        interfaces.connectionStatus = {};
        // Into the state the case starts from, then on to its next one.
        interfaces.OnStateChanged(client_state::kInGame, c.from);
        interfaces.OnStateChanged(c.from, c.to);
        EXPECT_EQ(interfaces.connectionStatus.message, c.message) << c.from << " -> " << c.to;
        EXPECT_EQ(interfaces.connectionStatus.messageId, c.id) << c.from << " -> " << c.to;
    }
    // A login reply's message stays through the link's loss and beyond.
    interfaces.languageIndex = 0;
    interfaces.connectionStatus = {"Invalid user name or password.", 3};
    interfaces.OnStateChanged(client_state::kInGame, client_state::kLinkLost);
    interfaces.OnStateChanged(client_state::kLinkLost, client_state::kReconnecting);
    EXPECT_EQ(interfaces.connectionStatus.message, "Invalid user name or password.");
    EXPECT_EQ(interfaces.connectionStatus.messageId, 3);
}

TEST_F(ManagerTest, ComponentReferencePacksIdAndChildSlot) {
    RectangleComponent r(&interfaces, nullptr, 3, 0);
    r.interfaceId = 7;
    r.componentIndex = 3;
    EXPECT_EQ(ComponentReference(r), uint64_t{7 << 16 | 3});
    r.dynamicChildSlot = 4;
    EXPECT_EQ(ComponentReference(r), uint64_t{5} << 32 | (7 << 16 | 3));
    r.componentIndex = InterfaceComponent::kUnset;
    EXPECT_EQ(ComponentReference(r), uint64_t{5} << 32 | 0xFFFFFFFFu);
    r.interfaceId = InterfaceComponent::kUnset;
    r.componentIndex = 1;
    r.dynamicChildSlot = InterfaceComponent::kUnset;
    EXPECT_EQ(ComponentReference(r), uint64_t{0xFFFF0001u});
}

// A tree for the walk: a 100x100 panel at (10, 10) clipping a button that
// hangs out of it, a line, and a later opaque cover over part of the button.
class WalkTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        panel = Make(0);
        panel->xValue = panel->yValue = 10;
        panel->widthValue = panel->heightValue = 100;
        button = Make(3, AsContainer(panel));
        button->xValue = 80;
        button->yValue = 20;
        button->widthValue = 40;
        button->heightValue = 20;
        button->hoverCursor = 3;
        button->eventMask = 1;
        line = Make(9, AsContainer(panel));
        line->yValue = 60;
        line->widthValue = 10;
        line->heightValue = 0;
        line->eventMask = 1;
        cover = Make(3);
        cover->xValue = 100;
        cover->yValue = 30;
        cover->widthValue = cover->heightValue = 50;
        cover->opaque = 1;
        cover->eventMask = 1;
        Attach(200, 200);
        interfaces.LayoutComponents(root->roots, 200, 200, false);
    }
    void WalkAt(float x, float y) {
        pointerX = x;
        pointerY = y;
        interfaces.Update(true);
    }

    ComponentRef panel, button, line, cover;
    ComponentEventQueues queues;
    InterfaceChangeTracker tracker;
    ComponentInput input{queues, tracker};
};

TEST_F(WalkTest, HoverFollowsTheClippedRectangleAndTheTopmostComponent) {
    struct Case {
        float x, y;
        InterfaceComponent* hovered;
        int32_t cursor;
    };
    const Case cases[] = {
        {95, 35, button.get(), 3},     // inside the button, inside the panel
        {115, 35, cover.get(), -1},    // the button's part outside the panel is clipped; the cover is on top
        {109.9f, 31, cover.get(), -1},  // the cover, drawn later, wins over the button
        {95, 49.9f, button.get(), 3},  // the button's last row
        {20, 70, line.get(), -1},      // a line covers its far end: x 10 + 10 = 20
        {21, 70, panel.get(), -1},
        {5, 5, nullptr, -1},
    };
    for (const Case& c : cases) {
        WalkAt(c.x, c.y);
        EXPECT_EQ(interfaces.HoveredComponent().get(), c.hovered) << c.x << "," << c.y;
        EXPECT_EQ(interfaces.cursor, c.cursor) << c.x << "," << c.y;
    }
    // Hover and held bytes of components without hooks; a press is the
    // tick's pointer event.
    interfaces.services.input = &input;
    buttons = 1;
    input.Snapshot().pressEvent = true;
    input.Snapshot().pressX = 95;
    input.Snapshot().pressY = 35;
    WalkAt(95, 35);
    EXPECT_EQ(button->hoverState, 1);
    EXPECT_EQ(button->heldState, 1) << "a press event on it is a press";
    input.Snapshot().pressEvent = false;
    WalkAt(95, 35);
    EXPECT_EQ(button->heldState, 0) << "still down is no new press";
    WalkAt(5, 5);
    EXPECT_EQ(button->hoverState, 0);
}

TEST_F(WalkTest, HiddenEntriesAndComponentsWithoutInputAreSkipped) {
    WalkAt(95, 35);
    EXPECT_EQ(interfaces.walkedCount, 4u);
    // Hiding the panel's entry skips its whole subtree.
    root->roots[0].hidden = 1;
    WalkAt(95, 35);
    EXPECT_EQ(interfaces.walkedCount, 1u);
    EXPECT_EQ(interfaces.HoveredComponent(), nullptr);
    root->roots[0].hidden = 0;
    // A shape with no hooks and no event mask takes no part, even with key
    // bindings.
    button->eventMask = 0;
    button->keyTable = std::make_unique<OpKeyTable>();
    WalkAt(95, 35);
    EXPECT_EQ(interfaces.HoveredComponent().get(), panel.get());
    EXPECT_EQ(interfaces.walkedCount, 3u);
    button->keyTable.reset();
    // A component with hooks goes to the input step instead of setting its bytes.
    interfaces.services.input = &input;
    button->hooks = std::make_unique<ComponentHookTable>();
    button->hooks->Set(5, 5, {});
    button->hoverState = 0;
    WalkAt(95, 35);
    ASSERT_EQ(queues.Events(ComponentEventQueues::kFirst).size(), 1u);
    EXPECT_EQ(queues.Events(ComponentEventQueues::kFirst)[0].component.Get(), button.get());
    EXPECT_EQ(button->hoverState, 1);
}

// A class with an input step of its own records what the walk hands it.
class SteppingRectangle final : public RectangleData {
public:
    SteppingRectangle() : RectangleData(nullptr, 3, 0) { inputStep = 1; }
    void HandleInput(int32_t x, int32_t y, bool clicked, bool held, bool hovered, bool active) override {
        steps.push_back({x, y, clicked, held, hovered, active});
    }
    void Draw(int32_t, int32_t) override {}
    struct Step {
        int32_t x, y;
        bool clicked, held, hovered, active;
    };
    std::vector<Step> steps;
};

TEST_F(WalkTest, OnlyAClassWithAnInputStepIsHandedItsPositionAndPointerState) {
    auto stepping = std::make_shared<SteppingRectangle>();
    stepping->xValue = 30;
    stepping->yValue = 40;
    stepping->widthValue = stepping->heightValue = 20;
    stepping->eventMask = 1;
    AsContainer(panel)->staticChildren.push_back(ComponentEntry{0, stepping});
    interfaces.LayoutComponents(root->roots, 200, 200, false);
    interfaces.services.input = &input;
    buttons = 1;
    input.Snapshot().pressEvent = true;
    input.Snapshot().pressX = 45;
    input.Snapshot().pressY = 55;
    WalkAt(45, 55);
    ASSERT_EQ(stepping->steps.size(), 1u);
    const SteppingRectangle::Step& step = stepping->steps[0];
    EXPECT_EQ(step.x, 40) << "absolute: the panel's 10 plus its own 30";
    EXPECT_EQ(step.y, 50);
    EXPECT_TRUE(step.clicked && step.held && step.hovered && step.active);
    // Clipped out by the panel, it is not visited at all.
    stepping->xValue = 150;
    interfaces.LayoutComponents(root->roots, 200, 200, false);
    WalkAt(45, 55);
    EXPECT_EQ(stepping->steps.size(), 1u);
}

TEST_F(WalkTest, ShapesThePointerAndThePressMissOnlyHaveTheirStatesCleared) {
    struct Case {
        float pointerX, pointerY;
        bool press;  // the tick's press on the button, wherever the pointer is
        int32_t buttonX;
        uint8_t before;       // both bytes, as a script or an earlier tick left them
        uint8_t hover, held;  // the button's bytes after the walk
        const char* what;
    };
    const Case cases[] = {
        {5, 5, false, 80, 1, 0, 0, "pointer outside the panel: the button's bytes are cleared"},
        {60, 90, false, 80, 1, 0, 0, "pointer in the panel, off the button"},
        {5, 5, true, 80, 0, 0, 1, "only the press is on the button: held, not hovered"},
        {95, 35, false, 80, 0, 1, 0, "pointer on the button, no press"},
        {5, 5, false, 150, 1, 1, 1, "clipped out of the panel: not visited, the bytes stay"},
    };
    interfaces.services.input = &input;
    for (const Case& c : cases) {
        button->xValue = c.buttonX;
        interfaces.LayoutComponents(root->roots, 200, 200, false);
        button->hoverState = button->heldState = c.before;
        input.Snapshot().pressEvent = c.press;
        input.Snapshot().pressX = 95;
        input.Snapshot().pressY = 35;
        // Called directly: the update tests a press where it happened.
        interfaces.WalkComponents(root, root->roots, 0, 0, 0, 0, 200, 200, c.pointerX, c.pointerY, true);
        EXPECT_EQ(button->hoverState, c.hover) << c.what;
        EXPECT_EQ(button->heldState, c.held) << c.what;
    }
}

TEST_F(WalkTest, TheServersEventMasksDecideWhichShapesTakePart) {
    interfaces.services.input = &input;
    WalkAt(60, 90);
    EXPECT_EQ(interfaces.walkedCount, 4u);
    // The button's mask taken away, and one given to a shape without one.
    ComponentRef plain = Make(3, AsContainer(panel));
    plain->widthValue = plain->heightValue = 10;
    interfaces.LayoutComponents(root->roots, 200, 200, false);
    plain->hoverState = 1;
    WalkAt(60, 90);
    EXPECT_EQ(interfaces.walkedCount, 4u) << "a shape without a mask takes no part";
    EXPECT_EQ(plain->hoverState, 1);
    input.SetMaskOverride(button->ComponentId(), -1, EventMaskRecord{0, -1});
    input.SetMaskOverride(plain->ComponentId(), -1, EventMaskRecord{1, -1});
    button->hoverState = 1;
    WalkAt(60, 90);
    EXPECT_EQ(interfaces.walkedCount, 4u);
    EXPECT_EQ(button->hoverState, 1) << "its mask overridden to 0, the button is passed over";
    EXPECT_EQ(plain->hoverState, 0) << "given a mask, the shape is walked";
    WalkAt(15, 15);
    EXPECT_EQ(interfaces.HoveredComponent().get(), plain.get());
}

TEST_F(WalkTest, DrawListClipsToTheContainerAndDrawsEdgeTouchingComponents) {
    canvas.calls.clear();
    interfaces.DrawFrame();
    // The panel is a container (draws nothing itself), the button is drawn
    // although it hangs out of the panel (the canvas clips it), the line,
    // then the cover.
    ASSERT_EQ(canvas.calls.size(), 3u);
    EXPECT_EQ(canvas.calls[0], "outline 90 30 40 20 1 000000ff 1");
    EXPECT_EQ(canvas.calls[1], "line 000000ff 1 0 10 70 20 70 1");
    EXPECT_EQ(canvas.calls[2], "outline 100 30 50 50 1 000000ff 1");
    EXPECT_EQ(interfaces.drawnCount, 4u);

    // A component wholly outside the panel is skipped; one whose edge lies on
    // the panel's far edge is drawn.
    button->xValue = 111;
    interfaces.LayoutComponents(root->roots, 200, 200, false);
    canvas.calls.clear();
    interfaces.DrawFrame();
    EXPECT_EQ(canvas.calls.size(), 2u);
    button->xValue = 100;
    interfaces.LayoutComponents(root->roots, 200, 200, false);
    canvas.calls.clear();
    interfaces.DrawFrame();
    EXPECT_EQ(canvas.calls.size(), 3u);
    // Zero width: not drawn.
    cover->widthValue = 0;
    interfaces.LayoutComponents(root->roots, 200, 200, false);
    canvas.calls.clear();
    interfaces.DrawFrame();
    EXPECT_EQ(canvas.calls.size(), 2u);
}

}  // namespace
}  // namespace kel::test
