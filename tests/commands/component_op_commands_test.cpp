// Op, menu, key and parameter commands on real components: each case a
// script and what it must leave in the component and on the stacks. Key
// commands without a table and op numbers outside 1..10 end the run with
// the component as it was; parameters follow their definitions' defaults,
// and the empty definition's while the registry is not ready.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>

#include "../script/command_fixture.h"
#include "command_fixture.h"
#include "commands/component_op_commands.h"
#include "net/chat/chat_name_list.h"
#include "net/player_group.h"

namespace kel::commands_test {
namespace {

// The text is pasted between the quotes without escaping, so it must not contain a double quote
// itself.
std::string Text(const std::string& text) {
    return "    PushConstant string \"" + text + "\"\n";
}

// `fails` means that the run is expected to end early. `before` and `check` may be null, and
// `check` is called for failing cases too, to show what the component was left with.
struct OpCase {
    const char* what;
    std::function<void(InterfaceComponent&)> before;
    std::string body;
    bool fails;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    std::function<void(InterfaceComponent&)> check;
};

// Shared by the tests whose cases need nothing but the component. The fixture is passed in because
// this is a free function.
void RunCases(CommandFixture& f, std::span<const OpCase> cases) {
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a new component, so a key table or name made by one case cannot help the
        // next.
        f.Build("");
        if (c.before) c.before(*f.button_);
        EXPECT_EQ(f.Run(c.body), !c.fails);
        // A run that ended early may leave arguments behind, so the stacks are compared for
        // successful runs only.
        if (!c.fails) {
            EXPECT_EQ(TakenInts(), c.ints);
            EXPECT_EQ(TakenTexts(), c.texts);
        }
        if (c.check) c.check(*f.button_);
    }
}

// Gives a case an untouched table, so that a failure comes from the op number and not from the
// missing table.
void GiveTable(InterfaceComponent& c) {
    c.keyTable = std::make_unique<OpKeyTable>();
}

TEST_F(CommandFixture, MenuNameAndCursors) {
    // A component id holds the interface in the upper 16 bits and the component index in the
    // lower: 5 << 16 | 1 is 327681, the component the fixture works on. 9 << 16 below names an
    // interface that is not there.
    const int32_t id = 5 << 16 | 1;
    const OpCase cases[] = {
        {"menu name set and read",
         nullptr,
         Text("Bank booth") + Op(1084) + Op(757),
         false,
         {},
         {"Bank booth"},
         [](InterfaceComponent& c) { EXPECT_EQ(c.menuName, "Bank booth"); }},
        {"menu name by id",
         nullptr,
         Text("Chest") + Push({id}) + Op(132) + Push({id}) + Op(787),
         false,
         {},
         {"Chest"},
         nullptr},
        {"op-base cursor keeps the low 16 bits",
         nullptr,
         Push({0x12345}) + Op(290),
         false,
         {},
         {},
         [](InterfaceComponent& c) { EXPECT_EQ(c.opBaseCursor, 0x2345); }},
        {"target cursors: the entry cursor is pushed first",
         nullptr,
         Push({7, 65535}) + Op(594),
         false,
         {},
         {},
         [](InterfaceComponent& c) {
             // The value pushed first, 7, ends up in targetModeCode and the one on top, 65535, in
             // targetModeCursor, which keeps it as 0xFFFF and not as -1.
             EXPECT_EQ(c.targetModeCode, 7);
             EXPECT_EQ(c.targetModeCursor, 0xFFFF);
         }},
        {"target cursors by id",
         nullptr,
         Push({3, 4, id}) + Op(1302),
         false,
         {},
         {},
         [](InterfaceComponent& c) {
             // In the by-id form the id lies on top of the same two arguments, whose order does
             // not change.
             EXPECT_EQ(c.targetModeCode, 3);
             EXPECT_EQ(c.targetModeCursor, 4);
         }},
        {"by-id menu name on a missing component",
         nullptr,
         Text("x") + Push({9 << 16}) + Op(132),
         true,
         {},
         {},
         [](InterfaceComponent& c) { EXPECT_EQ(c.menuName, ""); }},
    };
    RunCases(*this, cases);
}

// The target flags are bits 11..17 of the mask in force: the server's for
// the component when it set one, else the decoded record's.
TEST_F(CommandFixture, TargetFlagsReadTheMaskInForce) {
    const int32_t id = 5 << 16 | 1;
    struct Case {
        const char* what;
        uint32_t decoded;
        // Kept apart from the value, because a server mask of 0 is still a mask in force: it hides
        // the decoded one and gives flags 0.
        bool serverSets;
        uint32_t server;
        int32_t flags;
    };
    // The flags are the seven bits moved down by 11: 0x3F800 >> 11 is 127, and 0x800 >> 11 is 1.
    // 0xFFFC07FF sets every bit except those seven, so it must read as 0.
    const Case cases[] = {
        {"decoded mask 0x3F800", 0x3F800, false, 0, 127},
        {"server's 0x3F800 over a decoded 0", 0, true, 0x3F800, 127},
        {"server's 0x800 over a decoded 0x3F800", 0x3F800, true, 0x800, 1},
        {"server's 0 over a decoded 0x3F800", 0x3F800, true, 0, 0},
        {"other bits left out", 0xFFFC07FF, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build("");
        button_->eventMask = c.decoded;
        if (c.serverSets) input.SetMaskOverride(id, -1, {c.server, -1});
        // op157 reads the active component and op536 the one named by id. Both answers stay on the
        // stack, which is why the same flags are expected twice.
        ASSERT_TRUE(Run(Op(157) + Push({id}) + Op(536)));
        EXPECT_EQ(TakenInts(), (std::vector<int32_t>{c.flags, c.flags}));
        // The override is held by `input` and not by the component. Left in place, the 0 set by
        // the fourth case could stand in for the decoded mask of the last one, which expects 0 as
        // well.
        input.DropMaskOverrides(5);
    }
}

TEST_F(CommandFixture, OpKeyCommands) {
    const OpCase cases[] = {
        {"a repeat without a table fails",
         nullptr,
         Push({3, 5, 2}) + Op(1144),
         true,
         {},
         {},
         [](InterfaceComponent& c) { EXPECT_FALSE(c.keyTable); }},
        {"a target repeat without a table fails",
         nullptr,
         Push({5, 2}) + Op(294),
         true,
         {},
         {},
         [](InterfaceComponent& c) { EXPECT_FALSE(c.keyTable); }},
        {"holds without a table fail", nullptr, Op(593), true, {}, {}, nullptr},
        {"the target key makes the table, then repeats and holds reach it",
         nullptr,
         Push({30, 2}) + Op(750) + Push({3, 5, 2}) + Op(1144) + Push({7, 1}) + Op(294) + Push({3}) +
             Op(1219) + Op(593),
         false,
         {},
         {},
         [](InterfaceComponent& c) {
             // Op n uses index n - 1 and the target uses index 10, after the ten ops. That is why
             // op 3 shows up at index 2 here.
             ASSERT_TRUE(c.keyTable);
             const OpKeyTable& t = *c.keyTable;
             EXPECT_EQ(t.keyCodes[10], std::vector<int32_t>{30});
             EXPECT_EQ(t.modifierMasks[10], std::vector<int32_t>{2});
             // Setting a key code marks the table active. The character keys further down set
             // `flag` instead and leave `active` at 0.
             EXPECT_EQ(t.active, 1);
             EXPECT_EQ(t.repeatIntervals[2], 5);
             EXPECT_EQ(t.firstRepeatDelays[2], 2);
             EXPECT_EQ(t.repeatIntervals[10], 7);
             EXPECT_EQ(t.firstRepeatDelays[10], 1);
             // A hold moves the next allowed tick to INT_MAX. op1219 does it for op 3 and op593
             // for the target; index 0 was not named and keeps 0.
             EXPECT_EQ(t.nextAllowedTicks[2], INT_MAX);
             EXPECT_EQ(t.nextAllowedTicks[10], INT_MAX);
             EXPECT_EQ(t.nextAllowedTicks[0], 0);
         }},
        {"op 11 repeat fails with the table unchanged",
         GiveTable,
         Push({11, 5, 2}) + Op(1144),
         true,
         {},
         {},
         [](InterfaceComponent& c) {
             // Op 11 would be index 10, the target's own entry, so letting it through would
             // overwrite the target's repeat. The whole array is compared with that of a new
             // table.
             EXPECT_EQ(c.keyTable->repeatIntervals, (OpKeyTable{}.repeatIntervals));
         }},
        {"op 0 hold fails",
         GiveTable,
         Push({0}) + Op(1219),
         true,
         {},
         {},
         [](InterfaceComponent& c) { EXPECT_EQ(c.keyTable->nextAllowedTicks[0], 0); }},
        {"character 0 for the target on no table makes none",
         nullptr,
         Push({0}) + Op(703),
         false,
         {},
         {},
         [](InterfaceComponent& c) { EXPECT_FALSE(c.keyTable); }},
        {"a character key makes the table and sets the flag",
         nullptr,
         Push({2, 'q'}) + Op(965),
         false,
         {},
         {},
         [](InterfaceComponent& c) {
             // Unlike the repeat and hold commands, a character key makes the table when there is
             // none. Op 2 is index 1.
             ASSERT_TRUE(c.keyTable);
             EXPECT_EQ(c.keyTable->eventKeyCodes[1], 'q');
             EXPECT_EQ(c.keyTable->flag, 1);
             EXPECT_EQ(c.keyTable->active, 0);
         }},
        {"taking the last character key away clears the flag",
         nullptr,
         Push({2, 'q'}) + Op(965) + Push({'w'}) + Op(703) + Push({2, -1}) + Op(965) + Push({-1}) + Op(703),
         false,
         {},
         {},
         [](InterfaceComponent& c) { EXPECT_EQ(c.keyTable->flag, 0); }},
        {"a character of 0 is stored and keeps the flag",
         nullptr,
         Push({'w'}) + Op(703) + Push({0}) + Op(703),
         false,
         {},
         {},
         [](InterfaceComponent& c) {
             // The value that takes a key away is -1, not 0. In the case before, the flag falls
             // only when both the op's key and the target's are -1; here the 0 counts as a key, so
             // the flag stays.
             EXPECT_EQ(c.keyTable->eventKeyCodes[10], 0);
             EXPECT_EQ(c.keyTable->flag, 1);
         }},
        {"op 11 character key fails and makes no table",
         nullptr,
         Push({11, 'q'}) + Op(965),
         true,
         {},
         {},
         [](InterfaceComponent& c) { EXPECT_FALSE(c.keyTable); }},
        {"by-id target key",
         nullptr,
         Push({44, 0, 5 << 16 | 1}) + Op(544),
         false,
         {},
         {},
         [](InterfaceComponent& c) { EXPECT_EQ(c.keyTable->keyCodes[10], std::vector<int32_t>{44}); }},
    };
    // Op numbers are checked before the table is made, which is why the case with op 11 on a
    // component without a table expects none afterwards.
    RunCases(*this, cases);
}

// The client's name lists behind the op subjects, as the command context
// hands them over, with a channel pair for the context member list.
struct OpSubjectCommands : CommandFixture, ScriptCommandHost {
    // The fixture is itself the host that the commands ask for their lists, so a case changes what
    // they see by changing a member.
    void SetUp() override {
        CommandFixture::SetUp();
        SetScriptCommandHost(this);
        first.members = {{0, 0, "Ann"}, {0, 0, "Bob"}};
        second.members = {{0, 0, "Cy"}};
        // The friend state is left to the test, which sets it before each case.
        for (const char* name : {"Dee", "Eve"}) {
            FriendEntry entry;
            entry.name = name;
            names.friends.push_back(entry);
        }
        // The group has two separate lists, full members and plain names. They hold different
        // names, so that a command reading the wrong one is noticed.
        group.members.resize(1);
        group.members[0].name = "Fay";
        group.names = {"Gus", "Hal"};
        channel.name = "Lake";
        channel.members.resize(1);
        channel.members[0].name = "Ivy";
    }
    void TearDown() override {
        // The host is taken out before the base class is torn down, so that no pointer to this
        // fixture outlives it.
        SetScriptCommandHost(nullptr);
        CommandFixture::TearDown();
    }
    ChatNameList* ChatNames() override { return &names; }
    // Null stands for being in no player group.
    const PlayerGroupState* PlayerGroup() override { return hasGroup ? &group : nullptr; }
    ChannelRoster* ChatChannel() override { return &channel; }
    // Two different objects are handed out, because the member command gives kind 3 for a member
    // of list 0 and kind 4 for a member of another list.
    ScriptChannel* Channel(int32_t which) override { return which == 0 ? &first : &second; }
    ScriptChannel* CurrentChannel(ScriptState&) override { return current; }

    ChatNameList names;
    PlayerGroupState group;
    bool hasGroup = true;
    ChannelRoster channel;
    script_test::ListedChannel first, second;
    // The member list selected for the script. Null means that none is selected, and the command
    // then clears the subject.
    ScriptChannel* current = nullptr;
};

TEST_F(OpSubjectCommands, OpSubjects) {
    struct SubjectCase {
        const char* what;
        std::function<void()> arrange;
        std::string body;
        std::string text;
        // Says where the name came from: 0 for a friend, 1 and 2 for the two group lists, 3 and 4
        // for a member of a list, 5 for the channel. 255 goes with an empty text and means no
        // subject.
        int kind;
    };
    // Indices count from 0, so friend 1 is Eve and friend 2 is already past the list. An index
    // that finds nothing, -1 included, does not end the run; it leaves the empty subject.
    const SubjectCase cases[] = {
        {"friend", nullptr, Push({1}) + Op(938), "Eve", 0},
        {"friend past the list", nullptr, Push({2}) + Op(938), "", 255},
        {"friends not loaded", [&] { names.friendsState = 1; }, Push({0}) + Op(938), "", 255},
        {"group member: index pushed first, then list 1", nullptr, Push({0, 1}) + Op(1390), "Fay", 1},
        {"group list name for any other list", nullptr, Push({1, 7}) + Op(1390), "Hal", 2},
        {"no player group", [&] { hasGroup = false; }, Push({0, 1}) + Op(1390), "", 255},
        {"member of list 0", [&] { current = &first; }, Push({1}) + Op(156), "Bob", 3},
        {"member of another list", [&] { current = &second; }, Push({0}) + Op(156), "Cy", 4},
        {"member past the list", [&] { current = &second; }, Push({1}) + Op(156), "", 255},
        {"no member list selected", [&] { current = nullptr; }, Push({0}) + Op(156), "", 255},
        {"channel member", nullptr, Push({0}) + Op(1405), "Ivy", 5},
        {"channel member past the list", nullptr, Push({-1}) + Op(1405), "", 255},
        {"in no channel", [&] { channel.name.clear(); }, Push({0}) + Op(1405), "", 255},
        {"cleared after a friend", nullptr, Push({0}) + Op(938) + Op(188), "", 255},
        {"by id", nullptr, Push({0, 5 << 16 | 1}) + Op(490), "Dee", 0},
    };
    for (const SubjectCase& c : cases) {
        SCOPED_TRACE(c.what);
        // These members belong to the fixture and are not renewed by Build, so a change made by
        // one case has to be undone here, before `arrange` runs. `current` is not reset, since the
        // cases that depend on it set it themselves.
        names.friendsState = 2;
        hasGroup = true;
        channel.name = "Lake";
        Build("");
        if (c.arrange) c.arrange();
        ASSERT_TRUE(Run(c.body));
        EXPECT_EQ(button_->opDataText, c.text);
        EXPECT_EQ(button_->opDataByte, c.kind);
        // This also holds for the cases that find no name: the arguments must be popped even when
        // the list is missing.
        EXPECT_EQ(TakenInts(), std::vector<int32_t>{}) << "every argument popped";
    }
}

// Parameter 1 an int with default 5, 2 a text with default "plain": the
// records as the definition decoder reads them.
const script_test::RecordBytes kIntParam = {1, 'i', 2, 0, 0, 0, 5, 0};
const script_test::RecordBytes kTextParam = {1, 's', 5, 'p', 'l', 'a', 'i', 'n', 0, 0};

// A plain copy of one stored parameter that can be compared and printed. The member that does not
// apply stays 0 or empty, so that two equal parameters always compare equal.
struct StoredParam {
    int32_t id;
    bool isText;
    int32_t value;
    std::string text;
    bool operator==(const StoredParam&) const = default;
};
std::vector<StoredParam> StoredParams(const InterfaceComponent& c) {
    std::vector<StoredParam> out;
    // A component without parameters has no table at all, which counts as an empty list here.
    if (!c.params) return out;
    for (const ParamEntry& e : c.params->Entries()) {
        // The type is checked first, because the value may be read only as the type it holds.
        const bool text = e.value.TypeNumber() == AnyValueTypeIdString();
        out.push_back({e.paramId, text, text ? 0 : e.value.AsInt(),
                       text ? std::string(e.value.AsString().Begin(), e.value.AsString().Length()) : ""});
    }
    return out;
}
// Lets gtest print readable parameters when a comparison fails.
std::ostream& operator<<(std::ostream& out, const StoredParam& p) {
    return out << "{" << p.id << ", " << (p.isText ? "\"" + p.text + "\"" : std::to_string(p.value)) << "}";
}

TEST_F(CommandFixture, ParametersEqualToTheirDefaultAreNotStored) {
    // Holds the two definitions for the whole test; the cases switch only whether the registry is
    // ready.
    script_test::CommandWorld world;
    world.Put(11, 1, kIntParam);
    world.Put(11, 2, kTextParam);
    const int32_t id = 5 << 16 | 1;
    struct ParamCase {
        const char* what;
        bool ready;
        std::string body;
        std::vector<StoredParam> stored;
    };
    // A value is stored only while it differs from the default. With default 5, a 9 is stored and
    // a following 5 removes it again. Parameter 0 has no definition, so its default is 0 and the 3
    // is kept. The int command does not check the type: parameter 2 takes the 4 although it is a
    // text, until the text replaces it.
    const ParamCase cases[] = {
        {"an int is stored", true, Push({1, 9}) + Op(738), {{1, false, 9, ""}}},
        {"the default removes an earlier value", true, Push({1, 9}) + Op(738) + Push({1, 5}) + Op(738), {}},
        {"the second opcode is the same command", true, Push({1, 9}) + Op(86) + Push({1, 5}) + Op(86), {}},
        {"sorted by id, a later value replaces",
         true,
         Push({1, 9}) + Op(738) + Push({0, 3}) + Op(738) + Push({1, 8}) + Op(738),
         {{0, false, 3, ""}, {1, false, 8, ""}}},
        {"by id", true, Push({1, 7, id}) + Op(408), {{1, false, 7, ""}}},
        {"a text is stored", true, Text("sharp") + Push({2}) + Op(152), {{2, true, 0, "sharp"}}},
        {"the default text removes it",
         true,
         Text("sharp") + Push({2}) + Op(152) + Text("plain") + Push({2}) + Op(152),
         {}},
        {"a text replaces an int",
         true,
         Push({2, 4}) + Op(738) + Text("dull") + Push({2, id}) + Op(284),
         {{2, true, 0, "dull"}}},
        // Before the registry is ready every parameter reads as the empty
        // definition: default 0 and the empty text.
        {"not ready: the real default is stored", false, Push({1, 5}) + Op(738), {{1, false, 5, ""}}},
        {"not ready: 0 removes", false, Push({1, 5}) + Op(738) + Push({1, 0}) + Op(738), {}},
        {"not ready: the empty text removes",
         false,
         Text("plain") + Push({2}) + Op(152) + Text("") + Push({2}) + Op(152),
         {}},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The definitions stay the same, but without readiness the default of 5 is not seen: 5 is
        // then stored like any other value, and 0 is the one that removes.
        world.registryReady = c.ready;
        Build("");
        ASSERT_TRUE(Run(c.body));
        // The entries are compared in the order they are stored, so the cases also check the
        // sorting by id.
        EXPECT_EQ(StoredParams(*button_), c.stored);
    }
    // A missing component ends the run and nothing is stored.
    Build("");
    EXPECT_FALSE(Run(Push({1, 7, 9 << 16}) + Op(408)));
    // The component the script ran on must not receive the value in place of the missing one.
    EXPECT_FALSE(button_->params);
}

// The component's own value, else the definition's default, on the stack
// the definition's type names.
TEST_F(CommandFixture, AParameterReadsTheComponentsValueElseItsDefault) {
    script_test::CommandWorld world;
    world.Put(11, 1, kIntParam);
    world.Put(11, 2, kTextParam);
    struct ReadCase {
        const char* what;
        std::string body;
        std::vector<int32_t> ints;
        std::vector<std::string> texts;
    };
    // op1248 takes only the parameter id. Where a case first stores a value, the read follows in
    // the same script, because Build discards the component between cases.
    const ReadCase cases[] = {
        {"an int's default", Push({1}) + Op(1248), {5}, {}},
        {"the component's int", Push({1, 9}) + Op(738) + Push({1}) + Op(1248), {9}, {}},
        {"a text's default", Push({2}) + Op(1248), {}, {"plain"}},
        {"the component's text", Text("sharp") + Push({2}) + Op(152) + Push({2}) + Op(1248), {}, {"sharp"}},
        {"no definition: the empty one's 0", Push({3}) + Op(1248), {0}, {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Build("");
        ASSERT_TRUE(Run(c.body));
        // Both stacks are compared in every case, so a text's default pushed as an int, or a value
        // pushed on both stacks, would fail.
        EXPECT_EQ(TakenInts(), c.ints);
        EXPECT_EQ(TakenTexts(), c.texts);
    }
}

TEST(ScriptCommandTable, EveryOpMenuAndParameterOpcodeHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    // Active and by-id opcode of every command; 86 is the second active
    // opcode of the int parameter.
    const uint16_t pairs[][2] = {
        {1137, 681}, {675, 460}, {378, 717},  {931, 936},  {1084, 132}, {757, 787},   {1296, 649},
        {1056, 322}, {290, 79},  {1173, 636}, {594, 1302}, {157, 536},  {188, 68},    {938, 490},
        {1390, 563}, {156, 599}, {1405, 506}, {1144, 496}, {294, 304},  {1219, 1243}, {593, 469},
        {750, 544},  {965, 64},  {703, 770},  {738, 408},  {152, 284}};
    // Collects the handlers seen so far. insert() reports false for one that is already there, so
    // any two opcodes sharing a handler are found, even across different commands.
    std::set<ScriptHandler> seen;
    for (const auto& pair : pairs)
        for (uint16_t op : pair) {
            const ScriptHandler handler = ScriptOpcodeTable::At(op).handler;
            EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(handler)) << "opcode " << op;
            EXPECT_TRUE(seen.insert(handler).second) << "opcode " << op << " shares a handler";
        }
    // The int parameter's second active opcode has a handler of its own too.
    EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(ScriptOpcodeTable::At(86).handler));
    // Opcode 86 does the same as 738 but needs a handler distinct from it, and from the by-id form
    // 408 as well.
    EXPECT_TRUE(seen.insert(ScriptOpcodeTable::At(86).handler).second);
    // The parameter read has an active form only.
    EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(ScriptOpcodeTable::At(1248).handler));
    // With this one the set holds 54 handlers: 26 pairs, the second int opcode and the parameter
    // read.
    EXPECT_TRUE(seen.insert(ScriptOpcodeTable::At(1248).handler).second);
}

}  // namespace
}  // namespace kel::commands_test
