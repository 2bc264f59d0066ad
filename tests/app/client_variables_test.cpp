// The player-variable store in the application: the start-up gives it the
// registry and the shut-down empties it; scripts and the client tick share it.
#include <gtest/gtest.h>

#include <memory>

#include "app/app_script_client.h"
#include "app/app_test_support.h"
#include "app/myr_app.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/client_variable_store.h"

namespace kel {
namespace {

// Both tests start the application without a window and work on the variable store inside its
// world. The first plants entries straight in the store's tables and asks NextChange before and
// after Shutdown; the second only compares addresses. The store's clock is a plain function
// reading this global, so assigning it sets the time.
int64_t gNowMs = 0;
int64_t TestNow() {
    return gNowMs;
}

TEST(ClientVariablesApp, TheStartUpGivesTheStoreTheRegistryAndTheShutDownEmptiesIt) {
    ThreadRegistry threads;
    auto app = test::StartWithoutWindow(threads);
    ASSERT_TRUE(app);
    ASSERT_NE(app->data.definitionRegistry, nullptr);
    gNowMs = 1'000;
    ClientVariableStore& store = app->world.clientVariables;
    store.SetClock(&TestNow);
    app->data.definitionRegistry->state = 4;
    app->data.definitionRegistry->playerVarDefinitions.FindOrInsert(21);
    store.changes.FindOrInsert(21).node->value = {21, 10, true};
    store.pending.FindOrInsert(21).node->value.AssignInt(4);
    EXPECT_EQ(store.NextChange(), 21) << "the store checks against the start-up's registry";

    // Fresh entries, so the Empty checks on these two tables cannot pass merely because NextChange
    // used up change 21.
    store.changes.FindOrInsert(22).node->value = {22, 10, false};
    store.current.FindOrInsert(23);
    // Called while app still owns the object: store refers into it and is read afterwards.
    app->Shutdown();
    EXPECT_TRUE(store.current.Empty());
    EXPECT_TRUE(store.pending.Empty());
    EXPECT_TRUE(store.changes.Empty());
    EXPECT_EQ(store.NextChange(), -1) << "the deleted registry is not consulted";
}

TEST(ClientVariablesApp, ScriptsWriteTheStoreTheClientTickReads) {
    ThreadRegistry threads;
    auto app = test::StartWithoutWindow(threads);
    ASSERT_TRUE(app);
    ASSERT_NE(app->Scripts(), nullptr);
    EXPECT_EQ(app->Scripts()->VariableStorage(0), &app->world.clientVariables)
        << "domain 0 of every script run is the application's store";
    // Rules out a lookup that ignores its argument and returns one store for every domain.
    EXPECT_NE(app->Scripts()->VariableStorage(2), &app->world.clientVariables);
}

}  // namespace
}  // namespace kel
