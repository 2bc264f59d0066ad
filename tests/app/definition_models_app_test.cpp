// The definitions' models through the running client: after the game login
// against the loopback servers, the registry's item and NPC getters build
// the default set's sword, shield and guard (body and head) on the asset
// workers, frame by frame, to the ready state, with no failure logged.
#include "app/world_loopback_fixture.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/item_definition.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/npc_definition.h"
#include "model/model.h"

namespace kel {
namespace {

using DefinitionModelsApp = test::WorldLoopback;

template <typename T>
const T* Get(MyrApp& app, int32_t type, int32_t id) {
    const SharedRef<Definition>* h = app.data.definitionRegistry->TypeList(type)->Get(id, nullptr);
    return h && *h ? static_cast<const T*>(h->Get()) : nullptr;
}

TEST_F(DefinitionModelsApp, TheRegistryBuildsTheDefaultItemsAndNpcsModels) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_NE(app->world.modelBuilds, nullptr);
    ModelBuildService* builds = app->world.modelBuilds.get();
    struct Wanted {
        const char* what;
        AssetHandle<Model> handle;
        LoadStatus last = LoadStatus::kNotYet;
    };
    Wanted sword{"sword (item 4)"}, shield{"shield (item 5)"}, guard{"guard (NPC 1)"}, head{"guard's head"};
    auto step = [&] {
        const auto* s = Get<ItemDefinition>(*app, 10, 4);
        const auto* d = Get<ItemDefinition>(*app, 10, 5);
        const auto* g = Get<NpcDefinition>(*app, 9, 1);
        if (!s || !d || !g) return false;
        sword.last = s->GetModel(builds, sword.handle, nullptr);
        shield.last = d->GetModel(builds, shield.handle, nullptr);
        guard.last = g->GetModel(builds, guard.handle, nullptr, nullptr, nullptr);
        head.last = g->GetHeadModel(builds, head.handle, nullptr, nullptr, nullptr);
        for (Wanted* w : {&sword, &shield, &guard, &head})
            if (w->last != LoadStatus::kReady) return false;
        return true;
    };
    auto code = [](LoadStatus s) { return static_cast<int>(s); };
    ASSERT_TRUE(RunUntil(step)) << "not yet 0, ready 1, failed 2: sword " << code(sword.last) << ", shield "
                                << code(shield.last) << ", guard " << code(guard.last) << ", head "
                                << code(head.last) << "\n"
                                << LogText();
    for (Wanted* w : {&sword, &shield, &guard, &head}) {
        ASSERT_TRUE(w->handle.value) << w->what;
        const Model& m = *w->handle.value;
        EXPECT_EQ(m.State(), kModelReady) << w->what;
        EXPECT_FALSE(m.meshes.Empty()) << w->what;
    }
    EXPECT_EQ(guard.handle.value->modelId, 1) << "an NPC's model carries its id";
    EXPECT_EQ(guard.handle.value->sourceIds.Size(), 3u) << "its three part models";
    // Asked again, each answers from the list's cache at once.
    AssetHandle<Model> again;
    EXPECT_EQ(Get<ItemDefinition>(*app, 10, 4)->GetModel(builds, again, nullptr), LoadStatus::kReady);
    EXPECT_EQ(again.value.Get(), sword.handle.value.Get());
    const std::string log = LogText();
    EXPECT_EQ(log.find("Composite model"), std::string::npos) << log;
}

}  // namespace
}  // namespace kel
