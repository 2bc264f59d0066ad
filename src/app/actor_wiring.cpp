// Wiring of the actors' services and packets.
#include "app/actor_wiring.h"

#include <unordered_map>
#include <unordered_set>

#include "app/app_script_client.h"
#include "app/builtin_tables.h"
#include "app/connection_area.h"
#include "app/data_area.h"
#include "app/myr_app.h"
#include "core/math/random_state.h"
#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/registry/records/startup_records.h"
#include "defs/types/item_definition.h"
#include "defs/types/models/appearance_configuration.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/models/model_cache_owner.h"
#include "defs/types/npc_definition.h"
#include "defs/types/player_variant_variables.h"
#include "defs/types/records/actor_overlay_definitions.h"
#include "defs/types/records/animation_set_definition.h"
#include "defs/types/records/spot_effect_definition.h"
#include "gl/frame_step.h"
#include "model/anim/animation_instance_baker.h"
#include "model/model.h"
#include "net/actor_effect_packets.h"
#include "net/actor_update_packets.h"
#include "net/chat/chat_name_list.h"
#include "net/chat_history.h"
#include "net/local_player_state.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/var_entries.h"
#include "web/login_flow.h"
#include "world/actors/ground_height_on_player_level.h"
#include "world/actors/npc_entity.h"
#include "world/actors/update/player_appearance.h"
#include "world/scene/cycle_ticket_registry.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

namespace {

// The game's ground marker model, in the models archive.
constexpr int32_t kGroundMarkerModelId = 10;
// The sprite that pulses over every ground marker.
constexpr int32_t kGroundMarkerSpriteId = 42;

// The kit and appearance configurations of the registry's start-up records,
// read again whenever the registry holds other records (a new registry, or
// the records decoded anew). Until then a player's look has no slots.
struct AppearanceSources {
    // Both addresses are kept only to compare with the registry's current records, and are not
    // read through. They start null, so the first refresh that finds both records present reads
    // the configurations.
    const void* record3 = nullptr;
    const void* record6 = nullptr;
    // The actors' services point straight at these two members. A refresh therefore assigns new
    // contents in place, and the addresses handed out earlier stay good.
    PlayerKitConfig kit;
    AppearanceConfiguration appearance;
    // The marks' counts from record 3 (opcodes 13 to 15: hit slots, bar
    // group limit, bar lists) and the registry's hit and bar definitions.
    ActorOverlayRules overlayRules;
};

// A definition of the registry once it is loaded; null while it loads or
// when there is none.
template <typename T>
const T* LoadedRecord(DefinitionRegistry* registry, int32_t id) {
    // A missing registry, one that is not ready and a negative id all end here, before the
    // registry is asked for anything.
    if (registry == nullptr || !registry->IsReady() || id < 0) return nullptr;
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Definition>* found = registry->Get(T::kType, id, &status);
    // Null can come from either level: the registry may return no slot, or a slot whose reference
    // is still empty. The definition is handed out only when the status also says ready.
    return status == LoadStatus::kReady && found && *found ? DefinitionAs<T>(*found) : nullptr;
}

// The object is built on the first call and lives until the program ends. That is why the hit and
// bar callbacks may capture a reference to its rules, and why the services may hold plain pointers
// into it, even when the registry is replaced.
AppearanceSources& Sources() {
    static AppearanceSources sources;
    return sources;
}

// Views of definitions, made once each a definition is ready.
struct DefinitionViews {
    // The maps are keyed by definition id, and nothing is erased from them. An unordered_map keeps
    // its elements in place when it grows, so a view pointer given out earlier stays valid until
    // the whole struct goes.
    std::unordered_map<int32_t, AnimationSetView> sets;
    std::unordered_map<int32_t, NpcTypeView> npcs;
    std::unordered_map<int32_t, ItemLookView> items;
};

// Null means the view cannot be made yet. Nothing is stored in that case, so the same id is tried
// again on the next call, while a finished view is returned without asking the registry.
const ItemLookView* ItemView(DefinitionViews& v, DefinitionRegistry* registry, int32_t id) {
    if (const auto it = v.items.find(id); it != v.items.end()) return &it->second;
    if (!registry || !registry->IsReady()) return nullptr;
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Definition>* ref = registry->Get(ItemDefinition::kType, id, &status);
    // The cast of an empty reference gives null, so a missing definition and one of another type
    // take the same way out.
    const auto* d = ref ? dynamic_cast<const ItemDefinition*>(ref->Get()) : nullptr;
    if (!d) return nullptr;
    ItemLookView look;
    // Each id set holds the three body models first and the two head models after them. For the
    // second head model k is 1, so it is read from index 4 of its set. The first array index picks
    // the set: 0 for idSet1 and 1 for idSet2.
    for (int k = 0; k < 3; ++k) {
        look.bodyModels[0][k] = d->idSet1[static_cast<size_t>(k)];
        look.bodyModels[1][k] = d->idSet2[static_cast<size_t>(k)];
    }
    for (int k = 0; k < 2; ++k) {
        look.headModels[0][k] = d->idSet1[static_cast<size_t>(k) + 3];
        look.headModels[1][k] = d->idSet2[static_cast<size_t>(k) + 3];
    }
    // The lists are copied, so the view does not depend on the definition staying loaded.
    look.recolourTo.assign(d->RecolourReplace().begin(), d->RecolourReplace().end());
    look.retextureTo.assign(d->RetextureReplace().begin(), d->RetextureReplace().end());
    return &v.items.emplace(id, std::move(look)).first->second;
}

// Works as ItemView does: a stored view first, then the registry, and null without storing
// anything while the definition is not there.
const AnimationSetView* SetView(DefinitionViews& v, DefinitionRegistry* registry, int32_t id) {
    if (const auto it = v.sets.find(id); it != v.sets.end()) return &it->second;
    if (!registry) return nullptr;
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Definition>* ref = registry->Get(AnimationSetDefinition::kType, id, &status);
    const auto* d = ref ? dynamic_cast<const AnimationSetDefinition*>(ref->Get()) : nullptr;
    if (!d) return nullptr;
    AnimationSetView s;
    s.stand = d->stand;
    s.idleSequences = d->idleIds;
    // The weights are converted one at a time in the record's order, so each keeps its index in
    // the new list.
    for (int32_t w : d->idleWeights) s.idleWeights.push_back(static_cast<uint32_t>(w));
    s.idleTotalWeight = static_cast<uint32_t>(d->idleTotalWeight);
    s.overheadHeight = d->extraValue;
    s.turnNeg = d->turnInPlaceA;
    s.turnPos = d->turnInPlaceB;
    // The three gait arrays share one slot order: straight, back, side A, side B, turn A, turn B.
    // Slot 3, for example, is walkSideB, runSideB or slowSideB, so one index picks the same
    // direction in each gait. A change of order must be made in all three.
    const int32_t walk[6] = {d->walk, d->walkBack, d->walkSideA, d->walkSideB, d->walkTurnA, d->walkTurnB};
    const int32_t run[6] = {d->run, d->runBack, d->runSideA, d->runSideB, d->runTurnA, d->runTurnB};
    const int32_t slow[6] = {d->slow, d->slowBack, d->slowSideA, d->slowSideB, d->slowTurnA, d->slowTurnB};
    std::copy(walk, walk + 6, s.walk);
    std::copy(run, run + 6, s.run);
    std::copy(slow, slow + 6, s.slow);
    // The footprint and the two limits, as the record keeps them.
    s.tiltWidth = d->pairA1;
    s.tiltLength = d->pairA2;
    s.tiltPitchLimit = d->pairB1;
    s.tiltRollLimit = d->pairB2;
    return &v.sets.emplace(id, std::move(s)).first->second;
}

// The view holds copies of the record's values, so its readers need not keep the definition. As
// with the other views, null stores nothing and the id is asked for again.
const NpcTypeView* NpcView(DefinitionViews& v, DefinitionRegistry* registry, int32_t id) {
    if (const auto it = v.npcs.find(id); it != v.npcs.end()) return &it->second;
    if (!registry) return nullptr;
    const SharedRef<Definition>* ref = registry->GetNpcDefinition(id);
    const auto* d = ref ? dynamic_cast<const NpcDefinition*>(ref->Get()) : nullptr;
    if (!d) return nullptr;
    NpcTypeView t;
    t.name = d->Name();
    // A size below one tile is raised to 1: a record value of 0 gives 1, while 3 stays 3.
    t.size = std::max<int32_t>(d->value12, 1);
    t.combatLevel = d->value95;
    t.animationSetId = d->value127;
    t.overheadHeight = d->overheadHeight;
    t.headMarkerId = d->headMarkerId;
    // The record's three set-only flags that default to clear.
    t.drawOrder = {d->flag99, d->flag143, d->flag141};
    // Only the lengths of the find lists are kept here, not the colours and textures themselves.
    t.recolourCount = static_cast<int32_t>(d->RecolourFind().size());
    t.retextureCount = static_cast<int32_t>(d->RetextureFind().size());
    t.iconIds.assign(d->IconIds().begin(), d->IconIds().end());
    t.iconIndices.assign(d->IconIndices().begin(), d->IconIndices().end());
    t.models.assign(d->Models().begin(), d->Models().end());
    t.headModels.assign(d->HeadModels().begin(), d->HeadModels().end());
    t.turnRate = NpcTurnRate(d->value103);
    t.pickFirst = d->value181a;
    t.pickSecond = d->value181b;
    t.ambientOn = d->flag134 != 0;
    // std::copy does not check the target, so ambientSounds must have at least as many places as
    // ids134.
    std::copy(d->ids134.begin(), d->ids134.end(), t.ambientSounds.begin());
    t.ambientRange = d->byte134;
    t.ambientDistance = d->value168;
    t.ambientVolume = d->value140;
    // A record without a box leaves fixedBox as the view was created, so readers can tell that the
    // NPC has none.
    if (d->box) {
        NpcTypeView::Box box;
        std::copy(d->box->min, d->box->min + 3, box.min);
        std::copy(d->box->max, d->box->max + 3, box.max);
        t.fixedBox = box;
    }
    return &v.npcs.emplace(id, std::move(t)).first->second;
}

// The plain model of a model file, built once an id and shared by every
// entity that shows it.
class PlainModels {
public:
    // Meant to be called again until it stops answering kNotYet. The first calls fetch the file
    // and submit a build, later ones poll that build, and the call that finds it done prepares the
    // model and hands it out. The out reference is written only together with kReady.
    LoadStatus Get(DefinitionRegistry* registry, ModelBuildService* service, int32_t modelId,
                   SharedRef<Model>& out) {
        // This test comes before the map lookup, which would otherwise add an empty handle for
        // each bad id.
        if (modelId < 0 || failed_.count(modelId) != 0) return LoadStatus::kFailed;
        // The first request for an id creates an empty handle here. An empty handle means that no
        // build has been submitted yet, and the steps below rely on that.
        AssetHandle<Model>& handle = handles_[modelId];
        if (handle.Poll()) {
            Model& m = *handle.value;
            // The finishing work is done by the first caller to find the build complete. The state
            // then changes to ready, and since the model is shared, later callers skip the block.
            if (m.State() != kModelReady) {
                m.QuantisePositions();
                m.BuildShaderKeys();
                m.CreateGpuBuffers();
                m.SetState(kModelReady);
            }
            out = handle.value;
            return LoadStatus::kReady;
        }
        // The handle is neither finished nor empty, so a build is under way. Without this return
        // each call in the meantime would submit another build of the same model.
        if (!handle.Empty()) return LoadStatus::kNotYet;
        // Parts that do not exist yet count as waiting and not as failure, because a failure would
        // put the id in failed_ for the rest of this object's life.
        if (registry == nullptr || service == nullptr || !service->ModelsEnabled() || !registry->IsReady())
            return LoadStatus::kNotYet;
        // The archive is reached through the NPC type list, whatever the model is for; ground
        // markers, tile paths and target arrows use it too. A null list or one of another type
        // gives a null owner.
        auto* owner = dynamic_cast<ModelCacheOwner*>(registry->TypeList(NpcDefinition::kType));
        DefinitionArchive* archive = owner != nullptr ? owner->ModelArchive() : nullptr;
        if (archive == nullptr) return LoadStatus::kNotYet;
        SharedRef<ByteBuffer> file;
        const LoadStatus fetched = archive->RequestFile(file, static_cast<uint32_t>(modelId), 0, 1, true);
        // A model file that is not there is not asked for again.
        if (fetched == LoadStatus::kFailed) failed_.insert(modelId);
        // Waiting and failure both go back to the caller as they are. The handle is still empty,
        // so an id whose file is on its way asks for it again on the next call.
        if (fetched != LoadStatus::kReady) return fetched;
        // When the service has no room, the fetched file is let go with this call and requested
        // again on the next one.
        if (!service->CanSubmit(model_build::kItemPriority)) return LoadStatus::kNotYet;
        std::vector<SharedRef<ByteBuffer>> files;
        files.push_back(std::move(file));
        ModelBuild build =
            service->Create(model_build::kItemPriority, model_build::kReadyLevel, 1, files, {modelId});
        // Nothing has been stored in the handle so far, so a build that could not be created is
        // tried again from the start.
        if (!build.resource || !build.params) return LoadStatus::kNotYet;
        // The parameters have to be filled in before Submit hands the build over.
        build.params->lightness = 64;
        build.params->modelId = modelId;
        service->Submit(build);
        // From here on the handle is no longer empty, which sends later calls to the poll at the
        // top and not to a second submit.
        handle.value = build.model;
        handle.pending = build.resource;
        return LoadStatus::kNotYet;
    }

private:
    // The handles keep their models referenced for as long as this object lives, even when no
    // entity shows them.
    std::unordered_map<int32_t, AssetHandle<Model>> handles_;
    // Ids are only added here, so an id that has failed once keeps failing until a new PlainModels
    // is made.
    std::unordered_set<int32_t> failed_;
};

// A spot effect's definition once the registry has it: not yet while it
// loads, failed when there is none.
LoadStatus SpotEffectOf(MyrApp& app, int32_t effectId, SharedRef<Definition>& out) {
    DefinitionRegistry* registry = app.data.definitionRegistry.get();
    if (!registry || !registry->IsReady()) return LoadStatus::kNotYet;
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Definition>* ref = registry->Get(SpotEffectDefinition::kType, effectId, &status);
    // A missing definition is final only when the registry reports failure; any other status means
    // the caller should ask again.
    if (ref == nullptr || dynamic_cast<const SpotEffectDefinition*>(ref->Get()) == nullptr)
        return status == LoadStatus::kFailed ? LoadStatus::kFailed : LoadStatus::kNotYet;
    // The caller receives its own reference, which keeps the definition alive while its model or
    // animation is read. On the other paths the out parameter is left as it was.
    out = *ref;
    return LoadStatus::kReady;
}

}  // namespace

// Most callbacks capture the application or its world by reference, so both must outlive the
// services. The managers behind them are looked up at each call, which lets them be created later
// or replaced. A second call puts new callbacks in place and starts with empty view and model
// caches.
void WireActorServices(MyrApp& app) {
    ActorServices& s = app.world.actors.services;
    WorldArea& world = app.world;
    // The callbacks go into the shared rules now, while the counts and the services' pointer to
    // the rules are set by RefreshAppearanceConfiguration once the records are loaded.
    ActorOverlayRules& rules = Sources().overlayRules;
    // The two out values are written only when the answer is true. False covers both a definition
    // that is still loading and one that does not exist.
    rules.hitDefinition = [&app](int32_t type, int32_t& duration, int32_t& replaceMode) {
        const ActorLabelDefinition* label =
            LoadedRecord<ActorLabelDefinition>(app.data.definitionRegistry.get(), type);
        if (label == nullptr) return false;
        duration = label->setting9;
        replaceMode = label->setting12;
        return true;
    };
    rules.barPriority = [&app](int32_t id, int32_t& priority) {
        const ActorOverlayDefinition* bar =
            LoadedRecord<ActorOverlayDefinition>(app.data.definitionRegistry.get(), id);
        if (bar == nullptr) return false;
        priority = bar->order;
        return true;
    };
    // The animation set, NPC and item callbacks share this one cache, and it lives as long as one
    // of them holds it.
    auto views = std::make_shared<DefinitionViews>();
    // The grid's ground at the point itself, over water on its surface.
    s.groundHeight = [&world](int32_t level, float x, float z, int32_t& height) {
        // Having no scene, waiting for a square and failing all become false here, so the height
        // may be used only after a true answer. The fractions of x and z are cut off.
        const WorldScene* scene = world.worldState ? world.worldState->ActiveScene() : nullptr;
        if (scene == nullptr) return false;
        return scene->grid.GetGroundHeight(height, level, static_cast<int32_t>(x), static_cast<int32_t>(z),
                                           true, 0) == LoadStatus::kReady;
    };
    // Without a scene the lookup still runs and is given a null grid, so the answer for that case
    // is the grid function's own.
    s.actorGround = [&world](int32_t level, float x, float z) {
        const WorldScene* scene = world.worldState ? world.worldState->ActiveScene() : nullptr;
        return MapSquareGrid::ActorGroundHeight(scene ? &scene->grid : nullptr, level, x, z, 0);
    };
    // The stand offsets of the tile, as the terrain under the active scene
    // keeps them for its square.
    s.standOffset = [&world](int32_t level, float x, float z) {
        WorldScene* scene = world.worldState ? world.worldState->ActiveScene() : nullptr;
        // Negative positions are turned away before the shifts, which would give negative square
        // numbers.
        if (scene == nullptr || x < 0 || z < 0) return 0;
        const int32_t fx = static_cast<int32_t>(x), fz = static_cast<int32_t>(z);
        // A tile is 512 units wide and a square is 64 tiles, or 32768 units, hence the shifts by 9
        // and 15. For x = 40000 the square is 1; the world tile is 78, and 78 & 63 gives tile 14
        // within that square.
        const MapSquare* square = scene->GetSquareCell(fx >> 15, fz >> 15).square.Get();
        // Terrain that is not settled yet counts as having no offset, so an early question gets 0.
        const TerrainData* terrain = square != nullptr ? square->SettledTerrain() : nullptr;
        if (terrain == nullptr) return 0;
        return terrain->grids.GetObjectHeightOffset(level, (fx >> 9) & 63, (fz >> 9) & 63, 1);
    };
    // The grid is asked with world tile numbers here, not with tiles inside a square: x = 1300 is
    // tile 2.
    s.bridgeAt = [&world](float x, float z) {
        const WorldScene* scene = world.worldState ? world.worldState->ActiveScene() : nullptr;
        return scene &&
               scene->grid.IsBridgeTile(static_cast<int32_t>(x) / 512, static_cast<int32_t>(z) / 512);
    };
    // The registry may be made anew: it is looked up at each call.
    s.animationSet = [&app, views](int32_t id) {
        return SetView(*views, app.data.definitionRegistry.get(), id);
    };
    s.npcType = [&app, views](int32_t id) { return NpcView(*views, app.data.definitionRegistry.get(), id); };
    // Made without a registry or variables; the callback below binds both before each use.
    auto variables = std::make_shared<PlayerVariantVariables>(nullptr, nullptr);
    // Returns the id of the NPC to show. The answer -1 stands both for a definition that is not
    // available and for a chain that ends in none, so the caller reads the flag to tell them
    // apart.
    s.npcVariant = [&app, variables](int32_t id, bool& none) -> int32_t {
        none = false;
        DefinitionRegistry* registry = app.data.definitionRegistry.get();
        if (registry == nullptr) return -1;
        const SharedRef<Definition>* ref = registry->GetNpcDefinition(id);
        const auto* d = ref != nullptr ? dynamic_cast<const NpcDefinition*>(ref->Get()) : nullptr;
        if (d == nullptr) return -1;
        // An NPC without variants is shown as itself, with no need to look at any variables.
        if (d->Variants().empty()) return id;
        // Bound again on each call, because the registry may have been replaced since the last
        // one.
        variables->Bind(registry, &app.world.clientVariables);
        SharedRef<Definition> shown;
        if (!d->ResolveVariantChain(shown, none, variables.get()) || none) return -1;
        return shown ? shown->Id() : -1;
    };
    // Both are cleared first because the refresh returns without touching them when the start-up
    // records are missing. The actors then see null until a later refresh finds the records.
    s.kitConfig = nullptr;
    s.appearance = nullptr;
    RefreshAppearanceConfiguration(app);
    s.itemLook = [&app, views](int32_t id) {
        return ItemView(*views, app.data.definitionRegistry.get(), id);
    };
    s.nowMs = [] { return FrameClock::Instance().currentMs; };
    s.localPlayerIndex = [&world] { return world.actors.players.localIndex; };
    s.plainDisplayModes = [&app] {
        // Without an environment parameter the client runs in the live one.
        const int32_t* environment = app.parameters.Environment();
        const ClientLoginRecord& login = app.connection.loginRecord;
        // The environment is compared by address with the first row of the table. Rights must be
        // above 1, so 2 passes and 1 does not, and the record counts only once a login reply has
        // been received.
        return (environment == nullptr || environment == EnvironmentRowAt(0)) && login.received &&
               login.info.rights > 1;
    };
    s.localPlayerNamed = [&app, &world](const std::string& name) {
        world.localPlayer.explicitName = name;
        if (LoginFlow* flow = app.connection.loginFlow.get()) flow->StoreDisplayName(name);
    };
    // A friend's world is 0 while offline.
    s.onlineFriend = [&app](const std::string& name) {
        const ChatNameList* names = app.connection.chatNames.get();
        const FriendEntry* entry = names != nullptr ? names->FindFriend(name) : nullptr;
        return entry != nullptr && entry->world != 0;
    };
    // The bound passes through a signed 32-bit number, so n must not be above 2147483647.
    s.randomBelow = [](uint32_t n) { return static_cast<uint32_t>(RandomBelow(static_cast<int32_t>(n))); };
    s.registry = [&app] { return app.data.definitionRegistry.get(); };
    s.modelBuilds = [&world] { return world.modelBuilds.get(); };
    s.animationOwner = [&world]() -> AnimationAssetOwner* { return world.animationBaker.get(); };
    // The client's ticks are 20 ms of the frame clock; ticks a frame runs
    // late or early must not move an animation back.
    s.animationTick = [] { return static_cast<uint32_t>(FrameClock::Instance().currentMs / 20); };
    // The server's tile paths stand on the active scene's ground.
    LargeModelServices& tiles = world.tilePathDisplays.services;
    // Holds only a reference to the world, so it can be copied into the callbacks below, and each
    // copy finds the scene that is active when it is called.
    auto activeScene = [&world]() -> WorldScene* {
        return world.worldState ? world.worldState->ActiveScene() : nullptr;
    };
    // Having no scene means not yet, so a tile path waits for one and does not fail. This lookup
    // passes false where the actors' groundHeight passes true, so the two are not interchangeable.
    tiles.groundHeight = [activeScene](int32_t level, int32_t x, int32_t z, int32_t& height) {
        WorldScene* scene = activeScene();
        if (scene == nullptr) return LoadStatus::kNotYet;
        return scene->grid.GetGroundHeight(height, level, x, z, false, 0);
    };
    // -1 stands for no scene and has every bit set, so it must be ruled out before single flags
    // are tested.
    tiles.tileFlags = [activeScene](int32_t level, int32_t tileX, int32_t tileZ) {
        WorldScene* scene = activeScene();
        return scene != nullptr ? scene->grid.GetTileFlags(level, tileX, tileZ) : -1;
    };
    tiles.sceneActive = [activeScene] { return activeScene() != nullptr; };
    // Given out as an untyped pointer: the markers can compare it to notice another scene, but
    // cannot use the scene through it.
    world.actors.targetMarkers.activeScene = [activeScene]() -> const void* { return activeScene(); };
    world.actors.worldSpotEffects.activeScene = activeScene;
    world.actors.projectiles.activeScene = activeScene;
    // The services' ground is looked up at each click: it is wired apart.
    world.actors.groundMarkers.groundHeight = [&world](int32_t level, float x, float z, int32_t& height) {
        const ActorServices& services = world.actors.services;
        return services.groundHeight && services.groundHeight(level, x, z, height);
    };
    // Tile paths, ground markers and target arrows share this cache, so a model id used by more
    // than one of them is built once.
    auto plain = std::make_shared<PlainModels>();
    tiles.loadModel = [&app, &world, plain](int32_t modelId, SharedRef<Model>& out) {
        return plain->Get(app.data.definitionRegistry.get(), world.modelBuilds.get(), modelId, out);
    };
    world.actors.groundMarkers.spriteId = kGroundMarkerSpriteId;
    // Every ground marker stands on a copy of the game's marker model.
    world.groundMarkerDisplays.templateModel = [&app, &world, plain](SharedRef<Model>& out) {
        return plain->Get(app.data.definitionRegistry.get(), world.modelBuilds.get(), kGroundMarkerModelId,
                          out);
    };
    // A ground object shows the model of its count variant for the amount.
    world.groundItems.itemModel = [&app, &world](int32_t id, int32_t amount, SharedRef<Model>& out) {
        DefinitionRegistry* registry = app.data.definitionRegistry.get();
        if (!registry || !registry->IsReady()) return LoadStatus::kNotYet;
        const SharedRef<Definition>* ref = registry->GetItemDefinition(id);
        if (!ref || !*ref) return LoadStatus::kNotYet;
        // The cast is unchecked and relies on GetItemDefinition returning nothing but item
        // definitions. The amount may select another definition than the one looked up.
        const ItemDefinition* item = static_cast<const ItemDefinition&>(*ref->Get()).GetCountVariant(amount);
        if (item == nullptr) return LoadStatus::kNotYet;
        // This handle ends with the call, so the caller's reference is what carries the model on
        // from here.
        AssetHandle<Model> handle;
        const LoadStatus status = item->GetModel(world.modelBuilds.get(), handle, nullptr);
        if (status != LoadStatus::kReady) return status;
        Model* model = handle.value.Get();
        // A ready answer from GetModel is not enough: the model must also be in its ready state
        // with its materials loaded. Until then the caller is told to wait and gets no
        // half-finished model.
        if (model == nullptr || model->State() != kModelReady || !model->AreMaterialsReady())
            return LoadStatus::kNotYet;
        out = handle.value;
        return LoadStatus::kReady;
    };
    // A target arrow shows the model its marker names.
    world.targetArrowDisplays.arrowModel = [&app, &world, plain](int32_t modelId, SharedRef<Model>& out) {
        return plain->Get(app.data.definitionRegistry.get(), world.modelBuilds.get(), modelId, out);
    };
    // Projectiles and spot effects on actors and tiles show their spot
    // effect's model, as its definition builds and caches it.
    world.projectileDisplays.effectModel = [&app, &world](int32_t effectId, SharedRef<Model>& out) {
        SharedRef<Definition> ref;
        LoadStatus status = SpotEffectOf(app, effectId, ref);
        if (status != LoadStatus::kReady) return status;
        // The status still says ready from the definition lookup. It is set back so that the value
        // returned speaks of the model alone.
        status = LoadStatus::kNotYet;
        out = static_cast<const SpotEffectDefinition&>(*ref).GetModel(status, world.modelBuilds.get());
        return status;
    };
    // Copies the callback as it stands, so this line must come after the assignment above, and a
    // later change to one does not reach the other.
    world.actors.services.spotEffectModel = world.projectileDisplays.effectModel;
    world.actors.services.spotEffectDefinition = [&app](int32_t effectId, SharedRef<Definition>& out) {
        return SpotEffectOf(app, effectId, out);
    };
    // A projectile waits for its spot effect; one that has no definition
    // fails and leaves on its end tick unseen.
    world.actors.projectiles.loadEffect = [&app](int32_t effectId, int32_t& animationId) {
        SharedRef<Definition> ref;
        const LoadStatus status = SpotEffectOf(app, effectId, ref);
        if (status == LoadStatus::kReady)
            animationId = static_cast<const SpotEffectDefinition&>(*ref).animation;
        return status;
    };
}

// Fills two separate sets of services, one for the actor update packets and one for the effect
// packets, and moves each into its installer. The pointers and references in them lead into the
// application, which must outlive the handlers.
void InstallActorPacketHandlers(MyrApp& app, ServerPacketTable& handlers) {
    WorldArea& world = app.world;
    ActorPacketServices s;
    s.actors = &world.actors;
    s.localPlayer = &world.localPlayer;
    // The tick is the one the camera last recorded, and both sets of packet services use the same
    // source, so their times can be compared.
    s.clientTick = [&world] { return static_cast<int32_t>(world.camera.lastEntityTick); };
    // Without a ticket registry the server cycle reads as 0.
    s.serverCycle = [] {
        const CycleTicketRegistry* registry = CycleTicketRegistry::Instance();
        return registry ? registry->base : 0u;
    };
    s.nowMs = [] { return FrameClock::Instance().currentMs; };
    s.sceneReady = [&world] { return world.worldState && world.worldState->ActiveScene(); };
    // Lets a handler notice that the scene has been exchanged, which the plain ready test above
    // cannot show.
    s.sceneIdentity = [&world]() -> const void* {
        return world.worldState ? static_cast<const void*>(world.worldState->ActiveScene()) : nullptr;
    };
    s.refreshCameraTargets = [&world] {
        world.camera.camera.RebindActors();
        world.camera.gameCamera.RebindActors();
    };
    // A player's public chat from its update block joins the chat box's
    // lines; the history is made after these handlers, so it is looked up
    // at each line.
    s.addChatLine = [&app](const PlayerChatLine& line) {
        // A line that arrives while there is no history is dropped.
        if (ChatHistory* history = app.connection.chatHistory.get())
            history->Add(2, line.flags, line.displayName, line.playerName, line.name, line.text, nullptr);
    };
    // The services are moved away here and must not be used afterwards, which is why the second
    // set below is filled from scratch.
    InstallActorPackets(handlers, std::move(s));

    ActorEffectPacketServices e;
    e.actors = &world.actors;
    e.localPlayer = &world.localPlayer;
    e.camera = &world.camera;
    // These are addresses within the application, so a handler reads the values of the moment its
    // packet arrives and not those at installation.
    e.zoneBase = &world.zoneBase;
    e.changes = &app.interfaces.changeTracker;
    e.clientTick = [&world] { return static_cast<int32_t>(world.camera.lastEntityTick); };
    e.serverCycle = [] {
        const CycleTicketRegistry* registry = CycleTicketRegistry::Instance();
        return registry ? registry->base : 0u;
    };
    e.worldState = [&world] { return world.worldState.get(); };
    e.sceneReady = [&world] { return world.worldState && world.worldState->ActiveScene(); };
    e.stat = [&world](int32_t index) -> StatEntry* {
        // The negative test has to come before the cast, which would turn -1 into a huge index.
        // The pointer returned leads into the vector and holds only until the vector is resized.
        if (!world.playerState || index < 0 || static_cast<size_t>(index) >= world.playerState->stats.size())
            return nullptr;
        return &world.playerState->stats[static_cast<size_t>(index)];
    };
    e.groundOnPlayerLevel = [&world](int32_t x, int32_t z, int32_t& height) {
        return GetGroundHeightOnPlayerLevel(world.actors, &world.localPlayer, x, z, height);
    };
    e.cameraSetting = [&world] { return world.camera.cameraViewPreference; };
    e.noteServerChange = [&app] {
        // Without a script client there is no change log to tell, and the change goes unrecorded.
        if (!app.script.scriptClient) return;
        ++app.script.scriptClient->changeLog.updateCounter;
        app.script.scriptClient->changeLog.confirmFlag = 1;
    };
    InstallActorEffectPackets(handlers, std::move(e));
}

// Cheap to call repeatedly: the configurations are decoded again only when a record's address has
// changed, while the pointers and counts are simply set again.
void RefreshAppearanceConfiguration(MyrApp& app) {
    ActorServices& s = app.world.actors.services;
    DefinitionRegistry* registry = app.data.definitionRegistry.get();
    const StartupRecords* records = registry ? &registry->startupRecords : nullptr;
    // Both records are needed. If either is missing, the services keep whatever they had before.
    if (!records || !records->record3 || !records->record6) return;
    AppearanceSources& sources = Sources();
    // A change in one record rereads both configurations, as each is made from the two records
    // together.
    if (sources.record3 != records->record3.get() || sources.record6 != records->record6.get()) {
        sources.record3 = records->record3.get();
        sources.record6 = records->record6.get();
        sources.kit = ReadPlayerKitConfig(*records->record3, *records->record6);
        sources.appearance = ReadAppearanceConfiguration(*records->record3, *records->record6);
    }
    // Set on each call and not only after a reread: wiring the services anew clears these pointers
    // while the records may be the same, and then the block above is skipped.
    s.kitConfig = &sources.kit;
    s.appearance = &sources.appearance;
    // The counts go in before the services are pointed at the rules, so the actors do not meet
    // rules without them.
    sources.overlayRules.hitSlots = records->record3->value13;
    sources.overlayRules.barGroups = records->record3->value14;
    sources.overlayRules.barLists = records->record3->value15;
    s.overlayRules = &sources.overlayRules;
}

void ApplySettledAppearances(MyrApp& app, uint32_t frame) {
    PlayerTable& players = app.world.actors.players;
    for (int32_t index : players.localList) {
        // This copy of the shared pointer keeps the player alive while its look is applied.
        const std::shared_ptr<PlayerEntity> p = players.Player(index);
        if (!p || !p->pendingAppearance) continue;
        // Refers into the player's pending entry, so it must not be used after the reset at the
        // end of the loop.
        PlayerAppearance& a = *p->pendingAppearance;
        if (!a.applied && a.ticket.IsSettled(frame)) {
            // Only the look again: the names, levels and sounds were set
            // when the block arrived.
            if (a.kit) p->ApplyAppearanceUpdate(a.kit);
            // The mark is set even when there was no kit to apply, so the entry is dropped below
            // either way.
            a.applied = true;
            a.ticket.Release();
        }
        // Tested apart from the block above, so an entry that was already marked as applied is
        // cleared as well. An unsettled one stays for a later frame.
        if (a.applied) p->pendingAppearance.reset();
    }
}

}  // namespace kel
