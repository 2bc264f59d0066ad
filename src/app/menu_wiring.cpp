// The right-click menu wired into the client tick and the interface frame.
#include "app/menu_wiring.h"

#include <SDL.h>

#include <algorithm>

#include "app/app_script_client.h"
#include "app/client_session.h"
#include "app/console_area.h"
#include "app/entity_overlay_wiring.h"
#include "app/interface_area.h"
#include "app/mouse_report_driver.h"
#include "app/myr_app.h"
#include "app/scene_wiring.h"
#include "app/session_input_state.h"
#include "app/world_area.h"
#include "asset/image/sprite_store.h"
#include "console/client_console.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/records/startup_record3.h"
#include "defs/types/records/small_definitions.h"
#include "gl/frame_step.h"
#include "net/packet_handler_owner.h"
#include "net/script_packet_sink.h"
#include "net/social_packets.h"
#include "platform/client_state_listener.h"
#include "render/world_view.h"
#include "script/script_manager.h"
#include "script/trigger_key.h"
#include "ui/game_view_entries.h"
#include "ui/interface_manager.h"
#include "ui/special/world_map.h"
#include "ui/text/font.h"
#include "ui/text/interface_canvas.h"
#include "world/actors/player_entity.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

// Wraps the connection's packet handlers in a sink made for this one call, so no sink is kept
// between packets and the result is the sink's own. CreateMenu gives the interface manager this
// same path as its queuePacket service.
bool AppMiniMenuHost::QueuePacket(int32_t opcode, const std::vector<uint8_t>& payload) {
    // The sink drops a payload that does not fit its kind's length field.
    ConnectionScriptPacketSink sink(app_.connection.packetHandlers.get());
    // The cast keeps the low 16 bits of the opcode, so callers must stay within 0 to 65535: 65537
    // would go out as 1.
    return sink.Send(static_cast<uint16_t>(opcode), payload.data(), payload.size());
}

// Copies the values out while the shared pointer keeps the entity alive. On false the outputs are
// left as they were, so a caller must test the result before reading them.
bool AppMiniMenuHost::LocalPlayer(int32_t& level, float position[3], int32_t& index) {
    const std::shared_ptr<PlayerEntity> player = app_.world.localPlayer.GetPlayer();
    if (!player) return false;
    level = player->level;
    for (int k = 0; k < 3; ++k) position[k] = player->position[k];
    index = player->GetIndex();
    return true;
}

// Same contract as LocalPlayer, for the player table's entry at this index: no player there gives
// false and leaves level and position untouched.
bool AppMiniMenuHost::PlayerAt(int32_t index, int32_t& level, float position[3]) {
    const std::shared_ptr<PlayerEntity> player = app_.world.actors.players.Player(index);
    if (!player) return false;
    level = player->level;
    for (int k = 0; k < 3; ++k) position[k] = player->position[k];
    return true;
}

// The received mark decides, not the value, since rights of 0 are a real answer and must stay
// apart from the -1 of a client without a login reply.
int32_t AppMiniMenuHost::Rights() {
    const ClientLoginRecord& record = app_.connection.loginRecord;
    return record.received ? record.info.rights : -1;
}

// Without a console the request is dropped and the caller is not told.
void AppMiniMenuHost::Teleport(int32_t level, int32_t tileX, int32_t tileZ) {
    if (ClientConsole* console = app_.console.console.get()) console->Teleport(level, tileX, tileZ);
}

// Subject and category go along with the trigger's key, and the two trailing arguments are fixed
// at 0. Without a script manager the call is dropped, not queued for later.
void AppMiniMenuHost::RunScriptTrigger(int32_t trigger, int32_t subject, int32_t category) {
    ScriptManager* scripts = app_.script.scriptManager.get();
    if (scripts == nullptr) return;
    scripts->RunTriggerScriptWithArgs(TriggerKey::Of(static_cast<uint32_t>(trigger)), subject, category, 0,
                                      0);
}

void AppMiniMenuHost::RunMenuScript(const std::vector<int32_t>& locals) {
    // Trigger 30 about subject 1 in category 0 draws and closes a menu a script owns.
    constexpr uint32_t kMenuTrigger = 30;
    // The values go in as the script's locals, not as trigger arguments, so their order in the
    // vector is an agreement with the script that draws the menu.
    ScriptManager* scripts = app_.script.scriptManager.get();
    if (scripts == nullptr) return;
    scripts->RunTriggerScriptWithLocals(TriggerKey::Of(kMenuTrigger), 1, 0, locals);
}

// Does three things for a walk: it fills the record that MinimapWiring::Destination reads, marks
// the matching change log entry as pending, and places the ground marker. A flag of 0 means a
// destination stands.
void AppMiniMenuHost::MarkDestination(int32_t x, int32_t z, int32_t level) {
    destinationX = x;
    destinationZ = z;
    destinationLevel = level;
    destinationFlag = 0;
    // The server's destination update already on its way waits 500 ms, so
    // that it does not undo the click's marker at once.
    if (AppScriptClient* scripts = app_.Scripts()) {
        ComponentChangeLog& log = scripts->changeLog;
        // MinimapWiring::ClearDestination marks this same entry, 14 with 0, so the two places have
        // to change together.
        log.MarkPending(log.GetOrAdd(14, 0));
    }
    // The spot walked to keeps a marker on its ground until the next one; a
    // second click on it keeps the same marker.
    app_.world.actors.groundMarkers.PlaceDestination(level, static_cast<float>(x), static_cast<float>(z),
                                                     FrameClock::Instance().currentMs);
}

// Puts the record back to its starting values, with the flag at 1 so that the minimap finds no
// destination. Unlike MarkDestination it leaves the change log and the ground marker alone.
void AppMiniMenuHost::ForgetDestination() {
    destinationX = destinationZ = destinationLevel = 0;
    destinationFlag = 1;
}

void AppMiniMenuHost::CanvasSize(int32_t& width, int32_t& height) {
    app_.interfaces.CanvasSize(width, height);
}

// A borrowed pointer: the interface area owns the canvas, and the result is null while there is
// none.
ComponentCanvas* AppMiniMenuHost::Canvas() {
    return app_.interfaces.interfaceCanvas.get();
}

// FontReady has to be asked first, because the result of FindFont is dereferenced at once; a font
// that is not ready reads as null. The metrics belong to the font, so callers should ask again
// rather than keep the pointer.
const FontMetrics* AppMiniMenuHost::FontById(int32_t fontId) {
    InterfaceCanvas* canvas = app_.interfaces.interfaceCanvas.get();
    if (canvas == nullptr || !canvas->FontReady(fontId)) return nullptr;
    return &canvas->FindFont(fontId)->metrics;
}

bool AppMiniMenuHost::LoggingOut() {
    return app_.GetState() == client_state::kLoggingOut;
}

SharedRef<SpriteFrameList> AppMiniMenuHost::SpriteFrames(int32_t spriteId) {
    SpriteStore* store = app_.interfaces.spriteStore.get();
    return store ? store->Load(spriteId, true) : SharedRef<SpriteFrameList>();
}

// Slots count from 0, so 2 is the third. A store that is missing or not enabled gives an empty
// reference, the same answer as having no marker to draw.
SharedRef<SpriteFrameList> AppMiniMenuHost::EntryMarkerFrames() {
    constexpr int kEntryMarkerSlot = 2;
    SpriteStore* store = app_.interfaces.spriteStore.get();
    return store && store->Enabled() ? store->GetSlot(kEntryMarkerSlot) : SharedRef<SpriteFrameList>();
}

// With no registry, or no record 3 in it, the answer is false, so a menu of one entry does not
// open by this rule until the record is there.
bool AppMiniMenuHost::MenuAlwaysOpens() {
    const DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    const StartupRecord3* record = registry ? registry->startupRecords.record3.get() : nullptr;
    return record != nullptr && record->flag4;
}

bool RegistryMenuIcons::Ready() {
    const DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    return registry != nullptr && registry->IsReady();
}

// A null handle and a record of another type both end as -1, so the caller cannot tell an icon
// still loading from one that does not exist. Ready speaks for the registry as a whole, not for
// one icon.
int32_t RegistryMenuIcons::SpriteOf(int32_t iconId) {
    DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    if (registry == nullptr) return -1;
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Definition>* handle = registry->Get(MapMarkerDefinition::kType, iconId, &status);
    const auto* icon = handle ? dynamic_cast<const MapMarkerDefinition*>(handle->Get()) : nullptr;
    return icon ? icon->sprite : -1;
}

// The host is made before the menu, which is built on a reference to it. The interface manager has
// to exist by now as well: its pointer is handed to the menu here, and its services are filled in
// below just this once.
void CreateMenu(MyrApp& app) {
    InterfaceArea& ui = app.interfaces;
    ui.menuHost = std::make_unique<AppMiniMenuHost>(app);
    ui.miniMenu = std::make_unique<MiniMenu>(*ui.menuHost, ui.interfaceManager.get());
    ui.mouseReports = std::make_unique<MouseReportDriver>(app);
    ActorServices& services = app.world.actors.services;
    // The services are captured by reference and their functions tested at call time, so one that
    // is set later is still picked up, and an empty one answers false instead of throwing. The
    // actor services must outlive the menu.
    ui.miniMenu->groundHeight = [&services](int32_t level, float x, float z, int32_t& height) {
        return services.groundHeight && services.groundHeight(level, x, z, height);
    };
    // The menu asks by tile and the service by point, so the tile's centre is passed: with tiles
    // 512 units wide, tile 10 becomes 10 * 512 + 256 = 5376.
    ui.miniMenu->bridgeAt = [&services](int32_t tileX, int32_t tileZ) {
        return services.bridgeAt && services.bridgeAt(static_cast<float>(tileX * 512 + 256),
                                                      static_cast<float>(tileZ * 512 + 256));
    };
    if (InterfaceManager* manager = ui.interfaceManager.get()) {
        // Captures the app rather than the menu, so DrawMenu looks the menu up again at every call
        // and can return early when there is none.
        manager->services.drawMenu = [&app] { DrawMenu(app); };
        manager->services.actorOverlayUpkeep = [&app] { app.scene.EntityOverlayWiring()->MarkerPass(); };
        // Drags end as clicks through the menu and drops go to the server.
        manager->services.menu = ui.miniMenu.get();
        // The lambda below keeps this raw pointer, so the host must live for as long as the
        // manager may queue packets.
        AppMiniMenuHost* host = ui.menuHost.get();
        manager->services.queuePacket = [host](int32_t opcode, const std::vector<uint8_t>& payload) {
            return host->QueuePacket(opcode, payload);
        };
    }
}

// The reset is held back for an open box the client draws itself, since the player is still
// choosing from those entries. A menu drawn by a script is reset even while open.
void ResetMenuForTick(MyrApp& app, bool lastTickOfFrame) {
    MiniMenu* menu = app.interfaces.miniMenu.get();
    if (menu == nullptr) return;
    if (menu->isOpen && !menu->scriptDrawn) return;
    menu->Reset(lastTickOfFrame);
}

// Gathers one tick's input into a single record and passes it to the menu at the end. The order
// counts: the game state test comes after the click ring is read, so that it can take the button
// away again.
void UpdateMenu(MyrApp& app) {
    MiniMenu* menu = app.interfaces.miniMenu.get();
    ClientSession* session = app.interfaces.session.get();
    if (menu == nullptr || session == nullptr) return;
    const SessionInputState& input = session->Input();
    MenuTickInput in;
    // The press this tick takes from the click ring (the tick's snapshot
    // moves the ring on afterwards).
    if (!input.clickRing.Empty()) {
        const PointerEventRecord& e = input.clickRing.entries[input.clickRing.read];
        // A record with a negative button is no press, so the button and event position keep their
        // defaults.
        if (e.button >= 0) {
            in.button = e.button;
            in.eventX = e.canvasX;
            in.eventY = e.canvasY;
        }
    }
    in.pointerX = input.canvasX;
    in.pointerY = input.canvasY;
    in.modifiers = input.modifiers;
    in.keysHeld = input.held;
    // The five bindings of the definitions' start-up record 7, asked for each
    // tick as the record lives with the registry.
    const DefinitionRegistry* registry = app.data.definitionRegistry.get();
    const StartupRecord7* record = registry ? registry->startupRecords.record7.get() : nullptr;
    // The bindings are raw pointers into the record. With no record they are replaced by an empty
    // set, so the menu is not left pointing into a registry that has gone.
    menu->bindings =
        record ? MenuBindings{record->binding1.get(), record->binding2.get(), record->binding3.get(),
                              record->binding4.get(), record->heldKeys5.get()}
               : MenuBindings{};
    // The player's setting (the variable of client code 5), as of this tick.
    in.leftClickOpens = session->variableFlags.menu;
    in.cancel = input.PressedThisTick(SDLK_ESCAPE);
    // A click on a held or dragged component waits for its release.
    if (const InterfaceManager* manager = app.interfaces.interfaceManager.get()) {
        // The dragged component is held weakly: if it is destroyed in mid-drag the reference
        // expires, and the drag is over for the menu without anyone clearing it.
        in.dragRunning = !manager->componentDrag.dragged.expired();
        // A scroll that merely runs on by momentum is not a held press, so it must not keep the
        // menu waiting for a release.
        in.pressHeld = !manager->dragScroll.component.expired() && !manager->dragScroll.momentum;
    }
    // A press on the world map is held too: the map hands it back when it ends.
    if (const WorldMapSystem* map = WorldMapSystem::Get(); map != nullptr && map->pressState > 0)
        in.pressHeld = true;
    // Outside the game the press is dropped, -1 meaning none, yet Update still runs with the
    // pointer and keys.
    if (app.GetState() != client_state::kInGame) in.button = -1;
    menu->Update(in);
}

// Picks the world again on a full reset or when the pointer has moved, and otherwise puts back the
// entries kept from the last pick. x and y are the view's corner on the canvas, while the pointer
// comes from the session's input.
void FileGameViewEntries(MyrApp& app, int32_t x, int32_t y, int32_t width, int32_t height, bool fullReset) {
    MiniMenu* menu = app.interfaces.miniMenu.get();
    AppMiniMenuHost* host = app.interfaces.menuHost.get();
    ClientSession* session = app.interfaces.session.get();
    if (menu == nullptr || host == nullptr || session == nullptr) return;
    if (app.GetState() != client_state::kInGame) return;
    const float px = session->Input().canvasX, py = session->Input().canvasY;
    // The stored spot starts at -1, -1, so the first pointer position on the canvas counts as a
    // move.
    const bool moved = px != host->pickX || py != host->pickY;
    // A script-drawn menu is shown while its script has it, not while the box is open.
    const bool shown = menu->scriptDrawn ? menu->scriptMenuActive : menu->isOpen;
    if (!shown && (fullReset || moved)) {
        WorldArea& world = app.world;
        WorldScene* scene = world.worldState ? world.worldState->ActiveScene() : nullptr;
        if (scene == nullptr) return;
        const CameraFrame frame =
            world.camera.Frame(static_cast<float>(world.camera.ActiveCamera().distanceSetting),
                               static_cast<float>(AppSceneCamera::kFarPlane));
        if (!frame.valid) return;
        // Stored once the scene and the camera frame have passed their tests. An earlier return
        // leaves the old spot in place, so a pointer that then stays still counts as moved at the
        // next call and the pick is tried again.
        host->pickX = px;
        host->pickY = py;
        GameViewWorld view;
        view.actors = &world.actors;
        view.groundItems = &world.groundItems;
        view.scene = scene;
        view.registry = app.data.definitionRegistry.get();
        view.viewProjection = frame.matrices.viewProjection;
        view.localIndex = world.actors.players.localIndex;
        view.manager = app.interfaces.interfaceManager.get();
        view.icons = &host->icons;
        // What the last frame drew: its main view's gathered nodes.
        std::vector<const void*>& drawn = host->drawnNodes;
        drawn.clear();
        for (const GatheredEntity& e : scene->worldView.mainEntities) drawn.push_back(e.userData);
        // Ordered by address, so that a node can be found by binary search. The view borrows this
        // vector, which must not change until GameViewEntries has returned.
        std::sort(drawn.begin(), drawn.end());
        view.drawnNodes = &drawn;
        view.stamp = world.camera.lastEntityTick;
        // The options the server last sent for other players' entries.
        if (const auto* options = app.connection.playerOptions.get())
            for (size_t i = 0; i < options->size(); ++i) {
                const PlayerOption& from = (*options)[i];
                MenuPlayerOption& to = menu->playerOptions[i];
                // The text is assigned on a change alone, which spares a string copy when the
                // options stay the same from pick to pick.
                if (to.text != from.text) to.text = from.text;
                to.cursor = from.value;
                to.lowPriority = from.flag;
            }
        // The pointer is passed relative to the view's corner: at canvas x 300 in a view that
        // starts at 100, the pick sees 200.
        GameViewEntries(*menu, view, static_cast<int32_t>(px) - x, static_cast<int32_t>(py) - y, width,
                        height);
    } else if (!fullReset && !menu->isOpen) {
        // Reached with a still pointer, or while a script's menu is active without the box being
        // open. After a full reset nothing is put back.
        menu->ReinsertRetained();
    }
}

// The NPC is already known by its index, so nothing is picked: the view gets neither a view
// projection nor the drawn nodes, and the pick position of the game view stays as it was.
void FileHeadMarkerEntries(MyrApp& app, int32_t npcIndex) {
    MiniMenu* menu = app.interfaces.miniMenu.get();
    AppMiniMenuHost* host = app.interfaces.menuHost.get();
    if (menu == nullptr || host == nullptr || app.GetState() != client_state::kInGame) return;
    WorldArea& world = app.world;
    GameViewWorld view;
    view.actors = &world.actors;
    view.groundItems = &world.groundItems;
    view.scene = world.worldState ? world.worldState->ActiveScene() : nullptr;
    view.registry = app.data.definitionRegistry.get();
    view.localIndex = world.actors.players.localIndex;
    view.manager = app.interfaces.interfaceManager.get();
    view.icons = &host->icons;
    view.stamp = world.camera.lastEntityTick;
    AddNpcEntries(*menu, view, npcIndex, true);
}

void DrawMenu(MyrApp& app) {
    MiniMenu* menu = app.interfaces.miniMenu.get();
    ClientSession* session = app.interfaces.session.get();
    if (menu == nullptr || session == nullptr) return;
    // Drawn first, so that the menu lands over the marker where the two overlap.
    menu->DrawClickMarker();
    menu->Draw(session->Input().canvasX, session->Input().canvasY);
}

}  // namespace kel
