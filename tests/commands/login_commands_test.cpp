// The login commands over a real login flow that never ticks: a start
// command leaves the flow at its connect step with the result word -3, a
// gate that fails leaves every word as it was, and the getters read the
// words the flow's reply steps set.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "platform/client.h"
#include "platform/client_state_listener.h"
#include "script/instructions/instruction_support.h"
#include "web/account_appeal.h"
#include "web/login_flow.h"

namespace kel::commands_test {
namespace {

// Keeps the client state in a plain field. The login flow changes it through SetState and the
// fixture's ClientState() reads the same field, so the commands and the flow cannot disagree about
// it.
class StateOnlyClient final : public Client {
public:
    void SetState(int32_t newState) override { state = newState; }
    int32_t GetState() const override { return state; }
    // Starts on the login screen, the state in which a login may begin without a relogin being
    // allowed.
    int32_t state = client_state::kLoginScreen;
};

// Gives the commands a real LoginFlow, but replaces what would reach outside with counters and a
// stored reason. Nothing ticks the flow, so a started login stays at step 10 until a test moves
// it.
struct LoginCommands : CommandFixture {
    LoginFlow* Login() override { return &flow; }
    int32_t ClientState() override { return client.state; }
    // Only counts the call: the tests look at whether a request would start, not at the request.
    void StartOneTimeLogin() override { ++oneTimeStarts; }
    void StopOneTimeLogin() override { ++pollStops; }
    void SetDisconnectReason(int32_t reason) override { disconnectReason = reason; }

    // Pushes the texts, first pushed first.
    static std::string Texts(std::initializer_list<const char*> texts) {
        std::string out;
        // The text goes between the quotes as it is, without escaping, so a test must not pass one
        // that contains a quote or a backslash.
        for (const char* t : texts) out += "    PushConstant string \"" + std::string(t) + "\"\n";
        return out;
    }

    // Must stay above flow, which is built from a reference to it; members are made in the order
    // of their declaration.
    StateOnlyClient client;
    LoginFlow flow{client};
    bool secondBusy = false;
    int oneTimeStarts = 0, pollStops = 0;
    int32_t disconnectReason = 0;
};

// Each closed gate is tried alone with the others open, so a failure names the gate. The last two
// cases differ in the relogin flag alone, which is what opens the in-game gate.
TEST_F(LoginCommands, ALobbyLoginStartsOnlyWhenEveryGateIsOpen) {
    struct Case {
        const char* what;
        int32_t step;
        bool secondBusy;
        int32_t clientState;
        bool reloginAllowed;
        bool starts;
    } cases[] = {
        {"idle on the login screen", 0, false, client_state::kLoginScreen, false, true},
        {"another login runs", 90, false, client_state::kLoginScreen, false, false},
        {"the second connection is busy", 0, true, client_state::kLoginScreen, false, false},
        {"in game", 0, false, client_state::kInGame, false, false},
        {"in game with a relogin allowed", 0, false, client_state::kInGame, true, true},
    };
    // The hook reads secondBusy when it is called, so it can be set once here and still follow the
    // value of each case.
    flow.hooks.secondConnectionBusy = [this] { return secondBusy; };
    for (const Case& c : cases) {
        flow.step = c.step;
        // These words get values that a start would overwrite with others: 7 becomes -3, 5 and 6
        // become -1, and 1 becomes 0. Whether the command touched them is then visible in both
        // branches.
        flow.lobbyResult = 7;
        flow.lastTarget = 5;
        flow.linkedAccountId = 6;
        flow.authMode = 1;
        secondBusy = c.secondBusy;
        client.state = c.clientState;
        flow.reconnect = c.reloginAllowed;
        // Two of the texts are the name and the password, and the int is the trust-device choice,
        // which is why trustDevice is true after a start.
        ASSERT_TRUE(Run(Texts({"tester", "secret", ""}) + Push({1}) + Op(231))) << c.what;
        // The operands go even when a gate is closed; otherwise a refused login would leave four
        // stray values for the rest of the script.
        EXPECT_TRUE(TakenInts().empty() && TakenTexts().empty()) << c.what << ": all four are popped";
        if (c.starts) {
            EXPECT_EQ(flow.step, 10) << c.what;
            EXPECT_EQ(flow.kind, LoginFlow::kKindLobby) << c.what;
            EXPECT_EQ(flow.lobbyResult, -3) << c.what;
            EXPECT_EQ(flow.userName, "tester") << c.what;
            EXPECT_EQ(flow.password, "secret") << c.what;
            EXPECT_TRUE(flow.trustDevice) << c.what;
            EXPECT_EQ(flow.lastTarget, -1) << c.what;
            EXPECT_EQ(flow.linkedAccountId, -1) << c.what;
            EXPECT_EQ(flow.authMode, 0) << c.what;
        } else {
            // A refused start must not half-apply: the step and all four words still hold what the
            // case put there.
            EXPECT_EQ(flow.step, c.step) << c.what;
            EXPECT_EQ(flow.lobbyResult, 7) << c.what;
            EXPECT_EQ(flow.lastTarget, 5) << c.what;
            EXPECT_EQ(flow.linkedAccountId, 6) << c.what;
            EXPECT_EQ(flow.authMode, 1) << c.what;
        }
    }
    EXPECT_FALSE(Run(Texts({"a", "b"}) + Push({1}) + Op(231))) << "three texts are needed";
}

TEST_F(LoginCommands, EmptyDetailsFailAtOnceUnlessLoginsWithoutThemAreAllowed) {
    // With an empty password the login fails inside the command itself. The flow stays idle at
    // step 0 and the result word is 3, not the -3 of a started login.
    ASSERT_TRUE(Run(Texts({"tester", "", ""}) + Push({0}) + Op(231)));
    EXPECT_EQ(flow.step, 0);
    EXPECT_EQ(flow.lobbyResult, 3);
    ASSERT_TRUE(Run(Op(1022)));
    EXPECT_TRUE(flow.tokenLogin) << "1022 sets the no-credentials flag";
    // A lobby login clears it again.
    ASSERT_TRUE(Run(Texts({"tester", "", ""}) + Push({0}) + Op(231)));
    EXPECT_FALSE(flow.tokenLogin);
    EXPECT_EQ(flow.step, 0);
}

TEST_F(LoginCommands, TheResultWordsAndTheirDefaults) {
    struct Case {
        uint16_t opcode;
        int32_t expected;
    };
    // Without a flow every getter reads its word's reset value.
    flow.step = 0;
    // Nearly every word gets a value of its own, so a getter that reads its neighbour shows up.
    // The result of the world login is the exception, as 217 and 682 both read it and both must
    // give 9.
    flow.lobbyResult = 44;
    flow.worldResult = 9;
    flow.retryDelayTicks = 150;
    flow.detail1 = 29;
    flow.detail2 = 4500;
    flow.queuePosition = 12;
    flow.resultValue = -77;
    flow.webTokenFlag = true;
    // The two details are easy to swap: 829 reads detail2 (4500) and 1287 reads detail1 (29). 1323
    // gives 1 because webTokenFlag is set; with the account flag pending it gives 2, as a later
    // test shows.
    const Case cases[] = {{1002, 0},   {982, 44},  {217, 9},  {682, 9},  {1044, 150},
                          {829, 4500}, {1287, 29}, {744, 12}, {52, -77}, {1323, 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(Op(c.opcode))) << c.opcode;
        EXPECT_EQ(TakenInts(), std::vector<int32_t>{c.expected}) << "opcode " << c.opcode;
    }
    // At step 100 the flow waits for the script, and 1002 reports that as 1; at step 0 it gave 0.
    flow.step = 100;
    ASSERT_TRUE(Run(Op(1002)));
    EXPECT_EQ(TakenInts(), std::vector<int32_t>{1});
}

TEST_F(LoginCommands, ContinueOnlyFromTheWaitingStateAndTheAccountFlagOnlyPastTheLoginScreen) {
    // Only step 100 moves on, to 110. The steps on either side, 90 and 110, and the idle 0 must
    // stay where they are.
    for (int32_t step : {0, 90, 110, 100}) {
        flow.step = step;
        ASSERT_TRUE(Run(Op(128)));
        EXPECT_EQ(flow.step, step == 100 ? 110 : step) << "from " << step;
    }
    client.state = client_state::kLoginScreen;
    // On the login screen the command ends the run and must leave the flag unset, so the failure
    // has no side effect.
    EXPECT_FALSE(Run(Op(835))) << "the login screen cannot mark the account flag";
    EXPECT_FALSE(flow.accountFlagPending);
    client.state = client_state::kLobby;
    // Both commands share one run: 835 marks the flag and 1323 reads it back at once as 2.
    ASSERT_TRUE(Run(Op(835) + Op(1323)));
    EXPECT_EQ(TakenInts(), std::vector<int32_t>{2});
}

// The three saved words are pushed in the order result, detail 1, detail 2. Reading them resets
// the first to -2 and the third to -1, while the middle one keeps its 8, so a second read gives
// -2, 8, -1.
TEST_F(LoginCommands, TheHopResultIsTakenOnce) {
    flow.savedWorldResult = 37;
    flow.savedDetail1 = 8;
    flow.savedDetail2 = 900;
    ASSERT_TRUE(Run(Op(1020)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{37, 8, 900}));
    ASSERT_TRUE(Run(Op(1020)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{-2, 8, -1})) << "value B stays";
}

TEST_F(LoginCommands, CancelAndClearLeaveARunningLoginOrAnIdleOneAsTheySay) {
    flow.step = 0;
    flow.lobbyResult = 3;
    flow.worldResult = 5;
    // Cancelling with the flow idle has no effect at all, so an earlier result such as 3 is still
    // there for the script to read.
    ASSERT_TRUE(Run(Op(595)));
    EXPECT_EQ(disconnectReason, 0) << "nothing runs: nothing to cancel";
    EXPECT_EQ(flow.lobbyResult, 3);
    // Clearing is the counterpart: on an idle flow it sets both result words to -2 and stops the
    // one-time login's poll.
    ASSERT_TRUE(Run(Op(431)));
    EXPECT_EQ(flow.lobbyResult, -2);
    EXPECT_EQ(flow.worldResult, -2);
    EXPECT_EQ(pollStops, 1);

    flow.step = 90;
    flow.lobbyResult = -3;
    flow.reconnect = true;
    // The same command on a running login must not replace the -3, by which a script knows that
    // the login is still under way.
    ASSERT_TRUE(Run(Op(431)));
    EXPECT_EQ(flow.lobbyResult, -3) << "a running login keeps its results";
    // Now that a login runs, cancelling takes effect: the flow returns to idle, the result becomes
    // -2, the relogin permission goes and the disconnect reason is set to 1.
    ASSERT_TRUE(Run(Op(595)));
    EXPECT_EQ(flow.step, 0);
    EXPECT_EQ(flow.lobbyResult, -2);
    EXPECT_FALSE(flow.reconnect) << "the relogin is no longer allowed";
    EXPECT_EQ(disconnectReason, 1);
    // The count covers the whole test: one stop from the clear on the idle flow and one more from
    // the two commands after it.
    EXPECT_EQ(pollStops, 2);
}

// A world login resumes the linked account kept for the same world; with
// none kept, or for another world, it starts with the browser sign-in.
TEST_F(LoginCommands, AWorldLoginToTheSameWorldKeepsItsLinkedAccount) {
    // Left-over values from an earlier login, put here so that the reset to -1, -1 and 0 can be
    // seen.
    flow.detail1 = 4;
    flow.detail2 = 5;
    flow.retryDelayTicks = 50;
    flow.tokenLogin = true;
    // The text becomes the auth code and 12 is the world, which is kept in lastTarget for the next
    // login to compare with.
    ASSERT_TRUE(Run(Texts({"tok"}) + Push({12, 1}) + Op(61)));
    EXPECT_EQ(flow.kind, LoginFlow::kKindGame);
    EXPECT_EQ(flow.step, 10) << "no details are needed";
    EXPECT_EQ(flow.authCode, "tok");
    EXPECT_EQ(flow.lastTarget, 12);
    EXPECT_EQ(flow.detail1, -1);
    EXPECT_EQ(flow.detail2, -1);
    EXPECT_EQ(flow.retryDelayTicks, 0);
    EXPECT_FALSE(flow.tokenLogin);
    EXPECT_EQ(flow.authMode, 1) << "nothing kept: the browser sign-in";
    // The flow is still at step 10 from the login above, so it is put back to idle by hand before
    // the next start.
    flow.step = 0;
    // Nothing in this test signs in, so the linked account is set by hand. lastTarget is still 12,
    // which makes the next login one to the same world.
    flow.linkedAccountId = 3;
    ASSERT_TRUE(Run(Texts({"tok"}) + Push({12, 1}) + Op(61)));
    EXPECT_EQ(flow.linkedAccountId, 3) << "the same world";
    EXPECT_EQ(flow.authMode, 0) << "resumed, not signed in again";
    EXPECT_EQ(flow.step, 10);
    flow.step = 0;
    // 13 is not the kept 12, so the account is dropped to -1 and the sign-in mode goes back to 1.
    ASSERT_TRUE(Run(Texts({"tok"}) + Push({13, 1}) + Op(61)));
    EXPECT_EQ(flow.linkedAccountId, -1) << "another world";
    EXPECT_EQ(flow.authMode, 1);
    EXPECT_EQ(flow.lastTarget, 13);
}

// Method 4 signs in with the one-time login's token, which it starts; any
// other method without a web token goes through the browser sign-in.
TEST_F(LoginCommands, TheOneTimeMethodStartsItsRequestAndItsSignInMode) {
    // The first int is the method. Method 4 needs no code, so the text may be empty; it sets mode
    // 2, and lastTarget is -1 instead of the method's number.
    ASSERT_TRUE(Run(Texts({""}) + Push({4, 1}) + Op(1272)));
    EXPECT_EQ(oneTimeStarts, 1);
    EXPECT_EQ(flow.authMode, 2);
    EXPECT_TRUE(flow.tokenLogin);
    EXPECT_EQ(flow.lastTarget, -1);
    EXPECT_EQ(flow.kind, LoginFlow::kKindLobby);
    EXPECT_EQ(flow.step, 10) << "no details are needed";
    flow.step = 0;
    // For method 2 the number itself is kept in lastTarget, the text becomes the auth code, and
    // the count of one-time requests stays at 1.
    ASSERT_TRUE(Run(Texts({"code"}) + Push({2, 0}) + Op(1272)));
    EXPECT_EQ(oneTimeStarts, 1);
    EXPECT_EQ(flow.authMode, 1);
    EXPECT_FALSE(flow.tokenLogin);
    EXPECT_EQ(flow.lastTarget, 2);
    EXPECT_EQ(flow.authCode, "code");
    EXPECT_EQ(flow.step, 10);
    // With the web session's token the token itself logs in.
    flow.step = 0;
    // Up to here the hook was unset, which counts as having no web token. With one, mode 0 is
    // used, the token flag is set and lastTarget is -1, even though the method is again 2.
    flow.hooks.hasAccessToken = [] { return true; };
    ASSERT_TRUE(Run(Texts({"web"}) + Push({2, 1}) + Op(1272)));
    EXPECT_EQ(flow.authMode, 0);
    EXPECT_TRUE(flow.tokenLogin);
    EXPECT_EQ(flow.lastTarget, -1);
    EXPECT_EQ(flow.step, 10);
}

TEST_F(LoginCommands, WithoutAStoreTheDisplayNameIsEmptyAndForgettingRevokes) {
    int revokes = 0;
    // Counts revocations rather than making them. The local is captured by reference, which is
    // fine because the hook is only called within this test.
    flow.hooks.revokeRefreshToken = [&] { ++revokes; };
    ASSERT_TRUE(Run(Op(836)));
    EXPECT_EQ(TakenTexts(), std::vector<std::string>{""});
    ASSERT_TRUE(Run(Op(946)));
    EXPECT_EQ(revokes, 1);
    // Moved off the login screen first, so that the return to it by 362 is a change that can be
    // seen.
    client.state = client_state::kLobby;
    ASSERT_TRUE(Run(Op(362)));
    EXPECT_EQ(revokes, 2) << "client kind 10 forgets its stored login";
    EXPECT_EQ(client.state, client_state::kLoginScreen);
}

// A fixture of its own, as the appeal request needs none of the login flow.
struct AppealCommand : CommandFixture {
    AccountAppealRequest* AccountAppeal() override { return &appeal; }
    AccountAppealRequest appeal;
};

TEST_F(AppealCommand, TheOutcomeIsHandedOverOnceAndTheSameNameOnlyWaits) {
    // Nobody listens on port 1: a started exchange fails, it never reaches a server.
    appeal.servicesBase.AssignCString("http://127.0.0.1:1/");
    // An empty name on an idle request gives 0 at once, with the name popped and no exchange
    // begun.
    ASSERT_TRUE(Run("    PushConstant string \"\"\n    op500"));
    EXPECT_EQ(TakenInts(), std::vector<int32_t>{0}) << "idle with the empty name";
    EXPECT_FALSE(appeal.challengeRequest) << "nothing started";

    // While it runs the command waits on itself with the name back on the stack.
    appeal.userName = "tester";
    // A running exchange is posed by setting the name and the state by hand, so no request is
    // needed to get there.
    appeal.result = AccountAppealRequest::kRunning;
    // The handler is called directly on this state because the test needs to look at the stack of
    // a suspended command, which is not a finished run.
    ScriptState state;
    PooledString name;
    name.AssignCString("tester");
    ASSERT_TRUE(state.valueStack.Push(instructions::StringValue(std::move(name))));
    EXPECT_EQ(ScriptOpcodeTable::At(500).handler(engine.client, state), ScriptStatus::Suspend);
    // The name must be back and no int pushed: the command is run again from the start when the
    // script resumes, and it needs its operand each time.
    ASSERT_EQ(state.valueStack.Depth(), 1u);
    EXPECT_EQ(std::string(instructions::TextOf(state.valueStack.At(0))), "tester");
    EXPECT_EQ(state.intStack.Depth(), 0u);
    EXPECT_FALSE(appeal.challengeRequest) << "no second exchange for the same name";

    appeal.result = AccountAppealRequest::kWrong;
    // The same name now finds a finished exchange. The outcome kWrong reads as 7, and the request
    // is reset to idle with an empty name so that the outcome cannot be handed over a second time.
    ASSERT_TRUE(Run("    PushConstant string \"tester\"\n    op500"));
    EXPECT_EQ(TakenInts(), std::vector<int32_t>{7});
    EXPECT_EQ(appeal.result, AccountAppealRequest::kIdle);
    EXPECT_TRUE(appeal.userName.empty());

    // A new name starts the challenge and waits.
    PooledString other;
    other.AssignCString("someone");
    // The state is reused, so "tester" from the suspended call still lies underneath. The command
    // works on the name on top, "someone".
    ASSERT_TRUE(state.valueStack.Push(instructions::StringValue(std::move(other))));
    EXPECT_EQ(ScriptOpcodeTable::At(500).handler(engine.client, state), ScriptStatus::Suspend);
    EXPECT_EQ(appeal.result, AccountAppealRequest::kRunning);
    // This is the one call in the test that may start an exchange; the two checks before it showed
    // that neither an empty name nor a repeated one does.
    EXPECT_TRUE(appeal.challengeRequest);
}

TEST(LoginCommandTable, EveryLoginOpcodeHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    // All the opcodes of the family, those that share a word included: 217 and 682 read the same
    // result, yet each needs its own handler.
    const uint16_t ours[] = {231, 1272, 1100, 1183, 61,  591,  595, 362, 946,  836, 1022, 128, 1002,
                             982, 217,  682,  1044, 829, 1287, 744, 52,  1323, 835, 1020, 431};
    // Ties the list to a fixed number, so an opcode lost while editing it fails here instead of
    // silently going unchecked.
    EXPECT_EQ(std::size(ours), 25u);
    std::map<ScriptHandler, uint16_t> owner;
    for (uint16_t op : ours) {
        const ScriptHandler handler = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(handler)) << "opcode " << op;
        // When the handler already has an owner, fresh is false and the iterator points to the
        // earlier entry, which gives the message its first opcode.
        const auto [it, fresh] = owner.emplace(handler, op);
        EXPECT_TRUE(fresh) << "opcodes " << it->second << " and " << op << " share a handler";
    }
}

}  // namespace
}  // namespace kel::commands_test
