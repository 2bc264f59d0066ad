// The right-click menu's model: the ordering of entries and groups, the
// resets, the box's rows (a click runs the row drawn under it), the action
// packets byte by byte, and the ground ray march.
#include "ui/mini_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "asset/image/sprite_store.h"
#include "defs/registry/records/font_metrics.h"
#include "ui/interface_manager.h"
#include "ui_test_support.h"

namespace kel {
namespace {

constexpr int32_t kShiftKey = 81;
constexpr int32_t kAltKey = 86;

// The mouse bindings the default game data's start-up record gives the menu:
// left selects, a shifted left click selects the second entry, right opens,
// left chooses, a held alt swaps the left-click entry.
MenuBindings MouseBindings() {
    static const ButtonBinding select(0, 1, {}), secondSelect(0, 1, {kShiftKey}), open(2, 1, {}),
        choose(0, 1, {});
    static const HeldKeysBinding alternate({kAltKey});
    return {&select, &secondSelect, &open, &choose, &alternate};
}

// A client that records what the menu sends and marks; the font is made
// here (11 units above the baseline, 3 below, every glyph 0 wide).
class RecordingHost final : public MiniMenuHost {
public:
    RecordingHost() {
        font.metrics[2] = 11;
        font.metrics[3] = 3;
        bigFont.metrics[2] = 20;
        bigFont.metrics[3] = 6;
    }
    bool QueuePacket(int32_t opcode, const std::vector<uint8_t>& payload) override {
        sent.push_back({opcode, payload});
        return true;
    }
    bool LocalPlayer(int32_t& level, float position[3], int32_t& index) override {
        if (!hasPlayer) return false;
        level = 1;
        position[0] = 5000;
        position[1] = 300;
        position[2] = 7000;
        index = 7;
        return true;
    }
    bool PlayerAt(int32_t, int32_t&, float*) override { return false; }
    int32_t Rights() override { return 0; }
    void Teleport(int32_t, int32_t, int32_t) override {}
    void RunScriptTrigger(int32_t trigger, int32_t subject, int32_t category) override {
        triggers.push_back({trigger, subject, category});
    }
    void RunMenuScript(const std::vector<int32_t>& locals) override { menuScripts.push_back(locals); }
    bool MenuAlwaysOpens() override { return alwaysOpens; }
    void MarkDestination(int32_t x, int32_t z, int32_t level) override { marks.push_back({x, z, level}); }
    void CanvasSize(int32_t& w, int32_t& h) override {
        w = 800;
        h = 600;
    }
    ComponentCanvas* Canvas() override { return canvas; }
    int32_t TextFontId() override { return 0; }
    const FontMetrics* FontById(int32_t id) override {
        fontsAsked.push_back(id);
        return id == 0 ? &font : id == 5 && bigFontLoaded ? &bigFont : nullptr;
    }
    bool LoggingOut() override { return false; }
    SharedRef<SpriteFrameList> SpriteFrames(int32_t id) override {
        asked.push_back(id);
        return frames;
    }

    struct Sent {
        int32_t opcode;
        std::vector<uint8_t> payload;
    };
    std::vector<Sent> sent;
    std::vector<std::vector<int32_t>> marks;
    std::vector<std::vector<int32_t>> triggers;
    // The int locals of every run of the menu's own script.
    std::vector<std::vector<int32_t>> menuScripts;
    bool alwaysOpens = false;
    bool hasPlayer = true;
    FontMetrics font;
    // A second font the script's look can name (id 5), 20 above and 6 below.
    FontMetrics bigFont;
    bool bigFontLoaded = false;
    std::vector<int32_t> fontsAsked;
    SharedRef<SpriteFrameList> frames;
    std::vector<int32_t> asked;
    ComponentCanvas* canvas = nullptr;
};

MenuEntryRef Entry(int32_t actionId, const std::string& target = "", int32_t key = -1) {
    MenuEntryRef e = MenuEntry::Create();
    e->action = &FindMenuAction(actionId);
    e->targetText = target;
    e->groupKey = key;
    e->optionText = std::to_string(actionId);
    return e;
}

TEST(MiniMenuTest, AResetLeavesOnlyCancelAndGroupsFollowTheirClasses) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    ASSERT_EQ(menu.entries.size(), 1u);
    EXPECT_EQ(menu.entries[0]->optionText, "Cancel");
    ASSERT_EQ(menu.entryGroups.size(), 1u);
    // Normal groups go directly after "Cancel": the later one nearer the front.
    menu.InsertEntry(Entry(9, "Guard", 1), false, false);
    menu.InsertEntry(Entry(3, "Tree", 1), false, false);
    ASSERT_EQ(menu.entryGroups.size(), 3u);
    EXPECT_EQ(menu.entryGroups[1]->label, "Tree");
    EXPECT_EQ(menu.entryGroups[2]->label, "Guard");
    // Same key and text share a group; a priority entry becomes its head.
    menu.InsertEntry(Entry(10, "Guard", 1), false, false);
    menu.InsertEntry(Entry(8, "Guard", 1), false, false);
    EXPECT_EQ(menu.entryGroups.size(), 3u);
    const auto& guard = menu.entryGroups[1]->entries;
    ASSERT_EQ(menu.entryGroups[1]->label, "Guard") << "the group moved when its head changed";
    EXPECT_EQ(guard.front()->action->id, 8);
    // A low-class entry goes behind every entry below 1000.
    menu.InsertEntry(Entry(1003, "Guard", 1), false, false);
    EXPECT_EQ(guard.back()->action->id, 1003);
    // Another key, an empty text or the ungrouped flag: a group of its own.
    menu.InsertEntry(Entry(9, "Guard", 2), false, false);
    menu.InsertEntry(Entry(9, "", 1), false, false);
    MenuEntryRef alone = Entry(9, "Guard", 1);
    alone->ungrouped = true;
    menu.InsertEntry(alone, false, false);
    EXPECT_EQ(menu.entryGroups.size(), 6u);
}

TEST(MiniMenuTest, TheUpdateOrdersLowFirstAndPriorityLast) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    for (int32_t id : {8, 9, 1003, 23, 59}) menu.InsertEntry(Entry(id), false, false);
    menu.Update({});
    std::vector<int32_t> ids;
    for (const MenuEntryRef& e : menu.entries) ids.push_back(e->action->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1006, 1003, 9, 23, 8, 59}));
    EXPECT_EQ(menu.leftClickEntry->action->id, 59) << "the top entry";
}

TEST(MiniMenuTest, APartialResetKeepsTheRetainedEntriesAndTheyAreFiledOnce) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    menu.WalkTo(5, 7, 0);
    ASSERT_EQ(menu.retainedEntries.size(), 1u);
    EXPECT_EQ(menu.retainedEntries[0]->groupKey, 327687);
    for (int i = 0; i < 3; ++i) {
        menu.Reset(false);
        menu.ReinsertRetained();
    }
    EXPECT_EQ(menu.entries.size(), 2u);
    EXPECT_EQ(menu.retainedEntries.size(), 1u);
    menu.Reset(true);
    EXPECT_TRUE(menu.retainedEntries.empty());
}

TEST(MiniMenuTest, AddEntryStopsAtFiveHundredAndWhileTheBoxIsOpen) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    for (int i = 0; i < 600; ++i)
        menu.AddEntry("x", "", 3, FindMenuAction(9), -1, i, 0, 0, -1, false, false, nullptr, false);
    EXPECT_EQ(menu.entries.size(), 500u);
    EXPECT_EQ(menu.entries.back()->cursor, 3) << "a cursor other than -1 stays";
    menu.Reset(true);
    menu.isOpen = true;
    menu.AddEntry("x", "", -1, FindMenuAction(9), -1, 0, 0, 0, -1, false, false, nullptr, false);
    EXPECT_EQ(menu.entries.size(), 1u);
}

TEST(MiniMenuTest, RowsAreHalfOpenAndCountedFromTheBottom) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Update({});  // takes the font: header 17, rows 14
    ASSERT_EQ(menu.HeaderHeight(), 17);
    ASSERT_EQ(menu.RowHeight(), 14);
    EXPECT_EQ(menu.RowAtPoint(3, 100, 0, 117.0f), 2);
    EXPECT_EQ(menu.RowAtPoint(3, 100, 0, 130.99f), 2);
    EXPECT_EQ(menu.RowAtPoint(3, 100, 0, 131.0f), 1) << "a row's lower edge is the next row's";
    EXPECT_EQ(menu.RowAtPoint(3, 100, 0, 158.0f), 0);
    EXPECT_EQ(menu.RowAtPoint(3, 100, 0, 159.0f), -1);
    EXPECT_EQ(menu.RowAtPoint(3, 100, 0, 116.0f), -1) << "the header";
    EXPECT_EQ(menu.RowAtPoint(0, 100, 0, 120.0f), -1);
}

// The box's rows: a click in the middle of each drawn row runs that row's entry.
TEST(MiniMenuTest, AClickOnEachDrawnRowRunsThatRowsEntry) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    const int32_t npcs[4] = {11, 22, 33, 44};
    for (int32_t index : npcs)
        menu.AddEntry("Talk-to", "", 0, FindMenuAction(9), -1, index, 0, 0, -1, false, false, nullptr, false);
    const size_t n = menu.entries.size();
    for (size_t row = 0; row < n; ++row) {
        MenuTickInput open;
        open.button = 2;
        open.eventX = open.eventY = 200;
        menu.Update(open);
        ASSERT_TRUE(menu.isOpen);
        ASSERT_EQ(menu.entries.size(), n);
        const int32_t top = menu.RowTop(menu.mainBox[1], static_cast<int32_t>(n), static_cast<int32_t>(row));
        host.sent.clear();
        MenuTickInput choose;
        choose.button = 0;
        choose.eventX = static_cast<float>(menu.mainBox[0] + 5);
        choose.eventY = static_cast<float>(top + menu.RowHeight() / 2);
        menu.Update(choose);
        EXPECT_FALSE(menu.isOpen);
        const MenuEntryRef& e = menu.entries[row];
        if (e->action->id == menu_action::kCancel) {
            EXPECT_TRUE(host.sent.empty()) << "row " << row;
        } else {
            ASSERT_EQ(host.sent.size(), 1u) << "row " << row;
            EXPECT_EQ(host.sent[0].payload[1] << 8 | host.sent[0].payload[2], e->param1) << "row " << row;
        }
    }
}

TEST(MiniMenuTest, OneEntryOpensNoBoxAndTheBoxKeepsToTheCanvas) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    menu.Update({});
    menu.Open(10, 10);
    EXPECT_FALSE(menu.isOpen);
    menu.InsertEntry(Entry(9, "Guard"), false, false);
    menu.Open(799, 599);
    ASSERT_TRUE(menu.isOpen);
    EXPECT_EQ(menu.mainBox[0] + menu.mainBox[2], 800);
    EXPECT_EQ(menu.mainBox[1] + menu.mainBox[3], 600);
    EXPECT_EQ(menu.mainBox[2], 18) << "0-wide texts: the box is 18 wide";
    menu.Open(0, 0);
    EXPECT_EQ(menu.mainBox[0], 0);
    EXPECT_EQ(menu.mainBox[1], 0);
}

TEST(MiniMenuTest, AMovedPointerFarOutsideClosesTheBox) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    menu.InsertEntry(Entry(9, "Guard"), false, false);
    MenuTickInput open;
    open.button = 2;
    open.eventX = open.eventY = 300;
    menu.Update(open);
    ASSERT_TRUE(menu.isOpen);
    MenuTickInput hover;
    hover.pointerX = static_cast<float>(menu.mainBox[0] + menu.mainBox[2] + 10);
    hover.pointerY = 310;
    menu.Update(hover);
    EXPECT_TRUE(menu.isOpen) << "10 units outside";
    hover.pointerX += 1;
    menu.Update(hover);
    EXPECT_FALSE(menu.isOpen) << "11 units outside";
}

// A script's click area: a right click outside it does not open the box,
// one inside it (edges included) does; all zero is no area.
TEST(MiniMenuTest, ClicksOutsideTheClickAreaDoNotReachTheMenu) {
    RecordingHost host;
    InterfaceManager manager;
    MiniMenu menu(host, &manager);
    menu.bindings = MouseBindings();
    const struct {
        int32_t area[4];
        float x, y;
        bool opens;
    } cases[] = {
        {{0, 0, 0, 0}, 300, 300, true},       {{100, 50, 200, 80}, 300, 300, false},
        {{100, 50, 200, 80}, 300, 130, true}, {{100, 50, 200, 80}, 99, 60, false},
        {{100, 50, 200, 80}, 100, 50, true},
    };
    for (const auto& c : cases) {
        std::copy(c.area, c.area + 4, manager.menuClickArea);
        menu.Reset(true);
        menu.InsertEntry(Entry(9, "Guard"), false, false);
        MenuTickInput open;
        open.button = 2;
        open.eventX = c.x;
        open.eventY = c.y;
        menu.Update(open);
        EXPECT_EQ(menu.isOpen, c.opens) << c.x << ", " << c.y << " in " << c.area[0] << " " << c.area[1];
        menu.Close(false);
    }
}

// Only a menu a script owns tells the script of its closes, with whether
// an entry was chosen; the closed menu forgets its top entries.
TEST(MiniMenuTest, AScriptOwnedMenuReportsEachClose) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.topEntry = Entry(9);
    menu.Close(true);
    EXPECT_TRUE(host.menuScripts.empty());
    EXPECT_EQ(menu.topEntry, nullptr);
    menu.scriptDrawn = true;
    menu.Close(true);
    menu.Close(false);
    EXPECT_EQ(host.menuScripts, (std::vector<std::vector<int32_t>>{{1}, {0}}));
}

struct PacketCase {
    int32_t action;
    int32_t modifiers;
    bool open;
    int32_t param1, param2, param3;
    int32_t opcode;
    std::vector<uint8_t> bytes;
};

TEST(MenuActionPacketTest, EveryLayoutAsTheServerReadsIt) {
    const std::vector<PacketCase> cases = {
        {menu_action::kWalkHere, 0, false, 0, 3234, 3232, 33, {0xA2, 0x0C, 128, 0x20, 0x0C}},
        {menu_action::kWalkHere, 4, false, 0, 3234, 3232, 33, {0xA2, 0x0C, 129, 0x20, 0x0C}},
        {menu_action::kWalkHere,
         0,
         false,
         1,
         1,
         2,
         78,
         {1, 0, 128, 130, 0, 255, 255, 0, 0, 57, 0, 0, 89, 0x13, 0x88, 0x01, 0x2C, 63}},
        {menu_action::kPlayerOp1, 4, false, 0x1234, 0, 0, 117, {129, 0x12, 0x34 + 128}},
        {menu_action::kNpcOp1, 0, false, 0x0102, 0, 0, 51, {128, 0x01, 0x02}},
        {menu_action::kNpcOp1, 4, false, 0x0102, 0, 0, 51, {127, 0x01, 0x02}},
        {menu_action::kNpcOp6Low, 0, false, 5, 0, 0, 36, {128, 0, 5}},
        {menu_action::kGroundItemOp1,
         0,
         false,
         0x0304,
         0x0506,
         0x0708,
         81,
         {3, 4, 7, 8 + 128, 5, 6 + 128, 0}},
        {menu_action::kGroundItemOp1, 4, true, 1, 2, 3, 81, {0, 1, 0, 131, 0, 130, 253}},
        {menu_action::kSceneryOp1,
         4,
         false,
         0x44332211,
         0x0102,
         0x0304,
         12,
         {1, 0x22, 0x11, 0x44, 0x33, 0x01, 0x02, 0x03, 0x04 + 128}},
        {menu_action::kFaceHere, 0, false, 0, 0x0102, 0x0304, 107, {0x02, 0x01, 0x03, 0x04}},
    };
    for (const PacketCase& c : cases) {
        MenuEntry e;
        e.action = &FindMenuAction(c.action);
        e.param1 = c.param1;
        e.param2 = c.param2;
        e.param3 = c.param3;
        MenuActionContext context;
        context.modifiers = c.modifiers;
        context.open = c.open;
        context.localPosition[0] = 5000;
        context.localPosition[1] = 300;
        int32_t opcode = -1;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(BuildMenuActionPacket(*e.action, e, context, opcode, bytes)) << c.action;
        EXPECT_EQ(opcode, c.opcode) << c.action;
        EXPECT_EQ(bytes, c.bytes) << "action " << c.action << " modifiers " << c.modifiers;
    }
    // The use-on layouts start with the object in their own byte orders.
    MenuEntry scenery;
    scenery.action = &FindMenuAction(menu_action::kUseOnScenery);
    scenery.param1 = 0x44332211;
    MenuActionContext context;
    int32_t opcode = 0;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(BuildMenuActionPacket(*scenery.action, scenery, context, opcode, bytes));
    ASSERT_EQ(bytes.size(), 17u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<uint8_t>{0x33, 0x44, 0x11, 0x22}));
}

TEST(MenuActionPacketTest, AWalkMarksItsTileBeforeItsPacketAndNpcOptionsMarkTheNpcsTile) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    menu.WalkTo(10, 20, 0);
    menu.Update({});
    menu.Select(menu.leftClickEntry, 1, 1);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].opcode, 33);
    ASSERT_EQ(host.marks.size(), 1u);
    EXPECT_EQ(host.marks[0], (std::vector<int32_t>{5120, 10240, 1}));
    EXPECT_EQ(menu.clickCrossState, 1);
    // The game view files NPC options with the NPC's tile.
    MenuEntryRef npc = Entry(9);
    npc->param1 = 3;
    npc->param2 = 40;
    npc->param3 = 50;
    menu.Select(npc, 2, 2);
    EXPECT_EQ(host.marks.back(), (std::vector<int32_t>{40 * 512, 50 * 512, 1}));
    EXPECT_EQ(menu.clickCrossState, 2);
    host.hasPlayer = false;
    host.sent.clear();
    menu.Select(menu.leftClickEntry, 1, 1);
    EXPECT_TRUE(host.sent.empty()) << "no walk without a local player";
}

// Script options 1-5 run triggers 10-14 for their subject and category and
// send nothing.
TEST(MenuActionPacketTest, ScriptOptionsRunTheirTriggerForTheirSubjectAndCategory) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    for (int32_t n = 0; n < 5; ++n) {
        MenuEntryRef e = Entry(menu_action::kScriptOp1 + n);
        e->param1 = 3 + n;
        e->param2 = 70;
        menu.Select(e, 1, 1);
    }
    EXPECT_EQ(host.triggers, (std::vector<std::vector<int32_t>>{
                                 {10, 3, 70}, {11, 4, 70}, {12, 5, 70}, {13, 6, 70}, {14, 7, 70}}));
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(host.marks.empty());
}

TEST(MiniMenuTest, TheGroundRayMarchFindsTheCrossingAndRefinesIt) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.groundHeight = [](int32_t, float, float, int32_t& h) {
        h = 100;
        return true;
    };
    const float a[3] = {1000, 1100, 1000}, b[3] = {1000, 100 - 1000, 1000};
    const float t = menu.PickGroundPoint(a, b, 4);
    // The segment falls 2000 units; it crosses y = 100 at t = 0.5.
    EXPECT_NEAR(t, 0.5f, 0.002f);
    const float negative[3] = {-10, 1100, -10}, far[3] = {-5, -900, -5};
    EXPECT_EQ(menu.PickGroundPoint(negative, far, 4), -1.0f) << "x and z below 0 never meet the ground";
    const float below[3] = {1000, 0, 1000};
    EXPECT_EQ(menu.PickGroundPoint(below, b, 1), 0.0f);
}

// The click marker lasts half its sprite's frames, each for the frame
// duration: a four-frame sprite at 5 ticks a frame is forgotten at tick 10.
// Without a sprite the click is forgotten at once; while the frames load it
// waits and the menu asks again.
TEST(MiniMenuTest, TheClickMarkerLastsHalfItsFramesAndWaitsForThemToLoad) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    const auto click = [&](int32_t state, int32_t ticks) {
        menu.clickCrossState = state;
        menu.clickCrossX = 100;
        menu.clickCrossY = 50;
        menu.clickCrossTicks = ticks;
    };
    click(1, 0);
    menu.DrawClickMarker();
    EXPECT_EQ(menu.clickCrossState, 0) << "no sprite configured";
    EXPECT_TRUE(host.asked.empty());

    menu.clickMarker.defaultSprite = 36;
    click(2, 0);
    menu.DrawClickMarker();
    menu.DrawClickMarker();
    EXPECT_EQ(host.asked, (std::vector<int32_t>{36, 36})) << "asked again while not loaded";
    EXPECT_EQ(menu.clickCrossState, 2) << "the click waits for its frames";

    host.frames = MakeShared<SpriteFrameList>();
    host.frames->frames.resize(4);
    struct Case {
        int32_t ticks, duration;
        bool shown;
    } cases[] = {{0, 5, true}, {9, 5, true}, {10, 5, false}, {1, 0, true}, {2, 0, false}, {59, 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        menu.clickMarker.frameDuration = c.duration;
        click(1, c.ticks);
        menu.DrawClickMarker();
        EXPECT_EQ(menu.clickCrossState != 0, c.shown);
        if (!c.shown) {
            EXPECT_EQ(menu.clickCrossX | menu.clickCrossY | menu.clickCrossTicks, 0);
        }
    }
    EXPECT_EQ(host.asked.size(), 3u) << "the frames are kept once loaded";
}

// A script's look measures with its own font: the menu does not open until
// that font is there, then header and rows follow it; the reset brings the
// built-in look and its font back.
TEST(MiniMenuTest, AScriptsLookOpensOnlyWithItsFontAndLaysTheBoxOutInIt) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    menu.AddEntry("Talk-to", "", 0, FindMenuAction(9), -1, 1, 0, 0, -1, false, false, nullptr, false);
    auto look = std::make_unique<SkinnedMenuLook>();
    look->fontId = 5;
    look->headerCentre.sprite = 38;
    look->headerSide.sprite = 37;
    look->side.sprite = 39;
    look->corner.sprite = 41;
    menu.isOpen = true;
    menu.SetSkinnedLook(std::move(look));
    EXPECT_FALSE(menu.isOpen) << "a new look closes the box";
    EXPECT_EQ(host.asked, (std::vector<int32_t>{38, 37, 39, 41}))
        << "the pieces it names, in the configure command's order";
    EXPECT_EQ(host.fontsAsked, (std::vector<int32_t>{5}));
    menu.Open(200, 200);
    EXPECT_FALSE(menu.isOpen) << "no font yet";
    host.bigFontLoaded = true;
    menu.Open(200, 200);
    ASSERT_TRUE(menu.isOpen);
    EXPECT_EQ(menu.HeaderHeight(), 26);
    EXPECT_EQ(menu.RowHeight(), 26);
    EXPECT_EQ(menu.skinnedLook->bandAbove, 21);
    EXPECT_EQ(menu.skinnedLook->bandBelow, 7);
    EXPECT_EQ(menu.mainBox[3], 2 * 26 + 26);
    menu.ResetSkinnedLook();
    EXPECT_EQ(menu.activeLook, &menu.plainLook);
    EXPECT_EQ(menu.skinnedLook->fontId, -1) << "a blank look";
    menu.Open(200, 200);
    EXPECT_EQ(menu.mainBox[3], 2 * 14 + 17);
}

// Without its frame pieces the script's look fills its header and body with
// the box colour: a translucent header is written unblended, the body and
// the highlight bar are blended; a row that is not highlightable takes no
// bar and keeps the normal colour.
TEST(MiniMenuTest, AScriptsLookWithoutPiecesFillsItsBoxAndHighlightsOnlyHighlightableRows) {
    RecordingHost host;
    test::RecordingCanvas canvas;
    host.canvas = &canvas;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    menu.AddEntry("Talk-to", "", 0, FindMenuAction(9), -1, 1, 0, 0, -1, false, false, nullptr, false);
    menu.entries.back()->highlightable = false;
    menu.AddEntry("Attack", "", 0, FindMenuAction(9), -1, 2, 0, 0, -1, false, false, nullptr, false);
    struct Case {
        const char* what;
        int32_t transparency;
        float pointerY;  // rows: Attack 117..130, Talk-to 131..144, Cancel 145..158
        std::vector<std::string> calls;
    } cases[] = {
        {"translucent, over Attack",
         55,
         120,
         {"fill 100 100 60 17 112233c8 1", "line-text 103 102 0 aabbccff |Choose Option",
          "fill 100 117 60 42 112233c8 0", "fill 100 117 60 14 445566ff 0",
          "line-text 103 146 0 aabbccff |Cancel", "line-text 103 132 0 aabbccff |Talk-to",
          "line-text 103 118 0 ddeeffff |Attack"}},
        {"opaque, over Talk-to which takes no bar",
         0,
         135,
         {"fill 100 100 60 17 112233ff 0", "line-text 103 102 0 aabbccff |Choose Option",
          "fill 100 117 60 42 112233ff 1", "line-text 103 146 0 aabbccff |Cancel",
          "line-text 103 132 0 aabbccff |Talk-to", "line-text 103 118 0 aabbccff |Attack"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto look = std::make_unique<SkinnedMenuLook>();
        look->boxColour = 0x11223300u | static_cast<uint32_t>(255 - c.transparency);
        look->highlightColour = 0x445566FFu;
        look->textColour = 0xAABBCC;
        look->hoverTextColour = 0xDDEEFF;
        menu.SetSkinnedLook(std::move(look));
        menu.isOpen = true;
        menu.mainBox[0] = 100;
        menu.mainBox[1] = 100;
        menu.mainBox[2] = 60;
        menu.mainBox[3] = 17 + 3 * 14;
        canvas.calls.clear();
        menu.Draw(110, c.pointerY);
        EXPECT_EQ(canvas.calls, c.calls);
    }
}

// The plain look: the box in 0x5D5447, a black header band and outline
// inside it, the title at the box's top left + 3 in the box colour, and the
// rows in white with the hovered one yellow, each text one unit under its
// row's top.
TEST(MiniMenuTest, ThePlainLookDrawsItsBoxHeaderAndRows) {
    RecordingHost host;
    test::RecordingCanvas canvas;
    host.canvas = &canvas;
    MiniMenu menu(host, nullptr);
    menu.Reset(true);
    menu.AddEntry("Talk-to", "Guard", 0, FindMenuAction(9), -1, 1, 0, 0, -1, false, false, nullptr, false);
    ASSERT_NE(menu.LookFont(), nullptr);
    ASSERT_EQ(menu.HeaderHeight(), 17);
    ASSERT_EQ(menu.RowHeight(), 14);
    menu.isOpen = true;
    const int32_t box[4] = {40, 60, 80, 17 + 2 * 14};
    std::copy(box, box + 4, menu.mainBox);
    // Rows: Talk-to 77..90 (the top row), Cancel 91..104.
    menu.Draw(50, 80);
    EXPECT_EQ(canvas.calls,
              (std::vector<std::string>{
                  "fill 40 60 80 45 5d5447ff 1", "fill 41 61 78 17 000000ff 1",
                  "outline 41 79 78 25 1 000000ff 1", "line-text 43 60 0 5d5447ff |Choose Option",
                  "line-text 43 92 0 ffffffff |Cancel", "line-text 43 78 0 ffff00ff |Talk-to Guard"}));
}

MenuTickInput Press(int32_t button, float x, float y, int32_t heldKey = 0) {
    static uint8_t held[128];
    std::fill(std::begin(held), std::end(held), 0);
    if (heldKey != 0) held[heldKey] = 1;
    MenuTickInput in;
    in.button = button;
    in.eventX = in.pointerX = x;
    in.eventY = in.pointerY = y;
    in.keysHeld = held;
    return in;
}

void AddNpcOption(MiniMenu& menu, const char* option, int32_t action, int32_t index, int32_t cursor = 0) {
    menu.AddEntry(option, "Guard", cursor, FindMenuAction(action), -1, index, 0, 0, -1, false, false, nullptr,
                  false);
}

// A menu a script draws: the press takes the rows and groups for the script
// and runs it with the point and their counts; on the next tick the live
// rows are new, but the script still reads the rows it was shown. The close
// tells the script and lets them go.
TEST(MiniMenuTest, AScriptDrawnMenuReadsTheRowsItOpenedWith) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.scriptDrawn = true;
    menu.Reset(true);
    AddNpcOption(menu, "Examine", menu_action::kNpcOp6, 4);
    AddNpcOption(menu, "Attack", menu_action::kNpcOp1, 4);
    menu.Update(Press(2, 120.7f, 80.2f));
    EXPECT_TRUE(menu.scriptMenuActive);
    EXPECT_FALSE(menu.isOpen) << "no box of the menu's own";
    EXPECT_EQ(host.menuScripts, (std::vector<std::vector<int32_t>>{{120, 80, 3, 2}}));

    // The next tick's producers see only the examine option now.
    menu.Reset(false);
    AddNpcOption(menu, "Examine", menu_action::kNpcOp6, 4);
    menu.Update({});
    const struct {
        int32_t list, index;
        const char* option;
    } shown[] = {
        {-1, 0, "Attack"}, {-1, 1, "Examine"}, {-1, 2, "Cancel"}, {-1, 3, nullptr}, {0, 0, "Attack"},
        {0, 1, "Examine"}, {0, 2, nullptr},    {1, 0, "Cancel"},  {2, 0, nullptr},
    };
    for (const auto& c : shown) {
        const MenuEntryRef& e = menu.GetDisplayedEntry(c.list, c.index);
        if (c.option == nullptr) {
            EXPECT_EQ(e, nullptr) << c.list << ", " << c.index;
        } else {
            ASSERT_NE(e, nullptr) << c.list << ", " << c.index;
            EXPECT_EQ(e->optionText, c.option) << c.list << ", " << c.index;
        }
    }
    EXPECT_EQ(menu.topEntry->optionText, "Examine") << "the live rows are this tick's";

    menu.Close(true);
    EXPECT_EQ(host.menuScripts.back(), (std::vector<int32_t>{1}));
    EXPECT_FALSE(menu.scriptMenuActive);
    EXPECT_TRUE(menu.scriptEntrySnapshot.empty());
    EXPECT_TRUE(menu.scriptGroupSnapshot.empty());
    EXPECT_EQ(menu.GetDisplayedEntry(-1, 0)->optionText, "Examine") << "the rows shown again";

    // A menu the script does not own runs nothing and keeps what it holds.
    menu.scriptDrawn = false;
    menu.scriptEntrySnapshot = {Entry(9)};
    menu.Close(false);
    EXPECT_EQ(host.menuScripts.size(), 2u);
    EXPECT_EQ(menu.scriptEntrySnapshot.size(), 1u);
}

// The bindings: left runs the top entry, shifted left the second, a held
// alt key makes the second the left-click entry (from three entries on),
// right opens, and the left-click-opens setting opens from three on; a menu
// without bindings does nothing.
TEST(MiniMenuTest, EachBindingRunsOrOpensWhatItShould) {
    const struct {
        const char* what;
        int32_t options;  // NPC options besides "Cancel"
        int32_t button, heldKey;
        bool leftClickOpens;
        bool opens;
        int32_t ran;  // the NPC index of the entry run, -1 none
    } cases[] = {
        {"a left click runs the top entry", 2, 0, 0, false, false, 22},
        {"a shifted left click runs the second entry", 2, 0, kShiftKey, false, false, 11},
        {"alt makes the second entry the left-click one", 2, 0, kAltKey, false, false, 11},
        {"with two entries alt changes nothing", 1, 0, kAltKey, false, false, 22},
        {"with two entries a shifted click runs the only entry", 1, 0, kShiftKey, false, false, 22},
        {"a right click opens", 1, 2, 0, false, true, -1},
        {"left opens with three entries when the setting is on", 2, 0, 0, true, true, -1},
        {"with two it runs the entry", 1, 0, 0, true, false, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        MiniMenu menu(host, nullptr);
        menu.bindings = MouseBindings();
        menu.Reset(true);
        if (c.options == 2) AddNpcOption(menu, "Talk-to", 9, 11);
        AddNpcOption(menu, "Talk-to", 9, 22);
        MenuTickInput in = Press(c.button, 300, 300, c.heldKey);
        in.leftClickOpens = c.leftClickOpens;
        menu.Update(in);
        EXPECT_EQ(menu.isOpen, c.opens);
        if (c.ran == -1) {
            EXPECT_TRUE(host.sent.empty());
        } else {
            ASSERT_EQ(host.sent.size(), 1u);
            EXPECT_EQ(host.sent[0].payload[1] << 8 | host.sent[0].payload[2], c.ran);
        }
    }
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.Reset(true);
    AddNpcOption(menu, "Talk-to", 9, 22);
    menu.Update(Press(2, 300, 300));
    menu.Update(Press(0, 300, 300));
    EXPECT_FALSE(menu.isOpen) << "no bindings: nothing opens";
    EXPECT_TRUE(host.sent.empty()) << "and nothing runs";
}

// The always-open flag opens a box even for "Cancel" alone.
TEST(MiniMenuTest, TheAlwaysOpenFlagOpensABoxOfOneEntry) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    menu.Update({});
    menu.Open(100, 100);
    EXPECT_FALSE(menu.isOpen);
    host.alwaysOpens = true;
    menu.Open(100, 100);
    EXPECT_TRUE(menu.isOpen);
}

// The icon cache holds 20 icons; one nobody else holds leaves 200 updates
// after its last use, one still held stays until it is let go.
TEST(MiniMenuTest, TheIconCacheKeepsTwentyAndAgesOutWhatNobodyHolds) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    for (int32_t id = 0; id < 25; ++id) menu.IconTexture(id);
    EXPECT_EQ(menu.IconCacheSize(), 20u);
    for (int i = 0; i < 199; ++i) menu.Update({});
    EXPECT_EQ(menu.IconCacheSize(), 20u) << "199 updates on";
    menu.Update({});
    EXPECT_EQ(menu.IconCacheSize(), 0u) << "200 updates on";

    host.frames = MakeShared<SpriteFrameList>();
    menu.IconTexture(7);
    for (int i = 0; i < 300; ++i) menu.Update({});
    EXPECT_EQ(menu.IconCacheSize(), 1u) << "the store still holds its frames";
    host.frames = SharedRef<SpriteFrameList>();
    menu.Update({});
    EXPECT_EQ(menu.IconCacheSize(), 0u);
}

// The cursor the pointer shows: the left-click entry's while the box is
// closed, the row's under the pointer while it is open, none off the rows.
TEST(MiniMenuTest, TheCursorIsThatOfTheEntryAClickWouldRun) {
    RecordingHost host;
    MiniMenu menu(host, nullptr);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    AddNpcOption(menu, "Talk-to", 9, 11, 4);
    AddNpcOption(menu, "Attack", 10, 22, 5);
    menu.Update({});
    EXPECT_EQ(menu.CursorAt(0, 0), 5);
    menu.Update(Press(2, 300, 300));
    ASSERT_TRUE(menu.isOpen);
    const int32_t n = static_cast<int32_t>(menu.entries.size());
    const auto rowY = [&](int32_t i) {
        return static_cast<float>(menu.RowTop(menu.mainBox[1], n, i) + menu.RowHeight() / 2);
    };
    const float x = static_cast<float>(menu.mainBox[0] + 4);
    EXPECT_EQ(menu.CursorAt(x, rowY(1)), 4);
    EXPECT_EQ(menu.CursorAt(x, rowY(2)), 5);
    EXPECT_EQ(menu.CursorAt(x, static_cast<float>(menu.mainBox[1] + 2)), -1) << "the header";
}

// The menu's texts follow the client's language; Dutch has none.
TEST(MiniMenuTest, TheMenusTextsAreTheClientsLanguage) {
    const struct {
        int32_t language;
        const char *title, *separator, *cancel, *walk;
    } cases[] = {
        {0, "Choose Option", " ", "Cancel", "Walk here"},
        {1, "W\xC3\xA4hl eine Option", ": ", "Abbrechen", "Hierhin gehen"},
        {2, "Choisir une option", " ", "Annuler", "Atteindre"},
        {4, "", "", "", ""},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        MiniMenu menu(host, nullptr);
        menu.bindings = MouseBindings();
        menu.ApplyLanguage(c.language);
        EXPECT_EQ(menu.titleText, c.title) << c.language;
        EXPECT_EQ(menu.separatorText, c.separator) << c.language;
        EXPECT_EQ(menu.walkHereText, c.walk) << c.language;
        menu.Reset(true);
        EXPECT_EQ(menu.entries[0]->optionText, c.cancel) << c.language;
    }
}

// The click area keeps presses off a closed menu only: a row of an open box
// that lies outside it is still chosen.
TEST(MiniMenuTest, TheClickAreaLeavesAnOpenBoxsRowsChoosable) {
    RecordingHost host;
    InterfaceManager manager;
    MiniMenu menu(host, &manager);
    menu.bindings = MouseBindings();
    menu.Reset(true);
    AddNpcOption(menu, "Talk-to", 9, 11);
    menu.Update(Press(2, 300, 300));
    ASSERT_TRUE(menu.isOpen);
    const int32_t area[4] = {0, 0, 50, 50};
    std::copy(area, area + 4, manager.menuClickArea);
    const int32_t n = static_cast<int32_t>(menu.entries.size());
    menu.Update(Press(0, static_cast<float>(menu.mainBox[0] + 4),
                      static_cast<float>(menu.RowTop(menu.mainBox[1], n, 1) + menu.RowHeight() / 2)));
    EXPECT_FALSE(menu.isOpen);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].payload[1] << 8 | host.sent[0].payload[2], 11);
}

}  // namespace
}  // namespace kel
