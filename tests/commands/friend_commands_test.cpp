// The friend, ignore and chat history commands over a name list, a chat
// history and a packet sink of the test's own: reads by position with their
// defaults, adding a friend (each refusal as a game message, else the
// request to the server), removals by name, and the history's walks.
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
#include "web/login_replies.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;
using script_test::ScriptOutcome;
using script_test::Texts;

// Hands the commands this struct's own members through the context overrides, so a test arranges
// state by writing names, history or login directly and reads the outcome from the same objects.
// What a script sends lands in world.sink, and what it tells the player lands in history as lines
// of type 4. Cases inside one test share all of it.
struct FriendCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        // The lambda reads the member at each call, so a test can change ownName after SetUp.
        names.ownName = [this] { return ownName; };
        history.clock = [] { return int64_t{0}; };
    }
    ChatNameList* ChatNames() override { return &names; }
    ChatHistory* Chat() override { return &history; }
    void FriendListChanged() override { ++listChanges; }
    int32_t LanguageIndex() override { return language; }
    const LoginInfo* LoginData() override { return &login; }

    // Loads two friends and two ignored names. The entries at position 0 carry extra values, with
    // numbers that differ so that a read of the wrong field shows; those at position 1 have names
    // alone, for the defaults. Tests address entries by position, so the order matters.
    void Fill() {
        // Stands for both lists: the reads of the ignore list follow friendsState too.
        names.friendsState = 2;
        FriendEntry a;
        SetListedNames(a, "Ann Lee", "Annie", names.nameMode);
        a.world = 12;
        a.worldText = "World 12";
        a.rank = 3;
        a.worldByte = 7;
        a.flagA = true;
        a.worldValue = 99000;
        a.extraText = "note";
        FriendEntry b;
        SetListedNames(b, "Bo", "", names.nameMode);
        names.friends = {a, b};
        IgnoreEntry c, d;
        SetListedNames(c, "Cy", "OldCy", names.nameMode);
        c.extraText = "why";
        c.flag = true;
        SetListedNames(d, "Dee", "", names.nameMode);
        names.ignores = {c, d};
    }
    // The game messages the history holds, oldest first.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        // IdOfType counts back from the newest line at 0, so with three messages n goes 2, 1, 0.
        // Find's result is dereferenced at once, which relies on n staying below CountOfType.
        for (int32_t n = history.CountOfType(4) - 1; n >= 0; --n) out.push_back(history.Find(history.IdOfType(4, n))->text);
        return out;
    }
    // Builds the expected payload of a removal: the characters and a zero byte, so DEE gives 68,
    // 69, 69, 0. There is no code page conversion, so it suits plain ASCII names only.
    static std::vector<uint8_t> Bytes(const std::string& text) {
        std::vector<uint8_t> out(text.begin(), text.end());
        out.push_back(0);
        return out;
    }

    ChatNameList names;
    ChatHistory history;
    LoginInfo login;
    std::string ownName = "Me Myself";
    int32_t language = 0;
    int listChanges = 0;
};

// One state drives both counts: -2 at its initial value, -1 at 1, and the real size only at 2. A
// script can thus tell an empty list from one that has not come.
TEST_F(FriendCommands, TheCountsSayWhetherTheListsHaveArrived) {
    const std::string counts = Op(337) + Op(327);
    RunCases(bench, {{"not sent yet", counts, {-2, -2}}});
    names.friendsState = 1;
    RunCases(bench, {{"arriving", counts, {-1, -1}}});
    names.friendsState = 2;
    RunCases(bench, {{"loaded and empty", counts, {0, 0}}});
    Fill();
    RunCases(bench, {{"loaded", counts, {2, 2}}});
}

// Each index is pushed right before its opcode, and a case gives the expected integers, then the
// expected texts. An index outside the list, negative or too large, yields 0 or an empty text.
// Opcode 458 returns two texts, the name and the previous name, where 943 returns the name alone.
TEST_F(FriendCommands, EntriesReadByPositionWithTheirDefaults) {
    Fill();
    const std::vector<BenchCase> cases = {
        {"a friend's names", Ints({0}) + Op(1398), {}, {"Ann Lee", "Annie"}},
        {"no previous name", Ints({1}) + Op(1398), {}, {"Bo", ""}},
        {"past the last friend", Ints({2}) + Op(1398), {}, {"", ""}},
        {"a friend's texts", Ints({0}) + Op(1096) + Ints({0}) + Op(834), {}, {"World 12", "note"}},
        {"a friend's numbers", Ints({0}) + Op(656) + Ints({0}) + Op(258) + Ints({0}) + Op(704) + Ints({0}) + Op(30),
         {12, 3, 7, 99000}},
        {"a friend's two bits", Ints({0}) + Op(418) + Ints({0}) + Op(476), {1, 0}},
        {"a negative index", Ints({-1}) + Op(656) + Ints({-1}) + Op(704) + Ints({-1}) + Op(1096), {0, 0}, {""}},
        {"an ignored name", Ints({0}) + Op(943) + Ints({0}) + Op(458) + Ints({0}) + Op(118),
         {},
         {"Cy", "Cy", "OldCy", "why"}},
        {"an ignore entry's value", Ints({0}) + Op(813) + Ints({1}) + Op(813) + Ints({2}) + Op(813), {1, 0, 0}},
        {"past the last ignored name", Ints({2}) + Op(943) + Ints({2}) + Op(458), {}, {"", "", ""}},
        {"found by its exact name", Texts({"Bo"}) + Op(173), {1}},
        {"the icon in front does not count", Texts({"<img=0>Ann Lee"}) + Op(173) + Texts({"<img=1>Bo"}) + Op(173),
         {0, 1}},
        {"other icons and other spellings do", Texts({"<img=2>Bo"}) + Op(173) + Texts({"ann lee"}) + Op(173) +
                                                   Texts({"B<img=0>o"}) + Op(173),
         {-1, -1, -1}},
    };
    // The search by name, opcode 173, answers a position or -1 and compares exactly: "ann lee"
    // finds nothing, although adding a friend treats such a spelling as the same name.
    RunCases(bench, cases);
    // A list the server has not finished gives nothing by position.
    names.friendsState = 1;
    // Fill's entries are still in place, so the 0 and the empty text come from the state and not
    // from a missing entry.
    RunCases(bench, {{"while arriving", Ints({0}) + Op(656) + Ints({0}) + Op(943), {0}, {""}}});
}

// Names are compared without regard to case and with underscores as spaces, but the message
// repeats the name as the script gave it. An accepted name goes out in packet 85, one byte per
// character and a zero at the end, so the name with the umlaut makes six bytes. An empty name gets
// neither message nor packet.
TEST_F(FriendCommands, AddingAFriendTellsTheServerOrSaysWhyNot) {
    Fill();
    struct Case {
        const char* what;
        const char* name;
        std::string message;  // empty: no message
        std::vector<SentPacket> sent;
    };
    const Case cases[] = {
        {"oneself, in other case", "me myself", "You can't add yourself to your own friends list.", {}},
        {"oneself, with underscores", "Me_Myself", "You can't add yourself to your own friends list.", {}},
        {"a friend by another spelling", "ann_LEE", "ann_LEE is already on your friends list.", {}},
        {"an ignored name", "cy", "Please remove cy from your ignore list first.", {}},
        {"someone new, in the 8-bit code page", "Zed \u00dc", "", {{85, {'Z', 'e', 'd', ' ', 0xDC, 0}}}},
        {"nobody", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sink and history carry over between cases: the sink is emptied, the history compared by
        // its length before and after.
        world.sink.sent.clear();
        const size_t before = Messages().size();
        RunCases(bench, {{c.what, Texts({c.name}) + Op(344), {}}});
        if (c.message.empty()) {
            EXPECT_EQ(Messages().size(), before);
        } else {
            ASSERT_EQ(Messages().size(), before + 1);
            EXPECT_EQ(Messages().back(), c.message);
        }
        EXPECT_EQ(world.sink.sent, c.sent);
    }
    EXPECT_EQ(names.friends.size(), 2u) << "the list waits for the server";
    // Without a connection nothing is sent and nothing fails.
    world.sink.connected = false;
    world.sink.sent.clear();
    RunCases(bench, {{"offline", Texts({"Zed"}) + Op(344), {}}});
    EXPECT_TRUE(world.sink.sent.empty());
}

TEST_F(FriendCommands, AFullListSaysItsLimitInTheClientsLanguage) {
    names.friendsState = 2;
    // Four hundred entries reach the limit under either value of flag40, 200 when false and 400
    // when true. A list holding exactly its limit already counts as full.
    names.friends.assign(400, FriendEntry{});
    for (size_t i = 0; i < names.friends.size(); ++i)
        SetListedNames(names.friends[i], "f" + std::to_string(i), "", names.nameMode);
    login.flag40 = false;
    RunCases(bench, {{"small", Texts({"New"}) + Op(344), {}}});
    login.flag40 = true;
    RunCases(bench, {{"large", Texts({"New"}) + Op(344), {}}});
    language = 1;
    RunCases(bench, {{"German", Texts({"New"}) + Op(344), {}}});
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Your friends list is full (200 names maximum)",
                              "Your friends list is full (400 names maximum)",
                              "Deine Freunde-Liste ist voll, du hast das Maximum von 400 erreicht.",
                          }));
    EXPECT_TRUE(world.sink.sent.empty());
}

// Opcodes 1201 and 268 differ in the last byte of packet 13, which is 1 for the first and 0 for
// the second. A match with an entry's previous name is refused too: oldcy finds Cy through OldCy.
// Blanks alone, like an empty text, end the command silently.
TEST_F(FriendCommands, IgnoringANameTellsTheServerOrSaysWhyNot) {
    Fill();
    struct Case {
        const char* what;
        std::string body;
        std::string message;  // empty: no message
        std::vector<SentPacket> sent;
    };
    const Case cases[] = {
        {"oneself", Texts({"ME MYSELF"}) + Op(1201), "You can't add yourself to your own ignore list.", {}},
        {"already ignored", Texts({"CY"}) + Op(1201), "CY is already on your ignore list.", {}},
        {"by a previous name", Texts({"oldcy"}) + Op(268), "oldcy is already on your ignore list.", {}},
        {"a friend", Texts({"bo"}) + Op(1201), "Please remove bo from your friends list first.", {}},
        {"someone new, flag 1", Texts({"Eve"}) + Op(1201), "", {{13, {'E', 'v', 'e', 0, 1}}}},
        {"someone new, flag 0", Texts({"Eve"}) + Op(268), "", {{13, {'E', 'v', 'e', 0, 0}}}},
        {"no name to compare", Texts({"  "}) + Op(1201), "", {}},
        {"nobody", Texts({""}) + Op(268), "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.sink.sent.clear();
        const size_t before = Messages().size();
        RunCases(bench, {{c.what, c.body, {}}});
        if (c.message.empty()) {
            EXPECT_EQ(Messages().size(), before);
        } else {
            ASSERT_EQ(Messages().size(), before + 1);
            EXPECT_EQ(Messages().back(), c.message);
        }
        EXPECT_EQ(world.sink.sent, c.sent);
    }
    EXPECT_EQ(names.ignores.size(), 2u) << "the list waits for the server";
    // A full list, before any other check.
    names.ignores.assign(400, IgnoreEntry{});
    world.sink.sent.clear();
    RunCases(bench, {{"full", Texts({"ME MYSELF"}) + Op(1201), {}}});
    login.flag40 = true;
    RunCases(bench, {{"full, large", Texts({"Eve"}) + Op(268), {}}});
    const std::vector<std::string> messages = Messages();
    // Earlier refusals are still in the history, so only the last two lines count. Without this
    // check, size() - 2 could wrap around to a huge index.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "Your ignore list is full. Max of 100 users.");
    EXPECT_EQ(messages.back(), "Your ignore list is full. Max of 400 users.");
    EXPECT_TRUE(world.sink.sent.empty());
}

// Unlike adding, a removal changes the local list at once besides sending its packet, which
// carries the name as typed: ann_lee, not Ann Lee.
TEST_F(FriendCommands, ARemovalTakesTheFirstMatchAndTellsTheServer) {
    Fill();
    // The list becomes Ann Lee, Bo, Ann Lee; rank 8 marks the copy, so the checks can tell which
    // of the two was taken.
    names.friends.push_back(names.friends[0]);
    names.friends.back().rank = 8;
    RunCases(bench, {{"a friend", Texts({"ann_lee"}) + Op(992), {}}});
    ASSERT_EQ(names.friends.size(), 2u);
    EXPECT_EQ(names.friends[0].name, "Bo");
    EXPECT_EQ(names.friends[1].rank, 8) << "only the first match goes";
    EXPECT_EQ(world.sink.sent, (std::vector<SentPacket>{{35, Bytes("ann_lee")}}));
    EXPECT_EQ(listChanges, 1);

    world.sink.sent.clear();
    RunCases(bench, {{"an ignored name", Texts({"DEE"}) + Op(1062), {}}});
    EXPECT_EQ(names.ignores.size(), 1u);
    EXPECT_EQ(world.sink.sent, (std::vector<SentPacket>{{47, Bytes("DEE")}}));

    // Nobody of that name, a previous name, or no name at all: nothing
    // changes and nothing is sent.
    world.sink.sent.clear();
    // OldCy belongs to Cy, who is still listed, so this miss shows that a removal compares current
    // names only.
    RunCases(bench, {{"not listed", Texts({"Nobody"}) + Op(992) + Texts({"OldCy"}) + Op(1062) + Texts({""}) +
                                        Op(992) + Texts({"  "}) + Op(1062),
                      {}}});
    EXPECT_EQ(names.friends.size(), 2u);
    EXPECT_EQ(names.ignores.size(), 1u);
    EXPECT_TRUE(world.sink.sent.empty());
    EXPECT_EQ(listChanges, 2);
}

// Line ids count up from 0 in the order of adding: "one" is 0, "two" is 1, "three" is 2. Opcode
// 1382 gives the newest id, 4 the next older and 1253 the next newer one; -1 means none, also for
// an unknown id.
TEST_F(FriendCommands, TheHistoryIsWalkedCountedAndCleared) {
    RunCases(bench, {{"empty", Op(1382) + Ints({0}) + Op(4) + Ints({0}) + Op(1253), {-1, -1, -1}}});
    history.Add(2, 0, "a", "a", "a", "one", nullptr);
    history.Add(4, 0, {}, {}, {}, "two", nullptr);
    history.Add(2, 0, "b", "b", "b", "three", nullptr);
    // Two different values show which word each opcode reads: 452 takes modes[1], 1169 takes
    // modes[0].
    history.modes[0] = 5;
    history.modes[1] = 254;
    const std::vector<BenchCase> cases = {
        {"the newest", Op(1382), {2}},
        {"before the oldest", Ints({0}) + Op(4), {-1}},
        {"before and after the middle", Ints({1}) + Op(4) + Ints({1}) + Op(1253), {0, 2}},
        {"after the newest", Ints({2}) + Op(1253), {-1}},
        {"an id it never gave", Ints({7}) + Op(4) + Ints({-1}) + Op(1253), {-1, -1}},
        {"per type", Ints({2}) + Op(1258) + Ints({4}) + Op(1258) + Ints({9}) + Op(1258), {2, 1, 0}},
        {"the filter words", Op(452) + Op(1169), {254, 5}},
    };
    RunCases(bench, cases);
    RunCases(bench, {{"cleared", Op(1306) + Op(1382) + Ints({2}) + Op(1258) + Ints({0}) + Op(1253), {-1, 0, -1}}});
    // Id 0 now names another line than before the clearing, so an id kept across it can point to
    // the wrong text.
    history.Add(2, 0, "c", "c", "c", "again", nullptr);
    RunCases(bench, {{"ids start again", Op(1382), {0}}});
}

// The opcodes are listed by hand; a new one is covered only once it stands here too.
TEST(FriendCommandTable, EveryOpcodeHasItsOwnHandler) {
    ExpectOwnHandlers({337, 327, 1398, 1096, 834, 656, 258, 704, 418, 476, 30, 173, 1415, 943, 458, 118, 813, 344, 992, 1062, 4, 1253, 1382, 1258, 452, 1169, 1306, 1201, 268});
}

}  // namespace
}  // namespace kel::commands_test
