// The chat channel commands over a roster, name lists and a menu of the
// test's own: the channel and its members with their defaults outside it,
// the requests and the messages that replace them, the name lookups and the
// menu's groups from the last.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_context.h"
#include "net/chat/chat_name_list.h"
#include "net/chat_history.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"
#include "ui/mini_menu.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;
using script_test::Texts;

// The menu reaches nothing of a client here.
struct NoMenuHost final : MiniMenuHost {
    // The queries answer false and leave their out parameters as they were.
    bool QueuePacket(int32_t, const std::vector<uint8_t>&) override { return false; }
    bool LocalPlayer(int32_t&, float*, int32_t&) override { return false; }
    bool PlayerAt(int32_t, int32_t&, float*) override { return false; }
    int32_t Rights() override { return 0; }
    void Teleport(int32_t, int32_t, int32_t) override {}
    void MarkDestination(int32_t, int32_t, int32_t) override {}
    // There is no result to say no with, so both sizes are written; otherwise the caller would
    // read what it passed in.
    void CanvasSize(int32_t& w, int32_t& h) override { w = h = 0; }
    ComponentCanvas* Canvas() override { return nullptr; }
    int32_t TextFontId() override { return -1; }
    const FontMetrics* FontById(int32_t) override { return nullptr; }
    bool LoggingOut() override { return false; }
};

// Fixture that puts its own name lists, history, roster and menu behind the context's accessors.
// Tests write these directly and the commands read them on the next run.
struct ChannelCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        // Supplied as a function because the lists ask for it when they need it. The friend lookup
        // below matches it as me_myself.
        names.ownName = [] { return std::string("Me Myself"); };
        // A clock that stands still keeps the messages independent of the time the test runs at.
        history.clock = [] { return int64_t{0}; };
    }
    ChatNameList* ChatNames() override { return &names; }
    ChatHistory* Chat() override { return &history; }
    ChannelRoster* ChatChannel() override { return &roster; }
    MiniMenu* Menu() override { return &menu; }
    int32_t LanguageIndex() override { return language; }

    void Join() {
        // Fills the roster directly and sends no request. A name that is not empty is what counts
        // as being in a channel, so clearing it is enough to leave.
        roster.name = "Club";
        roster.title = "Our club";
        roster.ownRank = 2;
        roster.rankSetting = -3;
        roster.members = {{"Ann", "ann", 12, -5, "World 12"}, {"Bo", "bo", 0, 7, ""}};
    }
    // The messages of one chat type, oldest first.
    std::vector<std::string> Messages(int32_t type) const {
        std::vector<std::string> out;
        // Position 0 is the newest message of a type, so counting down from the last position
        // gives the oldest first.
        for (int32_t n = history.CountOfType(type) - 1; n >= 0; --n)
            out.push_back(history.Find(history.IdOfType(type, n))->text);
        return out;
    }

    ChatNameList names;
    ChatHistory history;
    ChannelRoster roster;
    NoMenuHost menuHost;
    MiniMenu menu{menuHost, nullptr};
    int32_t language = 0;
};

TEST_F(ChannelCommands, TheChannelAndItsMembersReadByPosition) {
    const std::string members = Ints({0}) + Op(300) + Ints({0}) + Op(1194) + Op(1019);
    // Outside a channel a number reads as 0 and a text as empty, and the run does not fail.
    RunCases(bench, {{"in no channel", Op(749) + members, {0, 0}, {"", ""}}});
    Join();
    // Results are compared as two lists, numbers and texts, each in the order pushed. Where a case
    // mixes both kinds, their order relative to each other does not show. Positions count from 0,
    // so with two members 2 is the first one out of range.
    const std::vector<BenchCase> cases = {
        {"the channel", Op(749) + Op(1276) + Op(532) + Op(213) + Op(1019), {2, -3, 2}, {"Club", "Our club"}},
        {"a member", Ints({0}) + Op(300) + Ints({0}) + Op(867) + Ints({0}) + Op(678) + Ints({0}) + Op(1194) +
                         Ints({0}) + Op(196),
         {12, -5},
         {"Ann", "Ann", "World 12"}},
        {"the last member", Ints({1}) + Op(867) + Ints({1}) + Op(196), {7}, {"Bo"}},
        {"at the count", Ints({2}) + Op(300) + Ints({2}) + Op(678) + Ints({2}) + Op(1194) + Ints({2}) + Op(196),
         {0, 0},
         {"", ""}},
        {"below 0", Ints({-1}) + Op(867) + Ints({-1}) + Op(1194), {0}, {""}},
    };
    RunCases(bench, cases);
    // Members kept after leaving are not read.
    roster.name.clear();
    // The roster still holds both members, yet the count reads 0 and so does member 0: the
    // commands look at the channel name before the list.
    RunCases(bench, {{"left", Ints({0}) + Op(300) + Ints({0}) + Op(196) + Op(1019), {0, 0}, {""}}});
}

TEST_F(ChannelCommands, RequestsGoOutOrSayWhyNot) {
    struct Case {
        const char* what;
        bool inChannel;
        std::string body;
        int32_t type;         // the message's chat type, -1 none
        std::string message;  // its English text
        // The packet's number followed by its bytes; empty when the request is refused or replaced
        // by a message.
        std::vector<SentPacket> sent;
    };
    // Texts go out with a closing 0. Joining and leaving share packet 92, and an empty body means
    // leave. In packet 120 the last byte is 1 for a flag of exactly 1, plus 2 for the form with
    // three texts: 3 or 2 there, 1 or 0 with two texts, whose third is sent empty.
    const Case cases[] = {
        {"join", false, Texts({"Club"}) + Op(548), -1, "", {{92, {'C', 'l', 'u', 'b', 0}}}},
        {"join nothing", false, Texts({""}) + Op(548), 15, "The channel you tried to join does not exist.", {}},
        {"leave", true, Op(926), -1, "", {{92, {}}}},
        {"a user", true, Texts({"Bo"}) + Op(419), -1, "", {{32, {'B', 'o', 0}}}},
        {"no user", true, Texts({""}) + Op(419), 30, "That user is not in this channel.", {}},
        {"in no channel", false, Texts({"Bo"}) + Op(419), 33, "That user is not in this channel.", {}},
        {"in no channel, no user", false, Texts({""}) + Op(419), 33, "That user is not in this channel.", {}},
        {"three texts", false, Texts({"ab", "c", "d"}) + Ints({1}) + Op(756), -1, "",
         {{120, {'a', 'b', 0, 'c', 0, 'd', 0, 3}}}},
        {"three texts, other flag", false, Texts({"", "", ""}) + Ints({7}) + Op(756), -1, "", {{120, {0, 0, 0, 2}}}},
        {"two texts", false, Texts({"ab", "c"}) + Ints({1}) + Op(887), -1, "", {{120, {'a', 'b', 0, 'c', 0, 0, 1}}}},
        {"two texts, other flag", false, Texts({"ab", "c"}) + Ints({0}) + Op(887), -1, "",
         {{120, {'a', 'b', 0, 'c', 0, 0, 0}}}},
    };
    // Being outside the channel is tested before the empty name: with both wrong the message has
    // type 33, not 30.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        roster.name = c.inChannel ? "Club" : "";
        // Packets and messages are cleared for each case, since the comparisons below expect
        // nothing but what this case produced.
        world.sink.sent.clear();
        history.Clear();
        RunCases(bench, {{c.what, c.body, {}}});
        EXPECT_EQ(world.sink.sent, c.sent);
        // The three types are looked at every time, so a message filed under a wrong type fails as
        // well as a missing one.
        for (int32_t type : {15, 30, 33})
            EXPECT_EQ(Messages(type), type == c.type ? std::vector<std::string>{c.message} : std::vector<std::string>{})
                << type;
    }
    // The messages in the client's language; requests need a connection.
    language = 6;
    history.Clear();
    RunCases(bench, {{"Spanish", Texts({""}) + Op(548), {}}});
    EXPECT_EQ(Messages(15), std::vector<std::string>{"El canal al que intentas unirte no existe."});
    world.sink.connected = false;
    world.sink.sent.clear();
    // Without a connection the requests still take their arguments and the run goes on; they just
    // leave no packet.
    RunCases(bench, {{"offline", Texts({"Club"}) + Op(548) + Op(926) + Texts({"a", "b"}) + Ints({1}) + Op(887), {}}});
    EXPECT_TRUE(world.sink.sent.empty());
    // Too few texts end the run.
    RunCases(bench, {{"two texts short", Texts({"a"}) + Ints({1}) + Op(887), {}, {}, true},
                     {"three texts short", Texts({"a", "b"}) + Ints({1}) + Op(756), {}, {}, true}});
}

TEST_F(ChannelCommands, NamesAreLookedUpWithoutTheirRankIcon) {
    names.friends.resize(1);
    // Listed names are given as the current name and the previous one, prepared under the list's
    // own nameMode so that lookups compare like with like.
    SetListedNames(names.friends[0], "Ann Lee", "Annie", names.nameMode);
    names.ignores.resize(2);
    SetListedNames(names.ignores[0], "Cy", "OldCy", names.nameMode);
    SetListedNames(names.ignores[1], "Dee Dee", "", names.nameMode);
    // 15 gives the position in the ignore list or -1, and 728 only whether the name is there. Case
    // does not matter and an underscore equals a space. Icons 0 and 1 are cut off the front; icon
    // 2 is not, so that name matches nothing. 407 also says yes to the player's own name.
    const std::vector<BenchCase> cases = {
        {"ignored, other spelling", Texts({"dee_dee"}) + Op(15) + Texts({"DEE DEE"}) + Op(728), {1, 1}},
        {"ignored behind icon 1", Texts({"<img=1>Cy"}) + Op(15), {0}},
        {"icon 2 stays part of the name", Texts({"<img=2>Cy"}) + Op(15) + Texts({"<img=2>Cy"}) + Op(728), {-1, 0}},
        {"a previous name is not the name", Texts({"OldCy"}) + Op(15), {-1}},
        {"nothing to compare", Texts({" "}) + Op(15) + Texts({"<img=0>"}) + Op(728), {-1, 0}},
        {"a friend", Texts({"<img=0>ann lee"}) + Op(407) + Texts({"Annie"}) + Op(407), {1, 0}},
        {"oneself", Texts({"me_myself"}) + Op(407), {1}},
        {"a stranger", Texts({"Zed"}) + Op(407) + Texts({""}) + Op(407), {0, 0}},
    };
    RunCases(bench, cases);
}

TEST_F(ChannelCommands, MenuGroupsCountFromTheLast) {
    // Builds an entry that differs from the others in action, target and option text but shares
    // the group key, so it is the target that splits the groups.
    auto entry = [](int32_t action, const std::string& target) {
        MenuEntryRef e = MenuEntry::Create();
        e->action = &FindMenuAction(action);
        e->targetText = target;
        e->groupKey = 1;
        e->optionText = std::to_string(action);
        return e;
    };
    menu.Reset(true);
    menu.InsertEntry(entry(9, "Guard"), false, false);
    menu.InsertEntry(entry(10, "Guard"), false, false);
    menu.InsertEntry(entry(3, "Tree"), false, false);
    // Three entries make three groups because the two for Guard share one, Tree has its own, and
    // the menu already holds one after Reset.
    ASSERT_EQ(menu.entryGroups.size(), 3u);
    // Taken from the menu because the test does not set this label. The reference stays good, as
    // nothing changes the menu after this.
    const std::string& first = menu.entryGroups[0]->label;
    // Each read gives the number of entries and the label. Guard is last although Tree was
    // inserted after it, so position 0 gives Guard with 2. With three groups, 3 and -1 are out of
    // range and give 0 and an empty label.
    const std::vector<BenchCase> cases = {
        {"the last", Ints({0}) + Op(335), {2}, {"Guard"}},
        {"the one before", Ints({1}) + Op(335), {1}, {"Tree"}},
        {"the first", Ints({2}) + Op(335), {1}, {first}},
        {"past the first", Ints({3}) + Op(335) + Ints({-1}) + Op(335), {0, 0}, {"", ""}},
    };
    RunCases(bench, cases);
}

TEST(ChannelCommandTable, EveryOpcodeHasItsOwnHandler) {
    // Covers the opcodes used by the tests above, so that two of them wired to one handler are
    // caught even where their results happen to agree.
    ExpectOwnHandlers({749, 1276, 532, 213, 1019, 1194, 196, 678, 300, 867, 548, 926, 419, 15, 728, 407, 335, 756, 887});
}

}  // namespace
}  // namespace kel::commands_test
