// The world: the world state, the world's draw object, the entity holders
// (entity list, pooled entries, transient slots, the marker lists), the
// scenery change list, the game-kind lists, the large table, the player's client variables,
// the player state and the local player. New world objects (scenery, actors, effects, the
// camera) are made and dropped here, and reset in ResetObjects.
#pragma once

#include <list>
#include <memory>

#include "defs/types/client_variable_store.h"
#include "net/zone_packets.h"
#include "world/actors/actor_list.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/ground_marker_entity.h"
#include "world/actors/player_ref.h"
#include "world/actors/projectile_entity.h"
#include "world/actors/target_arrow_entity.h"
#include "world/actors/zone_change_list.h"
#include "world/scene/scene_point_lights.h"
#include "world/scene/scene_scenery_target.h"

namespace kel {

class AnimationInstanceBaker;
class CycleTicketRegistry;
class EntityList;
class LargeTableHolder;
class LocalPlayerState;
class ModelBuildService;
class MyrApp;
class ObjectLedger;
class PooledEntryList;
class SessionInputState;
class TextRecordLists;
class TransientEntitySlots;
class WorldDrawObject;
class WorldState;

// Main thread only.
class WorldArea {
public:
    WorldArea(MyrApp& app, ObjectLedger& objects);
    WorldArea(const WorldArea&) = delete;
    WorldArea& operator=(const WorldArea&) = delete;
    ~WorldArea();

    // After the renderer and the sprites: the world state with the cache
    // client, renderer, registry, application and assets, and the model
    // build service the definitions' model getters are given.
    void CreateWorldState();
    // Right after the graphics settings are made.
    void StoreGraphicsSettings();
    // The exit's first world step, while the assets and the cache still
    // exist: the scenes go, every actor leaving its own, and the model
    // build service with them.
    void ResetWorldState();
    // The scenes dropped, what stands in them first; the world's services stay.
    void ReleaseScenes();
    // The shut-down's ends of the actor tables: every player, then every
    // NPC with the rest of the actor list.
    void DeletePlayerTable();
    void DeleteNpcTable();
    // Server cycles' tickets; a client-state listener.
    void CreateCycleTickets();
    void DeleteCycleTickets();
    // The draw-distance level: new scenes start with it, and the active
    // scene rebuilds its window when it takes it.
    void ApplyDrawLevel(int32_t level);
    // The frame's world step: streams the active scene around the watched
    // tile and sets up roof hiding for the player's level and tile.
    void UpdateWorld(uint32_t clientTick);
    // The players' kit and appearance configurations, from the definitions.
    void ReadActorConfiguration();
    // Its two halves, which the scene step runs while a game view draws:
    // the cameras' frame step, then the streaming; the scene's load
    // percentage.
    void AdvanceCameras(int32_t viewHeight, int32_t viewWidth);
    int32_t StreamWorld(uint32_t clientTick);
    // The world frame's own steps, once a frame before the interface draws:
    // the free-fly camera (while the console is closed), and the players'
    // appearance updates whose server cycle has settled.
    void StepFreeFly(float seconds);
    void ApplyAppearances();
    // The roof hiding over the watched tile, while no scene step runs.
    void HideRoofsAtWatchedTile();
    // The tile the world step watches: the game camera's focus, or the local
    // player's until the camera follows it; false while there is neither.
    bool WatchedTile(int32_t& level, int32_t& tileX, int32_t& tileZ) const;
    // The camera system's place among the client-state listeners, then the
    // camera system afresh.
    void RegisterCameraSystem();
    void CreateCameraSystem();
    void DeleteCameraSystem();
    // The client tick's camera input: a middle drag turns and tilts, the
    // wheel tilts (which zooms). The arrow keys are the game data's: op keys
    // whose hook nudges the camera, so that a script can take them for
    // itself (the chat input's cursor).
    void FeedCameraInput(const SessionInputState& input);
    void CreateDrawObject();
    void CreateLargeTable();
    // The region cache, the game-kind lists (set from the game's row) and
    // the entity holders, in the listener table's order.
    void CreateEntityHolders();
    // The shut-down's ends of the scenery change list and of the two marker
    // lists: each leaves the listeners, emptied.
    void DropZoneChanges();
    void DropMarkerLists();
    // The player state, whose variables the client variables read through.
    void CreatePlayerState();
    void DeletePlayerState();

    // Drops the world's objects and has the camera rebuild the scene; true
    // when the scene was rebuilt.
    bool Reload();
    // Resets the world's entity holders as a change into the current state
    // would. Server packets that rebuild the world call it too.
    void ResetObjects();
    // The client tick's scenery changes: the pending ones applied where their
    // zone can take them, the remembered ones again inside rebuilt areas;
    // then the expired tile texts go.
    void StepZoneChanges(uint32_t clientTick);
    // The local player's slot when it holds a player, else the empty slot.
    const PlayerSlot& LocalPlayerSlot() const;
    // Emptied while the registry it points at still exists.
    void ClearVariables();

    // The player's variables: scripts and server packets write them, the
    // client tick hears their changes; the registry says which changes count.
    ClientVariableStore clientVariables;
    // What the server keeps of the player across state changes: the game
    // login's variables, stats, queued calls.
    std::unique_ptr<LocalPlayerState> playerState;
    // Where the local player is; the server packets point it at its slot.
    PlayerRef localPlayer;
    // The actors a reconnection's update rebuilds (app/login_wiring.cpp).
    ActorList actors;
    // The projectiles in flight as the world scene shows them.
    ProjectileDisplays projectileDisplays;
    TilePathDisplays tilePathDisplays;
    GroundMarkerDisplays groundMarkerDisplays;
    TargetArrowDisplays targetArrowDisplays;
    // The cameras; the region changes set its scene base and region kind.
    // Kept by value: the packet handlers hold its address.
    CameraSystem camera;
    GroundItemStore groundItems;
    ZoneChangeList zoneChanges;
    // Where the changes land: the active scene's scenery chunks.
    SceneSceneryTarget sceneryTarget;
    // The point lights model draws find at their position: the active scene's.
    ScenePointLights pointLights;
    // The zone the server's zone packets name, and the texts they put at tiles.
    ZoneBase zoneBase;
    std::list<TileTextRecord> tileTexts;
    std::unique_ptr<WorldState> worldState;
    // Composite model builds on the asset manager for the item and NPC
    // model getters; null before the renderer and the assets exist.
    std::unique_ptr<ModelBuildService> modelBuilds;
    // The sequences' frame sets baked for the models that play them, on the
    // asset workers; made and dropped with the model builds.
    std::unique_ptr<AnimationInstanceBaker> animationBaker;
    std::unique_ptr<CycleTicketRegistry> cycleTickets;
    // The last point of a middle-button drag.
    float dragX = 0, dragY = 0;
    int32_t dragMotion = 0;  // the motion ring's write index at the press
    bool dragging = false;
    // Counts the frames that asked whether a deferred look may show.
    uint32_t appearanceFrame = 0;
    // The stamp of the world step's roof hiding, one per frame.
    uint32_t roofStamp = 0;
    std::unique_ptr<WorldDrawObject> worldDrawObject;
    std::unique_ptr<LargeTableHolder> largeTable;
    std::unique_ptr<TextRecordLists> gameKindHolder;
    std::unique_ptr<PooledEntryList> pooledEntries;
    std::unique_ptr<EntityList> entityList;
    std::unique_ptr<TransientEntitySlots> transientSlots;

private:
    // A list held by value joins the client's listeners emptied, or leaves
    // them (once) emptied.
    void JoinListeners(ClientStateListener& list, const char* name);
    void LeaveListeners(ClientStateListener& list, const char* name);

    MyrApp& app_;
    ObjectLedger& objects_;
};

}  // namespace kel
