// Menu commands over a real menu and the command fixture's interface group:
// entries named by list and index, choosing one (not while logging out),
// the top and second entries while hover is on, the closes a script owns,
// the click area, the script's look, and whether the menu is open for a
// component or one inside a container.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asset/image/sprite_store.h"
#include "bench_context.h"  // ExpectOwnHandlers
#include "command_fixture.h"
#include "ui/mini_menu.h"

namespace kel::commands_test {
namespace {

// Stands in for the client around the menu. It notes packets and script closes for the tests to
// check and answers the rest with fixed values. It reports no players, which is why a player entry
// cannot become the active actor below.
struct MenuCommandHost final : MiniMenuHost {
    // Only the opcode is kept. Returning true tells the menu that the packet was taken; the
    // payload is not looked at in these tests.
    bool QueuePacket(int32_t opcode, const std::vector<uint8_t>&) override {
        opcodes.push_back(opcode);
        return true;
    }
    bool LocalPlayer(int32_t&, float*, int32_t&) override { return false; }
    bool PlayerAt(int32_t, int32_t&, float*) override { return false; }
    int32_t Rights() override { return 0; }
    void Teleport(int32_t, int32_t, int32_t) override {}
    void MarkDestination(int32_t, int32_t, int32_t) override {}
    void CanvasSize(int32_t& w, int32_t& h) override { w = 800, h = 600; }
    ComponentCanvas* Canvas() override { return nullptr; }
    int32_t TextFontId() override { return -1; }
    const FontMetrics* FontById(int32_t) override { return nullptr; }
    bool LoggingOut() override { return loggingOut; }
    // at() throws if the menu passes no locals, so a missing flag fails the test where indexing
    // would read outside the vector.
    void RunMenuScript(const std::vector<int32_t>& locals) override { closes.push_back(locals.at(0)); }
    std::vector<int32_t> opcodes;
    // The chosen flag of every close the menu's script was told of.
    std::vector<int32_t> closes;
    // The tests here leave this false. Logging out is played through the fixture's client state,
    // which is the one the choosing command is seen to obey.
    bool loggingOut = false;
};

// Fills in what most cases need. The entry's param0, cursor, third text and icons are not
// parameters, so a test that depends on them sets them on the entry afterwards.
MenuEntryRef MakeEntry(const char* option, const char* target, int32_t action, int32_t p1 = -1,
                       int32_t p2 = 0, int32_t p3 = 0) {
    MenuEntryRef e = MenuEntry::Create();
    e->optionText = option;
    e->targetText = target;
    // The entry points at the action that FindMenuAction returns and does not own it, so entries
    // with the same action id can share one action.
    e->action = &FindMenuAction(action);
    e->param1 = p1;
    e->param2 = p2;
    e->param3 = p3;
    return e;
}

struct MenuCommands : CommandFixture {
    MiniMenu* Menu() override { return &menu; }
    int32_t ClientState() override { return state; }

    // Declared ahead of the menu, which is given a reference to it: members are built in this
    // order and destroyed in reverse, so the host is there for the menu's whole life.
    MenuCommandHost menuHost;
    MiniMenu menu{menuHost, &manager};
    // Another name for the host's list, not a copy. Clearing it in a test clears what the host
    // records.
    std::vector<int32_t>& closes = menuHost.closes;
    // 30 is the state in which entries run; the log-out case switches to 40.
    int32_t state = 30;
};

// List -1 means the flat rows, counted from the end, so index 0 is the row added last. Lists from
// 0 up are the groups, the last one first, but inside a group the index counts forward. With two
// groups, list 1 is entryGroups[0], whose first entry is "Cancel".
TEST_F(MenuCommands, EntriesByListAndIndex) {
    // Rows: Cancel, then "Attack Goblin" and "Talk-to Farmer" on top.
    menu.entries = {MakeEntry("Cancel", "", menu_action::kCancel), MakeEntry("Attack", "Goblin", 9, 3),
                    MakeEntry("Talk-to", "Farmer", 10, 4)};
    // The third text is joined to the option and target with a space, and shows up only in the
    // answers for this entry.
    menu.entries[1]->extraText = "(level 2)";
    // The further value is the entry's first argument, not its cursor.
    menu.entries[1]->param0 = 7;
    menu.entries[1]->cursor = 12;
    auto first = std::make_shared<MenuEntryGroup>();
    first->entries = {menu.entries[0]};
    auto last = std::make_shared<MenuEntryGroup>();
    last->entries = {menu.entries[2], menu.entries[1]};
    menu.entryGroups = {first, last};
    // The two ints are the entry's kind and its param0. An entry whose param0 was not set answers
    // -1 there, so a missing entry is recognised by the kind being -1 as well.
    const struct {
        const char* what;
        int32_t list, index;
        std::vector<int32_t> ints;
        std::string text;
    } cases[] = {
        {"the last row", -1, 0, {4, -1}, "Talk-to Farmer"},
        {"the row under it, with its third text", -1, 1, {4, 7}, "Attack Goblin (level 2)"},
        {"a tile entry reads as kind 5", -1, 2, {5, -1}, "Cancel"},
        {"past the rows", -1, 3, {-1, -1}, ""},
        {"the last group's first entry", 0, 0, {4, -1}, "Talk-to Farmer"},
        {"its second", 0, 1, {4, 7}, "Attack Goblin (level 2)"},
        {"the first group", 1, 0, {5, -1}, "Cancel"},
        {"past the groups", 2, 0, {-1, -1}, ""},
        {"a negative index", -1, -1, {-1, -1}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Run(Push({c.list, c.index}) + Op(151)));
        EXPECT_EQ(TakenInts(), c.ints);
        EXPECT_EQ(TakenTexts(), std::vector<std::string>{c.text});
    }
    // One command gives both sizes, rows first: 3 entries and 2 groups.
    ASSERT_TRUE(Run(Op(246)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{3, 2}));
    ASSERT_TRUE(Run(Push({12}) + Op(916)));
    EXPECT_EQ(menu.maxRows, 12);
}

TEST_F(MenuCommands, ChoosingAnEntryRunsItUnlessTheClientLogsOut) {
    menu.entries = {MakeEntry("Cancel", "", menu_action::kCancel), MakeEntry("Attack", "Goblin", 9, 3)};
    // The arguments are list, index, x and y. Index 0 of list -1 is the last row, "Attack", and
    // 100 comes back as lastSelectX.
    ASSERT_TRUE(Run(Push({-1, 0, 100, 120}) + Op(42)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{1}));
    EXPECT_EQ(menuHost.opcodes.size(), 1u) << "the NPC option's packet";
    EXPECT_EQ(menu.lastSelectX, 100.0f);

    // The answer is still 1 while logging out, because it says that the entry exists, not that it
    // ran. The packet count is what shows the difference: it stays at the 1 from the first choice.
    state = 40;
    ASSERT_TRUE(Run(Push({-1, 0, 100, 120}) + Op(42)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{1}));
    EXPECT_EQ(menuHost.opcodes.size(), 1u) << "nothing runs while logging out";
    // Back to the normal state, since the entry chosen at the end has to run for skipInput to be
    // set.
    state = 30;

    // There are two rows, so index 5 names none and the answer is 0.
    ASSERT_TRUE(Run(Push({-1, 5, 0, 0}) + Op(42)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0}));

    // An entry that starts target mode keeps the same click from acting again.
    menu.entries.push_back(MakeEntry("Use", "Rune", menu_action::kSelectComponent, 1, -1, 5 << 16 | 1));
    // The entry just added is now the last row, so index 0 chooses it and not "Attack".
    ASSERT_TRUE(Run(Push({-1, 0, 0, 0}) + Op(42)));
    EXPECT_TRUE(menu.skipInput);
}

// Op 44 wants an actor entry and op 1163 a component entry. A mismatch answers 0 and must leave
// the script's active component alone, so a script can try one after the other.
TEST_F(MenuCommands, OnlyMatchingEntriesFillTheContext) {
    // The component entry names the root, at x 0 where the rectangle is at 10.
    menu.entries = {MakeEntry("Use", "Rune", menu_action::kComponentOp, 1, -1, 5 << 16),
                    MakeEntry("Trade", "Rambler", menu_action::kPlayerOp1, 2)};
    const struct {
        const char* what;
        int32_t op, index;
        int32_t answer;
    } cases[] = {
        {"a component entry is no actor", 44, 1, 0},
        {"a player entry without the world's players", 44, 0, 0},
        {"a player entry is no component", 1163, 0, 0},
        {"the component entry's component", 1163, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Op 1087 reads the x of the active component and so reveals which one that is: 10 for the
        // rectangle active at the start, 0 for the root. Rows count from the end, so index 0 is
        // the player entry and index 1 the component entry.
        ASSERT_TRUE(Run(Push({-1, c.index}) + Op(c.op) + "    op1087"));
        if (c.op == 1163 && c.answer == 1) {
            EXPECT_EQ(TakenInts(), (std::vector<int32_t>{1, 0})) << "the root is the active component now";
        } else {
            EXPECT_EQ(TakenInts(), (std::vector<int32_t>{c.answer, 10})) << "the rectangle stays active";
        }
    }
}

TEST_F(MenuCommands, TheTopAndSecondEntriesWhileHoverIsOn) {
    menu.topEntry = MakeEntry("Attack", "Goblin", 9, 3);
    menu.topEntry->iconIds = {3, 4};
    menu.secondEntry = MakeEntry("Walk here", "", menu_action::kWalkHere);
    menu.secondEntry->extraText = "(12, 40)";
    // Each command pushes one int and three texts: the option, the target joined with the extra
    // text, and the icons as sprite tags. "Walk here" has no target, so its second text is the
    // extra text with no space in front.
    const std::string both = Op(255) + Op(1384);
    ASSERT_TRUE(Run(both));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(TakenTexts(), (std::vector<std::string>{"Attack", "Goblin", "<sprite=3><sprite=4>", "Walk here",
                                                      "(12, 40)", ""}));
    // The setting compares with 1 exactly, so 2 switches hover off like 0 would be expected to do
    // for a flag. The texts are then pushed empty rather than left out, which keeps a script's
    // stacks level.
    ASSERT_TRUE(Run(Push({2}) + Op(1146) + both));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0, 0})) << "hover is on only with 1";
    EXPECT_EQ(TakenTexts(), std::vector<std::string>(6, ""));
    ASSERT_TRUE(Run(Push({1}) + Op(1146)));

    // An open menu changes the kind to 6 for both entries. Once the script draws the menu, the
    // same open menu makes op 255 answer 0.
    menu.isOpen = true;
    ASSERT_TRUE(Run(both));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{6, 6}));
    menu.scriptDrawn = true;
    ASSERT_TRUE(Run(Op(255)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0}));
}

// The number the script receives is the flag for how the close came about: 0 from op 878, 1 when
// the ownership switch or a new look closes the menu. Op 878 and the new look tell an owning
// script even if the menu was shut; the ownership switch does so only for an open one.
TEST_F(MenuCommands, ClosesRunTheScriptOnlyWhenAScriptOwnsThem) {
    const struct {
        const char* what;
        bool open, owned;
        std::string body;
        std::vector<int32_t> closes;
        bool ownedAfter;
    } cases[] = {
        {"a close the menu owns", true, false, Op(878), {}, false},
        {"a close the script owns, even when shut", false, true, Op(878), {0}, true},
        {"taking ownership of an open menu closes it under the old owner",
         true,
         false,
         Push({1}) + Op(822),
         {},
         true},
        {"giving it up closes under the script", true, true, Push({0}) + Op(822), {1}, false},
        {"a shut menu is not closed by the switch", false, true, Push({0}) + Op(822), {}, false},
        {"a new look closes as chosen",
         false,
         true,
         Push({0, 0, 0, 0, -1, -1, -1, -1, -1, 0, 0, -1}) + Op(1397),
         {1},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        closes.clear();
        // Both flags are set afresh for each case, because the commands change them and the next
        // case must not inherit the result.
        menu.isOpen = c.open;
        menu.scriptDrawn = c.owned;
        ASSERT_TRUE(Run(c.body));
        EXPECT_FALSE(menu.isOpen);
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(menu.scriptDrawn, c.ownedAfter);
    }
}

TEST_F(MenuCommands, TheScriptsLookAndItsReset) {
    // Each box colour is followed by its transparency and stored with the opacity as the lowest
    // byte: 0x445566 with 0 becomes 0x445566FF. The five sprites come next, then the two text
    // colours, which stay without an opacity byte, and last the font.
    ASSERT_TRUE(Run(Push({0x112233, 255, 0x445566, 0, 1, 2, 3, 4, 5, 0xFF00FF, 0x00FF00, 495}) + Op(1397)));
    ASSERT_EQ(menu.activeLook, menu.skinnedLook.get());
    const SkinnedMenuLook& s = *menu.skinnedLook;
    EXPECT_EQ(s.boxColour, 0x11223300u) << "a transparency of 255 leaves no opacity";
    EXPECT_EQ(s.highlightColour, 0x445566FFu);
    EXPECT_EQ(s.headerCentre.sprite, 1);
    EXPECT_EQ(s.headerSide.sprite, 2);
    EXPECT_EQ(s.bottom.sprite, 3);
    EXPECT_EQ(s.side.sprite, 4);
    EXPECT_EQ(s.corner.sprite, 5);
    EXPECT_EQ(s.textColour, 0xFF00FF);
    EXPECT_EQ(s.hoverTextColour, 0x00FF00);
    EXPECT_EQ(s.fontId, 495);
    // The reset does two things: the menu goes back to the plain look, and the skinned look stays
    // allocated with its font and sprites at -1. It is read through the pointer again here, not
    // through the reference taken before the reset.
    ASSERT_TRUE(Run(Op(1352)));
    EXPECT_EQ(menu.activeLook, &menu.plainLook) << "the built-in look again";
    ASSERT_NE(menu.skinnedLook, nullptr);
    EXPECT_EQ(menu.skinnedLook->fontId, -1);
    EXPECT_EQ(menu.skinnedLook->headerSide.sprite, -1);
}

// The opacity byte is the low byte of 255 minus the transparency, for any int.
TEST_F(MenuCommands, TheLooksTransparencyAtTheEndsOfTheIntRange) {
    // 255 - INT32_MIN is 0x800000FF, too large for a signed 32-bit int, so the subtraction has to
    // be done unsigned or wider. Its low byte is 0xFF. For INT32_MAX the result in 32 bits is
    // 0x80000100, with a low byte of 0.
    ASSERT_TRUE(Run(Push({0x112233, INT32_MIN, 0x445566, INT32_MAX, 1, 2, 3, 4, 5, 0xFF00FF, 0x00FF00, 495}) +
                    Op(1397)));
    ASSERT_NE(menu.skinnedLook, nullptr);
    EXPECT_EQ(menu.skinnedLook->boxColour, 0x112233FFu);
    EXPECT_EQ(menu.skinnedLook->highlightColour, 0x44556600u);
}

TEST_F(MenuCommands, TheClickAreaKeepsOutsideClicksFromTheMenu) {
    // The four numbers are stored on the interface manager just as given. Op 601 takes no
    // arguments and sets them all to 0.
    ASSERT_TRUE(Run(Push({100, 50, 200, 80}) + Op(608)));
    EXPECT_EQ(std::vector<int32_t>(manager.menuClickArea, manager.menuClickArea + 4),
              (std::vector<int32_t>{100, 50, 200, 80}));
    ASSERT_TRUE(Run(Op(601)));
    EXPECT_EQ(std::vector<int32_t>(manager.menuClickArea, manager.menuClickArea + 4),
              (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(MenuCommands, OpenForAComponentOrOneInsideAContainer) {
    // A component id has the interface in the high 16 bits and the index in the low ones: 5 and 1
    // give 327681, and the root is 327680. Comparing the index alone would confuse this rectangle
    // with component 1 of interface 7.
    const int32_t rectangle = 5 << 16 | 1, root = 5 << 16;
    menu.entries = {MakeEntry("Use", "Rune", menu_action::kComponentOp, 1, -1, rectangle)};
    const struct {
        const char* what;
        bool open;
        int32_t id, child;
        int32_t answer;
    } cases[] = {
        {"shut", false, rectangle, -1, 0},
        {"the component itself", true, rectangle, -1, 1},
        {"the same index in another interface", true, 7 << 16 | 1, -1, 0},
        {"a child of it", true, rectangle, 2, 0},
        {"the container it lies in", true, root, -1, 1},
    };
    // The entry was made with child -1, so asking for child 2 of the same component answers 0.
    // Asking for the root answers 1, because the rectangle lies inside it, and with the menu shut
    // even the exact component answers 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        menu.isOpen = c.open;
        ASSERT_TRUE(Run(Push({c.id, c.child}) + Op(1328)));
        EXPECT_EQ(TakenInts(), (std::vector<int32_t>{c.answer}));
    }
}

// The click marker's set-up: the default sprite's own id means no override,
// a duration of 0 or less is one tick, fading only for 1, and the frames
// loaded for the sprite before are let go.
TEST_F(MenuCommands, TheClickMarkersSpriteDurationAndFading) {
    menu.clickMarker.defaultSprite = 36;
    const struct {
        const char* what;
        int32_t sprite, duration, fade;
        int32_t overrideSprite, frameDuration;
        bool fading;
    } cases[] = {
        {"a sprite of its own", 40, 8, 1, 40, 8, true},
        {"the default sprite's id is no override", 36, 3, 0, -1, 3, false},
        {"duration 0 is one tick", 40, 0, 2, 40, 1, false},
        {"a negative duration too", 41, -7, 1, 41, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case, since the command before it has let the last one go. Without
        // this the check on frames would pass from the second case on, whatever the command did.
        menu.clickMarker.frames = MakeShared<SpriteFrameList>();
        ASSERT_TRUE(Run(Push({c.sprite, c.duration, c.fade}) + Op(410)));
        EXPECT_EQ(menu.clickMarker.overrideSprite, c.overrideSprite);
        EXPECT_EQ(menu.clickMarker.frameDuration, c.frameDuration);
        EXPECT_EQ(menu.clickMarker.fade, c.fading);
        EXPECT_FALSE(menu.clickMarker.frames) << "the old frames are let go";
    }
}

TEST(MenuCommandTable, EachOpcodeHasItsOwnHandler) {
    // The opcodes are listed by hand, so a menu command added later needs its number here to be
    // covered.
    ExpectOwnHandlers({42, 44, 151, 246, 255, 601, 608, 822, 878, 916, 1163, 1328, 1352, 1384, 1397, 410});
}

}  // namespace
}  // namespace kel::commands_test
