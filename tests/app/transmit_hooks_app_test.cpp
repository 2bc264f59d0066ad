// The transmit and change hooks of a component on the game screen through
// the running application: the loopback game server's packets change an
// inventory, a stat, a player-state variable, a player variable and the
// server-set int and text variables that the change replay applies, and
// the hook that watches that id runs its script, while a change of an id it
// does not watch runs nothing; a game message stamps the chat history,
// which runs its change hook. The hooks run script 0, which stores 55 into
// player variable 1, so a run is seen in that variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menu_app_fixture.h"
#include "core/containers/value_type_descriptor.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/var_definitions.h"
#include "gameserver/chat_packets.h"
#include "gameserver/container_packets.h"
#include "gameserver/server_world.h"
#include "gameserver/variable_packets.h"
#include "ui/change_tracker.h"
#include "ui/component_hook_table.h"
#include "ui/interface_manager.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// The chat box's newest line: a visible text of the game screen.
constexpr int32_t kWatcher = 13 << 16 | 19;
constexpr int32_t kStoreValueScript = 0;

class TransmitHooksApp : public MenuAppFixture {
protected:
    const VarDefinition* PlayerVar(int32_t id) {
        const SharedRef<Definition>* found =
            app->data.definitionRegistry->GetVarDefinition(VarDomain::At(0), id);
        return found && *found ? DefinitionAs<VarDefinition>(*found) : nullptr;
    }
    int64_t Marker() { return app->world.clientVariables.FindInt(*PlayerVar(1)); }
    void ClearMarker() {
        AnyValue zero;
        zero.AssignInt(0);
        zero.SetDescriptor(&ValueTypeDescriptor::Integer());
        app->world.clientVariables.Set(*PlayerVar(1), zero);
    }
    // On the game session, the last the server took (the lobby's comes first).
    void Send(int32_t opcode, const gs::Payload& payload) {
        ASSERT_FALSE(game_->Sessions().empty());
        ASSERT_TRUE(game_->Sessions().back()->SendPacket(opcode, payload));
    }
    // Hook `kind` runs script 0 when id `watched` changes.
    void Watch(ComponentHookTable& hooks, int32_t kind, int32_t watched) {
        hooks.Set(kind, kStoreValueScript, {});
        hooks.watchLists[static_cast<size_t>(kind - 18)] = {watched};
    }
};

TEST_F(TransmitHooksApp, EachHookHearsTheServersChangeOfTheIdItWatches) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ASSERT_NE(PlayerVar(1), nullptr);
    const ComponentRef watcher = app->interfaces.interfaceManager->FindComponent(kWatcher);
    ASSERT_TRUE(watcher);
    if (!watcher->hooks) watcher->hooks = std::make_unique<ComponentHookTable>();
    ComponentHookTable& hooks = *watcher->hooks;
    Watch(hooks, 18, 2);                         // player variable 2
    Watch(hooks, 19, gs::kInventoryContainer);   // the inventory
    Watch(hooks, 20, 1);                         // stat 1
    Watch(hooks, 21, 1);                         // server-set int variable 1
    Watch(hooks, 22, 3);                         // server-set text variable 3
    Watch(hooks, 23, 1);                         // player-state variable 1
    // What changed before the hooks were there is looked at once, then not again.
    for (int i = 0; i < 10; ++i) StepFrame();
    ClearMarker();
    for (int i = 0; i < 10; ++i) StepFrame();
    ASSERT_EQ(Marker(), 0) << "no hook runs without a change";

    struct Case {
        const char* what;
        int32_t opcode;
        gs::Payload payload;
    };
    const std::vector<Case> cases = {
        {"the inventory filled", gs::kItemContainerFull,
         gs::ItemContainerFull(gs::kInventoryContainer, 0, false, {{0, gs::kStartSword, 1, {}}})},
        {"a slot of it changed", gs::kItemContainerUpdate,
         gs::ItemContainerUpdate(gs::kInventoryContainer, 0, false, {{1, gs::kStartSword, 2, {}}})},
        {"it taken away", gs::kItemContainerRemove, gs::ItemContainerRemove(gs::kInventoryContainer, 0)},
        // Experience 100, current level 3, stat 1 (sent negated).
        {"stat 1", 33, {0, 0, 0, 100, 3, 0xFF}},
        {"player-state variable 1", 172, gs::PlayerStateVarInt(1, 9)},
        {"player variable 2", 50, gs::SetClientVarInt(2, 42)},
        {"server-set int variable 1, through the replay", gs::kSetVarInt, gs::SetVarInt(1, 77)},
        {"server-set text variable 3, through the replay", gs::kSetVarString, gs::SetVarString(3, "Moorside")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearMarker();
        ASSERT_NO_FATAL_FAILURE(Send(c.opcode, c.payload));
        EXPECT_TRUE(RunUntil([&] { return Marker() == 55; })) << "the watching hook did not run";
    }

    // Stat 2 changes: nothing watches it.
    ClearMarker();
    const ChangeTracker::Ring& stats = app->interfaces.changeTracker.rings[ChangeTracker::kStatRing];
    const int32_t before = stats.count;
    ASSERT_NO_FATAL_FAILURE(Send(33, {0, 0, 0, 100, 3, 0xFE}));
    ASSERT_TRUE(RunUntil([&] { return stats.count == before + 1; })) << "the stat update arrived";
    for (int i = 0; i < 10; ++i) StepFrame();
    EXPECT_EQ(stats.storage[before % ChangeTracker::kRingSize], 2);
    EXPECT_EQ(Marker(), 0) << "a hook ran for an id it does not watch";

    // Server-set int variable 2: the replay's ring hears it, the hook does not.
    const ChangeTracker::Ring& replayed = app->interfaces.changeTracker.rings[ChangeTracker::kReplayedFirstRing];
    const int32_t sent = replayed.count;
    ASSERT_NO_FATAL_FAILURE(Send(gs::kSetVarInt, gs::SetVarInt(2, 5)));
    ASSERT_TRUE(RunUntil([&] { return replayed.count == sent + 1; })) << "the replay applied the value";
    for (int i = 0; i < 10; ++i) StepFrame();
    EXPECT_EQ(Marker(), 0) << "hook 21 ran for a variable it does not watch";
}

TEST_F(TransmitHooksApp, TheChatStampRunsItsChangeHook) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ASSERT_NE(PlayerVar(1), nullptr);
    const ComponentRef watcher = app->interfaces.interfaceManager->FindComponent(kWatcher);
    ASSERT_TRUE(watcher);
    if (!watcher->hooks) watcher->hooks = std::make_unique<ComponentHookTable>();
    watcher->hooks->Set(24, kStoreValueScript, {});
    for (int i = 0; i < 10; ++i) StepFrame();
    ClearMarker();
    for (int i = 0; i < 10; ++i) StepFrame();
    ASSERT_EQ(Marker(), 0) << "no message, no run";
    ASSERT_NO_FATAL_FAILURE(Send(gs::kGameMessage, gs::GameMessage(0, 0, "", "", "The ferry leaves at noon")));
    EXPECT_TRUE(RunUntil([&] { return Marker() == 55; })) << "the chat history's stamp did not reach hook 24";
}

}  // namespace
}  // namespace kel
