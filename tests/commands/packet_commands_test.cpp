// The packet commands over a recording sink: each command's kind and payload
// bytes, typed out by hand, the arguments popped while nothing is connected,
// and the tile action's refusals.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_context.h"
#include "platform/client.h"
#include "platform/client_state_listener.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"
#include "web/login_flow.h"
#include "world/actors/actor_list.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_entity.h"
#include "world/actors/player_table.h"

namespace kel::commands_test {
namespace {

using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;
using script_test::Texts;

// Keeps the state in a public field, so that a test can move the client between lobby, game and
// login screen by writing it. SetState has no effect beyond the stored number.
class StateOnlyClient final : public Client {
public:
    void SetState(int32_t newState) override { state = newState; }
    int32_t GetState() const override { return state; }
    int32_t state = client_state::kLobby;
};

// Each override reads a field of the fixture on every call, so a value changed between two runs
// shows in the next command without setting the context up again.
struct PacketCommands : BenchContext {
    int32_t DisconnectReason() override { return reason; }
    int32_t ClientState() override { return client.state; }
    LoginFlow* Login() override { return &flow; }

    int32_t reason = 0;
    // Declared before the login flow, which is built from a reference to it; members are made in
    // declaration order, so swapping the two would hand the flow an object not yet constructed.
    StateOnlyClient client;
    LoginFlow flow{client};
};

// A script body with the one packet it must produce; what names the case in failure messages.
struct PacketCase {
    const char* what;
    std::string body;
    SentPacket sent;
};

std::vector<uint8_t> Repeat(uint8_t byte, size_t n) {
    return std::vector<uint8_t>(n, byte);
}

// Compares the sink's whole list with one packet, so a command that sends twice, sends nothing or
// picks another kind fails just as a wrong byte does.
TEST_F(PacketCommands, EachCommandSendsItsKindAndPayload) {
    const std::string forty(40, 'x');
    // The payload for a 40 character second text: 'a' and its zero, then 30 of the x's and a
    // closing zero, 33 bytes in all. The limit falls on the characters, and the terminator comes
    // after them.
    std::vector<uint8_t> cutFirst = {'a', 0};
    const std::vector<uint8_t> thirty = Repeat('x', 30);
    cutFirst.insert(cutFirst.end(), thirty.begin(), thirty.end());
    cutFirst.push_back(0);
    // The same cut with the second text written first: 30 x's, a zero, then 'a' and its zero.
    std::vector<uint8_t> cutSecond = thirty;
    cutSecond.insert(cutSecond.end(), {0, 'a', 0});
    // 70000 is 0x11170, so its 16 bits go out as 0x11, 0x70, high byte first. The tile packet
    // mixes its orders: z goes low byte first (E4 0C), x high byte first (0C 80), and the last
    // byte is the mode negated, 0, 0xFF or 0xFE. The level is not in the payload: modes 0 and 1
    // are given levels 1 and 0 and send the same four coordinate bytes.
    const PacketCase cases[] = {
        {"empty", Op(172), {106, {}}},
        {"a number", Texts({"42abc"}) + Op(935), {10, {0, 0, 0, 42}}},
        {"a signed number after white space", Texts({"  -2"}) + Op(935), {10, {0xFF, 0xFF, 0xFF, 0xFE}}},
        {"no digits", Texts({"abc"}) + Op(935), {10, {0, 0, 0, 0}}},
        {"a number past 32 bits keeps its low bits", Texts({"4294967297"}) + Op(935), {10, {0, 0, 0, 1}}},
        {"16 bits of 70000", Ints({70000}) + Op(618), {99, {0x11, 0x70}}},
        {"16 bits, the other kind", Ints({-1}) + Op(558), {1, {0xFF, 0xFF}}},
        {"an empty text", Texts({""}) + Op(392), {3, {0}}},
        {"a text in the code page", Texts({"\u00e9t\u00e9"}) + Op(1165), {101, {0xE9, 't', 0xE9, 0}}},
        {"a text, the third kind", Texts({"hi"}) + Op(1013), {110, {'h', 'i', 0}}},
        {"a text and its byte", Texts({"hi"}) + Ints({0x1FF}) + Op(868), {73, {'h', 'i', 0, 0xFF}}},
        {"two texts, first ahead", Texts({"a", "bc"}) + Op(1361), {42, {'a', 0, 'b', 'c', 0}}},
        {"two texts, second ahead", Texts({"a", "bc"}) + Op(819), {75, {'b', 'c', 0, 'a', 0}}},
        {"a long second text is cut", Texts({"a", forty.c_str()}) + Op(1361), {42, cutFirst}},
        {"cut when ahead too", Texts({"a", forty.c_str()}) + Op(819), {75, cutSecond}},
        // Level 1, x 3200 (0x0C80), z 3300 (0x0CE4).
        {"a tile, mode 0",
         Ints({0, (1 << 28) | (3200 << 14) | 3300}) + Op(1142),
         {89, {0xE4, 0x0C, 0x0C, 0x80, 0}}},
        {"a tile, mode 1", Ints({1, (3200 << 14) | 3300}) + Op(1142), {89, {0xE4, 0x0C, 0x0C, 0x80, 0xFF}}},
        {"a tile, mode 2", Ints({2, 0}) + Op(1142), {89, {0, 0, 0, 0, 0xFE}}},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The sink gathers packets over the whole fixture, so it is emptied before each run to
        // leave just this case's packet to compare.
        world.sink.sent.clear();
        RunCases(bench, {{c.what, c.body, {}}});
        EXPECT_EQ(world.sink.sent, std::vector<SentPacket>{c.sent});
    }
}

// Two ways to send nothing that end differently: without a connection the commands still finish
// normally, while bad arguments end the run with a failure.
TEST_F(PacketCommands, NothingGoesOutOfflineAndBadTilesEndTheRun) {
    world.sink.connected = false;
    // Every argument is popped all the same: the stacks end empty.
    RunCases(bench, {{"offline",
                      Op(172) + Texts({"1"}) + Op(935) + Ints({1}) + Op(618) + Ints({1}) + Op(558) +
                          Texts({"a"}) + Op(392) + Texts({"a"}) + Op(1165) + Texts({"a"}) + Op(1013) +
                          Texts({"a"}) + Ints({1}) + Op(868) + Texts({"a", "b"}) + Op(1361) +
                          Texts({"a", "b"}) + Op(819) + Ints({0, 5}) + Op(1142),
                      {}}});
    EXPECT_TRUE(world.sink.sent.empty());
    world.sink.connected = true;
    // The link is up again here, so the empty sink below comes from the refusals and not from the
    // missing connection. A mode outside 0 to 2 and a tile of -1 both end the run. The last case
    // leaves the text stack empty under a command that needs a text and a byte.
    RunCases(bench, {
                        {"mode 3", Ints({3, 5}) + Op(1142), {}, {}, true},
                        {"a negative mode", Ints({-1, 5}) + Op(1142), {}, {}, true},
                        {"no tile", Ints({0, -1}) + Op(1142), {}, {}, true},
                        {"a text where the byte's text should be", Ints({1}) + Op(868), {}, {}, true},
                    });
    EXPECT_TRUE(world.sink.sent.empty());
}

// The command passes on whatever the context answers, read anew at each run: 0 at first, then 101
// once the field has changed.
TEST_F(PacketCommands, TheDisconnectReasonIsTheOwners) {
    RunCases(bench, {{"none yet", Op(464), {0}}});
    reason = 101;
    RunCases(bench, {{"the lobby link lost", Op(464), {101}}});
}

TEST_F(PacketCommands, TheLobbysEmptyPacketGoesOnlyFromTheLobbyWithNoLoginRunning) {
    struct Case {
        const char* what;
        int32_t state;
        int32_t loginStep;
        bool connected;
        std::vector<SentPacket> sent;
    };
    // The first case meets every condition; each later one changes a single condition from it, the
    // client state, the login step or the link, so a failure points at the check that is missing.
    const Case cases[] = {
        {"the lobby", client_state::kLobby, 0, true, {{82, {}}}},
        {"in game", client_state::kInGame, 0, true, {}},
        {"the login screen", client_state::kLoginScreen, 0, true, {}},
        {"a login running", client_state::kLobby, 3, true, {}},
        {"no link", client_state::kLobby, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three conditions are written for every case, so nothing carries over from the one
        // before.
        client.state = c.state;
        flow.step = c.loginStep;
        world.sink.connected = c.connected;
        world.sink.sent.clear();
        Expect(Op(778));
        EXPECT_EQ(world.sink.sent, c.sent);
    }
}

// Players 300 ("Ann") and 5 ("ann") are in the local list; 7 ("Bo") is in
// a slot but not listed.
struct PlayerOptionCommands : PacketCommands {
    // The base set-up runs first, then each player gets a slot, a name and an index that matches
    // the slot.
    void SetUp() override {
        PacketCommands::SetUp();
        for (const auto& [index, name] :
             {std::pair<int32_t, const char*>{5, "ann"}, {300, "Ann"}, {7, "Bo"}}) {
            actors.players.slots[static_cast<size_t>(index)] = std::make_unique<PlayerSlot>();
            auto player = std::make_shared<PlayerEntity>(nullptr, index, 0);
            player->playerName = name;
            actors.players.slots[static_cast<size_t>(index)]->player = player;
        }
        // Index 5, "ann", stands ahead of 300, "Ann": a search that ignored case would stop at 5
        // when asked for "Ann", and the expected bytes for 300 would not match.
        actors.players.localList = {5, 300};
    }
    CameraSystem* Cameras() override { return &cameras; }
    int32_t InputFlagWord() override { return flags; }

    ActorList actors;
    // Takes the address of the actor list, which is therefore declared above it: built earlier and
    // destroyed later.
    CameraSystem cameras{nullptr, &actors, nullptr};
    int32_t flags = 0;
};

// The option chooses the packet kind, and the payload carries the player's index, high byte first,
// with 128 added to the low byte: 300 is 0x012C and goes out as 0x01, 0xAC; 5 goes out as 0x00,
// 0x85. The leading byte is 128, or 129 when the flag is set.
TEST_F(PlayerOptionCommands, AnOptionGoesToTheNamedPlayerAsItsKind) {
    const PacketCase cases[] = {
        {"option 1, the name byte for byte", Texts({"Ann"}) + Ints({1}) + Op(308), {117, {128, 0x01, 0xAC}}},
        {"option 10", Texts({"ann"}) + Ints({10}) + Op(308), {91, {128, 0x00, 0x85}}},
        {"option 6", Texts({"Ann"}) + Ints({6}) + Op(308), {4, {128, 0x01, 0xAC}}},
    };
    for (const PacketCase& c : cases) {
        world.sink.sent.clear();
        RunCases(bench, {{c.what, c.body, {}}});
        EXPECT_EQ(world.sink.sent, std::vector<SentPacket>{c.sent}) << c.what;
    }
    // Bit 2 of the session's input flag word marks the first byte.
    flags = 4;
    world.sink.sent.clear();
    RunCases(bench, {{"flagged", Texts({"Ann"}) + Ints({2}) + Op(308), {}}});
    EXPECT_EQ(world.sink.sent, (std::vector<SentPacket>{{62, {129, 0x01, 0xAC}}}));
}

// An unknown option or name is no error to the script: the run ends normally with its arguments
// popped and nothing sent. "Bo" shows that a filled slot is not enough; the index must be in the
// local list too.
TEST_F(PlayerOptionCommands, NoPlayerOrNoSuchOptionSendsNothing) {
    RunCases(bench, {
                        {"option 11", Texts({"Ann"}) + Ints({11}) + Op(308), {}},
                        {"option 0", Texts({"Ann"}) + Ints({0}) + Op(308), {}},
                        {"another case", Texts({"ANN"}) + Ints({1}) + Op(308), {}},
                        {"a player outside the list", Texts({"Bo"}) + Ints({1}) + Op(308), {}},
                    });
    EXPECT_TRUE(world.sink.sent.empty());
}

TEST(PacketCommandTable, EveryOpcodeHasItsOwnHandler) {
    ExpectOwnHandlers({172, 935, 618, 558, 392, 1165, 1013, 868, 1361, 819, 1142, 464, 778, 308});
}

}  // namespace
}  // namespace kel::commands_test
