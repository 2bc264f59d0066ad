// The world connection commands over a server connector of the test's own:
// the current world's number, going back to the start-up world, and choosing
// a world, which only the lobby state allows, with the ports of the
// environment.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "../engine/command_fixture.h"
#include "script/commands/component_command_context.h"
#include "script/commands/script_command_families.h"
#include "web/server_connector.h"

namespace kel::commands_test {
namespace {

using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;
using script_test::ScriptOutcome;

// Puts `s` between the quotes as it stands, with no escaping.
std::string Text(const std::string& s) {
    return "    PushConstant string \"" + s + "\"\n";
}

// The fixture is itself the context the component commands ask. Its `clientState` is separate from
// the one in `bench.world`, which stays 0 here.
struct WorldConnectionCommands : ::testing::Test, ComponentCommandContext {
    void SetUp() override {
        // Run dispatches through `bench.engine.manager`, so a manager over the full command
        // families takes the place of the bench's own. The client holds a plain pointer to it and
        // has to be pointed at the new one.
        bench.engine.manager = std::make_unique<ScriptManager>(bench.engine.client, ScriptCommandFamilies());
        bench.engine.client.scriptManager = bench.engine.manager.get();
        // Installed after the manager is made, so that op905 leads to TakeOutcome whatever the
        // families brought with them.
        probe = std::make_unique<ScopedScriptHandler>(CommandBench::kProbe, &script_test::TakeOutcome);
        SetComponentCommandContext(this);
    }
    void TearDown() override {
        // The context is a plain pointer to this fixture, so it is cleared before the fixture goes
        // away.
        SetComponentCommandContext(nullptr);
        probe.reset();
    }
    InterfaceCache* Interfaces() override { return nullptr; }
    ComponentChangeLog* ChangeLog() override { return nullptr; }
    ComponentEventQueues* Events() override { return nullptr; }
    ServerConnector* Connector() override { return &connector; }
    int32_t ClientState() override { return clientState; }
    bool InLiveEnvironment() override { return live; }

    // Uses one Run without further ticks, so a command that suspends fails on `returned`. `ints`
    // is the whole int stack, bottom first.
    void Expect(const std::string& body, std::vector<int32_t> ints) {
        const ScriptOutcome out = bench.Run(body);
        EXPECT_FALSE(out.failed);
        EXPECT_TRUE(out.returned);
        EXPECT_EQ(out.ints, ints);
    }
    std::string WorldHost() const {
        return std::string(connector.worldEndpoint->host.CStr(), connector.worldEndpoint->host.Length());
    }

    CommandBench bench;
    std::unique_ptr<ScopedScriptHandler> probe;
    ServerConnector connector{nullptr,
                              ServerEndpoint(nullptr, 1, "start.example", EndpointKind::kWorld, 43594, 443),
                              ServerEndpoint(nullptr, 2, "lobby.example", EndpointKind::kLobby, 0, 0),
                              ServerEndpoint(nullptr, 3, "update.example", EndpointKind::kUpdate, 0, 0)};
    int32_t clientState = 20;
    bool live = true;
};

TEST_F(WorldConnectionCommands, AWorldIsChosenOnlyAtTheLobby) {
    struct Case {
        const char* what;
        int32_t state;
        bool live;
        int32_t number;
        int32_t done;
        int32_t port, securePort;
    };
    // Outside the live environment the ports follow the number: world 7 gets 40007 and 50007.
    // World 30000 would get 70000 and 80000, which wrap to 4464 and 14464.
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
        // The cases share one connector, so a refused choice must leave the world of the case
        // before it: the last row expects 0, then 30000.
        const int32_t before = connector.worldEndpoint->nodeId;
        Expect(Ints({c.number}) + Text("w" + std::to_string(c.number) + ".example") + Op(1379) + Op(648),
               {c.done, c.done ? c.number : before});
        // The refused row's ports are never compared.
        if (!c.done) continue;
        EXPECT_EQ(WorldHost(), "w" + std::to_string(c.number) + ".example");
        EXPECT_EQ(connector.worldEndpoint->port, c.port);
        EXPECT_EQ(connector.worldEndpoint->alternatePort, c.securePort);
    }
    // Back to the start-up world.
    Expect(Op(934) + Op(648), {1});
    // The last case left `clientState` at 30, so going back works outside the lobby state too.
    EXPECT_EQ(WorldHost(), "start.example");
    EXPECT_EQ(connector.worldEndpoint->port, 43594);
    // An int where the host should be ends the run.
    EXPECT_TRUE(bench.Run(Ints({5, 6}) + Op(1379)).failed);
}

TEST(WorldConnectionCommandTable, EveryOpcodeHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    const uint16_t ops[] = {648, 934, 1379};
    std::map<ScriptHandler, uint16_t> seen;
    for (uint16_t op : ops) {
        const ScriptHandler h = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(h)) << op;
        // The map is keyed by handler, so a second opcode with the same handler is not inserted
        // and `it` names the opcode that came first.
        auto [it, fresh] = seen.emplace(h, op);
        EXPECT_TRUE(fresh) << op << " shares its handler with " << it->second;
    }
}

}  // namespace
}  // namespace kel::commands_test
