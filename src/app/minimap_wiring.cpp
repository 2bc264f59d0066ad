// The minimap's host: what it reads of the world, the actors and the camera,
// its sprites from the sprite store, the destination the menu's walk marked,
// and the walk entry a click on it files.
#include "app/minimap_wiring.h"

#include "app/app_script_client.h"
#include "app/client_session.h"
#include "app/connection_area.h"
#include "app/map_scene_lookup.h"
#include "app/menu_wiring.h"
#include "app/myr_app.h"
#include "app/startup_callbacks.h"
#include "asset/image/sprite_store.h"
#include "asset/texture/texture_page.h"
#include "core/text/canonical_name.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/map_element_definition.h"
#include "defs/types/npc_definition.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/scenery_definition.h"
#include "gl/frame_step.h"
#include "net/chat/chat_name_list.h"
#include "net/group_records.h"
#include "net/marker_packet.h"
#include "platform/input_handler_set.h"
#include "render/renderer.h"
#include "ui/interface_cache.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/special/minimap_renderer.h"
#include "ui/sprite_texture_cache.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_object_placement.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

namespace {

// The sprite store slot of the marker icons, which the marker packet counts,
// and of the arrows that stand for them at the minimap's edge.
constexpr int kMinimapMarkerSlot = 5;
constexpr int kMinimapArrowSlot = 4;

}  // namespace

// Sets up the element callbacks before MinimapSystem::Set makes the system reachable, so that
// nobody meets it half wired. The callbacks, the system and the change listener hold pointers to
// this object or its members, so it must stay at one address for its whole life.
MinimapWiring::MinimapWiring(MyrApp& app) : app_(app) {
    system.host = this;
    system.elements = &elements;
    // Not loaded yet, missing and of another type all come back as null here. The mapScene
    // callback below does tell them apart, through absent.
    elements.definition = [this](int32_t id) -> const MapElementDefinition* {
        DefinitionRegistry* registry = app_.data.definitionRegistry.get();
        if (registry == nullptr || !registry->IsReady()) return nullptr;
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* found = registry->GetMapElementDefinition(id, &status);
        return status == LoadStatus::kReady && found ? DefinitionAs<MapElementDefinition>(*found) : nullptr;
    };
    elements.mapScene = [this](int32_t id, bool& absent) -> const MapMarkerDefinition* {
        return FindMapScene(app_.data.definitionRegistry.get(), id, absent);
    };
    // False means the size is not known yet and may be asked for again. An id that does not exist
    // answers true with 1 by 1, so nobody waits for a record that will not come.
    elements.locFootprint = [this](int32_t id, int32_t& sizeX, int32_t& sizeZ) {
        DefinitionRegistry* registry = app_.data.definitionRegistry.get();
        if (registry == nullptr || !registry->IsReady()) return false;
        SharedRef<Definition> found;
        const LoadStatus status = LookUpSceneryDefinition(registry, id, found);
        if (status == LoadStatus::kNotYet) return false;
        // One that does not exist covers its own tile.
        const auto* d = status == LoadStatus::kReady ? DefinitionAs<SceneryDefinition>(found) : nullptr;
        sizeX = d != nullptr ? d->value14 : 1;
        sizeZ = d != nullptr ? d->value15 : 1;
        return true;
    };
    // The pointer is set once, while GetRenderer binds the object behind it to the current
    // registry and client variables.
    elements.variables = &variables_;
    MinimapComponent::Register();
    MinimapSystem::Set(&system);
    // A change is heard once the scene shows it (which may be frames after
    // its packet, while the new object's model loads): the area drawn
    // before that would still show what was there.
    SceneryChunk::SetChangeListener([this](const SceneryChangeNotice& n) {
        // The renderer is looked up when the notice arrives, not when the listener is set. Without
        // one there is no drawn area to bring up to date, so the notice is dropped.
        if (MinimapRenderer* renderer = system.settings.renderer)
            renderer->OnLocChanged(MinimapLocChange{n.level, n.tileX, n.tileZ, n.id, n.rotation});
    });
}

// Withdraws what the constructor registered globally, which would otherwise point at a destroyed
// object. The system is taken out on the condition that it is still this one, so another set in
// the meantime stays in place.
MinimapWiring::~MinimapWiring() {
    SceneryChunk::SetChangeListener(nullptr);
    if (MinimapSystem::Get() == &system) MinimapSystem::Set(nullptr);
}

// More than a getter: it also refreshes the variables, the sprite cache and the default icon scale
// in elements. A draw that kept an old renderer pointer and left out this call would work with
// whatever those were before.
Renderer* MinimapWiring::GetRenderer() {
    // Asked before every draw: the stores come and go with the context.
    variables_.Bind(app_.data.definitionRegistry.get(), &app_.world.clientVariables);
    elements.sprites = app_.interfaces.spriteTextures.get();
    // Icons that give no size take the defaults record's.
    const StartupRecord3* defaults = Defaults();
    // Falls back to 100 without a defaults record. As this runs again before the next draw, the
    // record's own value takes over as soon as it is there.
    elements.defaultIconScale = defaults != nullptr ? defaults->value21 : 100;
    return app_.render.renderer.get();
}

WorldScene* MinimapWiring::ActiveScene() {
    return app_.world.worldState ? app_.world.worldState->ActiveScene() : nullptr;
}

// A scene that exists is not enough: its streaming must be complete too, or the minimap would take
// a partly filled scene for a finished one.
bool MinimapWiring::SceneLoaded() {
    const WorldScene* scene = ActiveScene();
    return scene != nullptr && scene->streamingComplete != 0;
}

// Reads the player as the menu host's LocalPlayer does, but gives the size in place of the index.
// The outputs are written on success alone.
bool MinimapWiring::LocalPlayer(int32_t& level, float position[3], int32_t& size) {
    const std::shared_ptr<PlayerEntity> player = app_.world.localPlayer.GetPlayer();
    if (!player) return false;
    level = player->level;
    for (int k = 0; k < 3; ++k) position[k] = player->position[k];
    size = player->size;
    return true;
}

bool MinimapWiring::CameraFocus(float position[3]) {
    Camera& camera = app_.world.camera.ActiveCamera();
    // The point the camera follows, not the eye it looks from: the eye
    // stands tiles behind the player and still glides after a turn.
    Vec3d focus{};
    // The controllers are tested before the position is asked for. If either step fails, position
    // keeps its old values and the caller sees false; otherwise the doubles are narrowed to floats
    // below.
    if (!camera.ControllersReady() || !camera.GetPositionCurrent(focus)) return false;
    position[0] = static_cast<float>(focus.x);
    position[1] = static_cast<float>(focus.y);
    position[2] = static_cast<float>(focus.z);
    return true;
}

// Like CameraFocus, gives no value until the camera's controllers are ready, and then leaves yaw
// as it was.
bool MinimapWiring::CameraYaw(float& yaw) {
    Camera& camera = app_.world.camera.ActiveCamera();
    if (!camera.ControllersReady()) return false;
    yaw = static_cast<float>(camera.GetYaw());
    return true;
}

bool MinimapWiring::GroundHeight(int32_t level, int32_t x, int32_t z, int32_t& height) {
    WorldScene* scene = ActiveScene();
    if (scene == nullptr) return false;
    // The load status is the answer: for ground that is not ready this gives false, and height
    // must not be used.
    return scene->grid.GetGroundHeight(height, level, x, z, false, 0) == LoadStatus::kReady;
}

// Appends to out without clearing it, so the caller starts the list empty. A ground item has no
// position of its own finer than its tile and goes to the centre: tile 3 becomes 3 * 512 + 256 =
// 1792, at height 0.
void MinimapWiring::CollectDots(int32_t level, std::vector<MinimapDot>& out) {
    // Items, then NPCs, are drawn as they come; players by category.
    for (const auto& [key, stack] : app_.world.groundItems.set)
        if (key.level == level)
            out.push_back(
                {0, -2, static_cast<float>(key.x * 512 + 256), 0.0f, static_cast<float>(key.z * 512 + 256)});
    const DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    const NpcTable& npcs = app_.world.actors.npcs;
    for (int32_t index : npcs.localList) {
        const std::shared_ptr<NpcEntity> npc = npcs.Find(index);
        if (!npc) break;
        if (npc->level != level || npc->Type() == nullptr) continue;
        // Until the registry is ready an NPC gets the plain dot; its flags and map element count
        // once the definition can be read.
        if (registry != nullptr && registry->IsReady()) {
            const SharedRef<Definition>* ref =
                const_cast<DefinitionRegistry*>(registry)->GetNpcDefinition(npc->typeId);
            const auto* d = ref ? dynamic_cast<const NpcDefinition*>(ref->Get()) : nullptr;
            // Both flags must be nonzero for the NPC to show: either one at 0 keeps it off the
            // minimap.
            if (d != nullptr && (d->flag93 == 0 || d->flag107 == 0)) continue;
            // Opcode 142 names the NPC's map element, drawn in place of its dot.
            if (d != nullptr && d->value142 != -1) {
                out.push_back({1, -1, npc->position[0], npc->position[1], npc->position[2], d->value142});
                continue;
            }
        }
        out.push_back({1, -1, npc->position[0], npc->position[1], npc->position[2]});
    }
    const PlayerTable& players = app_.world.actors.players;
    const std::shared_ptr<PlayerEntity> local = app_.world.localPlayer.GetPlayer();
    const GroupRecordHolder* groups = app_.connection.groupRecords.get();
    const GroupChannel* members = groups != nullptr ? groups->channelA.Get() : nullptr;
    const ChatNameList* chatNames = app_.connection.chatNames.get();
    // Mode 1 is used for comparing names while there is no chat name list to give one.
    const int32_t nameMode = chatNames != nullptr ? chatNames->nameMode : 1;
    for (int32_t index : players.localList) {
        const std::shared_ptr<PlayerEntity> p = players.Player(index);
        if (!p || p->IsHidden() || p->level != level) continue;
        MinimapPlayerFacts facts;
        // Compares the entities themselves, not names or indices. Without a local player the right
        // side is null and p is not, so this is false for every player in the list.
        facts.local = p == local;
        facts.shownAsNpc = p->npcFormId != -1;
        facts.statusKind = p->statusValue;
        // Team 0 counts as no team: two players who both have 0 are not shown as team mates, while
        // two with team 3 are.
        facts.sameTeam = local && local->teamId != 0 && local->teamId == p->teamId;
        facts.isFriend = p->isFriend != 0;
        facts.statusFlag = p->statusFlag != 0;
        // The names go through NamesEqual in the chat list's mode, so that two spellings it treats
        // as one name still match. The first match ends the search, as one is enough for the fact.
        if (members != nullptr)
            for (const GroupChannelMember& m : members->members)
                if (NamesEqual(m.name.data(), m.name.size(), p->playerName.data(), p->playerName.size(),
                               nameMode)) {
                    facts.member = true;
                    break;
                }
        MinimapDot dot{0, 0, p->position[0], p->position[1], p->position[2]};
        // Replaces the two zeros the dot was made with. Which fact wins when several hold, say a
        // friend in the same team, is settled in that function and not here.
        MinimapPlayerDot(facts, dot.spriteIndex, dot.priority);
        out.push_back(dot);
    }
}

// Appends the shown slots in slot order; slots that are not shown are passed over. Without a
// server state there are no markers, and out stays as it was.
void MinimapWiring::HintMarkers(std::vector<MinimapHintMarker>& out) {
    const MinimapServerState* state = app_.connection.minimapState.get();
    if (state == nullptr) return;
    const MarkerStore& store = state->markers;
    for (size_t slot = 0; slot < MarkerStore::kSlots; ++slot) {
        if (!store.shown[slot]) continue;
        const MarkerSlot& m = store.records[slot];
        MinimapHintMarker marker;
        marker.spriteIndex = m.frame;
        // An NPC's or a player's marker follows its entity while it has one;
        // without an index, and for every other kind, it stands at its place.
        marker.x = m.x;
        marker.z = m.z;
        // Kind 1 follows an NPC and kind 10 a player, both by index. The stored place was copied
        // first, so the other cases need no branch of their own.
        if (m.kind == 1 && m.entityIndex != -1) {
            const std::shared_ptr<NpcEntity> npc = app_.world.actors.npcs.Find(m.entityIndex);
            // An indexed entity that cannot be found leaves the marker out of this list
            // altogether, instead of showing it at the stored place. It comes back by itself once
            // the entity is found again.
            if (!npc) continue;
            marker.x = npc->position[0];
            marker.z = npc->position[2];
        } else if (m.kind == 10 && m.entityIndex != -1) {
            const std::shared_ptr<PlayerEntity> player = app_.world.actors.players.Player(m.entityIndex);
            if (!player) continue;
            marker.x = player->position[0];
            marker.z = player->position[2];
        }
        out.push_back(marker);
    }
}

// Groups 0 and 1 are the dots and the flag, looked up as sprites; 2 and 3 are the marker icons and
// the edge arrows, read from store slots. False means there is nothing to draw at the moment, and
// out may then be partly written.
bool MinimapWiring::Sprite(int32_t group, int32_t index, MinimapSprite& out) {
    SpriteStore* store = app_.interfaces.spriteStore.get();
    if (store == nullptr || index < 0 || group < 0 || group > 3) return false;
    SpriteFrame frame;
    if (group < 2) {
        if (!LookupSpriteFrame(store, frame, group == 0 ? kMinimapDotSprite : kMinimapFlagSprite, index))
            return false;
    } else {
        const SharedRef<SpriteFrameList> frames =
            store->GetSlot(group == 2 ? kMinimapMarkerSlot : kMinimapArrowSlot);
        // Tested before the frame is taken, since a marker's index comes from its server record
        // and may lie beyond the frames there are.
        if (!frames || static_cast<size_t>(index) >= frames->frames.size()) return false;
        frame = frames->frames[static_cast<size_t>(index)];
    }
    const TextureEntry* entry = frame.texture.Get();
    // The frame names a slot on a texture page, so the entry has to be valid and its slot within
    // the page before the slot can be read below.
    if (entry == nullptr || !entry->IsValid() ||
        static_cast<size_t>(entry->slot) >= entry->page->slots.size())
        return false;
    const TextureSlot& slot = entry->page->slots[static_cast<size_t>(entry->slot)];
    out.texture = entry->page->texture.Get();
    out.u0 = slot.u;
    out.v0 = slot.v;
    // The slot stores a corner and an extent, while the sprite wants two corners: u 0.25 with du
    // 0.125 gives u1 0.375.
    out.u1 = slot.u + slot.du;
    out.v1 = slot.v + slot.dv;
    // The size is taken from the frame and not worked out from the slot, whose values are texture
    // coordinates.
    out.width = frame.width;
    out.height = frame.height;
    return out.texture != nullptr;
}

// The flag is tested first, because the coordinates alone say nothing: ForgetDestination leaves
// them at 0 and ClearDestination leaves them at the last spot, both with the flag at 1.
bool MinimapWiring::Destination(int32_t& x, int32_t& z) {
    const AppMiniMenuHost* menu = app_.interfaces.menuHost.get();
    if (menu == nullptr || menu->destinationFlag != 0) return false;
    x = menu->destinationX;
    z = menu->destinationZ;
    return true;
}

// Without the defaults record x and y are left alone, and the caller has to manage without an
// anchor.
bool MinimapWiring::FlagAnchor(int32_t& x, int32_t& y) {
    const StartupRecord3* record = Defaults();
    if (record == nullptr) return false;
    x = record->signed22a;
    y = record->signed22b;
    return true;
}

// Null until the registry is ready, so callers need an answer of their own for that time:
// GetRenderer uses 100 and FlagAnchor returns false.
const StartupRecord3* MinimapWiring::Defaults() const {
    const DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    return registry != nullptr && registry->IsReady() ? registry->startupRecords.record3.get() : nullptr;
}

// Sets the flag and leaves the coordinates, which Destination no longer hands out.
void MinimapWiring::ClearDestination() {
    if (AppMiniMenuHost* menu = app_.interfaces.menuHost.get()) menu->destinationFlag = 1;
    if (AppScriptClient* scripts = app_.Scripts()) {
        ComponentChangeLog& log = scripts->changeLog;
        // Marks the entry that MarkDestination marks, so that a server update already on its way
        // does not bring the destination straight back.
        log.MarkPending(log.GetOrAdd(14, 0));
    }
}

// Without an input handler the pointer reads as 0, 0, which looks the same as the canvas corner.
void MinimapWiring::PointerPosition(float& x, float& y) {
    InputHandlerSet* input = app_.GetInputTarget();
    x = input ? input->LastPointerX() : 0.0f;
    y = input ? input->LastPointerY() : 0.0f;
}

int32_t MinimapWiring::WheelSteps() {
    InterfaceInputSystem* input = app_.interfaces.interfaceInput.get();
    return input ? input->input.Snapshot().wheelSteps : 0;
}

// A menu drawn by a script does not count as open here, the same distinction that ResetMenuForTick
// makes.
bool MinimapWiring::MenuOpen() {
    const MiniMenu* menu = app_.interfaces.miniMenu.get();
    return menu != nullptr && menu->isOpen && !menu->scriptDrawn;
}

// Leaves the walk to the menu. The destination comes back through the menu host's record, which
// Destination reads, so nothing is stored here.
void MinimapWiring::WalkTo(int32_t tileX, int32_t tileZ) {
    if (MiniMenu* menu = app_.interfaces.miniMenu.get()) menu->WalkTo(tileX, tileZ, 1);
}

// True means the target mode has taken the tile, even when no entry was filed; false means it has
// no claim and the caller may treat the tile as an ordinary one.
bool MinimapWiring::TargetTile(int32_t tileX, int32_t tileZ) {
    InterfaceManager* interfaces = app_.interfaces.interfaceManager.get();
    MiniMenu* menu = app_.interfaces.miniMenu.get();
    if (interfaces == nullptr || menu == nullptr || interfaces->cache == nullptr) return false;
    const TargetModeState& target = interfaces->targetMode;
    // The mode must be active and carry bit 0x40, without which it does not apply to a tile.
    if (!target.active || (target.flags & 0x40) == 0) return false;
    LoadStatus status = LoadStatus::kNotYet;
    const ComponentRef& source =
        interfaces->cache->GetComponentOrChild(status, target.sourceId, target.sourceChild);
    // The source failed to load, or loaded without such a component, so the mode has nothing left
    // to act from and is ended. The tile still counts as taken this time.
    if (status == LoadStatus::kFailed || (status == LoadStatus::kReady && !source)) {
        interfaces->CancelTargetMode();
        return true;
    }
    // The source is still loading: no entry is filed yet, but the tile stays claimed so that it is
    // not offered as a plain walk.
    if (status != LoadStatus::kReady) return true;
    // The source's key: its interface, component and slot, 0xFFFF each read as -1.
    auto part = [](int32_t v) { return (v & 0xFFFF) == 0xFFFF ? -1 : (v & 0xFFFF); };
    // Interface 10, component 3 and slot 2 give (10 << 16 | 3) + 5 * 2 = 655373. With no slot the
    // part is -1, which takes 5 off instead: 655358.
    const int32_t key =
        (part(target.sourceId >> 16) << 16 | part(target.sourceId)) + 5 * part(target.sourceChild);
    // The entry shows the target mode's cursor and carries the source's
    // object, as the source's own entries do.
    menu->AddTargetEntry(target.verb.c_str(), " -> ", target.cursor, FindMenuAction(menu_action::kUseOnTile),
                         source->GetObjectId(), 1, tileX, tileZ, key, true, false);
    return true;
}

uint64_t MinimapWiring::NowMs() {
    // The frame's clock, not the wall's: the zoom glides with the frames.
    return FrameClock::Instance().currentMs;
}

// Gives 0 while there is no session, so a caller cannot tell that from a session at its first
// count.
uint32_t MinimapWiring::Tick() {
    const ClientSession* session = app_.interfaces.session.get();
    return session ? session->TickCount() : 0;
}

}  // namespace kel
