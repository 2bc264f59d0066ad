// The world map's host: its data made from the update client on first use,
// and the walk of a click sent as client packet 18.
#include "app/world_map_wiring.h"

#include <algorithm>
#include <chrono>

#include "app/client_session.h"
#include "app/interface_area.h"
#include "app/map_scene_lookup.h"
#include "app/menu_wiring.h"
#include "app/myr_app.h"
#include "cache/client/archive_index.h"
#include "cache/client/archive_table.h"
#include "cache/client/master_index.h"
#include "cache/kx9_client.h"
#include "console/client_console.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/definition_source.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/registry/records/startup_records.h"
#include "defs/types/map_element_definition.h"
#include "defs/types/records/small_definitions.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/client_packet.h"
#include "net/protocol/server_connection.h"
#include "render/renderer.h"
#include "script/script_manager.h"
#include "script/trigger_key.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/text/interface_canvas.h"
#include "world/actors/player_entity.h"
#include "world/scene/world_map_data.h"

namespace kel {

// Answers the world map's questions out of the application's current services and carries its
// clicks back to scripts, menu, console and server. The constructor makes this object the map
// system's host and puts that system in the global place; the destructor undoes it. In between,
// managers are looked up through app_ at the time of the call, and a missing one yields a neutral
// answer such as null, zero, false or "not yet". Questions about definitions wait for the registry
// to be ready, so a caller may have to ask again on a later frame.
WorldMapWiring::WorldMapWiring(MyrApp& app) : app_(app) {
    system.host = this;
    WorldMapComponent::Register();
    WorldMapSystem::Set(&system);
}

WorldMapWiring::~WorldMapWiring() {
    // Only this object's own registration is taken back; a system that was set in its place since
    // then stays.
    if (WorldMapSystem::Get() == &system) WorldMapSystem::Set(nullptr);
    // Dropped in the destructor's body, while the other members and the host pointer are still
    // valid; members are destroyed only after the body ends.
    system.state.reset();
}

// Null until the cache client, the archive table and the descriptor of archive 23 are all there;
// each call tries again until then. Once made, the data is kept and the lookups are skipped.
WorldMapData* WorldMapWiring::Data() {
    if (!data_ && app_.data.kx9Client && app_.data.archiveTable)
        if (const ArchiveDescriptor* archive = app_.data.archiveTable->Get(23))
            data_ = std::make_unique<WorldMapData>(app_.data.kx9Client.get(), archive);
    return data_.get();
}

DefinitionSource* WorldMapWiring::Source() {
    return app_.data.definitionSource.get();
}

bool WorldMapWiring::RegistryReady() {
    const DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    return registry != nullptr && registry->IsReady();
}

// Tells "not known yet" (-1) from "none" (0), so a caller must not take -1 for a count.
int32_t WorldMapWiring::MapElementCount() {
    constexpr int32_t kMapElementType = 36;
    DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    if (registry == nullptr || !registry->IsReady()) return -1;
    // Data without map elements still has the type: none to hide.
    const DefinitionTypeList* list = registry->TypeList(kMapElementType);
    // A negative limit becomes 0, which keeps -1 free for the registry that is not ready: a limit
    // of -1 gives 0, one of 500 gives 500.
    return list ? std::max(list->idLimit, 0) : 0;
}

// False covers an element still loading as well as a failed or hidden one; MapElementLoaded tells
// whether the load has settled.
bool WorldMapWiring::ElementListed(int32_t definitionId) {
    DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    if (registry == nullptr || !registry->IsReady()) return false;
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Definition>* found = registry->GetMapElementDefinition(definitionId, &status);
    const MapElementDefinition* element =
        status == LoadStatus::kReady && found ? DefinitionAs<MapElementDefinition>(*found) : nullptr;
    // The cheap flag test comes before the variables are bound and the visibility condition is
    // worked out.
    if (element == nullptr || element->flag16 == 0) return false;
    // The stores come and go with the world; bound again each time.
    variables_.Bind(registry, &app_.world.clientVariables);
    bool visible = false;
    // The condition can itself be unsettled, so its result counts only with a ready status; until
    // then the element is left out.
    return element->IsVisible(visible, &variables_) == LoadStatus::kReady && visible;
}

// "Not yet" means ask again, "failed" means the tile will not come. The group is handed on only to
// the final name lookup, so the earlier returns leave it untouched.
LoadStatus WorldMapWiring::FindTileGroup(int32_t nameHash, int32_t& group) {
    constexpr uint32_t kTileArchive = 41;
    Kx9Client* client = app_.data.kx9Client.get();
    DefinitionSource* source = app_.data.definitionSource.get();
    if (client == nullptr || source == nullptr || client->Master() == nullptr) return LoadStatus::kNotYet;
    // An archive the master index does not list, or lists empty (no
    // checksum, no version), is never there.
    const MasterIndexEntry* entry = client->Master()->Entry(kTileArchive);
    if (entry == nullptr || (entry->crc == 0 && entry->version == 0)) return LoadStatus::kFailed;
    // The index has to be ready before a name is searched in it; a pending or failed index passes
    // its own status on.
    const LoadStatus index = source->IndexStatus(kTileArchive);
    if (index != LoadStatus::kReady) return index;
    return source->Index(kTileArchive).FindGroupByNameHash(group, nameHash);
}

// True means there is nothing left to wait for, even when there are no elements.
bool WorldMapWiring::RequestAreaElements(MapAreaData& list) {
    Kx9Client* client = app_.data.kx9Client.get();
    if (client == nullptr || client->Master() == nullptr) return false;
    // Data that lists no map-area archive has no element lists.
    const MasterIndexEntry* entry = client->Master()->Entry(MapAreaData::kArchive);
    if (entry == nullptr || (entry->crc == 0 && entry->version == 0)) {
        // Marked as loaded though nothing was read, so that an absent archive ends the wait as an
        // empty list does.
        list.loaded = true;
        return true;
    }
    return list.Request(app_.data.definitionSource.get());
}

// Stricter than SeesRestrictedCells by the world flag: whoever passes here passes there too, but
// not the other way round.
bool WorldMapWiring::ShowsRestrictedElements() {
    const ClientLoginRecord& login = app_.connection.loginRecord;
    return login.received && login.info.flag40 && login.flags.worldFlag;
}

int32_t WorldMapWiring::LanguageIndex() {
    const InterfaceManager* interfaces = app_.interfaces.interfaceManager.get();
    return interfaces ? interfaces->languageIndex : 0;
}

// The interface style's default font is the menu's plain one.
int32_t WorldMapWiring::DefaultFontId() {
    return kMenuFontId;
}

bool WorldMapWiring::SeesRestrictedCells() {
    const ClientLoginRecord& login = app_.connection.loginRecord;
    return login.received && login.info.flag40;
}

// True for a failed load too: the question is whether waiting is over, not whether the element
// exists. For a failed id this gives true while MapElement gives an empty reference.
bool WorldMapWiring::MapElementLoaded(int32_t definitionId) {
    DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    if (registry == nullptr || !registry->IsReady()) return false;
    LoadStatus status = LoadStatus::kNotYet;
    registry->GetMapElementDefinition(definitionId, &status);
    return status != LoadStatus::kNotYet;
}

SharedRef<Definition> WorldMapWiring::MapElement(int32_t definitionId) {
    DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    if (registry == nullptr || !registry->IsReady()) return {};
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Definition>* found = registry->GetMapElementDefinition(definitionId, &status);
    return status == LoadStatus::kReady && found ? *found : SharedRef<Definition>{};
}

LoadStatus WorldMapWiring::Loc(int32_t id, SharedRef<Definition>& out) {
    DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    if (registry == nullptr || !registry->IsReady()) return LoadStatus::kNotYet;
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Definition>* found = registry->GetLocDefinition(id, &status);
    if (status == LoadStatus::kReady && found && *found) out = *found;
    // A ready status without a definition is turned into a failure, so that "ready" comes with
    // something in out. The test reads out itself, and so relies on it being empty on entry.
    return status == LoadStatus::kReady && !out ? LoadStatus::kFailed : status;
}

const MapMarkerDefinition* WorldMapWiring::MapScene(int32_t id, bool& absent) {
    return FindMapScene(app_.data.definitionRegistry.get(), id, absent);
}

// The address of a member, the same on every call and shared with ElementListed, which binds it to
// the same two stores.
const VariantVariables* WorldMapWiring::PlayerVariables() {
    // The stores come and go with the world; bound again each time.
    variables_.Bind(app_.data.definitionRegistry.get(), &app_.world.clientVariables);
    return &variables_;
}

SpriteTextureCache* WorldMapWiring::Sprites() {
    return app_.interfaces.spriteTextures.get();
}

const StartupRecord10* WorldMapWiring::Config() {
    const DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    return registry != nullptr && registry->IsReady() ? registry->startupRecords.record10.get() : nullptr;
}

ComponentCanvas* WorldMapWiring::TextCanvas() {
    return app_.interfaces.interfaceCanvas.get();
}

// Null while the font is not ready, so the caller can try again. The metrics are those inside the
// font object, not a copy, and last no longer than it does.
const FontMetrics* WorldMapWiring::LabelFont(int32_t fontId) {
    InterfaceCanvas* canvas = app_.interfaces.interfaceCanvas.get();
    if (canvas == nullptr || !canvas->FontReady(fontId)) return nullptr;
    const Font* font = canvas->FindFont(fontId);
    return font ? &font->metrics : nullptr;
}

void WorldMapWiring::RaiseElementTrigger(int32_t trigger, int32_t definitionId, int32_t category, int32_t x,
                                         int32_t y) {
    ScriptManager* scripts = app_.script.scriptManager.get();
    if (scripts == nullptr) return;
    scripts->RunTriggerScriptWithArgs(TriggerKey::Of(static_cast<uint32_t>(trigger)), definitionId, category,
                                      x, y);
}

void WorldMapWiring::AddElementOperation(const std::string& option, const std::string& target,
                                         int32_t operation, int32_t definitionId, int32_t category) {
    MiniMenu* menu = app_.interfaces.miniMenu.get();
    if (menu == nullptr) return;
    // Operations count from 1: operation 1 gives kScriptOp1 itself, operation 3 the action two
    // after it.
    menu->AddTargetEntry(option.c_str(), target.c_str(), -1,
                         FindMenuAction(menu_action::kScriptOp1 + operation - 1), -1, definitionId, category,
                         0, definitionId, false, false);
}

Canvas2D* WorldMapWiring::Canvas() {
    Renderer* renderer = app_.render.renderer.get();
    return renderer ? renderer->canvas.get() : nullptr;
}

// Without an input target the answer is 0, 0, which a real pointer position can also be.
void WorldMapWiring::PointerPosition(float& x, float& y) {
    InputHandlerSet* input = app_.GetInputTarget();
    x = input ? input->LastPointerX() : 0.0f;
    y = input ? input->LastPointerY() : 0.0f;
}

// On false the three outputs are left as they were, so the result must be checked before they are
// read.
bool WorldMapWiring::LocalPlayerTile(int32_t& level, int32_t& x, int32_t& z) {
    const std::shared_ptr<PlayerEntity> player = app_.world.localPlayer.GetPlayer();
    if (!player) return false;
    const TilePosition tile = player->GetTilePosition(true);
    level = tile.level;
    x = tile.x;
    z = tile.z;
    return true;
}

// Control must be held and the received login must carry rights above 0; before the login record
// arrives the answer is false.
bool WorldMapWiring::ClickTeleports() {
    ClientSession* session = app_.interfaces.session.get();
    const ClientLoginRecord& login = app_.connection.loginRecord;
    return session != nullptr && (session->Input().modifiers & key_modifier::kControl) != 0 &&
           login.received && login.info.rights > 0;
}

void WorldMapWiring::Teleport(int32_t level, int32_t x, int32_t z) {
    if (ClientConsole* console = app_.console.console.get()) console->Teleport(level, x, z);
}

void WorldMapWiring::FinishMenuPress(int32_t x, int32_t y) {
    MiniMenu* menu = app_.interfaces.miniMenu.get();
    if (menu != nullptr && !menu->entries.empty())
        menu->RunPendingPress(static_cast<float>(x), static_cast<float>(y));
}

// The four bytes go out in the order given, already encoded by the caller. True means the packet
// was queued on a live connection, not that the server has it.
bool WorldMapWiring::SendWalk(const uint8_t bytes[4]) {
    PacketHandlerOwner* handlers = app_.connection.packetHandlers.get();
    ServerConnection* connection = handlers ? handlers->gameConnection.Get() : nullptr;
    // Tested before the packet is made, since making it takes the connection's outgoing cipher.
    if (connection == nullptr || !connection->IsConnected()) return false;
    SharedRef<ClientPacket> packet =
        MakeClientPacket(ClientOpcode::MapComponentAction, connection->OutCipher());
    for (int i = 0; i < 4; ++i) packet->buffer.WriteU8(bytes[i]);
    connection->QueuePacket(packet);
    return true;
}

// From the steady clock, which a change of the system time does not move: good for differences,
// not as a date.
int64_t WorldMapWiring::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace kel
