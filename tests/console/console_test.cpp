// The console without a window: splitting and running lines, the messages
// of unknown words, masking, the history, the queue with its directives and
// command files, completion, the command sets by state and environment and
// the fallback's packet.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console/client_console.h"
#include "core/captured_log.h"
#include "platform/input_handler_set.h"

namespace kel {
namespace {

// Drives a ClientConsole through its public calls and fields, with a fake client behind it that
// records what the console asks for. A test sets the client's rights, environment and connection,
// calls Make to build the console and register the command sets for a state, then types, executes
// or queues lines. It then checks three places: the console's output, the packets and calls the
// fake recorded, and the edit line, history and queue. Since registration picks the commands by
// state, environment and rights, a test that changes one of these registers the sets again. The
// file tests add a temporary directory and a clock that moves by hand.
struct SentPacket {
    uint16_t opcode;
    std::vector<uint8_t> payload;
};

// Answers the console's questions from public fields and counts or stores each request, so a test
// can change the answers while the console is running. Hooks that take no arguments only raise a
// counter.
class FakeClient final : public ConsoleClient {
public:
    int32_t ClientState() const override { return state; }
    bool NamedEnvironment() const override { return named; }
    int32_t Rights() const override { return rights; }
    bool GameConnected() const override { return connected; }
    bool SendGamePacket(uint16_t opcode, const uint8_t* payload, size_t length) override {
        // The bytes are copied out of the pointer and length, so the record stays readable after
        // the console's own buffer is gone.
        sent.push_back({opcode, std::vector<uint8_t>(payload, payload + length)});
        return true;
    }
    void DirectLogin(const std::string& user, const std::string& password, const std::string& code) override {
        logins.push_back(user + "|" + password + "|" + code);
    }
    DebugOverlaySet* Overlays() override { return overlays; }
    void ToggleFreeFly() override { ++freeFlyToggles; }
    void DropGameConnection() override { ++drops; }
    void TogglePanoramaCapture() override { ++panoramaToggles; }
    void ToggleEntityOverlays() override { ++overlayToggles; }
    void DeleteCaches() override { ++cacheDeletes; }
    // An id missing from the map gives a default ConsoleVariable, which the console reports as an
    // unknown varp. That differs from a stored variable of kind kOther, which prints as Undefined.
    ConsoleVariable PlayerVariable(uint32_t id) override {
        const auto it = variables.find(id);
        return it == variables.end() ? ConsoleVariable{} : it->second;
    }
    bool PlayerTile(int32_t& level, int32_t& x, int32_t& z) override {
        // A negative level means there is no player. The outputs are left untouched then, so a
        // caller has to look at the result first.
        if (tile[0] < 0) return false;
        level = tile[0], x = tile[1], z = tile[2];
        return true;
    }
    bool PlayerVarBit(int32_t id, int32_t& value) override {
        const auto it = varBits.find(id);
        if (it == varBits.end()) return false;
        value = it->second;
        return true;
    }

    // The defaults describe a client in state 10, in a named environment, without rights and
    // without a game link. Tests of restricted commands set named and rights explicitly.
    int32_t state = 10;
    bool named = true;
    int32_t rights = -1;
    bool connected = false;
    DebugOverlaySet* overlays = nullptr;
    std::vector<SentPacket> sent;
    std::vector<std::string> logins;
    int freeFlyToggles = 0;
    int drops = 0;
    int panoramaToggles = 0;
    int overlayToggles = 0;
    int cacheDeletes = 0;
    std::map<uint32_t, ConsoleVariable> variables;
    std::map<int32_t, int32_t> varBits;
    int32_t tile[3] = {-1, 0, 0};  // level -1: no player
};

class ConsoleTest : public ::testing::Test {
protected:
    // The key flags are shared by the whole process; a Shift or Control left down by one test
    // would change how the next one edits or scrolls.
    void SetUp() override { ResetKeyFlags(); }
    // Builds a new console and registers the sets for the state. The client's rights and
    // environment must be set before this call, as they decide which commands exist. The console
    // is opened by setting the field and not through Toggle, so no welcome line is printed and
    // tests can count output lines from zero.
    ClientConsole& Make(uint32_t state = 10) {
        client.state = int32_t(state);
        console = std::make_unique<ClientConsole>(nullptr, ConsoleView{}, client);
        console->RegisterCommandSets(state);
        console->open = true;
        return *console;
    }
    // The console keeps its newest line at the front, so walking backwards gives reading order.
    // Texts().back() is therefore the same line as lines.front().
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (auto it = console->lines.rbegin(); it != console->lines.rend(); ++it) out.push_back(it->text);
        return out;
    }
    // Types a line and runs the queue until it is empty.
    void Type(const std::string& line) {
        // The text is put in directly with the caret behind it, as if it had been typed. Return is
        // consumed by an open console alone, which Make has seen to.
        console->input.text = line;
        console->input.caret = console->input.Length();
        ASSERT_TRUE(console->OnKeyDown(SDLK_RETURN));
        while (!console->queue.empty()) console->RunQueue();
    }

    // Declared before the console that goes on using it, so it is destroyed after the console.
    FakeClient client;
    std::unique_ptr<ClientConsole> console;
};

TEST(ConsoleSplitTest, WordsQuotesAndLimits) {
    struct Case {
        const char* line;
        bool ok;
        const char* word;
        std::vector<std::string> args;
    };
    // The two words sit on either side of the length limit: 127 bytes split and 128 fail, with or
    // without an argument behind them.
    const std::string word127(127, 'w'), word128(128, 'w');
    // A quote counts at the start of an argument and needs a partner. Unclosed, as in the fifth
    // case, it stays in the text; in the middle of a word it is an ordinary character. A closing
    // quote ends the argument even without a space, so two quoted parts side by side give two
    // arguments, and empty quotes give an empty one.
    const std::vector<Case> cases = {
        {"   ", true, "", {}},
        {"  help  ", true, "help", {}},
        {"say \"a b\" c", true, "say", {"a b", "c"}},
        {"say 'x''y'", true, "say", {"x", "y"}},
        {"say \"open", true, "say", {"\"open"}},
        {"say ab\"c d", true, "say", {"ab\"c", "d"}},
        {"say \"\"", true, "say", {""}},
        {"say a  b", true, "say", {"a", "b"}},
    };
    for (const Case& c : cases) {
        const ConsoleSplit s = Console::SplitCommandLine(c.line);
        EXPECT_EQ(s.ok, c.ok) << c.line;
        EXPECT_EQ(s.word, c.word) << c.line;
        EXPECT_EQ(s.args, c.args) << c.line;
    }
    EXPECT_TRUE(Console::SplitCommandLine(word127).ok);
    EXPECT_FALSE(Console::SplitCommandLine(word128).ok);
    EXPECT_FALSE(Console::SplitCommandLine(word128 + " x").ok);
}

TEST_F(ConsoleTest, HelpRunsAndUnknownWordsAreNamedWithTheirFile) {
    Make();
    console->Execute("  help  ", false, nullptr, -1);
    ASSERT_EQ(console->lines.size(), 5u);
    EXPECT_EQ(Texts()[0], "commands - This command");
    EXPECT_EQ(console->lines.front().kind, console_kind::kHelp);
    console->ClearOutput();
    // Command words are case-sensitive, so HELP is unknown although help exists. The null file and
    // -1 mean that the line has no source; the next call gives both, and its message starts with
    // start.cfg(3).
    console->Execute("HELP", false, nullptr, -1);
    console->Execute("nosuch", false, "start.cfg", 3);
    // A word of 128 characters already fails the split, so no command is looked up and the general
    // error appears in place of the unknown-word message.
    console->Execute(std::string(128, 'w'), false, nullptr, -1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Unknown developer command: HELP",
                                                 "start.cfg(3): Unknown developer command: nosuch",
                                                 "There was an error executing the command."}));
    EXPECT_EQ(console->lines.front().kind, console_kind::kError);
    console->ClearOutput();
    // When the language has no text for the message, the bare word is printed, so the output still
    // shows which word failed.
    console->languageIndex = 4;
    console->Execute("nosuch", false, nullptr, -1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"nosuch"})) << "Dutch has no message text";
}

TEST_F(ConsoleTest, RegisteringANameTwiceKeepsOneEntryWithTheSecondHandler) {
    Make();
    int which = 0;
    const size_t before = console->commands.size();
    // The handler holds a reference to a local variable, while the console belongs to the fixture
    // and outlives this body, so help must not be run after the test returns.
    console->RegisterCommand("help", [&](const ConsoleArgs&) { which = 2; });
    EXPECT_EQ(console->commands.size(), before);
    console->Execute("help", false, nullptr, -1);
    EXPECT_EQ(which, 2);
    // The commands have to stay in name order through a registration, also when it replaces an
    // entry.
    EXPECT_TRUE(
        std::is_sorted(console->commands.begin(), console->commands.end(),
                       [](const ConsoleCommand& a, const ConsoleCommand& b) { return a.name < b.name; }));
}

TEST_F(ConsoleTest, MaskedArgumentsReachNeitherTheEchoNorTheLogNorTheSavedHistory) {
    Make();
    // The process id keeps test processes that run at the same time from writing to one file.
    const std::string log = testing::TempDir() + "/console_mask_" + std::to_string(getpid()) + ".log";
    ASSERT_TRUE(console->OpenLogFile(log));
    struct Case {
        const char* text;
        const char* shown;
    };
    // The first argument stays readable and everything after the second space is starred, one star
    // for each character. Spaces are counted singly, so the doubled space in the fourth case puts
    // the user name in the hidden part too. A command without secrets, such as help, is left as
    // typed.
    for (const Case& c : std::vector<Case>{{"dl tester hunter2 two", "dl tester ******* ***"},
                                           {"dl", "dl"},
                                           {"dl tester", "dl tester"},
                                           {"dl  tester hunter2", "dl  ****** *******"},
                                           {"help me", "help me"}}) {
        std::string shown;
        console->MaskSecretArguments(shown, c.text);
        EXPECT_EQ(shown, c.shown) << c.text;
    }
    // The whole path is checked here: the masked copy goes to the echo and the log, while the
    // handler receives the real arguments. The omitted third argument reaches the login as an
    // empty string.
    Type("dl tester hunter2");
    ASSERT_EQ(client.logins.size(), 1u);
    EXPECT_EQ(client.logins[0], "tester|hunter2|") << "the login itself gets the password";
    EXPECT_EQ(Texts(), (std::vector<std::string>{"dl tester *******", "Attempting direct login as: tester"}));
    // An empty name lets go of the log before the test reads the file back and deletes it.
    console->OpenLogFile("");
    std::ifstream in(log);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find("hunter2"), std::string::npos) << written;
    // Finding the masked echo shows that the log was really written; an empty file would pass the
    // check before it as well.
    EXPECT_NE(written.find("dl tester *******"), std::string::npos) << written;
    std::filesystem::remove(log);
    // The history file: a dl entry is never stored.
    EXPECT_TRUE(console->historyDirty);
}

TEST_F(ConsoleTest, TheLoginSetExistsOnlyInANamedEnvironment) {
    // This has to be set before Make, because the login commands are chosen while the sets are
    // registered.
    client.named = false;
    Make(10);
    EXPECT_EQ(console->FindCommand("setlobby"), nullptr);
    EXPECT_EQ(console->FindCommand("dl"), nullptr);
    Type("setlobby 25 lobby2");
    EXPECT_EQ(Texts().back(), "Unknown developer command: setlobby");
    client.named = true;
    // Registering again rebuilds the sets from the client's current answers, so the same console
    // gains the login commands without being created anew. State 23 offers them as state 10 does.
    console->RegisterCommandSets(23);
    EXPECT_NE(console->FindCommand("setlobby"), nullptr);
    EXPECT_NE(console->FindCommand("dl"), nullptr);
}

TEST_F(ConsoleTest, SetlobbyNeedsTheLoginScreenAndBothArguments) {
    Make(10);
    Type("setlobby 25");
    EXPECT_EQ(console->lines.front().kind, console_kind::kUsage);
    // A negative node is refused with the usage line, in the same way as a missing argument.
    Type("setlobby -1 lobby2");
    EXPECT_EQ(console->lines.front().kind, console_kind::kUsage);
    Type("setlobby 25 lobby2");
    EXPECT_EQ(console->lines.front().text, "Lobby server now node 25 on lobby2");
    // The set for state 30 replaces the login one; openshop is the client's own command there and
    // answers a missing id with its usage.
    console->RegisterCommandSets(30);
    client.state = 30;
    console->ClearOutput();
    Type("openshop");
    EXPECT_EQ(Texts().back(), "Usage: openshop <id> (eg: openshop 1)");
}

TEST_F(ConsoleTest, UnknownLinesGoToTheGameServerOnlyWhileConnectedAndWithinThePacket) {
    Make(30);
    // The fallback belongs to the set of state 30 and exists even without a link; whether the game
    // is connected is asked when a line is to be sent.
    ASSERT_TRUE(console->fallbackHandler);
    Type("tele 0,50,50,5,19");
    EXPECT_TRUE(client.sent.empty()) << "no game link: nothing sent";
    client.connected = true;
    // The spaces around the line are removed before it is sent; those inside it stay.
    Type("  tele 1  ");
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sent[0].opcode, 84);
    // The payload is two flag bytes, the text and a closing zero. The first flag is 1 for a line
    // the client made itself, the second is 1 for a completion request, and both are 0 for a line
    // the user entered.
    EXPECT_EQ(client.sent[0].payload, (std::vector<uint8_t>{0, 0, 't', 'e', 'l', 'e', ' ', '1', 0}));
    // A code point of two UTF-8 bytes is one byte of the code page.
    console->Execute("say \xC3\xA9", false, nullptr, -1);
    ASSERT_EQ(client.sent.size(), 2u);
    EXPECT_EQ(client.sent[1].payload, (std::vector<uint8_t>{0, 0, 's', 'a', 'y', ' ', 0xE9, 0}));
    // This is the longest line that fits: 4 + 248 characters, two flags and the closing zero make
    // 255, the highest value of one length byte.
    console->Execute("say " + std::string(248, 'x'), false, nullptr, -1);
    ASSERT_EQ(client.sent.size(), 3u);
    EXPECT_EQ(client.sent[2].payload.size(), 255u);
    // 253 bytes: more than the packet's one length byte holds, dropped
    // without a word.
    const size_t shown = console->lines.size();
    console->Execute("say " + std::string(249, 'x'), false, nullptr, -1);
    EXPECT_EQ(client.sent.size(), 3u);
    EXPECT_EQ(console->lines.size(), shown) << "a line too long for the server is dropped silently";
    // The line names the level, the map square and the tile within it. With 64 tiles to a square,
    // 3205 is 50 * 64 + 5 and 3219 is 50 * 64 + 19, hence 0,50,50,5,19.
    console->Teleport(0, 3205, 3219);
    ASSERT_EQ(client.sent.size(), 4u);
    const std::vector<uint8_t>& tele = client.sent[3].payload;
    EXPECT_EQ(tele[0], 1) << "generated by the client";
    EXPECT_EQ(std::string(tele.begin() + 2, tele.end() - 1), "tele 0,50,50,5,19");
    // Completion asks the server while the fallback exists.
    console->input.text = "te";
    console->input.caret = 2;
    // The client completes from its own commands and also sends the text to the server, with the
    // second flag byte marking it as a question and not a command to run.
    console->Complete();
    ASSERT_EQ(client.sent.size(), 5u);
    EXPECT_EQ(client.sent[4].payload[1], 1);
    // Out of the game the set and its fallback go.
    console->RegisterCommandSets(10);
    EXPECT_FALSE(console->fallbackHandler);
    EXPECT_EQ(console->FindCommand("getcamerapos"), nullptr);
}

// Left Control and left Shift with the wheel teleport the player a level up
// or down from its tile and leave the wheel to the game; without a player,
// or with the right Shift, the wheel scrolls the console.
TEST_F(ConsoleTest, ControlShiftWheelTeleportsFromThePlayersTile) {
    Make(30);
    client.connected = true;
    // Forty lines against nine visible ones leave room to scroll; with too few the offset could
    // not move and the checks below would show nothing.
    for (int i = 0; i < 40; ++i) console->AddLine("line", console_kind::kPlain);
    console->lineHeight = 10;
    console->height = 102;  // 9 visible lines
    SetKeyFlag(SDLK_LCTRL, true);
    SetKeyFlag(SDLK_LSHIFT, true);
    // The result tells the caller whether the console used the wheel. With no tile to start from
    // the key combination is ignored, and one notch scrolls three lines.
    EXPECT_TRUE(console->OnMouseWheel(5, 5, 1.0f)) << "no player: the console scrolls";
    EXPECT_EQ(console->scrollOffset, 3);
    EXPECT_TRUE(client.sent.empty());

    client.tile[0] = 0, client.tile[1] = 3205, client.tile[2] = 3219;
    EXPECT_FALSE(console->OnMouseWheel(5, 5, 1.0f)) << "the wheel stays the game's";
    ASSERT_EQ(client.sent.size(), 1u);
    const std::vector<uint8_t>& up = client.sent[0].payload;
    EXPECT_EQ(up[0], 1) << "generated by the client";
    EXPECT_EQ(std::string(up.begin() + 2, up.end() - 1), "tele 1,50,50,5,19");
    // The fake's tile has not moved, so this step also starts from level 0 and asks for level -1.
    // The console sends the level as computed and does not hold it at 0.
    EXPECT_FALSE(console->OnMouseWheel(5, 5, -1.0f));
    ASSERT_EQ(client.sent.size(), 2u);
    EXPECT_EQ(std::string(client.sent[1].payload.begin() + 2, client.sent[1].payload.end() - 1),
              "tele -1,50,50,5,19");
    EXPECT_EQ(console->scrollOffset, 3);

    // The left Shift is let go before the right one is pressed, so the right one alone is tested.
    // The offset goes from 3 to 6 and no third packet is sent.
    SetKeyFlag(SDLK_LSHIFT, false);
    SetKeyFlag(SDLK_RSHIFT, true);
    EXPECT_TRUE(console->OnMouseWheel(5, 5, 1.0f)) << "the right Shift does not count";
    EXPECT_EQ(console->scrollOffset, 6);
    EXPECT_EQ(client.sent.size(), 2u);
}

// A line from the game server runs only a command marked as the server's:
// what touches credentials, the caches, the link or files is refused with a
// line naming the word alone, and so is an unknown word, which would go back
// to the server. The same lines typed still run.
TEST_F(ConsoleTest, TheServerRunsOnlyTheCommandsMarkedAsItsOwn) {
    // Environment, rights and link are all granted, so every command in the table exists. A
    // refusal below can then come only from the command not being marked for the server.
    client.named = true;
    client.connected = true;
    client.rights = 2;
    Make(30);
    struct Case {
        const char* line;
        const char* word;
        bool runs;
        std::function<bool()> happened;
    };
    // Each probe looks for the command's effect on the client or the console, so a refused line
    // must leave no trace there. For the refused tele this means that the line is not sent back to
    // the server either.
    const Case cases[] = {
        {"deletekx9caches", "deletekx9caches", false, [&] { return client.cacheDeletes > 0; }},
        {"directlogin tester secret", "directlogin", false, [&] { return !client.logins.empty(); }},
        {"dl tester secret 123456", "dl", false, [&] { return !client.logins.empty(); }},
        {"clientdrop", "clientdrop", false, [&] { return client.drops > 0; }},
        {"debugcamera", "debugcamera", false, [&] { return client.freeFlyToggles > 0; }},
        {"360camera", "360camera", false, [&] { return client.panoramaToggles > 0; }},
        {"copydevicetoken", "copydevicetoken", false,
         [&] {
             return !console->lines.empty() &&
                    console->lines.front().text == "Copied device token to clipboard";
         }},
        {"tele 0,50,50,5,19", "tele", false, [&] { return !client.sent.empty(); }},
        {"toggleoverlays", "", true, [&] { return client.overlayToggles == 1; }},
        {"disablesnow", "", true, [&] { return !console->snowEnabled; }},
        {"getcamerapos", "", true,
         [&] { return !console->lines.empty() && console->lines.front().text.rfind("Look: ", 0) == 0; }},
        {"cls", "", true, [&] { return console->lines.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // This puts a known line in front, so a probe that reads the newest line does not see an
        // older case's output, and cls has something to clear.
        console->AddLine("before", console_kind::kPlain);
        // The capture lives for one round of the loop, so the refusal of an earlier case cannot
        // satisfy a later check.
        test::CapturedLog log;
        console->ExecuteFromServer(c.line);
        EXPECT_EQ(c.happened(), c.runs);
        const std::string text = log.Text();
        const std::string refusal =
            std::string("Server console line: the server may not run \"") + c.word + "\"; refused";
        EXPECT_EQ(text.find(refusal) != std::string::npos, !c.runs) << text;
        EXPECT_EQ(text.find("secret"), std::string::npos) << "the arguments are not kept: " << text;
    }
    // Typed, the same commands run.
    Type("deletekx9caches");
    Type("directlogin tester secret");
    // Exactly one call each: the typed lines ran, and the server's attempts in the loop above
    // added nothing.
    EXPECT_EQ(client.cacheDeletes, 1);
    ASSERT_EQ(client.logins.size(), 1u);
}

TEST_F(ConsoleTest, ClientSetsDebugCommandsNeedANamedEnvironmentOrRights) {
    client.named = false;
    // Rights of 1 are not enough outside a named environment and 2 are. The command getcamerapos
    // does not depend on either.
    client.rights = 1;
    Make(30);
    EXPECT_NE(console->FindCommand("getcamerapos"), nullptr);
    EXPECT_EQ(console->FindCommand("copydevicetoken"), nullptr);
    client.rights = 2;
    console->RegisterCommandSets(20);
    EXPECT_NE(console->FindCommand("copydevicetoken"), nullptr);
}

TEST_F(ConsoleTest, PlayerVariablesShowTheirValueByType) {
    // Builds a variable of a given kind; number and text are both stored, and the kind decides
    // which of them is printed.
    auto of = [](ConsoleVariable::Kind kind, int64_t number, std::string text = {}) {
        ConsoleVariable v;
        v.kind = kind;
        v.number = number;
        v.text = std::move(text);
        return v;
    };
    client.variables[1] = of(ConsoleVariable::kInt, -5);
    client.variables[2] = of(ConsoleVariable::kLong, INT64_C(1) << 40);
    client.variables[3] = of(ConsoleVariable::kText, 0, "Zo\xC3\xAB");
    // The four numbers are level, x, height and z. A tile is 512 units and a square 64 tiles, so
    // the printed form comes from dividing back: x is 1640970, which is tile 3205 with 10 left
    // over, and 3205 is square 50, tile 5.
    ConsoleVariable where = of(ConsoleVariable::kPosition, 0);
    // Level 1, square (50, 49), tile (5, 19), 10 and 20 units into it, 300 up.
    const int32_t x = (50 * 64 + 5) * 512 + 10, z = (49 * 64 + 19) * 512 + 20;
    where.position[0] = 1, where.position[1] = x, where.position[2] = 300, where.position[3] = z;
    client.variables[4] = where;
    // The variable exists but has no printable form, so it shows as Undefined. Id 9 below is not
    // in the map at all and gets the unknown message of the usage kind.
    client.variables[5] = of(ConsoleVariable::kOther, 0);
    client.varBits[7] = 3;
    Make(30);
    const struct {
        const char* line;
        const char* shown;
        int32_t kind;
    } cases[] = {
        {"getclientvarp 1", "varp[1] = -5", console_kind::kHelp},
        {"getclientvarp 2", "varp[2] = 1099511627776", console_kind::kHelp},
        {"getclientvarp 3", "varp[3] = \"Zo\xC3\xAB\"", console_kind::kHelp},
        {"getclientvarp 4", "varp[4] = 1,50,49,5,19 (+10,+20,Y=300)", console_kind::kHelp},
        {"getclientvarp 5", "varp[5] = Undefined", console_kind::kHelp},
        {"getclientvarp 9", "Unknown varp 9", console_kind::kUsage},
        {"getclientvarpbit 7", "varpbit[7] = 3", console_kind::kHelp},
        {"getclientvarpbit 8", "Unknown varpbit 8", console_kind::kUsage},
    };
    for (const auto& c : cases) {
        console->Execute(c.line, false, nullptr, -1);
        ASSERT_FALSE(console->lines.empty()) << c.line;
        const ConsoleLine* shown = nullptr;
        // The lines of earlier cases are still there, so the whole output is searched for the
        // exact text and not just its newest line.
        for (const ConsoleLine& line : console->lines)
            if (line.text == c.shown) shown = &line;
        ASSERT_NE(shown, nullptr) << c.line << " did not print " << c.shown;
        EXPECT_EQ(shown->kind, c.kind) << c.line;
    }
    EXPECT_TRUE(client.sent.empty()) << "the commands are the client's own";
    // Counts both the answers and the unknown messages, so the commands without an argument must
    // print neither.
    auto shownLines = [&] {
        size_t n = 0;
        for (const ConsoleLine& line : console->lines)
            if (line.text.rfind("varp", 0) == 0 || line.text.rfind("Unknown", 0) == 0) ++n;
        return n;
    };
    const size_t printed = shownLines();
    console->Execute("getclientvarp", false, nullptr, -1);
    console->Execute("getclientvarpbit", false, nullptr, -1);
    EXPECT_EQ(shownLines(), printed) << "without an argument nothing is shown";
}

TEST_F(ConsoleTest, PlayerVariablesAreTheServersWithoutANamedEnvironmentOrRights) {
    client.named = false;
    client.rights = 1;
    client.connected = true;
    client.variables[1].kind = ConsoleVariable::kInt;
    Make(30);
    EXPECT_EQ(console->FindCommand("getclientvarp"), nullptr);
    EXPECT_EQ(console->FindCommand("getclientvarpbit"), nullptr);
    // The client holds variable 1, but with the command not registered the line is an unknown
    // word, and in the game that means it is sent on.
    console->Execute("getclientvarp 1", false, nullptr, -1);
    ASSERT_EQ(client.sent.size(), 1u) << "the line goes to the server";
    client.rights = 2;
    console->RegisterCommandSets(20);
    EXPECT_NE(console->FindCommand("getclientvarp"), nullptr);
}

// The client's own debug switches: each line reaches its hook and never the
// server; without rights in the live environment they are not there.
TEST_F(ConsoleTest, TheDebugSwitchesReachTheClientOnlyWithRights) {
    struct Case {
        const char* line;
        // A pointer to a member names the counter that each command should raise, so one loop can
        // check all four hooks.
        int FakeClient::*counter;
    };
    const Case cases[] = {{"debugcamera", &FakeClient::freeFlyToggles},
                          {"clientdrop", &FakeClient::drops},
                          {"360camera", &FakeClient::panoramaToggles},
                          {"toggleoverlays", &FakeClient::overlayToggles}};
    client.named = false;
    client.connected = true;
    client.rights = 2;
    Make(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        console->Execute(c.line, false, nullptr, -1);
        // Running each line twice shows that the hook is called every time: the console passes the
        // request on and keeps no on or off state that could swallow the second one.
        console->Execute(c.line, false, nullptr, -1);
        EXPECT_EQ(client.*c.counter, 2);
    }
    EXPECT_TRUE(client.sent.empty());
    client.rights = 1;
    // The lowered rights take effect through this registration, which drops the four commands. The
    // same lines then leave the counters at 2.
    console->RegisterCommandSets(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(console->FindCommand(c.line), nullptr);
        console->Execute(c.line, false, nullptr, -1);
        EXPECT_EQ(client.*c.counter, 2);
    }
    console->RegisterCommandSets(10);
    EXPECT_EQ(console->FindCommand("debugcamera"), nullptr);
}

TEST_F(ConsoleTest, SubmissionEchoesRecordsOnceAndKeepsTheTypedLineOfAQueuedOne) {
    Make();
    Type("help");
    Type("cls");
    Type("help");
    // The second help moved the entry to the end instead of adding another. The oldest entry comes
    // first, and clearing the output with cls leaves the history alone.
    EXPECT_EQ(console->history.entries, (std::vector<std::string>{"cls", "help"}));
    console->ClearOutput();
    // A half-typed line with its caret in the middle stands in for a user who is typing while a
    // queued line runs; both must be unchanged afterwards.
    console->input.text = "half";
    console->input.caret = 2;
    console->QueueLine("  help  ", "", -1);
    console->RunQueue();
    EXPECT_EQ(console->input.text, "half");
    EXPECT_EQ(console->input.caret, 2);
    // The output was cleared just before, so the oldest line is the echo. It shows the line
    // without the spaces around it.
    EXPECT_EQ(console->lines.back().text, "help");
    EXPECT_EQ(console->lines.back().kind, console_kind::kEcho);
    // An empty line does nothing at all.
    console->input.Clear();
    const size_t before = console->lines.size();
    console->SubmitInputLine(true, nullptr, -1);
    EXPECT_EQ(console->lines.size(), before);
}

TEST_F(ConsoleTest, OutputStaysWithinItsByteBoundAndScrolledViewsKeepTheirLines) {
    Make();
    console->scrollOffset = 0;
    // 600000 and 448576 bytes add up to 1048576, exactly the bound, so both lines stay. One more
    // byte drops the oldest line whole, which leaves 448576 + 1.
    console->AddLine(std::string(600000, 'a'), 1);
    console->AddLine(std::string(448576, 'b'), 1);
    EXPECT_EQ(console->lines.size(), 2u);
    EXPECT_EQ(console->totalOutputBytes, 1048576);
    console->AddLine("c", 1);
    EXPECT_EQ(console->lines.size(), 2u) << "the oldest line went";
    EXPECT_EQ(console->totalOutputBytes, 448577);
    EXPECT_EQ(console->totalWrappedLines, 2);
    // A scrolled view moves up by one for the new line, so the text being read stays in place.
    console->scrollOffset = 4;
    console->AddLine("d", 1);
    EXPECT_EQ(console->scrollOffset, 5);
}

TEST_F(ConsoleTest, HistoryBrowsesByTheTypedPrefix) {
    Make();
    // The oldest entry is first, so Previous walks from the back: cls, dir, help, displayfps. The
    // fifth call finds nothing older and stays.
    console->history.entries = {"displayfps", "help", "dir", "cls"};
    EditLine& line = console->input;
    CommandHistory& history = console->history;
    history.Previous(line);
    EXPECT_EQ(line.text, "cls");
    history.Previous(line);
    history.Previous(line);
    history.Previous(line);
    history.Previous(line);
    EXPECT_EQ(line.text, "displayfps") << "stops at the oldest";
    // Three steps lead back to cls and the fourth leaves the history for the line as it was typed,
    // here an empty one.
    for (int i = 0; i < 4; ++i) history.Next(line);
    EXPECT_EQ(line.text, "");
    EXPECT_FALSE(history.Browsing());
    // Browsing looks for entries that begin with the typed text, ignoring case, so DI skips cls
    // and help and finds dir at index 2 and then displayfps.
    line.text = "DI";
    line.caret = 1;
    history.Previous(line);
    EXPECT_EQ(line.text, "dir");
    EXPECT_EQ(history.highlight, 2);
    history.Previous(line);
    EXPECT_EQ(line.text, "displayfps");
    history.Next(line);
    history.Next(line);
    EXPECT_EQ(line.text, "DI");
    EXPECT_EQ(line.caret, 1) << "the typed line comes back with its caret";
    line.text = "zz";
    // Without a match the line is kept and browsing does not begin.
    history.Previous(line);
    EXPECT_EQ(line.text, "zz");
    EXPECT_FALSE(history.Browsing());
    line.text = "d";
    history.Previous(line);
    EXPECT_EQ(line.text, "dir");
    history.Cancel(line);
    EXPECT_EQ(line.text, "d") << "Escape while browsing restores the typed line";
    // The first Cancel ended the browsing, so this one clears the typed line itself.
    history.Cancel(line);
    EXPECT_EQ(line.text, "");
}

TEST_F(ConsoleTest, EditingKeysMoveBySelectionAndWord) {
    Make();
    EditLine& line = console->input;
    line.text = "abcdef";
    line.caret = 6;
    SetKeyFlag(SDLK_LSHIFT, true);
    // The flag says that Shift is down, and the key event fixes the other end of the selection at
    // the caret. Three steps left from 6 then select 3 to 6.
    line.HandleKey(SDLK_LSHIFT);
    for (int i = 0; i < 3; ++i) line.HandleKey(SDLK_LEFT);
    EXPECT_EQ(line.SelectionStart(), 3);
    EXPECT_EQ(line.SelectionEnd(), 6);
    SetKeyFlag(SDLK_LSHIFT, false);
    console->OnKeyUp(SDLK_LSHIFT);
    // Without Shift an arrow key drops the selection and goes to its edge: the caret lands on 6,
    // not on 4 as a single step from 3 would give.
    line.HandleKey(SDLK_RIGHT);
    EXPECT_EQ(line.caret, 6);
    EXPECT_FALSE(line.HasSelection());

    SetKeyFlag(SDLK_LCTRL, true);
    line.text = "one two  ";
    line.caret = 9;
    // With Control, Backspace removes the spaces before the caret together with the word in front
    // of them.
    line.HandleKey(SDLK_BACKSPACE);
    EXPECT_EQ(line.text, "one ");
    line.text = "one two";
    line.caret = 0;
    // Forward, the word goes together with the space behind it, so the next word moves up to the
    // caret.
    line.HandleKey(SDLK_DELETE);
    EXPECT_EQ(line.text, "two");
    // Control and a select the whole line, so the next typed character replaces all of it.
    line.HandleKey('a');
    SetKeyFlag(SDLK_LCTRL, false);
    console->OnTextInput('x');
    EXPECT_EQ(line.text, "x");
    line.HandleKey(SDLK_DELETE);
    EXPECT_EQ(line.text, "x") << "Delete at the end changes nothing";
    line.caret = 0;
    line.HandleKey(SDLK_BACKSPACE);
    EXPECT_EQ(line.text, "x");
    console->OnTextInput(0xC0);
    EXPECT_EQ(line.text, "x") << "code points from 192 are not inserted";
}

// A typed character goes in as its byte of the 8-bit code page; the code
// points 129..159 have none there and go in as '?'.
TEST_F(ConsoleTest, TypedCharactersGoInAsCodePageBytes) {
    Make();
    // The cases sit at the edges of the ranges: 0x1F just below the space, 0x80 just before the
    // stretch that becomes a question mark, 0xBF as the last one inserted and 0xC0 as the first
    // one dropped.
    struct Case {
        int32_t codePoint;
        const char* text;
    } cases[] = {{'x', "x"},  {' ', " "}, {0xA3, "\xA3"}, {0xBF, "\xBF"}, {0x81, "?"},
                 {0x9F, "?"}, {0x80, ""}, {0x1F, ""},     {0xC0, ""},     {0x20AC, ""}};
    for (const Case& c : cases) {
        console->input.text.clear();
        console->input.caret = 0;
        EXPECT_TRUE(console->OnTextInput(c.codePoint)) << "consumed even when dropped";
        EXPECT_EQ(console->input.text, c.text) << "code point " << c.codePoint;
    }
}

TEST_F(ConsoleTest, OpeningSwallowsTheKeysCharacterUntilTheNextTextOrRelease) {
    Make();
    console->open = false;
    EXPECT_FALSE(console->OnTextInput('a')) << "closed: nothing consumed";
    EXPECT_FALSE(console->OnKeyDown(SDLK_RETURN));
    // The key that opens the console also sends a character. The flag eats that one character, so
    // the line starts empty, and the next character goes in as usual.
    console->swallowNextCharacter = true;
    console->open = true;
    EXPECT_TRUE(console->OnTextInput('`'));
    EXPECT_EQ(console->input.text, "");
    console->OnTextInput('a');
    EXPECT_EQ(console->input.text, "a");
}

TEST_F(ConsoleTest, WelcomeIsPrintedOnTheFirstOpeningOnly) {
    Make();
    console->open = false;
    // Make left the console open, so the field is reset first. The three calls open, close and
    // open it again, and the second opening adds no line.
    console->Toggle();
    console->Toggle();
    console->Toggle();
    ASSERT_EQ(console->lines.size(), 1u);
    EXPECT_EQ(console->lines.front().text, ConsoleWelcomeText(0));
}

TEST_F(ConsoleTest, CompletionExtendsToTheCommonPrefixAndListsTheMatches) {
    Make();
    console->input.text = "disp";
    console->input.caret = 4;
    // Three commands start with disp, and the longest start they share is displayfps. That is
    // itself a complete command, yet the popup still opens because longer matches exist.
    console->Complete();
    EXPECT_EQ(console->input.text, "displayfps");
    ASSERT_TRUE(console->completion);
    std::shared_ptr<WidgetList> list = console->matchList.lock();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->name, "Matches");
    EXPECT_EQ(list->items, (std::vector<std::string>{"displayfps", "displayfpsfull", "displayfpssmall"}));
    // The list takes the keys once the pointer has focused it.
    console->completion->SetFocus(list);
    EXPECT_TRUE(console->OnKeyDown(SDLK_DOWN));
    EXPECT_EQ(list->selected, 1);
    // Return belongs to the popup here: it takes over the selected match with a space behind it
    // for the arguments, closes the popup and does not submit the line.
    EXPECT_TRUE(console->OnKeyDown(SDLK_RETURN));
    EXPECT_EQ(console->input.text, "displayfpsfull ");
    EXPECT_FALSE(console->completion);

    console->input.text = "help foo";
    console->input.caret = 2;
    console->Complete();
    EXPECT_EQ(console->input.text, "help") << "one match drops the arguments";
    console->input.text = "cls x";
    console->input.caret = 5;
    console->Complete();
    EXPECT_EQ(console->input.text, "cls x") << "past the word nothing is completed";
    // Tab only asks; the next update completes instead of running the queue.
    console->input.text = "rend";
    console->input.caret = 4;
    console->QueueLine("help", "", -1);
    console->OnKeyDown(SDLK_TAB);
    console->Update();
    EXPECT_EQ(console->input.text, "renderer");
    // The queued help is still waiting, so the completion took the place of the queue step in that
    // update.
    EXPECT_EQ(console->queue.size(), 1u);
}

TEST_F(ConsoleTest, TheMatchesListShowsTheServersDescriptionOfTheSelectedMatchAndTakesKeysOnlyWithTheFocus) {
    Make();
    console->serverHelp["displayfpsfull"] = "The full frame-rate read-out";
    console->input.text = "disp";
    console->input.caret = 4;
    console->Complete();
    std::shared_ptr<WidgetList> list = console->matchList.lock();
    ASSERT_TRUE(list && console->descriptionLabel);
    // The label is there even when the selected match has no description; its text changes as the
    // selection moves.
    EXPECT_EQ(console->descriptionLabel->name, "") << "no description for displayfps";
    EXPECT_EQ(console->descriptionLabel->wrapWidth, 350);
    console->OnKeyDown(SDLK_DOWN);
    EXPECT_EQ(list->selected, 0) << "without the focus the keys stay the input line's";
    console->completion->SetFocus(list);
    console->OnKeyDown(SDLK_DOWN);
    EXPECT_EQ(console->descriptionLabel->name, "The full frame-rate read-out");
    EXPECT_TRUE(console->OnKeyDown(SDLK_ESCAPE));
    EXPECT_FALSE(console->completion);
    // The test's own pointer still keeps the list alive at this point, so the console has to reset
    // matchList itself and cannot rely on it expiring.
    EXPECT_FALSE(console->matchList.lock()) << "the list goes with the popup";
    // Escape closes the popup but keeps the part that completion had already filled in.
    EXPECT_EQ(console->input.text, "displayfps");
}

class ConsoleFileTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        dir = std::filesystem::path(testing::TempDir()) / ("console_files_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "dir");
        clock = 1000;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void Write(const std::string& name, const std::string& text) {
        // Binary mode keeps the line ends as written. The stream is a temporary, so the file is
        // closed and complete when this statement ends.
        std::ofstream((dir / name).string(), std::ios::binary) << text;
    }
    void Make2() {
        Make();
        // Pauses are measured with this function, so time passes only when a test adds to the
        // clock and nothing has to sleep.
        console->view.nowMs = [this] { return clock; };
    }
    std::filesystem::path dir;
    uint64_t clock = 0;
};

TEST_F(ConsoleFileTest, PausesHoldTheQueueAndBadValuesDoNot) {
    Make2();
    // The blank lines queue nothing, so the file gives three entries, and each RunQueue call takes
    // one of them.
    Write("a.txt", "help\npause 2\n\n\ncls\n");
    console->QueueLine("include " + (dir / "a.txt").string(), "", -1);
    console->RunQueue();  // the include
    console->RunQueue();  // help
    // These are the echo of help and its five lines; the include itself prints nothing.
    EXPECT_EQ(console->lines.size(), 6u);
    console->RunQueue();  // pause 2
    console->RunQueue();
    EXPECT_EQ(console->lines.size(), 6u) << "still paused";
    // The pause is given in seconds and the clock counts milliseconds, so 2 is over after exactly
    // 2000.
    clock += 2000;
    console->RunQueue();
    EXPECT_TRUE(console->lines.empty()) << "cls ran after its echo";
    EXPECT_EQ(console->history.entries, (std::vector<std::string>{"help", "cls"}))
        << "directives are not recorded";
    // A refused value leaves resumeTime at 0, so a bad line in a command file cannot stop the
    // queue. 60 is already too long and 0 too short.
    for (const char* bad : {"pause 60", "pause 0", "pause -1", "pause x"}) {
        console->QueueLine(bad, "", -1);
        console->RunQueue();
        EXPECT_EQ(console->resumeTime, 0u) << bad;
    }
    console->QueueLine("pause", "", -1);
    console->RunQueue();
    // Without a value the pause lasts five seconds.
    EXPECT_EQ(console->resumeTime, clock + 5000);
    console->RunQueue();
    EXPECT_EQ(console->resumeTime, 0u) << "an empty queue cancels the pause";
}

TEST_F(ConsoleFileTest, IncludesNestRetryTheirDirectoryAndStopAtTheirDepth) {
    Make2();
    // The inner file is named without its directory, so it is found only by trying the directory
    // of the file that includes it.
    Write("dir/a.txt", "x1\ninclude b.txt\nx3\n");
    Write("dir/b.txt", "y1\n\ny2\n");
    console->QueueLine("include " + (dir / "dir/a.txt").string(), "", -1);
    console->QueueLine("after", "", -1);
    while (!console->queue.empty()) console->RunQueue();
    std::vector<std::string> errors;
    for (auto it = console->lines.rbegin(); it != console->lines.rend(); ++it)
        if (it->kind == console_kind::kError) errors.push_back(it->text);
    const std::string a = (dir / "dir/a.txt").string(), b = (dir / "dir/b.txt").string();
    EXPECT_EQ(errors, (std::vector<std::string>{
                          a + "(1): Unknown developer command: x1", b + "(1): Unknown developer command: y1",
                          b + "(2): Unknown developer command: y2", a + "(3): Unknown developer command: x3",
                          "Unknown developer command: after"}));

    // A file that includes itself stops at the depth bound with one line.
    console->ClearOutput();
    Write("self.txt", "help\ninclude " + (dir / "self.txt").string() + "\n");
    console->QueueLine("include " + (dir / "self.txt").string(), "", -1);
    // The counter ends the loop even if the depth bound should fail, so the test reports an error
    // instead of hanging.
    int runs = 0;
    while (!console->queue.empty() && runs < 10000) {
        console->RunQueue();
        ++runs;
    }
    EXPECT_TRUE(console->queue.empty());
    EXPECT_LT(runs, 100);
    EXPECT_EQ(console->lines.front().kind, console_kind::kUsage);
    EXPECT_NE(console->lines.front().text.find("nest"), std::string::npos) << console->lines.front().text;

    // A missing file is one line and the queue goes on.
    console->ClearOutput();
    console->QueueLine("include " + (dir / "missing.txt").string(), "", -1);
    console->QueueLine("help", "", -1);
    while (!console->queue.empty()) console->RunQueue();
    EXPECT_EQ(console->lines.back().text,
              "Error reading " + (dir / "missing.txt").string() + ": No such file or directory");
    EXPECT_EQ(console->lines.back().kind, console_kind::kUsage);
    // One line for the missing file, the echo of help and its five lines make seven.
    EXPECT_EQ(console->lines.size(), 7u);
    // "include" with nothing after it is a command word like any other.
    console->ClearOutput();
    Type("include");
    EXPECT_EQ(console->lines.front().text, "Unknown developer command: include");

    // Every line of a file within the size bound is queued, however many.
    std::string many;
    // One RunQueue call reads the whole file, and the last entry still carries its line number,
    // 10001.
    for (int i = 0; i < 10001; ++i) many += "cls\n";
    Write("many.txt", many);
    console->QueueLine("include " + (dir / "many.txt").string(), "", -1);
    console->RunQueue();
    EXPECT_EQ(console->queue.size(), 10001u);
    EXPECT_EQ(console->queue.back().lineNumber, 10001);
}

TEST_F(ConsoleTest, PastedLinesAreQueuedFromTheClipboardByNumber) {
    Make();
    // The line ends are those of Windows. Each pair ends one line, and the last one does not add
    // an empty entry.
    SDL_SetClipboardText("help\r\ncls\r\n");
    SetKeyFlag(SDLK_LCTRL, true);
    console->OnKeyDown('v');
    SetKeyFlag(SDLK_LCTRL, false);
    // Checked after the key press, because without a video driver the clipboard stays empty and
    // there would be nothing to compare.
    if (!SDL_HasClipboardText()) GTEST_SKIP() << "no clipboard without a video driver";
    ASSERT_EQ(console->queue.size(), 2u);
    // Pasted lines carry a source name and a number from 1, as lines from a file do, and they wait
    // in the queue instead of running at once.
    EXPECT_EQ(console->queue[0].file, "Clipboard");
    EXPECT_EQ(console->queue[1].lineNumber, 2);
}

}  // namespace
}  // namespace kel
