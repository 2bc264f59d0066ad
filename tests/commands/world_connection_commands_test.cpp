// The world list and connection commands over a server connector of the
// test's own: the list walked, looked up by number and sorted by each key,
// the current world's flags and the list's update request; the current
// world's number, going back to the start-up world, and choosing a world,
// which only the lobby state allows, with the ports of the environment.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_context.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"
#include "web/server_connector.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;

// Sets up a server connector by hand, runs the world commands as scripts and compares the ints,
// texts and packets they give. The commands see the client's state, environment and clock through
// the fixture's overrides, so a case steers them by assigning clientState, live or now before its
// run. SendList has to come first where a list is needed: it fills the entries by key and then
// rebuilds the sorted view that the walk and the sort use. Lookups by number leave the walk's
// position alone.
std::string Text(const std::string& s) {
    return "    PushConstant string \"" + s + "\"\n";
}

struct WorldConnectionCommands : BenchContext {
    ServerConnector* Connector() override { return &connector; }
    int32_t ClientState() override { return clientState; }
    bool InLiveEnvironment() override { return live; }
    int64_t SteadyMilliseconds() override { return now; }

    // Worlds 10, 11 and 13 of an index over 10..14: number, flags,
    // population, ping, activity, and an alternative location on world 11.
    void SendList() {
        ServerList& list = connector.serverList.list;
        list.minKey = 10;
        list.maxKey = 14;
        list.valid = true;
        // Comes back in the update request high byte first, as the bytes 1, 2, 3, 4.
        list.valueWord = 0x01020304;
        struct Row {
            int32_t number;
            uint32_t flags;
            int32_t population, ping;
            const char* activity;
        } rows[] = {{10, 0x9, 5, 40, "Trade"}, {11, 0x2, -1, 1000, "-"}, {13, 0x4, 9, -1, "Minigames"}};
        for (const Row& r : rows) {
            auto e = std::make_unique<ServerListEntry>();
            // An entry's key is its distance from minKey: 10 gives 0, 11 gives 1 and 13 gives 3.
            // The later entries[1] and entries[3] rest on this.
            e->rawKey = r.number - list.minKey;
            e->number = r.number;
            e->flags = r.flags;
            e->categoryId = 3;
            e->categoryName = "North";
            e->status = r.population;
            e->ping = r.ping;
            e->text1 = r.activity;
            e->text2 = "w" + std::to_string(r.number);
            list.entries[e->rawKey] = std::move(e);
        }
        // World 11 keeps location 3, North, but the commands give 8 and Isle in its place, and the
        // sort by location uses Isle too.
        list.entries[1]->alternativeCategoryId = 8;
        list.entries[1]->alternativeName = "Isle";
        list.entryCount = 3;
        connector.serverList.RebuildSorted();
    }
    // The worlds' numbers in list order.
    std::vector<int32_t> Order() const {
        std::vector<int32_t> out;
        for (const ServerListEntry* e : connector.serverList.sorted) out.push_back(e->number);
        return out;
    }

    std::string WorldHost() const {
        return std::string(connector.worldEndpoint->host.CStr(), connector.worldEndpoint->host.Length());
    }

    ServerConnector connector{nullptr,
                              ServerEndpoint(nullptr, 1, "start.example", EndpointKind::kWorld, 43594, 443),
                              ServerEndpoint(nullptr, 2, "lobby.example", EndpointKind::kLobby, 0, 0),
                              ServerEndpoint(nullptr, 3, "update.example", EndpointKind::kUpdate, 0, 0)};
    int32_t clientState = 20;
    bool live = true;
    int64_t now = 0;
};

TEST_F(WorldConnectionCommands, TheWorldListWalkedAndLookedUpByNumber) {
    const std::string walk = Op(1332);
    // Op 405 gives five ints and three texts. Op 1154 gives four ints, without the number the
    // script already has, and the same three texts. With no world the number and flags are -1 and
    // the rest 0 or empty.
    RunCases(bench, {{"no list yet",
                      Op(405) + Ints({10}) + Op(1154),
                      {-1, -1, 0, 0, 0, -1, 0, 0, 0},
                      {"", "", "", "", "", ""}}});
    SendList();
    // The rows share one walk position and depend on their order: Op 405 goes back to the first
    // world, Op 1332 moves on by one. Number 12 has key 2, which is in range but empty, and
    // answers like a number outside.
    const std::vector<BenchCase> cases = {
        {"the first", Op(405), {10, 9, 3, 5, 40}, {"Trade", "North", "w10"}},
        {"the next, with its alternative location", walk, {11, 2, 8, -1, 1000}, {"-", "Isle", "w11"}},
        {"the last", walk, {13, 4, 3, 9, -1}, {"Minigames", "North", "w13"}},
        {"past the last", walk + walk, {-1, -1, 0, 0, 0, -1, -1, 0, 0, 0}, {"", "", "", "", "", ""}},
        {"from the first again",
         Op(405) + walk,
         {10, 9, 3, 5, 40, 11, 2, 8, -1, 1000},
         {"Trade", "North", "w10", "-", "Isle", "w11"}},
        {"by number", Ints({13}) + Op(1154), {4, 3, 9, -1}, {"Minigames", "North", "w13"}},
        {"a number of the index without a world", Ints({12}) + Op(1154), {-1, 0, 0, 0}, {"", "", ""}},
        {"below the index", Ints({9}) + Op(1154), {-1, 0, 0, 0}, {"", "", ""}},
        {"above the index", Ints({15}) + Op(1154), {-1, 0, 0, 0}, {"", "", ""}},
    };
    RunCases(bench, cases);
    // The walk's position survives the lookups: one world was read after
    // the last rewind.
    RunCases(bench, {{"on from where it was", walk, {13, 4, 3, 9, -1}, {"Minigames", "North", "w13"}}});
    connector.serverList.list.valid = false;
    RunCases(bench, {{"an index no longer valid", Ints({10}) + Op(1154), {-1, 0, 0, 0}, {"", "", ""}}});
}

TEST_F(WorldConnectionCommands, SortingByEachKeyPutsWorldsWithoutAValueLast) {
    // Direction 1 sorts downwards, and the second key decides between worlds equal under the
    // first. By ping downwards, world 10 leads with 40; 11 and 13 both count as having none, so
    // number downwards puts 13 before 11. By location, Isle leads, and the two North worlds follow
    // as 13, 10.
    struct Case {
        const char* what;
        int32_t key1, dir1, key2, dir2;
        std::vector<int32_t> order;
    };
    // Populations 5, -1, 9; pings 40, 1000, -1; activities "Trade", "-",
    // "Minigames"; flags 0b1001, 0b0010, 0b0100.
    const Case cases[] = {
        {"population, most first", 1, 1, -1, 0, {13, 10, 11}},
        {"population, fewest first", 1, 0, -1, 0, {10, 13, 11}},
        {"activity, up", 3, 0, -1, 0, {13, 10, 11}},
        {"activity, down", 3, 1, -1, 0, {10, 13, 11}},
        {"ping, up, then number", 8, 0, 0, 0, {10, 11, 13}},
        {"ping, down: neither 1000 nor -1 counts", 8, 1, 0, 1, {10, 13, 11}},
        {"flag bit 0 set first", 7, 1, 0, 0, {10, 11, 13}},
        {"flag bit 2 set first", 6, 1, 0, 0, {13, 10, 11}},
        {"number down", 0, 1, -1, 0, {13, 11, 10}},
        {"location, then number down", 2, 0, 0, 1, {11, 13, 10}},
    };
    SendList();
    // The list is not rebuilt between cases. No case leaves a tie after its keys, so the order
    // left by the one before cannot show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Expect(Ints({c.key1, c.dir1, c.key2, c.dir2}) + Op(529));
        EXPECT_EQ(Order(), c.order);
    }
    // The walk follows the new order.
    RunCases(bench, {{"walked", Op(405), {11, 2, 8, -1, 1000}, {"-", "Isle", "w11"}}});
}

// The location and activity texts sort by their bytes: a capital comes
// before every small letter.
TEST_F(WorldConnectionCommands, TextsSortByTheirBytesCaseIncluded) {
    SendList();
    ServerList& list = connector.serverList.list;
    list.entries[3]->categoryName = "north";  // world 13
    list.entries[3]->text1 = "minigames";     // world 13
    // N (0x4E) comes before n (0x6E), and T (0x54) before m (0x6D). The dash, 0x2D, would come
    // first by its byte, yet it counts as no activity and stays last in both directions.
    struct Case {
        const char* what;
        int32_t key1, dir1, key2, dir2;
        std::vector<int32_t> order;
    } cases[] = {
        {"location up: Isle, North, north", 2, 0, 0, 1, {11, 10, 13}},
        {"location down", 2, 1, 0, 1, {13, 10, 11}},
        {"activity up: Trade before minigames, the dash last", 3, 0, -1, 0, {10, 13, 11}},
        {"activity down", 3, 1, -1, 0, {13, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Expect(Ints({c.key1, c.dir1, c.key2, c.dir2}) + Op(529));
        EXPECT_EQ(Order(), c.order);
    }
}

TEST_F(WorldConnectionCommands, TheCurrentWorldsFlags) {
    Expect(Op(18), {0});
    SendList();
    connector.SetEndpoint(13, "w13", 43594, 443);
    Expect(Op(18), {4});
    // 12 lies inside the index but has no entry: the flags are then 0, where the lookup by number
    // gives -1.
    connector.SetEndpoint(12, "w12", 43594, 443);
    Expect(Op(18), {0});
}

TEST_F(WorldConnectionCommands, ThePingsAreWantedOnlyWhileTheFlagIs1) {
    const std::pair<int32_t, uint8_t> cases[] = {{1, 1}, {2, 0}, {1, 1}, {0, 0}};
    for (const auto& [value, flag] : cases) {
        Expect(Ints({value}) + Op(667));
        EXPECT_EQ(connector.pingsWanted, flag) << value;
    }
}

TEST_F(WorldConnectionCommands, TheListIsAskedForAgainAtMostOnceASecond) {
    SendList();
    // With the last message at 5000, a request at 6000 goes out and one at 5999 does not: a full
    // second is enough.
    connector.serverList.lastMessageMs = 5000;
    // The result is 0 when the list has been asked for or an answer is awaited, and 1 when the
    // request is refused.
    struct Case {
        const char* what;
        int32_t state;
        int64_t now;
        uint8_t outstanding;
        bool connected;
        int32_t result;
        std::vector<SentPacket> sent;
        uint8_t outstandingAfter;
    };
    const Case cases[] = {
        {"asked", 20, 6000, 0, true, 0, {{77, {1, 2, 3, 4}}}, 1},
        {"in game", 30, 6000, 0, true, 0, {{77, {1, 2, 3, 4}}}, 1},
        {"an answer awaited", 20, 9000, 1, true, 0, {}, 1},
        {"too soon", 20, 5999, 0, true, 1, {}, 0},
        {"the login screen", 10, 9000, 0, true, 1, {}, 0},
        {"no link: asked all the same", 20, 9000, 0, false, 0, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clientState = c.state;
        now = c.now;
        connector.serverList.flag = c.outstanding;
        // Without a link nothing is recorded, yet the command still answers 0 and marks the
        // request as outstanding.
        world.sink.connected = c.connected;
        world.sink.sent.clear();
        Expect(Op(1055), {c.result});
        EXPECT_EQ(world.sink.sent, c.sent);
        EXPECT_EQ(connector.serverList.flag, c.outstandingAfter);
    }
}

TEST_F(WorldConnectionCommands, AWorldIsChosenOnlyAtTheLobby) {
    // Outside the live environment the ports are the world's number plus 40000 and plus 50000,
    // modulo 65536: world 7 gets 40007 and 50007, world 30000 gets 4464 and 14464. The row that is
    // refused skips the port checks.
    struct Case {
        const char* what;
        int32_t state;
        bool live;
        int32_t number;
        int32_t done;
        int32_t port, securePort;
    };
    const Case cases[] = {
        {"live: the one pair of ports", 20, true, 12, 1, 43594, 443},
        {"elsewhere: the world's own ports", 20, false, 7, 1, 40007, 50007},
        {"ports wrap at 65536", 20, false, 30000, 1, (30000 + 40000) % 65536, (30000 + 50000) % 65536},
        {"in game nothing is chosen", 30, true, 99, 0, 40007, 50007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clientState = c.state;
        live = c.live;
        // Earlier rows change the current world, so a refused choice is compared with the number
        // from just before it: 30000 for the last row.
        const int32_t before = connector.worldEndpoint->nodeId;
        Expect(Ints({c.number}) + Text("w" + std::to_string(c.number) + ".example") + Op(1379) + Op(648),
               {c.done, c.done ? c.number : before});
        if (!c.done) continue;
        EXPECT_EQ(WorldHost(), "w" + std::to_string(c.number) + ".example");
        EXPECT_EQ(connector.worldEndpoint->port, c.port);
        EXPECT_EQ(connector.worldEndpoint->alternatePort, c.securePort);
    }
    // Back to the start-up world.
    Expect(Op(934) + Op(648), {1});
    // clientState is still 30 here, so going back does not need the lobby state that choosing a
    // world does.
    EXPECT_EQ(WorldHost(), "start.example");
    EXPECT_EQ(connector.worldEndpoint->port, 43594);
    // An int where the host should be ends the run.
    EXPECT_TRUE(bench.Run(Ints({5, 6}) + Op(1379)).failed);
}

TEST(WorldConnectionCommandTable, EveryOpcodeHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    const uint16_t ops[] = {648, 934, 1379, 405, 1332, 1154, 529, 18, 1055, 667};
    std::map<ScriptHandler, uint16_t> seen;
    for (uint16_t op : ops) {
        const ScriptHandler h = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(h)) << op;
        // A repeated handler makes emplace fail and return the entry already there, whose opcode
        // the message then names.
        auto [it, fresh] = seen.emplace(h, op);
        EXPECT_TRUE(fresh) << op << " shares its handler with " << it->second;
    }
}

}  // namespace
}  // namespace kel::commands_test
