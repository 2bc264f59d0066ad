// A script of the default game data, end to end: the application loads the
// definitions from the project's own update server, takes script 0 from the
// scripts archive through the registry, runs it, and the sum it computes is
// left in the player's variable 1 for the client to read. Scripts, the server's
// writes and the client tick share that one store.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_script_client.h"
#include "app/app_test_support.h"
#include "app/loopback_app_fixture.h"
#include "app/launcher_key_preferences.h"
#include "app/myr_app.h"
#include "cache/kvstore_test_support.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/values/var_domain.h"
#include "defs/types/var_definitions.h"
#include "app/client_session.h"
#include "script_asm/script_assembler.h"
#include "gamedata/game_data_source.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"
#include "platform/user_folder.h"
#include "script/script_manager.h"

namespace kel {
namespace {

using ScriptRunLoopback = test::LoopbackAppTest;

TEST_F(ScriptRunLoopback, TheStoringScriptLeavesItsSumInAPlayerVariable) {
    auto started = test::StartWithoutWindow(threads_, Args());
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    DefinitionRegistry* registry = app.data.definitionRegistry.get();
    ASSERT_NE(registry, nullptr);
    uint32_t tick = 0;
    ASSERT_TRUE(TickUntil(app, tick, [&] { return registry->IsFullyLoaded(); }))
        << "waiting for " << registry->WaitingFor();
    AppScriptClient* client = app.Scripts();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(app.script.scriptManager, nullptr);

    // The variable the script writes, as the registry hands it out.
    const VarDomain* players = VarDomain::ByIndex(0);
    ASSERT_TRUE(TickUntil(app, tick, [&] { return bool(*registry->GetVarDefinition(players, 1)); }));
    const SharedRef<Definition> variable = *registry->GetVarDefinition(players, 1);

    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<ScriptDefinition> script = client->Cache()->Get(0, &status);
    ASSERT_EQ(status, LoadStatus::kReady);
    ASSERT_TRUE(script);
    EXPECT_EQ(app.world.clientVariables.FindInt(*DefinitionAs<VarDefinition>(variable)), 0) << "unset before the run";

    ScriptState* state = app.script.scriptManager->AcquireState(script);
    ASSERT_NE(state, nullptr);
    app.script.scriptManager->RunState(script, 500000, state);
    EXPECT_EQ(app.world.clientVariables.FindInt(*DefinitionAs<VarDefinition>(variable)), 55);
    EXPECT_EQ(app.world.clientVariables.changes.Size(), 1u) << "the write is dated for the client tick";
    EXPECT_EQ(app.script.scriptManager->FreeStateCount(), 32) << "the state went back after the run";
    app.Shutdown();
}

int64_t g_nowMs = 0;
int64_t TestNow() {
    return g_nowMs;
}

TEST_F(ScriptRunLoopback, ScriptsTheServerAndTheClientTickShareThePlayerVariables) {
    auto started = test::StartWithoutWindow(threads_, Args());
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    DefinitionRegistry* registry = app.data.definitionRegistry.get();
    ASSERT_NE(registry, nullptr);
    uint32_t tick = 0;
    ASSERT_TRUE(TickUntil(app, tick, [&] { return registry->IsFullyLoaded(); }))
        << "waiting for " << registry->WaitingFor();
    ASSERT_TRUE(TickUntil(app, tick, [&] { return app.GetState() >= 10; })) << "state " << app.GetState();
    const VarDomain* players = VarDomain::ByIndex(0);
    ASSERT_TRUE(TickUntil(app, tick, [&] { return bool(*registry->GetVarDefinition(players, 1)); }));
    const SharedRef<Definition> held = *registry->GetVarDefinition(players, 1);
    const VarDefinition& variable = *DefinitionAs<VarDefinition>(held);
    // Variable 1 switches the right-click menu (client code 5) for the tick.
    registry->playerVarDefinitions.FindOrInsert(1).node->value.clientCode = 5;
    ClientVariableStore& store = app.world.clientVariables;
    g_nowMs = 100'000;
    store.SetClock(&TestNow);
    ClientSession& session = *app.interfaces.session;
    auto ran = [&](uint32_t scriptId) {
        AppScriptClient* client = app.Scripts();
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<ScriptDefinition> script = client->Cache()->Get(scriptId, &status);
        ASSERT_EQ(status, LoadStatus::kReady) << "script " << scriptId;
        ScriptState* state = app.script.scriptManager->AcquireState(script);
        ASSERT_NE(state, nullptr);
        app.script.scriptManager->RunState(script, 500000, state);
    };

    // The default data's script 0 writes 55: the store the tick reads holds it
    // at once, and its dated change holds back the server's echo.
    ran(0);
    EXPECT_EQ(store.CurrentValue(1), 55) << "the tick's reader sees the script's write";
    ASSERT_NE(store.changes.Find(1), nullptr);
    EXPECT_FALSE(store.changes.Find(1)->value.pending);

    // The server sets 7 within the delay: announced once the delay is over.
    store.SetFromServer(variable, [] {
        AnyValue v;
        v.AssignInt(7);
        v.SetDescriptor(&ValueTypeDescriptor::Integer());
        return v;
    }());
    const ChangeTracker::Ring& changed = app.interfaces.changeTracker.rings[ChangeTracker::kPlayerVariableRing];
    const int32_t before = changed.count;
    session.variableFlags.menu = false;
    ++tick;
    app.TickClient(tick, tick, true);
    EXPECT_EQ(changed.count, before) << "not due yet";
    g_nowMs += ClientVariableStore::kDelayMs + 1;
    ++tick;
    app.TickClient(tick, tick, true);
    ASSERT_EQ(changed.count, before + 1);
    EXPECT_EQ(changed.storage[before % ChangeTracker::kRingSize], 1);
    EXPECT_TRUE(session.variableFlags.menu) << "the tick read the server's 7 for client code 5";
    EXPECT_TRUE(store.changes.Empty());

    // A script reads the server's value: it adds 1 and writes 8 back.
    const std::vector<uint8_t> bytes = scriptasm::Assemble(
        ".name \"bump\"\n.var v 0:1\n    PushVar v\n    PushConstant int 1\n    AddInt\n    PopVar v\n    Return\n");
    constexpr uint32_t kBump = 900;
    if (registry->scriptGroupTable.size() <= kBump) registry->scriptGroupTable.resize(kBump + 1);
    ByteBuffer group(bytes.size());
    std::memcpy(group.Data(), bytes.data(), bytes.size());
    registry->scriptGroupTable[kBump] = std::move(group);
    ran(kBump);
    EXPECT_EQ(store.FindInt(variable), 8) << "the script read what the server wrote";
    app.Shutdown();
}

}  // namespace
}  // namespace kel
