// Wiring of the actors' services and packets.
#include "app/actor_wiring.h"

#include <unordered_map>

#include "app/app_script_client.h"
#include "app/data_area.h"
#include "app/myr_app.h"
#include "core/math/random_state.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/npc_definition.h"
#include "defs/types/records/animation_set_definition.h"
#include "defs/types/records/spot_effect_definition.h"
#include "gfx/gl/frame_step.h"
#include "model/anim/animation_instance_baker.h"
#include "net/actor_effect_packets.h"
#include "net/actor_update_packets.h"
#include "net/local_player_state.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/var_entries.h"
#include "world/actors/ground_height_on_player_level.h"
#include "world/actors/update/player_appearance.h"
#include "world/scene/cycle_ticket_registry.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

namespace {

// The body slots a player's kit sends (slot 1 never, 2, 3 and 5 without
// customisation), colours
// from five palettes of 32 entries. The loopback game server writes the same.
const PlayerKitConfig& DefaultKitConfig() {
    static const PlayerKitConfig config{std::vector<int32_t>{0, 1, 2, 2, 0, 3, 0, 0, 0, 0, 0, 0},
                                        std::vector<int32_t>(5, 32), std::vector<int32_t>()};
    return config;
}

// Views of definitions, made once each a definition is ready.
struct DefinitionViews {
    std::unordered_map<int32_t, AnimationSetView> sets;
    std::unordered_map<int32_t, NpcTypeView> npcs;
};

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
    for (int32_t w : d->idleWeights) s.idleWeights.push_back(static_cast<uint32_t>(w));
    s.idleTotalWeight = static_cast<uint32_t>(d->idleTotalWeight);
    s.turnNeg = d->turnInPlaceA;
    s.turnPos = d->turnInPlaceB;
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

const NpcTypeView* NpcView(DefinitionViews& v, DefinitionRegistry* registry, int32_t id) {
    if (const auto it = v.npcs.find(id); it != v.npcs.end()) return &it->second;
    if (!registry) return nullptr;
    const SharedRef<Definition>* ref = registry->GetNpcDefinition(id);
    const auto* d = ref ? dynamic_cast<const NpcDefinition*>(ref->Get()) : nullptr;
    if (!d) return nullptr;
    NpcTypeView t;
    t.name = d->name;
    t.size = std::max<int32_t>(d->value12, 1);
    t.combatLevel = d->value95;
    t.animationSetId = d->value127;
    t.recolourCount = static_cast<int32_t>(d->recolourFind.size());
    t.retextureCount = static_cast<int32_t>(d->retextureFind.size());
    t.iconIds = d->iconIds;
    t.iconIndices = d->iconIndices;
    t.models = d->models;
    t.headModels = d->headModels;
    return &v.npcs.emplace(id, std::move(t)).first->second;
}

}  // namespace

void WireActorServices(MyrApp& app) {
    ActorServices& s = app.world.actors.services;
    WorldArea& world = app.world;
    auto views = std::make_shared<DefinitionViews>();
    s.groundHeight = [&world](int32_t level, float x, float z, int32_t& height) {
        if (!world.worldState || level < 0 || level > 3) return false;
        int32_t heights[5];
        const float p[3] = {x, 0, z};
        if (!world.worldState->GetGroundHeights(heights, p)) return false;
        height = heights[level];
        return true;
    };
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
    s.kitConfig = &DefaultKitConfig();
    s.nowMs = [] { return FrameClock::Instance().currentMs; };
    s.randomBelow = [](uint32_t n) { return static_cast<uint32_t>(RandomBelow(static_cast<int32_t>(n))); };
    s.registry = [&app] { return app.data.definitionRegistry.get(); };
    s.modelBuilds = [&world] { return world.modelBuilds.get(); };
    s.animationOwner = [&world]() -> AnimationAssetOwner* { return world.animationBaker.get(); };
    // The client's ticks are 20 ms of the frame clock; ticks a frame runs
    // late or early must not move an animation back.
    s.animationTick = [] { return static_cast<uint32_t>(FrameClock::Instance().currentMs / 20); };
    // A projectile waits for its spot effect; one that has no definition
    // fails and leaves on its end tick unseen.
    world.actors.projectiles.loadEffect = [&app](int32_t effectId, int32_t& animationId) {
        DefinitionRegistry* registry = app.data.definitionRegistry.get();
        if (!registry || !registry->IsReady()) return LoadStatus::kNotYet;
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* ref = registry->Get(SpotEffectDefinition::kType, effectId, &status);
        const auto* d = ref ? dynamic_cast<const SpotEffectDefinition*>(ref->Get()) : nullptr;
        if (!d) return status == LoadStatus::kFailed ? LoadStatus::kFailed : LoadStatus::kNotYet;
        animationId = d->animation;
        return LoadStatus::kReady;
    };
}

void InstallActorPacketHandlers(MyrApp& app, ServerPacketTable& handlers) {
    WorldArea& world = app.world;
    ActorPacketServices s;
    s.actors = &world.actors;
    s.localPlayer = &world.localPlayer;
    s.clientTick = [&world] { return static_cast<int32_t>(world.camera.lastEntityTick); };
    s.serverCycle = [] {
        const CycleTicketRegistry* registry = CycleTicketRegistry::Instance();
        return registry ? registry->base : 0u;
    };
    s.nowMs = [] { return FrameClock::Instance().currentMs; };
    s.sceneReady = [&world] { return world.worldState && world.worldState->ActiveScene(); };
    s.refreshCameraTargets = [&world] { world.camera.camera.RebindActors(); };
    InstallActorPackets(handlers, std::move(s));

    ActorEffectPacketServices e;
    e.actors = &world.actors;
    e.localPlayer = &world.localPlayer;
    e.camera = &world.camera;
    e.zoneBase = &world.zoneBase;
    e.changes = &app.connection.packetHandlers->changes;
    e.clientTick = [&world] { return static_cast<int32_t>(world.camera.lastEntityTick); };
    e.serverCycle = [] {
        const CycleTicketRegistry* registry = CycleTicketRegistry::Instance();
        return registry ? registry->base : 0u;
    };
    e.worldState = [&world] { return world.worldState.get(); };
    e.sceneReady = [&world] { return world.worldState && world.worldState->ActiveScene(); };
    e.stat = [&world](int32_t index) -> StatEntry* {
        if (!world.playerState || index < 0 || static_cast<size_t>(index) >= world.playerState->stats.size())
            return nullptr;
        return &world.playerState->stats[static_cast<size_t>(index)];
    };
    e.groundOnPlayerLevel = [&world](int32_t x, int32_t z, int32_t& height) {
        return GetGroundHeightOnPlayerLevel(world.actors, &world.localPlayer, x, z, height);
    };
    e.cameraSetting = [&world] { return world.camera.cameraViewPreference; };
    e.noteServerChange = [&app] {
        if (!app.script.scriptClient) return;
        ++app.script.scriptClient->changeLog.updateCounter;
        app.script.scriptClient->changeLog.confirmFlag = 1;
    };
    InstallActorEffectPackets(handlers, std::move(e));
}

void ApplySettledAppearances(MyrApp& app, uint32_t frame) {
    PlayerTable& players = app.world.actors.players;
    const ActorServices* services = &app.world.actors.services;
    for (int32_t index : players.localList) {
        const std::shared_ptr<PlayerEntity> p = players.Player(index);
        if (!p || !p->pendingAppearance) continue;
        PlayerAppearance& a = *p->pendingAppearance;
        if (!a.applied && a.ticket.IsSettled(frame)) {
            a.ApplyTo(*p, services);
            a.applied = true;
            a.ticket.Release();
        }
        if (a.applied) p->pendingAppearance.reset();
    }
}

}  // namespace kel
