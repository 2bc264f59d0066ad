// The interface manager without an SDL window: layout of every position and
// size mode at two canvas sizes, the aspect modes and resizes with their
// resize hooks, the window's change notification, the guarded divisions, the
// tree walk's clipping and hover, and the draw pass's clip and skip rules
// through a recording canvas.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "component_input_fixture.h"
#include "core/memory/shared_block.h"
#include "gamedata/interface_encoder.h"
#include "platform/client_state_listener.h"
#include "platform/main_window.h"
#include "ui/component_factory.h"
#include "ui/component_input.h"
#include "ui/container_component.h"
#include "ui/interface_manager.h"
#include "ui/layout_changes.h"
#include "ui/shape_components.h"
#include "ui/sub_interfaces.h"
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
    ContainerComponent* AsContainer(const ComponentRef& c) {
        return dynamic_cast<ContainerComponent*>(c.get());
    }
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

// A relayout over a tree that nothing changed since the last one stores
// nothing: a value written past the layout, unmarked, stays until a change
// is marked.
TEST_F(ManagerTest, ARelayoutOfAnUnchangedTreeIsLeftOutUntilAChangeIsMarked) {
    ComponentRef panel = Make(0);
    panel->widthMode = panel->heightMode = 1;
    ComponentRef bar = Make(3, AsContainer(panel));
    bar->xMode = 2;
    bar->xValue = 10;
    bar->widthValue = 100;
    bar->heightValue = 5;
    Attach(1280, 720);
    interfaces.relayout = 1;
    interfaces.Update(true);
    ASSERT_EQ(bar->computedX, 1280 - 100 - 10);
    bar->computedX = 7;
    interfaces.relayout = 1;
    interfaces.Update(true);
    EXPECT_EQ(bar->computedX, 7);
    EXPECT_EQ(interfaces.relayout, 0) << "the flag is cleared all the same";
    MarkLayoutChanged();
    interfaces.relayout = 1;
    interfaces.Update(true);
    EXPECT_EQ(bar->computedX, 1280 - 100 - 10);
}

// Each change below comes after a relayout that left the tree settled; the
// next relayout must lay out what it moved.
TEST_F(ManagerTest, EveryChangeOfALayoutInputReachesTheNextRelayout) {
    // A 1280 x 720 panel with a 2000-wide scroll extent holding a bar 100
    // wide at 10 from the far edge.
    ComponentRef panel = Make(0);
    panel->widthMode = panel->heightMode = 1;
    AsContainer(panel)->scrollWidth = 2000;
    ComponentRef bar = Make(3, AsContainer(panel));
    bar->xMode = 2;
    bar->xValue = 10;
    bar->widthValue = 100;
    bar->heightValue = 5;
    Attach(1280, 720);
    const auto relayout = [this] {
        interfaces.relayout = 1;
        interfaces.Update(true);
    };
    relayout();
    ASSERT_EQ(bar->computedX, 2000 - 100 - 10);

    // A component made and put in a list is laid out.
    ComponentRef late = Make(3, AsContainer(panel));
    late->widthMode = 1;
    late->widthValue = 50;
    relayout();
    EXPECT_EQ(late->computedWidth, 2000 - 50);

    // One component laid out against its parent's own width, not the scroll
    // extent, is put back by the relayout.
    interfaces.LayoutComponent(*bar, panel.get());
    ASSERT_EQ(bar->computedX, 1280 - 100 - 10);
    relayout();
    EXPECT_EQ(bar->computedX, 2000 - 100 - 10);

    // So is a list laid out against another extent.
    interfaces.LayoutComponents(AsContainer(panel)->staticChildren, 300, 300, false);
    ASSERT_EQ(bar->computedX, 300 - 100 - 10);
    relayout();
    EXPECT_EQ(bar->computedX, 2000 - 100 - 10);

    // A resize hook set on a settled tree is announced by the next relayout,
    // and by every one after it, the size unchanged.
    bar->hooks = std::make_unique<ComponentHookTable>();
    bar->hooks->Set(InterfaceManager::kHookResize, 9, {});
    relayout();
    EXPECT_EQ(events.size(), 1u);
    relayout();
    EXPECT_EQ(events.size(), 2u);
    bar->hooks.reset();

    // Another root group, made before the last layout, is laid out.
    InterfaceGroupRef other = std::make_shared<InterfaceGroup>();
    ComponentRef lone = CreateComponent(&interfaces, nullptr, 3, 0);
    lone->widthMode = 1;
    other->roots.push_back(ComponentEntry{0, lone});
    relayout();
    interfaces.rootGroup = other;
    relayout();
    EXPECT_EQ(lone->computedWidth, 1280);

    // A resized canvas lays everything out, with nothing marked.
    interfaces.rootGroup = root;
    relayout();
    interfaces.canvasWidth = -5;
    interfaces.Update(true);
    EXPECT_EQ(panel->computedWidth, 0);
}

// A window made as the window's own start-up makes it: in its shared handle,
// with its weak handle to itself. It has no SDL window.
SharedRef<MainWindow> MakeWindow() {
    SharedRef<MainWindow> window = MakeShared<MainWindow>(nullptr, nullptr);
    window->self = window;
    return window;
}

// The window's notification asks for one relayout of the root at the next
// update, with every resize hook announced though no size changed.
TEST_F(ManagerTest, AWindowChangeLaysTheRootOutOnceAtTheNextUpdate) {
    ComponentRef bar = Make(3);
    bar->xMode = 2;
    bar->xValue = 10;
    bar->widthValue = 100;
    bar->heightValue = 5;
    bar->hooks = std::make_unique<ComponentHookTable>();
    bar->hooks->Set(InterfaceManager::kHookResize, 3, {});
    Attach(1280, 720);
    const SharedRef<MainWindow> window = MakeWindow();
    interfaces.WatchWindow(window.Get());
    EXPECT_EQ(interfaces.services.window, window.Get());
    ASSERT_TRUE(window->changeNotification) << "the manager installed no listener";
    interfaces.Update(true);
    EXPECT_TRUE(events.empty()) << "nothing asked for a layout yet";
    EXPECT_EQ(bar->computedX, 0);

    window->changeNotification();
    EXPECT_EQ(interfaces.relayout, 1);
    interfaces.Update(true);
    EXPECT_EQ(bar->computedX, 1280 - 100 - 10);
    EXPECT_EQ(interfaces.relayout, 0);
    ASSERT_EQ(events.size(), 1u) << "the size stayed, the flag announces it all the same";
    EXPECT_EQ(events[0], "43:" + std::to_string(5 << 16 | 0));
    interfaces.Update(true);
    EXPECT_EQ(events.size(), 1u) << "the flag was cleared by the layout";
}

// A value written past the layout, unmarked, stays through a relayout of a
// settled tree; a window change is a change, so its relayout puts it back.
TEST_F(ManagerTest, AWindowChangeIsNotLeftOutAsARelayoutOfASettledTree) {
    ComponentRef bar = Make(3);
    bar->xMode = 2;
    bar->xValue = 10;
    bar->widthValue = 100;
    Attach(1280, 720);
    const SharedRef<MainWindow> window = MakeWindow();
    interfaces.WatchWindow(window.Get());
    interfaces.relayout = 1;
    interfaces.Update(true);
    ASSERT_EQ(bar->computedX, 1170);
    bar->computedX = 7;
    window->changeNotification();
    interfaces.Update(true);
    EXPECT_EQ(bar->computedX, 1170);
}

// The manager leaves the window an empty slot when it goes, and when it
// moves to another window or to none, so no change calls into it.
TEST_F(ManagerTest, TheWindowIsLeftAnEmptyNotificationByTheManager) {
    const SharedRef<MainWindow> first = MakeWindow();
    const SharedRef<MainWindow> second = MakeWindow();
    auto manager = std::make_unique<InterfaceManager>();
    manager->WatchWindow(first.Get());
    ASSERT_TRUE(first->changeNotification);
    manager->WatchWindow(second.Get());
    EXPECT_FALSE(first->changeNotification) << "the first window still calls the manager";
    ASSERT_TRUE(second->changeNotification);
    manager->WatchWindow(nullptr);
    EXPECT_FALSE(second->changeNotification);
    EXPECT_EQ(manager->services.window, nullptr);

    manager->WatchWindow(second.Get());
    manager.reset();
    EXPECT_FALSE(second->changeNotification) << "the window calls into a destroyed manager";
}

// The width of both aspect modes follows the old height, so a relayout of an
// unchanged tree still moves it: it is never left out.
TEST_F(ManagerTest, AWidthThatFollowsItsOwnOldHeightIsLaidOutOnEveryRelayout) {
    ComponentRef box = Make(3);
    box->widthMode = box->heightMode = 4;
    box->aspectWidth = 3;
    box->aspectHeight = 2;
    box->computedHeight = 11;
    Attach(1280, 720);
    interfaces.relayout = 1;
    interfaces.Update(true);
    // 11 * 3 / 2 = 16, then 2 * 16 / 3 = 10.
    EXPECT_EQ(box->computedWidth, 16);
    EXPECT_EQ(box->computedHeight, 10);
    interfaces.relayout = 1;
    interfaces.Update(true);
    EXPECT_EQ(box->computedWidth, 15);
    EXPECT_EQ(box->computedHeight, 10);
}

// The sub-interface table's services a layout needs: the manager's layout.
struct LayoutOnlySubInterfaceHost final : SubInterfaceHost {
    void LayoutComponents(const std::vector<ComponentEntry>& list, int32_t w, int32_t h,
                          bool announce) override {
        manager->LayoutComponents(list, w, h, announce);
    }
    void DispatchHookNow(const ComponentRef&, const ComponentHook&) override {}
    void RunLoadHooks(int32_t) override {}
    void DropMaskOverrides(int32_t) override {}
    void DropMenuEntries(int32_t) override {}
    int32_t ChangeLogCounter() const override { return 0; }
    void RestartModelAnimation(InterfaceComponent&) override {}
    int32_t RootInterfaceId() const override { return -1; }
    bool RootGroupLoaded() const override { return false; }
    bool SendClientPacket(int32_t, const std::vector<uint8_t>&) override { return false; }
    InterfaceManager* manager = nullptr;
};

// Groups from records: 5 a 200 x 200 root container, 6 a 100 x 50
// container, 7 a rectangle as wide as what holds it; 8 has no files until a
// test gives it 7's. The root group is 5, on an 800 x 600 canvas.
class SubInterfaceLayoutTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        const char* records[3] = {
            R"({"version": 3, "type": "container", "modes": [0, 0, 0, 0], "width": 200, "height": 200,
                "block": {}})",
            R"({"version": 3, "type": "container", "modes": [0, 0, 0, 0], "width": 100, "height": 50,
                "block": {}})",
            R"({"version": 3, "type": "rectangle", "modes": [1, 0, 0, 0], "width": 0, "height": 5,
                "block": {"colour": 1}})"};
        files.resize(9);
        for (int32_t id = 5; id <= 7; ++id) {
            const auto bytes = gamedata::EncodeInterfaceComponent(ParseJson(records[id - 5]));
            rectangle.assign(bytes.begin(), bytes.end());
            files[id].push_back(Buffer(rectangle));
        }
        interfaces.AttachGroupFiles(&files);
        host.manager = &interfaces;
        table.Attach(interfaces.cache.get(), &host);
        interfaces.services.subInterfaces = &table;
        LoadStatus status = LoadStatus::kNotYet;
        interfaces.rootGroup = interfaces.cache->GetGroup(status, 5, 0);
        ASSERT_EQ(status, LoadStatus::kReady);
        interfaces.canvasWidth = 800;
        interfaces.canvasHeight = 600;
    }
    void TearDown() override {
        table.CloseAll();
        interfaces.services.subInterfaces = nullptr;
    }
    // A server open: closing what holds it leaves it open.
    bool Open(int32_t interfaceId, uint32_t hostId) {
        return table.Open(std::make_shared<SubInterface>(interfaceId, hostId, 1), false);
    }
    void Relayout() {
        interfaces.relayout = 1;
        interfaces.Update(true);
    }

    std::vector<std::vector<ByteBuffer>> files;
    // The last record encoded: the rectangle's.
    std::vector<uint8_t> rectangle;
    LayoutOnlySubInterfaceHost host;
    SubInterfaces table;
};

TEST_F(SubInterfaceLayoutTest, ASubInterfaceMovedToAnotherHostIsLaidOutInItByTheNextRelayout) {
    ASSERT_TRUE(Open(6, 5u << 16));
    ASSERT_TRUE(Open(7, 6u << 16));
    const ComponentRef bar = interfaces.FindComponent(7 << 16);
    ASSERT_TRUE(bar);
    Relayout();
    ASSERT_EQ(bar->computedWidth, 100);
    // The server moves 7 into the root container, closing 6 there first.
    ASSERT_TRUE(table.MoveFromServer(6u << 16, 5u << 16));
    Relayout();
    EXPECT_EQ(bar->computedWidth, 200);
}

// A group that has no files when it opens is laid out by the first relayout
// after they come, though nothing was marked since the one before.
TEST_F(SubInterfaceLayoutTest, AGroupNotReadyAtTheLastRelayoutIsLaidOutByTheNext) {
    ASSERT_TRUE(Open(8, 5u << 16));
    Relayout();
    files[8].push_back(Buffer(rectangle));
    Relayout();
    const ComponentRef bar = interfaces.FindComponent(8 << 16);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->computedWidth, 200);
}

// The login screen and the lobby show the configuration's roots; entering
// the game closes every interface unless the link was only lost, and the
// server's root packet names the game's root. Each change of root lets the
// root group and the game view go.
TEST_F(ManagerTest, TheRootFollowsTheConfigurationTheStatesAndTheServer) {
    using namespace client_state;
    InterfaceConfiguration config{10, 11};
    const InterfaceConfiguration* held = &config;
    interfaces.services.configuration = [&held] { return held; };
    const ComponentRef view = Make(3);
    struct Step {
        int32_t from, to;  // a state change; from -1: the server's root packet naming `to`
        int32_t root;      // the root id after it
    };
    const Step steps[] = {
        {kDefinitionsReady, kLoginScreen, 10},
        {kLoginScreen, kLobby, 11},
        {kLobby, kInGame, -1},
        {-1, 13, 13},
        {kInGame, kLinkLost, 13},
        {kLinkLost, kInGame, 13},
        {kInGame, kServerChange, 13},
        {kServerChange, kInGame, -1},
        {-1, 13, 13},
        {kInGame, kLoggingOut, 13},
        {kLoggingOut, kLoginScreen, 10},
    };
    EXPECT_EQ(interfaces.rootId, -1);
    for (const Step& step : steps) {
        const int32_t before = interfaces.rootId;
        interfaces.rootGroup = root;
        interfaces.currentGameView = view.get();
        if (step.from == -1)
            interfaces.SetRootInterface(step.to);
        else
            interfaces.OnStateChanged(step.from, step.to);
        SCOPED_TRACE(std::to_string(step.from) + " -> " + std::to_string(step.to));
        EXPECT_EQ(interfaces.rootId, step.root);
        const bool changed =
            step.from == -1 || before != step.root || step.to == kLoginScreen || step.to == kLobby;
        EXPECT_EQ(interfaces.RootGroup() == nullptr, changed);
        EXPECT_EQ(interfaces.currentGameView == nullptr, changed);
    }
    // A lobby the configuration names no root for shows none.
    config.lobbyRootId = -1;
    interfaces.OnStateChanged(kLoginScreen, kLobby);
    EXPECT_EQ(interfaces.rootId, -1);
    // Without a configuration the login screen closes what was shown and picks nothing.
    interfaces.SetRootInterface(13);
    held = nullptr;
    interfaces.OnStateChanged(kInGame, kLoginScreen);
    EXPECT_EQ(interfaces.rootId, -1);
    // Without a cache nothing is requested and nothing attached.
    interfaces.SetRootInterface(10);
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
    ChangeTracker tracker;
    ComponentInput input{queues, tracker};
};

TEST_F(WalkTest, HoverFollowsTheClippedRectangleAndTheTopmostComponent) {
    struct Case {
        float x, y;
        InterfaceComponent* hovered;
        int32_t cursor;
    };
    const Case cases[] = {
        {95, 35, button.get(), 3},      // inside the button, inside the panel
        {115, 35, cover.get(), -1},     // the button's part outside the panel is clipped; the cover is on top
        {109.9f, 31, cover.get(), -1},  // the cover, drawn later, wins over the button
        {95, 49.9f, button.get(), 3},   // the button's last row
        {20, 70, line.get(), -1},       // a line covers its far end: x 10 + 10 = 20
        {21, 70, panel.get(), -1},     {5, 5, nullptr, -1},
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

// Under a component that keeps the pointer from what lies beneath, the
// world map's press, hover and pending walk are forgotten; elsewhere not.
TEST_F(WalkTest, AnOpaqueComponentUnderThePointerClearsTheWorldMapsHover) {
    int cleared = 0;
    interfaces.services.clearWorldHover = [&cleared] { ++cleared; };
    WalkAt(95, 35);
    EXPECT_EQ(cleared, 0) << "the button is not opaque";
    WalkAt(115, 35);
    EXPECT_EQ(cleared, 1) << "the cover is";
    WalkAt(5, 5);
    EXPECT_EQ(cleared, 1);
}

TEST_F(WalkTest, WhileLoggingOutTheTickWalksNothing) {
    int32_t state = client_state::kLoggingOut;
    interfaces.services.clientState = [&state] { return state; };
    WalkAt(95, 35);
    EXPECT_EQ(interfaces.walkedCount, 0u);
    EXPECT_EQ(interfaces.HoveredComponent().get(), nullptr);
    state = client_state::kInGame;
    WalkAt(95, 35);
    EXPECT_EQ(interfaces.HoveredComponent().get(), button.get());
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
