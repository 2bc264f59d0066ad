// The definitions' models through the running client: after the game login
// against the loopback servers, the registry's item and NPC getters build
// the default set's sword, shield and guard (body and head) on the asset
// workers, frame by frame, to the ready state, with no failure logged; so
// do the loopback world's villager and farmer, and the default scenery's
// models to the state the scene finishes them from.
#include "app/world_loopback_fixture.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/item_definition.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/npc_definition.h"
#include "defs/types/scenery_definition.h"
#include "model/model.h"

namespace kel {
namespace {

using DefinitionModelsApp = test::WorldLoopback;

// Returns the definition as a T, or null when the list gives no handle or an empty one. The cast
// is unchecked, so T has to match the type number: the callers pair 10 with ItemDefinition and 9
// with NpcDefinition.
template <typename T>
const T* Get(MyrApp& app, int32_t type, int32_t id) {
    // No status is asked for, so a null answer does not tell a record still loading from one that
    // failed. The polling callers simply try again on the next pass.
    const SharedRef<Definition>* h = app.data.definitionRegistry->TypeList(type)->Get(id, nullptr);
    return h && *h ? static_cast<const T*>(h->Get()) : nullptr;
}

TEST_F(DefinitionModelsApp, TheRegistryBuildsTheDefaultItemsAndNpcsModels) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_NE(app->world.modelBuilds, nullptr);
    ModelBuildService* builds = app->world.modelBuilds.get();
    // One model under test. The handle and last status live outside the polling lambda, so each
    // pass goes on with the same handle and a timeout can report how far each model came.
    struct Wanted {
        const char* what;
        AssetHandle<Model> handle{};
        LoadStatus last = LoadStatus::kNotYet;
    };
    Wanted sword{"sword (item 4)"}, shield{"shield (item 5)"}, guard{"guard (NPC 1)"}, head{"guard's head"};
    // One polling pass, run by RunUntil until it returns true.
    auto step = [&] {
        const auto* s = Get<ItemDefinition>(*app, 10, 4);
        const auto* d = Get<ItemDefinition>(*app, 10, 5);
        const auto* g = Get<NpcDefinition>(*app, 9, 1);
        // Leaving here keeps every status as it was, so a definition that never arrives shows as 0
        // (not yet) in the failure text rather than as 2 (failed).
        if (!s || !d || !g) return false;
        // All four models are requested before any status is looked at. Returning at the first
        // unready one would leave the later models unrequested until the earlier ones were done.
        sword.last = s->GetModel(builds, sword.handle, nullptr);
        shield.last = d->GetModel(builds, shield.handle, nullptr);
        guard.last = g->GetModel(builds, guard.handle, nullptr, nullptr, nullptr);
        head.last = g->GetHeadModel(builds, head.handle, nullptr, nullptr, nullptr);
        for (Wanted* w : {&sword, &shield, &guard, &head})
            if (w->last != LoadStatus::kReady) return false;
        return true;
    };
    auto code = [](LoadStatus s) { return static_cast<int>(s); };
    // The streamed text is evaluated only when the assertion fails, after RunUntil has returned,
    // so the codes are those of the last pass.
    ASSERT_TRUE(RunUntil(step)) << "not yet 0, ready 1, failed 2: sword " << code(sword.last) << ", shield "
                                << code(shield.last) << ", guard " << code(guard.last) << ", head "
                                << code(head.last) << "\n"
                                << LogText();
    for (Wanted* w : {&sword, &shield, &guard, &head}) {
        // This must stop the test, because the next line dereferences the handle.
        ASSERT_TRUE(w->handle.value) << w->what;
        const Model& m = *w->handle.value;
        EXPECT_EQ(m.State(), kModelReady) << w->what;
        EXPECT_FALSE(m.meshes.Empty()) << w->what;
    }
    EXPECT_EQ(guard.handle.value->modelId, 1) << "an NPC's model carries its id";
    EXPECT_EQ(guard.handle.value->sourceIds.Size(), 3u) << "its three part models";
    // Asked again, each answers from the list's cache at once.
    AssetHandle<Model> again;
    // A new, empty handle and a single call without polling: kReady can then come neither from the
    // earlier handle nor from a build given more frames. The pointer comparison below shows that
    // both handles share one model.
    EXPECT_EQ(Get<ItemDefinition>(*app, 10, 4)->GetModel(builds, again, nullptr), LoadStatus::kReady);
    EXPECT_EQ(again.value.Get(), sword.handle.value.Get());
    // The log is read after the last request, so the repeated one is covered too.
    const std::string log = LogText();
    EXPECT_EQ(log.find("Composite model"), std::string::npos) << log;
}

// The loopback world's wanderers: the guard's models recoloured.
TEST_F(DefinitionModelsApp, TheWanderersModelsBuild) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ModelBuildService* builds = app->world.modelBuilds.get();
    ASSERT_NE(builds, nullptr);
    AssetHandle<Model> villager, farmer;
    LoadStatus a = LoadStatus::kNotYet, b = LoadStatus::kNotYet;
    // Looks the NPC up afresh on each call, so the same lambda serves the polling, where null
    // means try again, and the name checks at the end, where the record is known to be there.
    auto npc = [&](int32_t id) { return Get<NpcDefinition>(*app, 9, id); };
    ASSERT_TRUE(RunUntil([&] {
        const NpcDefinition* v = npc(::gameserver::kVillagerNpc);
        const NpcDefinition* f = npc(::gameserver::kFarmerNpc);
        if (!v || !f) return false;
        // Both statuses are stored before they are compared. With the calls inside the && below,
        // the farmer would not be requested until the villager was ready.
        a = v->GetModel(builds, villager, nullptr, nullptr, nullptr);
        b = f->GetModel(builds, farmer, nullptr, nullptr, nullptr);
        return a == LoadStatus::kReady && b == LoadStatus::kReady;
    })) << static_cast<int>(a)
        << " " << static_cast<int>(b) << "\n"
        << LogText();
    for (const AssetHandle<Model>* h : {&villager, &farmer}) {
        // The handle has to be filled before its model is read, hence an assertion that ends the
        // test.
        ASSERT_TRUE(h->value);
        EXPECT_EQ(h->value->State(), kModelReady);
        EXPECT_EQ(h->value->sourceIds.Size(), 3u) << "the guard's three part models";
    }
    EXPECT_EQ(npc(::gameserver::kVillagerNpc)->Name(), "Villager");
    EXPECT_EQ(npc(::gameserver::kFarmerNpc)->Name(), "Farmer");
}

// The default scenery: the tree (both of its shapes), the house, the rock,
// the fence and the chimney, each built to state 3 for the scene to finish.
TEST_F(DefinitionModelsApp, TheRegistryBuildsTheDefaultSceneryModels) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ModelBuildService* builds = app->world.modelBuilds.get();
    ASSERT_NE(builds, nullptr);
    // One placement to build: definition id, shape and rotation go into GetModel, while smooth is
    // only the value expected on the finished meshes.
    struct Wanted {
        const char* what;
        int32_t id;
        uint8_t shape;
        uint8_t rotation;
        uint8_t smooth;  // the definition's opcode-22 flag
        AssetHandle<Model> handle{};
        LoadStatus last = LoadStatus::kNotYet;
    };
    // The tree's definition appears twice, with shapes 10 and 22, so one record has to yield two
    // models. Both rows expect smooth 1 because the flag belongs to the definition, not the shape.
    // The handle and status are left to their default initialisers.
    Wanted wanted[] = {{"tree", 1, 10, 1, 1}, {"tree stump", 1, 22, 0, 1}, {"house", 4, 10, 0, 0},
                       {"rock", 5, 10, 2, 0}, {"fence", 6, 0, 3, 0},       {"chimney", 7, 10, 0, 0}};
    ASSERT_TRUE(RunUntil([&] {
        bool all = true;
        for (Wanted& w : wanted) {
            const auto* d = Get<SceneryDefinition>(*app, SceneryDefinition::kType, w.id);
            if (d == nullptr) return false;
            w.last = d->GetModel(builds, w.handle, w.shape, w.rotation, 0, nullptr);
            // GetModel has already run for this entry, so an unready one turns the result false
            // without keeping the rest of the loop from requesting their models. For example, a
            // tree still at kNotYet does not delay the chimney.
            all = all && w.last == LoadStatus::kReady;
        }
        return all;
    })) <<
        [&] {
            // This lambda is called on the spot, but only if the assertion fails, and lists every
            // entry with its last status, such as "rock 0, ".
            std::string s;
            for (const Wanted& w : wanted)
                s += std::string(w.what) + " " + std::to_string(int(w.last)) + ", ";
            return s + "\n" + LogText();
        }();
    for (const Wanted& w : wanted) {
        ASSERT_TRUE(w.handle.value) << w.what;
        const Model& m = *w.handle.value;
        // The expected state differs from the items' and NPCs' kModelReady: scenery models count
        // as delivered at this earlier state, and waiting for kModelReady here would be wrong.
        EXPECT_EQ(m.State(), kModelSlotsAssigned) << w.what;
        // An empty mesh list would let the loop below pass without checking anything.
        ASSERT_FALSE(m.meshes.Empty()) << w.what;
        for (const ModelMeshPtr& mesh : m.meshes)
            EXPECT_EQ(mesh->Geometry().smoothNormals, w.smooth) << w.what;
    }
    EXPECT_EQ(wanted[0].handle.value->sourceIds.Size(), 2u) << "trunk and crown";
    const auto* tree = Get<SceneryDefinition>(*app, SceneryDefinition::kType, 1);
    AssetHandle<Model> none;
    // Shape 4 is neither of the tree's two shapes requested above. One call without polling must
    // answer kFailed, not kNotYet, or a caller would keep asking for a model that cannot come.
    EXPECT_EQ(tree->GetModel(builds, none, 4, 0, 0, nullptr), LoadStatus::kFailed) << "no model for a wall";
    // Taken after the refused request, so that refusal must not log a composite model message
    // either.
    const std::string log = LogText();
    EXPECT_EQ(log.find("Composite model"), std::string::npos) << log;
}

}  // namespace
}  // namespace kel
