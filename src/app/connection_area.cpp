// The connection's start-up and shut-down steps.
#include "app/connection_area.h"

#include <SDL.h>

#include "app/actor_wiring.h"
#include "app/app_script_client.h"
#include "app/myr_app.h"
#include "app/object_ledger.h"
#include "app/state_listeners.h"
#include "app/update_link.h"
#include "app/web_sign_in.h"
#include "audio/audio_system.h"
#include "net/audio_packets.h"
#include "net/packet_handler_owner.h"
#include "net/region_packets.h"
#include "net/sub_interface_packets.h"
#include "net/zone_packets.h"
#include "script/engine/script_manager.h"
#include "ui/sub_interfaces.h"
#include "defs/registry/definition_registry.h"
#include "web/credential_store.h"
#include "web/login_connection.h"
#include "web/login_flow.h"
#include "web/one_time_login.h"
#include "web/server_connector.h"
#include "web/web_session.h"

namespace kel {

ConnectionArea::ConnectionArea(MyrApp& app, ObjectLedger& objects) : app_(app), objects_(objects) {}

ConnectionArea::~ConnectionArea() = default;

void ConnectionArea::CreateConnector(const UpdateLinkEndpoints& endpoints) {
    objects_.Replace(
        serverConnector,
        std::make_unique<ServerConnector>(&app_, endpoints.world, endpoints.lobby, endpoints.update),
        "ServerConnector", true);
}

void ConnectionArea::CreatePacketState() {
    objects_.Replace(packetState, std::make_unique<PacketStateHolder>(app_), "PacketStateHolder", true);
}

void ConnectionArea::CreatePacketHandlers() {
    objects_.Replace(packetHandlers, std::make_unique<PacketHandlerOwner>(app_), "PacketHandlerOwner", true);
    // Target mode is not part of the running client yet: nothing to leave.
    InstallSubInterfacePackets(packetHandlers->Handlers(),
                               {[this] { return app_.interfaces.subInterfaces.get(); },
                                [this] {
                                    AppScriptClient& scripts = *app_.script.scriptClient;
                                    ++scripts.changeLog.updateCounter;
                                    scripts.changeLog.confirmFlag = 1;
                                },
                                nullptr});
    // The renderer's deadline and the minimap are not built yet.
    WorldArea& world = app_.world;
    InstallRegionPackets(packetHandlers->Handlers(),
                         {[&world] { return world.worldState.get(); }, &world.actors, &world.localPlayer, &world.camera,
                          &world.groundItems, &world.zoneChanges, &packetHandlers->enteredGame,
                          [this] { return loginRecord.info.playerIndex; }, nullptr, nullptr,
                          [&world] { world.ResetObjects(); }, nullptr, nullptr,
                          [&world] { world.camera.ApplyControllerMode(world.camera.cameraViewPreference); },
                          // The registry may be made anew: it is looked up at each packet.
                          [this](int32_t id) { return RegionDefinitionsOf(app_.data.definitionRegistry.get())(id); }});
    InstallActorPacketHandlers(app_, packetHandlers->Handlers());
    // The minimap and the effects and sounds of the other zone kinds are not
    // built yet.
    InstallZonePackets(packetHandlers->Handlers(),
                       {&world.zoneBase, &world.camera, &world.groundItems, &world.zoneChanges, &world.tileTexts,
                        [&world]() -> ZoneSceneryTarget* { return &world.sceneryTarget; }, [&world] { return static_cast<int32_t>(world.camera.lastEntityTick); },
                        [this] { return loginRecord.info.playerIndex; },
                        // Only a registry that answered can say an id has no definition.
                        [this](int32_t id) {
                            DefinitionRegistry* registry = app_.data.definitionRegistry.get();
                            if (!registry || !registry->IsReady()) return true;
                            LoadStatus status = LoadStatus::kNotYet;
                            registry->GetLocDefinition(id, &status);
                            return status != LoadStatus::kFailed;
                        },
                        nullptr, nullptr, nullptr});
    // Tile sounds are placed in the zone the zone packets name.
    InstallAudioPackets(packetHandlers->Handlers(),
                        {[this] { return app_.sound.audioSystem.get(); },
                         [&world](int32_t& tileX, int32_t& tileZ, int32_t& level) {
                             if (world.zoneBase.outsideScene) return false;
                             tileX = world.zoneBase.x;
                             tileZ = world.zoneBase.z;
                             level = world.zoneBase.level;
                             return true;
                         },
                         nullptr, nullptr});
}

void ConnectionArea::CreateLinks() {
    objects_.Replace(keyedLists, std::make_unique<KeyedListMap>(app_), "KeyedListMap", true);
    objects_.Replace(loginConnection, std::make_unique<LoginConnection>(app_), "LoginConnection", true);
    objects_.Replace(sharedPair, std::make_unique<SharedPairHolder>(app_), "SharedPairHolder", true);
}

void ConnectionArea::CreateLoginFlow() {
    StartWebSignIn(app_);
    objects_.Replace(loginFlow, std::make_unique<LoginFlow>(app_), "LoginFlow", true);
    // A lobby link that is still being set up is not lost.
    packetHandlers->loginStepInProgress = [this] { return loginFlow && loginFlow->Busy(); };
    // Packets apply only after the script work queued before them.
    packetHandlers->scriptEventsPending = [this] {
        const ScriptManager* scripts = app_.script.scriptManager.get();
        return scripts && scripts->HoldsWork();
    };
    // The ping report's clock and frame rate.
    packetHandlers->clockMs = [] { return static_cast<int64_t>(SDL_GetTicks64()); };
    packetHandlers->framesPerSecond = [this] {
        return static_cast<int32_t>(app_.Frames().stats.framesPerSecond + 0.5f);
    };
}

void ConnectionArea::TickPackets(uint32_t tick) {
    if (!packetHandlers) return;
    packetHandlers->changes.Advance(static_cast<int32_t>(tick));
    packetHandlers->Tick(true);
}

void ConnectionArea::TickWebSignIn() {
    if (webSession) webSession->Tick();
    if (oneTimeLogin) oneTimeLogin->Tick();
}

void ConnectionArea::DeleteLoginFlow() {
    objects_.Delete(loginFlow, "LoginFlow");
    StopWebSignIn(app_);
}

void ConnectionArea::DeleteConnector() {
    objects_.Delete(serverConnector, "ServerConnector");
}

}  // namespace kel
