// The world's start-up steps, its reload and its objects' reset.
#include "app/world_area.h"

#include <algorithm>
#include <string>
#include <vector>

#include <SDL.h>

#include <cmath>

#include "app/actor_wiring.h"
#include "app/data_area.h"
#include "app/entity_slot_tickets.h"
#include "app/interface_area.h"
#include "app/myr_app.h"
#include "app/object_ledger.h"
#include "app/render_area.h"
#include "app/scene_wiring.h"
#include "app/session_input_state.h"
#include "app/state_listeners.h"
#include "asset/image/sprite_store.h"
#include "cache/client/archive_table.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/item_definition.h"
#include "gl/frame_step.h"
#include "model/anim/animation_instance_baker.h"
#include "model/draw/model_sky_model.h"
#include "model/jobs/asset_model_build_service.h"
#include "model/jobs/scenery_model_job.h"
#include "net/local_player_state.h"
#include "platform/graphics_settings.h"
#include "platform/input_event_dispatch.h"
#include "platform/input_handler_set.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/player_entity.h"
#include "world/scene/cycle_ticket_registry.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

namespace {
constexpr uint32_t kMapSquareArchiveId = 5;
}  // namespace

WorldArea::WorldArea(MyrApp& app, ObjectLedger& objects)
    : camera(&app, &actors, &localPlayer),
      sceneryTarget([this] { return worldState ? worldState->ActiveScene() : nullptr; }),
      pointLights([this] { return worldState ? worldState->ActiveScene() : nullptr; }),
      app_(app),
      objects_(objects) {
    PointLightLookup::SetCurrent(&pointLights);
    // Both lists follow the scene's area.
    groundItems.camera = &camera;
    zoneChanges.camera = &camera;
    zoneChanges.target = &sceneryTarget;
    // New stacks join the active scene; they sort by the item definitions'
    // values, which the registry is asked for when a stack changes, and lie
    // as their definitions' placement and mode bytes say.
    groundItems.worldUser = this;
    groundItems.worldOf = [](void* user) {
        const WorldArea& world = *static_cast<WorldArea*>(user);
        return world.worldState ? world.worldState->GetActiveWorld().scene : SharedRef<WorldScene>();
    };
    groundItems.itemValues = [&app](int32_t id) -> std::optional<StackItemValue> {
        DefinitionRegistry* registry = app.data.definitionRegistry.get();
        if (!registry || !registry->IsReady()) return std::nullopt;
        const SharedRef<Definition>* definition = registry->GetItemDefinition(id);
        if (!definition || !*definition) return std::nullopt;
        const auto& item = static_cast<const ItemDefinition&>(*definition->Get());
        // Opcode 157 scatters the item over its tile; opcode 156 clears its
        // mode byte.
        return StackItemValue{item.cost, item.stackMode == 1, item.flag157 != 0, item.flag156};
    };
}

void WorldArea::StepZoneChanges(uint32_t clientTick) {
    zoneChanges.Update();
    if (WorldScene* scene = worldState ? worldState->ActiveScene() : nullptr) {
        zoneChanges.Reapply(scene->newAreas);
        scene->newAreas.clear();
    }
    ExpireTileTexts(tileTexts, static_cast<int32_t>(clientTick));
}

WorldArea::~WorldArea() = default;

void WorldArea::CreateWorldState() {
    // A second start-up has made a new renderer by now: the old state's one
    // is gone, and its scenes were dropped before it went.
    if (worldState) worldState->renderer = nullptr;
    objects_.Replace(
        worldState,
        std::make_unique<WorldState>(app_.data.kx9Client.get(), app_.render.renderer.get(),
                                     app_.data.definitionRegistry.get(), &app_, app_.data.assetManager.get()),
        "WorldState");
    worldState->archiveTable = app_.data.archiveTable.get();
    if (app_.data.assetManager)
        objects_.Replace(modelBuilds,
                         std::unique_ptr<ModelBuildService>(std::make_unique<AssetModelBuildService>(
                             app_.render.renderer.get(), *app_.data.assetManager)),
                         "ModelBuildService");
    if (app_.data.assetManager)
        objects_.Replace(animationBaker,
                         std::make_unique<AnimationInstanceBaker>(app_.data.assetManager.get()),
                         "AnimationInstanceBaker");
    // The squares' terrain and scenery files come from the map-square archive.
    if (app_.data.archiveTable) {
        TerrainData::SetMapArchive(app_.data.archiveTable->Get(kMapSquareArchiveId));
        SceneryObjectListBuilder::SetMapArchive(app_.data.archiveTable->Get(kMapSquareArchiveId));
    }
    SceneryChunk::SetModelBuildService(modelBuilds.get());
    static ModelSkyModelMaker skies;
    SkyboxModelStep::SetServices(modelBuilds.get(), &skies);
    InstallSceneryShapeOffset(&SceneryObjectShapePlacementOffset);
    WireActorServices(app_);
}

void WorldArea::StoreGraphicsSettings() {
    if (worldState) worldState->SetGraphicsSettings(app_.render.graphicsSettings.get());
}

void WorldArea::ResetWorldState() {
    ReleaseScenes();
    objects_.Delete(animationBaker, "AnimationInstanceBaker");
    SceneryChunk::SetModelBuildService(nullptr);
    SkyboxModelStep::SetServices(nullptr, nullptr);
    objects_.Delete(modelBuilds, "ModelBuildService");
}

void WorldArea::ReleaseScenes() {
    // The stacks hold the scene they stand in: they let go before it goes.
    groundItems.Clear();
    // So do the actors' entities and spot effects; the actors themselves
    // stay in their tables until those go.
    auto leaveScene = [](Actor& actor) {
        actor.display.Reset();
        actor.ReleaseSpotEffects();
    };
    for (const std::unique_ptr<PlayerSlot>& slot : actors.players.slots)
        if (slot && slot->player) leaveScene(*slot->player);
    for (auto& [key, player] : actors.players.extraPlayers)
        if (player) leaveScene(*player);
    for (auto& [index, npc] : actors.npcs.map)
        if (npc) leaveScene(*npc);
    actors.worldSpotEffects.OnStateChanged(app_.GetState(), app_.GetState());
    tilePathDisplays.Clear();
    projectileDisplays.Clear();
    groundMarkerDisplays.Clear();
    targetArrowDisplays.Clear();
    if (worldState) worldState->Reset();
}

void WorldArea::DeletePlayerTable() {
    actors.players.Reset();
}

void WorldArea::DeleteNpcTable() {
    // The rest of the actor list goes with it: paths, projectiles, effects
    // and markers.
    actors.Clear();
}

void WorldArea::CreateCycleTickets() {
    objects_.Replace(cycleTickets, std::make_unique<CycleTicketRegistry>(), "CycleTicketRegistry", true);
    CycleTicketRegistry::SetInstance(cycleTickets.get());
    InstallEntitySlotTickets();
}

void WorldArea::DeleteCycleTickets() {
    if (CycleTicketRegistry::Instance() == cycleTickets.get()) CycleTicketRegistry::SetInstance(nullptr);
    objects_.Delete(cycleTickets, "CycleTicketRegistry");
}

void WorldArea::ApplyDrawLevel(int32_t level) {
    if (level < 0) return;
    WorldScene::defaultDrawLevel = static_cast<uint8_t>(level);
    WorldScene* scene = worldState ? worldState->ActiveScene() : nullptr;
    if (scene == nullptr || scene->drawLevel == level) return;
    // A fixed detail band keeps the levels that reach it.
    if (scene->fixedDetail <= 4 && level < scene->fixedDetail) return;
    scene->drawLevel = static_cast<uint8_t>(level);
    scene->forceRefresh = 1;
}

bool WorldArea::WatchedTile(int32_t& level, int32_t& tileX, int32_t& tileZ) const {
    if (camera.WatchedTile(level, tileX, tileZ)) return true;
    const std::shared_ptr<PlayerEntity> player = localPlayer.GetPlayer();
    if (!player) return false;
    level = player->level;
    tileX = static_cast<int32_t>(player->position[0]) >> 9;
    tileZ = static_cast<int32_t>(player->position[2]) >> 9;
    return true;
}

void WorldArea::ReadActorConfiguration() {
    RefreshAppearanceConfiguration(app_);
}

void WorldArea::UpdateWorld(uint32_t clientTick) {
    // The cameras move first: the world streams around what they follow.
    AdvanceCameras(app_.DrawableHeight(), app_.DrawableWidth());
    StreamWorld(clientTick);
    // No game view drew, so no scene step decided the roofs: the player's own
    // roof at least, for what reads the hidden tiles.
    HideRoofsAtWatchedTile();
}

void WorldArea::StepFreeFly(float seconds) {
    if (!app_.console.IsOpen()) camera.StepFreeFly(seconds);
}

void WorldArea::ApplyAppearances() {
    RefreshAppearanceConfiguration(app_);
    ApplySettledAppearances(app_, ++appearanceFrame);
}

void WorldArea::AdvanceCameras(int32_t viewHeight, int32_t viewWidth) {
    WorldScene* scene = worldState ? worldState->ActiveScene() : nullptr;
    const FrameClock& clock = FrameClock::Instance();
    camera.UpdateCameras(scene ? &scene->grid : nullptr, viewHeight, viewWidth,
                         static_cast<float>(clock.frameDelta));
}

int32_t WorldArea::StreamWorld(uint32_t clientTick) {
    WorldScene* scene = worldState ? worldState->ActiveScene() : nullptr;
    int32_t level = 0, tileX = 0, tileZ = 0;
    if (scene == nullptr || !WatchedTile(level, tileX, tileZ)) return 0;
    const float viewer[3] = {static_cast<float>(tileX) * 512.0f, 0.0f, static_cast<float>(tileZ) * 512.0f};
    const uint64_t frameValue = 0;
    scene->Update(viewer, 0, static_cast<int32_t>(clientTick), &frameValue);
    PlaceActorsInScene(actors, scene);
    tilePathDisplays.Place(actors.tilePaths, scene);
    groundItems.PlaceInScene(scene);
    projectileDisplays.Place(actors.projectiles, scene);
    groundMarkerDisplays.Place(actors.groundMarkers, scene, FrameClock::Instance().currentMs);
    targetArrowDisplays.Place(actors.targetMarkers, actors.players.Player(actors.players.localIndex).get(),
                              scene);
    // As the scene render step will: every entity's frame update (the
    // terrain's fade-in, water and lighting), then roof hiding. The cycle is
    // the frame clock's milliseconds: the water bodies' ripples run on it.
    const FrameClock& clock = FrameClock::Instance();
    const auto cycle = static_cast<uint32_t>(static_cast<double>(clock.elapsed) * 1000.0);
    scene->animations = animationBaker.get();
    scene->UpdateEntities(cycle, clientTick);
    // Index maps a neighbour's lights reach into, rebuilt once a frame.
    scene->RebuildDirtyPointLights();
    return scene->progress;
}

void WorldArea::HideRoofsAtWatchedTile() {
    WorldScene* scene = worldState ? worldState->ActiveScene() : nullptr;
    int32_t level = 0, tileX = 0, tileZ = 0;
    if (scene == nullptr || !WatchedTile(level, tileX, tileZ)) return;
    const GraphicsSettings* settings = app_.render.graphicsSettings.get();
    scene->roofHide.enabled =
        settings != nullptr && settings->removeRoof != nullptr && settings->removeRoof->value == 2;
    scene->viewerLevel = level;
    scene->UpdateRoofHiding(++roofStamp, level, tileX, tileZ);
}

void WorldArea::RegisterCameraSystem() {
    app_.RemoveStateListener(&camera);
    app_.AddStateListener(&camera);
}

void WorldArea::CreateCameraSystem() {
    // Its place among the listeners it took before the packet handlers;
    // held by value, it keeps that place as it is made anew.
    camera = CameraSystem(&app_, &actors, &localPlayer);
    camera.resetWorld = [this] { ReleaseScenes(); };
    // The free-fly view reads the keys, the middle-button drag and the first joystick.
    FreeFlyInput fly;
    fly.keyHeld = [](int32_t key) {
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        const SDL_Scancode code = SDL_GetScancodeFromKey(key);
        return keys != nullptr && code > SDL_SCANCODE_UNKNOWN && code < count && keys[code] != 0;
    };
    fly.middleDrag = [](float& x, float& y) {
        int mx = 0, my = 0;
        if ((SDL_GetMouseState(&mx, &my) & SDL_BUTTON(SDL_BUTTON_MIDDLE)) == 0) return false;
        x = static_cast<float>(mx);
        y = static_cast<float>(my);
        return true;
    };
    fly.joystick = &GlobalJoystickState();
    camera.freeFlyController.input = std::move(fly);
    // Every change of the client state empties the ground items, with their
    // area, and the tiles' spot effects.
    app_.RemoveStateListener(&groundItems);
    app_.RemoveStateListener(&actors.worldSpotEffects);
    app_.AddStateListener(&groundItems);
    app_.AddStateListener(&actors.worldSpotEffects);
}

void WorldArea::DeleteCameraSystem() {
    app_.RemoveStateListener(&camera);
    app_.RemoveStateListener(&groundItems);
    app_.RemoveStateListener(&actors.worldSpotEffects);
    camera = CameraSystem(&app_, &actors, &localPlayer);
}

void WorldArea::JoinListeners(ClientStateListener& list, const char* name) {
    objects_.Note(std::string("create ") + name);
    // A second start-up empties it and registers it again at its place in
    // the order, as if it were made anew.
    LeaveListeners(list, name);
    app_.AddStateListener(&list);
}

void WorldArea::LeaveListeners(ClientStateListener& list, const char* name) {
    const std::vector<ClientStateListener*>& listeners = app_.StateListeners();
    if (std::find(listeners.begin(), listeners.end(), &list) == listeners.end()) return;
    app_.RemoveStateListener(&list);
    objects_.Note(std::string("delete ") + name);
    list.OnStateChanged(app_.GetState(), app_.GetState());
}

void WorldArea::DropZoneChanges() {
    LeaveListeners(zoneChanges, "ZoneChangeList");
    zoneChanges.pending.clear();
}

void WorldArea::DropMarkerLists() {
    LeaveListeners(actors.targetMarkers, "TargetMarkerSet");
    LeaveListeners(actors.groundMarkers, "GroundMarkerList");
}

void WorldArea::FeedCameraInput(const SessionInputState& input) {
    GameCamera& game = camera.gameCamera;
    // A middle-button drag turns with the pointer, a few pixels a step.
    constexpr float kDragStep = 4.0f;
    if (input.buttonHeld[1]) {
        // From the press: the pointer's last place is stale until it moves.
        if (!dragging) {
            dragging = true;
            dragX = input.pressX;
            dragY = input.pressY;
            dragMotion = input.motionRing.write;
        }
        const bool moved = input.motionRing.write != dragMotion;
        const float dx = moved ? input.windowX - dragX : 0, dy = moved ? input.windowY - dragY : 0;
        if (dx <= -kDragStep) game.TurnLeft();
        if (dx >= kDragStep) game.TurnRight();
        if (dy <= -kDragStep) game.PitchUp();
        if (dy >= kDragStep) game.PitchDown();
        if (std::fabs(dx) >= kDragStep) dragX = input.windowX;
        if (std::fabs(dy) >= kDragStep) dragY = input.windowY;
    } else {
        dragging = false;
    }
    // The wheel is the interfaces': the game view's wheel hook zooms.
}

void WorldArea::CreateDrawObject() {
    objects_.Replace(worldDrawObject, std::make_unique<WorldDrawObject>(app_), "WorldDrawObject", true);
}

void WorldArea::CreateLargeTable() {
    objects_.Replace(largeTable, std::make_unique<LargeTableHolder>(app_), "LargeTableHolder", true);
}

void WorldArea::CreateEntityHolders() {
    // The scenery change list, whose region kind the region changes set.
    JoinListeners(zoneChanges, "ZoneChangeList");
    objects_.Replace(gameKindHolder, std::make_unique<TextRecordLists>(app_), "TextRecordLists", true);
    SetGameKindFromRow(*app_.parameters.game);
    CreatePlayerState();
    // After the player state the client variables read through.
    CreateCameraSystem();
    objects_.Replace(pooledEntries, std::make_unique<PooledEntryList>(app_), "PooledEntryList", true);
    objects_.Replace(entityList, std::make_unique<EntityList>(app_), "EntityList", true);
    JoinListeners(actors.targetMarkers, "TargetMarkerSet");
    JoinListeners(actors.groundMarkers, "GroundMarkerList");
    objects_.Replace(transientSlots,
                     std::make_unique<TransientEntitySlots>(app_, actors.tilePaths, tilePathDisplays),
                     "TransientEntitySlots", true);
}

void WorldArea::CreatePlayerState() {
    objects_.Replace(playerState, std::make_unique<LocalPlayerState>(), "LocalPlayerState", true);
    // The one place domain-0 reads are composed: what the server or a script
    // set in this state, else what the game login sent, which the state
    // changes that empty the client variables leave in place.
    clientVariables.SetFallback(&playerState->variables);
}

void WorldArea::DeletePlayerState() {
    clientVariables.SetFallback(nullptr);
    objects_.Delete(playerState, "LocalPlayerState");
}

bool WorldArea::Reload() {
    if (entityList) entityList->keepNodes = true;
    ResetObjects();
    const bool scene = worldState && worldState->ActiveScene() != nullptr;
    camera.RebuildWorldScene(app_.data.definitionRegistry.get(), worldState.get());
    return scene;
}

void WorldArea::ResetObjects() {
    // A change into the state the client is already in: each object drops
    // what it holds for the world but keeps what belongs to the state.
    const int32_t state = app_.GetState();
    auto reset = [state](ClientStateListener* object) {
        if (object) object->OnStateChanged(state, state);
    };
    reset(entityList.get());
    reset(pooledEntries.get());
    reset(&actors.worldSpotEffects);
    reset(&actors.targetMarkers);
    // The sprites are loaded again from the cache as they are next drawn.
    if (app_.interfaces.spriteStore) app_.interfaces.spriteStore->Reset();
    reset(&actors.groundMarkers);
}

const PlayerSlot& WorldArea::LocalPlayerSlot() const {
    const PlayerSlot* slot = localPlayer.GetSlot();
    return slot && slot->player ? *slot : EmptyPlayerSlot();
}

void WorldArea::ClearVariables() {
    clientVariables.Clear();
    clientVariables.SetRegistry(nullptr);
}

}  // namespace kel
