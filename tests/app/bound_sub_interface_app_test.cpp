// Sub-interfaces the server binds to an NPC, through the application
// against the loopback servers' world: the interface's trigger script runs
// once a tick with the NPC bound while the NPC is there (it counts its runs
// and reads the bound NPC's type), and one bound to an NPC that is not there
// is closed by the next walk, its group let go.
#include <gtest/gtest.h>

#include <memory>

#include "app/world_loopback_fixture.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/var_definitions.h"
#include "gameserver/component_packets.h"
#include "net/sub_interface_packets.h"
#include "script/engine/script_manager.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"
#include "ui/sub_interfaces.h"
#include "world/actors/npc_entity.h"

namespace kel {
namespace {

constexpr int32_t kGame = 13;
constexpr uint32_t kPanel = kGame << 16 | 16;
// The login news, whose trigger script (trigger 24, subject 11) the default data holds.
constexpr uint16_t kNews = 11;

class BoundSubInterfaceApp : public test::WorldLoopback {
protected:
    int32_t Variable(int32_t id) {
        DefinitionRegistry& registry = *app->data.definitionRegistry;
        const SharedRef<Definition>* found = registry.GetVarDefinition(VarDomain::ByIndex(0), id);
        if (found == nullptr || !*found) return -1;
        return app->world.clientVariables.FindInt(*DefinitionAs<VarDefinition>(*found));
    }
    const TargetSubInterface* Bound() {
        return dynamic_cast<const TargetSubInterface*>(app->interfaces.subInterfaces->Find(kPanel).get());
    }
};

TEST_F(BoundSubInterfaceApp, TheTriggerRunsEachTickWithTheNpcBoundAndALeftNpcClosesIt) {
    StartWorldServer();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    std::shared_ptr<::gameserver::WorldLink> world;
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && (world = World()) != nullptr; })) << LogText();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(world->Cycle());
        for (int f = 0; f < 4; ++f) StepFrame();
    }
    ASSERT_TRUE(RunUntil([&] { return !app->world.actors.npcs.localList.empty(); })) << "no NPC came";
    const int32_t index = app->world.actors.npcs.localList.front();
    const std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(index);
    ASSERT_TRUE(npc);

    ASSERT_TRUE(
        world->Send(102, ::gameserver::OpenNpcInterface(kNews, kPanel, 0, static_cast<uint16_t>(index))));
    ASSERT_TRUE(RunUntil([&] { return Bound() != nullptr && Variable(5) >= 1; }))
        << "the trigger never ran; runs " << Variable(5) << "\n"
        << LogText();
    EXPECT_EQ(Bound()->npcIndex, index);
    EXPECT_EQ(Variable(6), npc->typeId) << "the script did not see the bound NPC";
    // Once a tick: ten more ticks, ten more runs.
    const int32_t runs = Variable(5);
    const uint32_t tick = app->script.scriptManager->TickCount();
    ASSERT_TRUE(RunUntil([&] { return app->script.scriptManager->TickCount() >= tick + 10; }));
    const int32_t ticks = static_cast<int32_t>(app->script.scriptManager->TickCount() - tick);
    EXPECT_EQ(Variable(5) - runs, ticks);

    // An NPC index nobody holds: the next walk closes the link and runs nothing.
    const int32_t before = Variable(5);
    ASSERT_TRUE(world->Send(102, ::gameserver::OpenNpcInterface(kNews, kPanel, 0, 2047)));
    ASSERT_TRUE(RunUntil([&] { return Bound() == nullptr || Bound()->npcIndex == 2047; }));
    ASSERT_TRUE(RunUntil([&] { return app->interfaces.subInterfaces->Find(kPanel) == nullptr; }))
        << "the link to a missing NPC stayed open";
    EXPECT_EQ(Variable(5), before) << "the trigger ran for a missing NPC";
}

}  // namespace
}  // namespace kel
