// Sub-interfaces the server binds to an NPC, through the application
// against the loopback servers' world: the interface's trigger script runs
// once a tick with the NPC bound while the NPC is there (it counts its runs
// and reads the bound NPC's type), and one bound to an NPC that is not there
// is closed by the next walk, its group let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/world_loopback_fixture.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/var_definitions.h"
#include "gameserver/component_packets.h"
#include "gameserver/zone_packets.h"
#include "model/model.h"
#include "net/sub_interface_packets.h"
#include "script/script_manager.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"
#include "ui/sub_interfaces.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/npc_entity.h"
#include "world/actors/object_stack.h"
#include "world/actors/player_entity.h"
#include "world/scene/batched_scenery_object_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_batch_entity.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/scenery_object_file.h"
#include "world/scene/scenery_object_lookup.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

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

// Bound to a scenery object or to a pile of ground items, the trigger finds
// its subject in the context slot the scenery and pile commands read: its
// script reads the object's model height, and then the pile's, through
// those commands (a run that found nothing there would end before it
// counts).
TEST_F(BoundSubInterfaceApp, ASceneryOrPileTriggerFindsItsSubjectInTheSlotItsCommandsRead) {
    StartWorldServer();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    std::shared_ptr<::gameserver::WorldLink> world;
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && (world = World()) != nullptr; })) << LogText();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(world->Cycle());
        for (int f = 0; f < 4; ++f) StepFrame();
    }
    // A scenery object of the built window whose model stands loaded.
    WorldScene& scene = *app->world.worldState->ActiveScene();
    SharedRef<SceneryObjectEntity> object;
    for (const StreamingEntry& e : scene.streaming) {
        const MapSquare* square = scene.GetSquareCell(e.x, e.z).square.Get();
        if (square == nullptr || object) continue;
        for (const SharedRef<SceneryObjectPlacement>& p : square->sceneryObjectPlacements) {
            if (!p) continue;
            SharedRef<SceneryObjectEntity> o = FindSceneryObjectOnTile(
                scene, p->id, square->squareX * 64 + p->x, square->squareZ * 64 + p->z);
            const Model* model = o ? o->model.value.Get() : nullptr;
            if (model && model->State() == kModelReady && o->shape == p->shape &&
                o->rotation == p->rotation && o->level == p->level) {
                object = o;
                break;
            }
        }
    }
    ASSERT_TRUE(object) << "no scenery object with its model in the window";
    const uint32_t tile = static_cast<uint32_t>(object->level) << 28 |
                          static_cast<uint32_t>(object->tileX) << 14 | static_cast<uint32_t>(object->tileZ);
    ASSERT_TRUE(world->Send(26, ::gameserver::OpenSceneryInterface(
                                    kNews, kPanel, 0, static_cast<uint32_t>(object->sceneryObjectId), tile,
                                    static_cast<uint8_t>(object->shape << 2 | object->rotation))));
    ASSERT_TRUE(RunUntil([&] { return Variable(7) >= 1; })) << "the scenery trigger never counted a run\n"
                                                            << LogText();
    EXPECT_EQ(Variable(8), static_cast<int32_t>(object->model.value->bounds.max[1]));

    // The server takes the object away: its placement still stands in the
    // square's file, but nothing of it is left on the tile, so the next walk
    // closes the link and its trigger runs no more.
    const CameraSystem& camera = app->world.camera;
    const ::gameserver::Zone zone{camera.sceneBaseX, camera.sceneBaseZ, object->level, object->tileX & ~7,
                                  object->tileZ & ~7};
    ::gameserver::SceneryRemove remove;
    remove.id = object->sceneryObjectId;
    remove.shape = object->shape;
    remove.rotation = object->rotation;
    remove.dx = static_cast<uint8_t>(object->tileX & 7);
    remove.dz = static_cast<uint8_t>(object->tileZ & 7);
    ASSERT_TRUE(world->Send(::gameserver::kZoneBatchOpcode,
                            ::gameserver::ZoneBatch(zone, {{::gameserver::kSubSceneryRemove,
                                                            ::gameserver::SceneryRemoveFields(remove)}})));
    ASSERT_TRUE(RunUntil([&] { return app->interfaces.subInterfaces->Find(kPanel) == nullptr; }))
        << "the link to a removed scenery object stayed open; hidden " << int{object->hidden};
    const int32_t runs = Variable(7);
    const uint32_t tick = app->script.scriptManager->TickCount();
    ASSERT_TRUE(RunUntil([&] { return app->script.scriptManager->TickCount() >= tick + 3; }));
    EXPECT_EQ(Variable(7), runs) << "the trigger ran for a removed scenery object";

    // A pile of the server's, next to the player.
    const std::shared_ptr<PlayerEntity> local = app->world.localPlayer.GetPlayer();
    ASSERT_TRUE(local);
    const int32_t tileX = (static_cast<int32_t>(local->position[0]) >> 9) - 3;
    const int32_t tileZ = static_cast<int32_t>(local->position[2]) >> 9;
    constexpr int32_t kAxe = 1;
    ASSERT_TRUE(world->Send(world->With([&](::gameserver::ServerWorld& w) {
        return w.GroundItem({tileX, tileZ}, kAxe, 1, true);
    })));
    ObjectStack* pile = nullptr;
    ASSERT_TRUE(RunUntil(
        [&] { return (pile = app->world.groundItems.Find(local->level, tileX, tileZ)) != nullptr; }));
    const uint32_t at = static_cast<uint32_t>(local->level) << 28 | static_cast<uint32_t>(tileX) << 14 |
                        static_cast<uint32_t>(tileZ);
    ASSERT_TRUE(world->Send(121, ::gameserver::OpenGroundItemInterface(kNews, kPanel, 0, kAxe, at)));
    ASSERT_TRUE(RunUntil([&] { return Variable(9) >= 1; })) << "the pile trigger never counted a run\n"
                                                            << LogText();
    int32_t tallest = 0;
    for (const StackEntry& entry : pile->shown)
        if (entry.model && entry.model->State() == kModelReady)
            tallest = std::max(tallest, static_cast<int32_t>(entry.model->bounds.max[1]));
    EXPECT_EQ(Variable(10), tallest);
}

// An object the scene holds only as a record of its block's merged model is
// bound too: its trigger runs, and the height command finds it in slot 1
// (a stand-in has no model of its own, so it stands 0 high). The client
// keeps a merged object's own entity beside its stand-in; the test drops
// that one from its chunk's list, which leaves the stand-in alone there.
TEST_F(BoundSubInterfaceApp, ASceneryTriggerBindsAnObjectHeldOnlyInItsBlocksMergedModel) {
    StartWorldServer();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    std::shared_ptr<::gameserver::WorldLink> world;
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && (world = World()) != nullptr; })) << LogText();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(world->Cycle());
        for (int f = 0; f < 4; ++f) StepFrame();
    }
    WorldScene& scene = *app->world.worldState->ActiveScene();
    SharedRef<SceneryObjectEntity> own;
    BatchedSceneryObjectEntity* standIn = nullptr;
    SceneryChunk* chunk = nullptr;
    const auto find = [&] {
        for (const StreamingEntry& e : scene.streaming) {
            MapSquare* square = scene.GetSquareCell(e.x, e.z).square.Get();
            if (square == nullptr) continue;
            for (auto& row : square->sceneryChunks)
                for (SceneryChunk* c : row) {
                    if (c == nullptr) continue;
                    for (const SharedRef<SceneryObjectEntity>& o : c->sceneryObjects)
                        if (o && o->standIn != nullptr && !o->standIn->removed) {
                            own = o;
                            standIn = o->standIn;
                            chunk = c;
                            return true;
                        }
                }
        }
        return false;
    };
    ASSERT_TRUE(RunUntil(find)) << "no merged object in the window";
    std::erase(chunk->sceneryObjects, own);
    const uint32_t tile = static_cast<uint32_t>(standIn->level) << 28 |
                          static_cast<uint32_t>(standIn->tileX) << 14 | static_cast<uint32_t>(standIn->tileZ);
    ASSERT_TRUE(world->Send(26, ::gameserver::OpenSceneryInterface(
                                    kNews, kPanel, 0, static_cast<uint32_t>(standIn->GetSceneryObjectId()),
                                    tile, static_cast<uint8_t>(standIn->shape << 2 | standIn->rotation))));
    ASSERT_TRUE(RunUntil([&] { return Variable(7) >= 1; }))
        << "the trigger of a merged object never counted a run\n"
        << LogText();
    EXPECT_EQ(Variable(8), 0);
    EXPECT_NE(app->interfaces.subInterfaces->Find(kPanel), nullptr) << "the link stays open";
    chunk->sceneryObjects.push_back(own);
}

}  // namespace
}  // namespace kel
