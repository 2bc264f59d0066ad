// A component's right-click entries as the tree walk files them (ops, the use
// entry, the button and the target entry, in the order the menu shows them),
// and what choosing each one does: the op's hook and packet, target mode,
// the answer packet and the use-on packet with its hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "component_input_fixture.h"
#include "ui/mini_menu.h"
#include "ui/sub_interfaces.h"

namespace kel {
namespace {

// Builds a small interface from JSON records, walks it with a pointer position to fill a real
// menu, then selects entries and compares what was recorded. Build has to run first because it
// creates the cache and connects the services; Walk then fills the menu that Select acts on.
// Packets leave by three routes, each with its own recorder: ops through the component input's
// sink, button answers through AnswerHost, and use-on packets through this menu host. Script hooks
// end up in the fixture's event list instead of running. Target mode lives in the manager and
// outlasts a Walk, so one test can pick a source and then walk over a target.
class MenuRecordingHost final : public MiniMenuHost {
public:
    bool QueuePacket(int32_t opcode, const std::vector<uint8_t>& payload) override {
        // While disconnected the packet is refused and nothing is recorded, so `sent` holds
        // accepted packets only.
        if (!connected) return false;
        // The text form is the decimal opcode, a colon, then every byte in decimal after a space:
        // opcode 58 with bytes 0 and 5 gives "58: 0 5".
        std::string line = std::to_string(opcode) + ":";
        for (uint8_t b : payload) line += " " + std::to_string(b);
        sent.push_back(line);
        return true;
    }
    // Reporting no player keeps these tests to component entries: no position or player state is
    // supplied.
    bool LocalPlayer(int32_t&, float*, int32_t&) override { return false; }
    bool PlayerAt(int32_t, int32_t&, float*) override { return false; }
    int32_t Rights() override { return 0; }
    void Teleport(int32_t, int32_t, int32_t) override {}
    void MarkDestination(int32_t x, int32_t z, int32_t) override { marks.push_back(x + z); }
    void CanvasSize(int32_t& w, int32_t& h) override {
        w = 800;
        h = 600;
    }
    ComponentCanvas* Canvas() override { return nullptr; }
    int32_t TextFontId() override { return 0; }
    const FontMetrics* FontById(int32_t) override { return nullptr; }
    bool LoggingOut() override { return false; }

    bool connected = true;
    std::vector<std::string> sent;
    std::vector<int32_t> marks;
};

// Stands behind SubInterfaces and records the button's answer packets in the same text form as the
// menu host. The layout and hook callbacks do nothing, so positions stay as Build sets them.
class AnswerHost final : public SubInterfaceHost {
public:
    void LayoutComponents(const std::vector<ComponentEntry>&, int32_t, int32_t, bool) override {}
    void DispatchHookNow(const ComponentRef&, const ComponentHook&) override {}
    void RunLoadHooks(int32_t) override {}
    void DropMaskOverrides(int32_t) override {}
    void DropMenuEntries(int32_t) override {}
    int32_t ChangeLogCounter() const override { return 0; }
    void RestartModelAnimation(InterfaceComponent&) override {}
    // Matches the group number Build fills, so the components under test belong to the root
    // interface.
    int32_t RootInterfaceId() const override { return 5; }
    bool RootGroupLoaded() const override { return true; }
    bool SendClientPacket(int32_t opcode, const std::vector<uint8_t>& payload) override {
        std::string line = std::to_string(opcode) + ":";
        for (uint8_t b : payload) line += " " + std::to_string(b);
        sent.push_back(line);
        return true;
    }
    std::vector<std::string> sent;
};

// Group 5 in the manager's own cache: a 200 x 200 root, the component under
// test at (10, 10) 50 x 30 and a second one, the "Well", at (100, 10).
struct MenuEntriesFixture : ::testing::Test {
    // Both arguments are JSON fragments without outer braces, spliced into a component record, so
    // each must be a valid member list. The well's default mask of 0, with no hooks, keeps it out
    // of the menu unless a test asks for it. Calling Build again replaces the table and the cache,
    // which is how the case table runs several components in one test.
    void Build(const std::string& lantern, const std::string& well = R"("events": 0)") {
        const std::string root =
            R"({"version": 3, "type": "container", "modes": [0, 0, 0, 0], "width": 200, "height": 200, "block": {}})";
        const std::string first = R"({"version": 3, "type": "rectangle", "parent": 0, "x": 10, "y": 10,
            "width": 50, "height": 30, "opBase": "Lantern", )" +
                                  lantern + R"(, "block": {"colour": 1}})";
        const std::string second = R"({"version": 3, "type": "rectangle", "parent": 0, "x": 100, "y": 10,
            "width": 50, "height": 30, "opBase": "Well", )" +
                                   well + R"(, "block": {"colour": 1}})";
        // Six empty groups make index 5 valid; only that one is filled. The push order fixes the
        // component numbers: root 0, lantern 1, well 2, and the "parent" of 0 in the records
        // relies on it.
        table.assign(6, {});
        for (const std::string& record : {root, first, second}) {
            const auto bytes = gamedata::EncodeInterfaceComponent(test::ParseJson(record));
            table[5].push_back(test::Buffer(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        }
        // The cache is given the address of `table`, so the table has to be filled before GetGroup
        // and must stay in place while the cache is in use.
        manager.cache = std::make_unique<InterfaceCache>(&table, MakeComponentFactory(&host));
        LoadStatus status = LoadStatus::kNotYet;
        group = manager.cache->GetGroup(status, 5, 0);
        ASSERT_EQ(status, LoadStatus::kReady);
        for (ComponentEntry& entry : group->components) {
            InterfaceComponent& c = *entry.component;
            // No layout pass runs here, so the authored position and size are copied into the
            // computed fields by hand. The lantern then covers x from 10 and y from 10 over 50 x
            // 30, which the point (20, 20) hits and (5, 5) misses.
            c.computedX = c.xValue;
            c.computedY = c.yValue;
            c.computedWidth = c.widthValue;
            c.computedHeight = c.heightValue;
        }
        queues.SetCache(manager.cache.get());
        // Dispatched events are stored rather than run, so a test can check a hook's script id and
        // arguments without any script existing.
        queues.SetDispatch([this](const ScriptEvent& event, uint32_t) { events.push_back(event); });
        input.SetCache(manager.cache.get());
        input.SetPacketSink(&sink);
        input.SetClientState([] { return 30; });
        input.SetManager(&manager);
        manager.services.input = &input;
        manager.services.menu = &menu;
        answers.Attach(manager.cache.get(), &answerHost);
        manager.services.subInterfaces = &answers;
    }
    ComponentRef At(size_t index) { return group->components[index].component; }

    // One walk with the pointer at (x, y) into a freshly reset menu.
    void Walk(float x, float y) {
        // Without the reset, entries of an earlier walk would add to this one's and the exact
        // comparisons on Filed would break.
        menu.Reset(true);
        input.Snapshot().pointerX = static_cast<int32_t>(x);
        input.Snapshot().pointerY = static_cast<int32_t>(y);
        // The pointer goes in twice, through the snapshot above and as arguments, and both must
        // agree. The 800 x 600 area equals the canvas size the menu host reports.
        manager.WalkComponents(group, group->RootList(), 0, 0, 0, 0, 800, 600, x, y, true);
        // Draining and then clearing removes whatever the walk itself queued, so events seen after
        // a Select come from that choice.
        queues.DrainAll();
        events.clear();
    }
    // Every entry past "Cancel" in filing order: option|target|action|p0|p1|p2|p3|key|cursor.
    std::vector<std::string> Filed() {
        std::vector<std::string> out;
        // Starts at 1 because entry 0 is "Cancel". With nothing else filed the result is empty,
        // which is what the tests for missing entries compare against.
        for (size_t i = 1; i < menu.entries.size(); ++i) {
            const MenuEntry& e = *menu.entries[i];
            out.push_back(e.optionText + "|" + e.targetText + "|" + std::to_string(e.action->id) + "|" +
                          std::to_string(e.param0) + "|" + std::to_string(e.param1) + "|" +
                          std::to_string(e.param2) + "|" + std::to_string(e.param3) + "|" +
                          std::to_string(e.groupKey) + "|" + std::to_string(e.cursor));
        }
        return out;
    }
    // Returns a reference into menu.entries, so a caller that needs the entry after the menu
    // changes has to copy the ref first. With no match it refers to a static empty ref, which
    // ASSERT_TRUE on the result catches.
    const MenuEntryRef& FindEntry(const std::string& option) {
        for (const MenuEntryRef& e : menu.entries)
            if (e->optionText == option) return e;
        static const MenuEntryRef none;
        return none;
    }

    // Declaration order matters below: `input` is constructed from `queues` and `tracker`, and
    // `menu` from `menuHost` and `manager`, so those come first.
    test::FakeHost host;
    std::vector<std::vector<ByteBuffer>> table;
    InterfaceGroupRef group;
    ComponentEventQueues queues;
    ChangeTracker tracker;
    ComponentInput input{queues, tracker};
    InterfaceManager manager;
    MenuRecordingHost menuHost;
    MiniMenu menu{menuHost, &manager};
    test::RecordingPacketSink sink;
    AnswerHost answerHost;
    SubInterfaces answers;
    std::vector<ScriptEvent> events;
};

// Component 1 of group 5: packed id 5 << 16 | 1, group key id + 5 * -1.
constexpr int32_t kLanternId = 5 << 16 | 1;
// The common end of a lantern entry: param2 is -1 for no child, then the packed id 327681, then
// the group key 327676. The cursor is left for each case to append.
const std::string kTail = "|-1|" + std::to_string(kLanternId) + "|" + std::to_string(kLanternId - 5);

// In the mask, bit 0 is the button and bit n switches on op n: 6 is bits 1 and 2, hence ops 1 and
// 2. The target flags start at bit 11, so 2178 = 2048 + 128 + 2 means flag 1, op 7 and op 1.
// Higher ops are filed first, so "Close" precedes "Open". Cursor pairs count ops from zero: [6, 9]
// gives op 7 cursor 9.
TEST_F(MenuEntriesFixture, TheWalkFilesEachComponentsEntriesByItsMaskAndOpTexts) {
    struct Case {
        const char* what;
        std::string record;
        std::vector<std::string> filed;
    };
    const std::vector<Case> cases = {
        {"no mask and no hooks: not walked at all", R"("ops": ["Open", "Close"])", {}},
        {"ops 1 and 2 switched on, op 3 off under a hook table without the op hook",
         R"("events": 6, "ops": ["Open", "Close", "Kick"], "hooks": {"5": [5]})",
         {"Close|Lantern|57|-1|2" + kTail + "|-1", "Open|Lantern|57|-1|1" + kTail + "|-1"}},
        {"the op hook offers every op with a text, switched on or not; empty texts are left out",
         R"("events": 2, "ops": ["Open", "", "Kick"], "hooks": {"38": [38]})",
         {"Kick|Lantern|57|-1|3" + kTail + "|-1", "Open|Lantern|57|-1|1" + kTail + "|-1"}},
        {"ops 6 to 10 are the low class, filed before the use entry; cursors per op",
         R"("events": 2178, "ops": ["Open", "", "", "", "", "", "Polish"], "opCursors": [[6, 9]],
            "targetVerb": "Use", "hooks": {"5": [5]})",
         {"Polish|Lantern|1007|-1|7" + kTail + "|9", "Use|Lantern|25|-1|0" + kTail + "|-1",
          "Open|Lantern|57|-1|1" + kTail + "|-1"}},
        {"a verb without target flags starts nothing",
         R"("events": 2, "ops": ["Open"], "targetVerb": "Use")",
         {"Open|Lantern|57|-1|1" + kTail + "|-1"}},
        {"the button entry last, with the menu's text when the component has none",
         R"("events": 1, "ops": ["Open"])",
         {"Open|Lantern|57|-1|1" + kTail + "|-1", "Continue||30|-1|0" + kTail + "|-1"}},
        {"the button's own text", R"("events": 1, "button": "Pack")", {"Pack||30|-1|0" + kTail + "|-1"}},
    };
    // Each case gets a freshly built group, so masks and hooks of one case cannot leak into the
    // next.
    for (const Case& c : cases) {
        Build(c.record);
        Walk(20, 20);
        EXPECT_EQ(Filed(), c.filed) << c.what;
        // Only the component under the pointer files entries.
        Walk(5, 5);
        EXPECT_EQ(Filed(), std::vector<std::string>()) << c.what;
    }
}

// Both halves use the same lantern, which would file two entries by itself; an empty or replaced
// list therefore comes from the group flag or from the opaque well. The well is walked after the
// lantern because it is the later sibling.
TEST_F(MenuEntriesFixture, AGroupLoadedByAScriptAndAnOpaqueComponentOverItFileNone) {
    Build(R"("events": 6, "ops": ["Open", "Close"])", R"("events": 2, "ops": ["Drink"], "opaque": 1)");
    group->flag = 1;
    Walk(20, 20);
    EXPECT_TRUE(Filed().empty());
    group->flag = 0;
    // The well, moved over the lantern, drops what the lantern filed before it.
    At(2)->computedX = 10;
    Walk(20, 20);
    // The well is component 2, so its packed id is 327682 and its group key 327677.
    EXPECT_EQ(Filed(), std::vector<std::string>{"Drink|Well|57|-1|1|-1|" + std::to_string(kLanternId + 1) +
                                                "|" + std::to_string(kLanternId + 1 - 5) + "|-1"});
}

// Mask 6 switches on ops 1 and 2, but op 2 has an empty text and files nothing. Op 7 is offered
// only because hook 38 exists. That gives one entry of each class, one with its mask bit set and
// one without.
TEST_F(MenuEntriesFixture, ChoosingAnOpRunsItsHookAndSendsItsPacketAlikeInBothClasses) {
    Build(R"("events": 6, "ops": ["Open", "", "", "", "", "", "Polish"], "hooks": {"38": [38]})");
    for (const char* option : {"Open", "Polish"}) {
        Walk(20, 20);
        // A copy, not a reference, because the entry is still read after Select, when the menu may
        // have changed.
        const MenuEntryRef entry = FindEntry(option);
        ASSERT_TRUE(entry) << option;
        sink.packets.clear();
        menu.Select(entry, 20, 20);
        // No DrainAll comes before this check, so the hook has to be dispatched within Select
        // itself.
        ASSERT_EQ(events.size(), 1u) << option;
        EXPECT_EQ(events[0].scriptId, 38);
        EXPECT_EQ(events[0].opIndex, entry->param1);
        events.clear();
    }
    // Op 1 is switched on and goes to the server; op 7 is not.
    Walk(20, 20);
    sink.packets.clear();
    menu.Select(FindEntry("Open"), 20, 20);
    ASSERT_EQ(sink.packets.size(), 1u);
    // Compares the opcode and colon only; the payload is not part of this check.
    EXPECT_EQ(sink.packets[0].substr(0, 4), "111:");
    sink.packets.clear();
    Walk(20, 20);
    menu.Select(FindEntry("Polish"), 20, 20);
    EXPECT_TRUE(sink.packets.empty());
}

// Mask 65536 is bit 16, and shifted down by 11 it gives flag 0x20; 4194304 is bit 22. Cursor 12
// belongs to the source, yet it must show up on the entry filed for the well.
TEST_F(MenuEntriesFixture, TheUseEntryStartsTargetModeAndTheTargetEntrySendsTheUseOnPacket) {
    // Target flag 0x20 is mask bit 16; the well takes targets (bit 22) and has hook 39.
    Build(R"("events": 65536, "targetVerb": "Use", "target": {"parameter": -1, "code": 3, "cursor": 12},
             "hooks": {"15": [15]})",
          R"("events": 4194304, "hooks": {"39": [39]})");
    At(1)->menuName = "Lantern";
    Walk(20, 20);
    const MenuEntryRef use = FindEntry("Use");
    ASSERT_TRUE(use);
    menu.Select(use, 20, 20);
    queues.DrainAll();
    ASSERT_TRUE(manager.targetMode.active) << "the use entry leaves target mode on";
    EXPECT_EQ(manager.targetMode.name, "Lantern<col=ffffff>");
    EXPECT_EQ(manager.targetMode.sourceId, kLanternId);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].scriptId, 15) << "the source's target-mode hook";
    events.clear();

    // The walk replaces the menu and clears the events while target mode stays on, so the well is
    // now met as a possible target.
    Walk(120, 20);
    ASSERT_EQ(Filed(), std::vector<std::string>{"Use|Lantern<col=ffffff> -> Well|58|-1|0|-1|" +
                                                std::to_string(kLanternId + 1) + "|" +
                                                std::to_string(kLanternId + 1 - 5) + "|12"});
    menu.Select(menu.entries.back(), 120, 20);
    // Asks for at least one event and checks the first, leaving room for others that follow from
    // the choice.
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].scriptId, 39);
    EXPECT_EQ(events[0].componentAddress, kLanternId + 1);
    EXPECT_EQ(events[0].targetId, kLanternId) << "the source rides along";
    // Source id BE, source object LE, child BE, target id 1032, source child BE, target object BE.
    ASSERT_EQ(menuHost.sent.size(), 1u);
    // The source id 327681 goes out as 0 5 0 1. The target id 327682 is sent low half first, each
    // half big-endian, giving 0 2 0 5. The two children and two objects are -1, which is 255 255
    // in either byte order.
    EXPECT_EQ(menuHost.sent[0], "58: 0 5 0 1 255 255 255 255 0 2 0 5 255 255 255 255");
    EXPECT_FALSE(manager.targetMode.active) << "a chosen target ends the mode";
}

// Target mode is started through the real use entry, then its flags and parameter are changed
// directly on the manager. Each step alters one condition and walks again, and since the walk
// keeps the mode, those changes still apply.
TEST_F(MenuEntriesFixture, TheTargetEntryNeedsTheTargetBitAndAValueOtherThanTheDefault) {
    Build(R"("events": 65536, "targetVerb": "Use", "target": {"parameter": -1, "code": 3, "cursor": 12})",
          R"("events": 4194304)");
    Walk(20, 20);
    menu.Select(FindEntry("Use"), 20, 20);
    ASSERT_TRUE(manager.targetMode.active);
    // Without the source's flag 0x20 no target entry.
    manager.targetMode.flags = 0x10;
    Walk(120, 20);
    EXPECT_TRUE(Filed().empty());
    manager.targetMode.flags = 0x20;
    // A parameter on the source: the well's value must differ from the default (0 while unknown).
    manager.targetMode.parameter = 7;
    Walk(120, 20);
    EXPECT_TRUE(Filed().empty()) << "no value of its own";
    AnyValue zero;
    zero.AssignInt(0);
    At(2)->InsertParam(7, zero);
    Walk(120, 20);
    EXPECT_TRUE(Filed().empty()) << "its value is the default";
    // Clears the stored 0 first, so the value 5 is the only one under parameter 7 when the walk
    // reads it.
    At(2)->params.reset();
    AnyValue five;
    five.AssignInt(5);
    At(2)->InsertParam(7, five);
    Walk(120, 20);
    EXPECT_EQ(Filed().size(), 1u);
}

// The first choice marks the component as answered, so the second one sends nothing until
// ClearAnsweredComponent.
TEST_F(MenuEntriesFixture, TheButtonAnswersOnceUntilTheReplyAndAGoneComponentDoesNothing) {
    Build(R"("events": 1, "button": "Pack")");
    Walk(20, 20);
    const MenuEntryRef button = FindEntry("Pack");
    ASSERT_TRUE(button);
    menu.Select(button, 20, 20);
    menu.Select(button, 20, 20);
    // Child 65535 as u16 BE+ (255, 127), then the packed id BE.
    EXPECT_EQ(answerHost.sent, std::vector<std::string>{"98: 255 127 0 5 0 1"});
    // The mark has to be cleared before the next Select; otherwise its silence could come from the
    // earlier answer rather than from the absent component.
    answers.ClearAnsweredComponent();
    // An entry whose component the cache no longer has.
    button->param3 = 5 << 16 | 40;
    // Group 5 holds components 0 to 2, so 40 resolves to nothing. The same entry is then given the
    // op action and the use action, to show that each handler copes with an absent component.
    menu.Select(button, 20, 20);
    EXPECT_EQ(answerHost.sent.size(), 1u);
    button->action = &FindMenuAction(menu_action::kComponentOp);
    button->param1 = 1;
    menu.Select(button, 20, 20);
    button->action = &FindMenuAction(menu_action::kSelectComponent);
    menu.Select(button, 20, 20);
    EXPECT_FALSE(manager.targetMode.active);
    EXPECT_TRUE(sink.packets.empty());
}

// DropComponentEntries compares an interface number with the high half of an entry's packed id,
// but only for component entries. The mix of components, a tile and ids above 32,767 covers both
// sides of that rule.
TEST_F(MenuEntriesFixture, AClosingInterfaceTakesOnlyItsOwnComponentsEntriesAlong) {
    Build(R"("events": 6, "ops": ["Open", "Close"])");
    Walk(20, 20);
    // A tile entry whose z happens to read as interface 5 stays.
    menu.WalkTo(1, 5 << 16, 0);
    // Entries on components of interfaces 32,768 and 40,000: the high half
    // of the packed id read as signed gives -32,768 and -25,536.
    const MenuAction& op = FindMenuAction(menu_action::kComponentOp);
    menu.AddEntry("High", "", -1, op, 1, -1, -1, static_cast<int32_t>(32768u << 16 | 1), 0, true, false,
                  nullptr, false);
    menu.AddEntry("Higher", "", -1, op, 1, -1, -1, static_cast<int32_t>(40000u << 16 | 2), 0, true, false,
                  nullptr, false);
    // Copies the whole list, "Cancel" included, so the snapshot holds six entries while Filed
    // reports five.
    menu.scriptEntrySnapshot = menu.entries;
    const std::vector<std::string> before = Filed();
    ASSERT_EQ(before.size(), 5u);
    const size_t groups = menu.entryGroups.size();
    std::vector<size_t> grouped;
    for (const MenuEntryGroupRef& g : menu.entryGroups) grouped.push_back(g->entries.size());

    // None of these may remove anything: 6 has no entries, and the positive 32768 and 40000 do not
    // equal the signed -32,768 and -25,536 read from the ids.
    for (int32_t id : {6, 32768, 40000}) {
        menu.DropComponentEntries(id);
        EXPECT_EQ(Filed(), before) << id;
    }
    // What is left of `before` without the entries of these options, in order.
    const auto without = [&before](std::vector<std::string> options) {
        std::vector<std::string> left;
        for (const std::string& line : before) {
            const std::string option = line.substr(0, line.find('|'));
            if (std::find(options.begin(), options.end(), option) == options.end()) left.push_back(line);
        }
        return left;
    };
    menu.DropComponentEntries(5);
    EXPECT_EQ(Filed(), without({"Open", "Close"}));
    // Six entries less "Open" and "Close" leave four: "Cancel", the tile entry, "High" and
    // "Higher".
    EXPECT_EQ(menu.scriptEntrySnapshot.size(), 4u) << "the script's copy loses them too";
    menu.DropComponentEntries(-32768);
    EXPECT_EQ(Filed(), without({"Open", "Close", "High"}))
        << "-32,768 is what interface 32,768's entries read as";

    // The groups keep their entries until the menu is reset.
    ASSERT_EQ(menu.entryGroups.size(), groups);
    // The sizes were noted before the first drop, so equality shows that no drop reached into the
    // groups.
    for (size_t i = 0; i < groups; ++i) EXPECT_EQ(menu.entryGroups[i]->entries.size(), grouped[i]) << i;
}

}  // namespace
}  // namespace kel
