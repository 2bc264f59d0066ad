// The definition commands end to end: the application loads the default game
// data from the project's own update server and runs its definitions script,
// which reads an item's parameter, an enumeration value, a database query's
// row count (its column index fetched from archive 49, the run waiting while
// it loads) and a row's field, and leaves them in player variables.
#include <chrono>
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
#include "gamedata/game_data_source.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"
#include "platform/user_folder.h"
#include "script/instructions/script_command_host.h"
#include "script/script_manager.h"

namespace kel {
namespace {

using DefinitionCommandsLoopback = test::LoopbackAppTest;

TEST_F(DefinitionCommandsLoopback, TheDefinitionsScriptReadsAParameterAnEnumerationAndTheDatabase) {
    auto started = test::StartWithoutWindow(threads_, Args());
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    DefinitionRegistry* registry = app.data.definitionRegistry.get();
    ASSERT_NE(registry, nullptr);
    uint32_t tick = 0;
    ASSERT_TRUE(TickUntil(app, tick, [&] { return registry->IsFullyLoaded(); }))
        << "waiting for " << registry->WaitingFor();
    // Client variables belong to one client state: run once the start-up has
    // moved on to the login screen.
    ASSERT_TRUE(TickUntil(app, tick, [&] { return app.GetState() >= 10; })) << "state " << app.GetState();
    AppScriptClient* client = app.Scripts();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(app.script.scriptManager, nullptr);
    ASSERT_NE(CommandHost().DbIndexes(), nullptr) << "the application set the commands' host";

    const VarDomain* players = VarDomain::ByIndex(0);
    std::vector<SharedRef<Definition>> variables;
    for (int32_t id : {0, 2, 3, 4}) {
        ASSERT_TRUE(TickUntil(app, tick, [&] { return bool(*registry->GetVarDefinition(players, id)); })) << id;
        variables.push_back(*registry->GetVarDefinition(players, id));
    }
    auto value = [&](size_t i) { return app.world.clientVariables.FindInt(*DefinitionAs<VarDefinition>(variables[i])); };

    // The records the script reads, so that the run itself waits only for the index.
    ASSERT_TRUE(TickUntil(app, tick, [&] {
        LoadStatus s = LoadStatus::kNotYet;
        const bool item = bool(*registry->Get(10, 1, &s));
        const bool enumeration = bool(*registry->Get(8, 1, nullptr));
        const bool table = bool(*registry->Get(40, 0, nullptr));
        const bool row = bool(*registry->Get(41, 0, nullptr));
        const bool param = bool(*registry->Get(11, 3, nullptr));
        return item && enumeration && table && row && param;
    }));

    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<ScriptDefinition> script = client->Cache()->Get(9, &status);
    ASSERT_EQ(status, LoadStatus::kReady);
    ASSERT_TRUE(script);
    ScriptState* state = app.script.scriptManager->AcquireState(script);
    ASSERT_NE(state, nullptr);
    app.script.scriptManager->RunState(script, 500000, state);
    ASSERT_TRUE(TickUntil(app, tick, [&] { return app.script.scriptManager->SuspendedCount() == 0; }));
    EXPECT_EQ(value(0), 7) << "item 1's parameter 3";
    EXPECT_EQ(value(1), 20) << "enumeration 1's value of key 2";
    EXPECT_EQ(value(2), 1) << "rows of table 0 whose column 1 holds 3";
    EXPECT_EQ(value(3), 4) << "row 0's column 1, second tuple";
    EXPECT_EQ(CommandHost().dbResults.rows, std::vector<uint32_t>{0});
    EXPECT_EQ(app.script.scriptManager->FreeStateCount(), 32) << "the state went back after the run";
    app.Shutdown();
}

}  // namespace
}  // namespace kel
