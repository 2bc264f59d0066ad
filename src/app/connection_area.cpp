// The connection's start-up and shut-down steps.
#include "app/connection_area.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/actor_wiring.h"
#include "app/app_script_client.h"
#include "app/app_script_command_host.h"
#include "app/bound_trigger_wiring.h"
#include "app/minimap_wiring.h"
#include "app/myr_app.h"
#include "app/object_ledger.h"
#include "app/session_wiring.h"
#include "app/state_listeners.h"
#include "app/state_packet_wiring.h"
#include "app/update_link.h"
#include "app/web_sign_in.h"
#include "audio/audio_system.h"
#include "cache/client/archive_index.h"
#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"
#include "core/diag/log_limiter.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/item_definition.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/type_lists.h"
#include "defs/types/var_definitions.h"
#include "gl/frame_step.h"
#include "render/renderer.h"
#include "net/audio_packets.h"
#include "net/chat/chat_name_list.h"
#include "net/chat/chat_packets.h"
#include "net/chat/huffman_codec.h"
#include "net/chat_history.h"
#include "net/component_change_packets.h"
#include "net/group_records.h"
#include "net/item_containers.h"
#include "net/local_player_state.h"
#include "net/marker_packet.h"
#include "net/minor_packets.h"
#include "net/minor_state_packets.h"
#include "net/packet_handler_owner.h"
#include "net/player_group.h"
#include "net/region_packets.h"
#include "net/social_packets.h"
#include "net/sub_interface_packets.h"
#include "net/tagged_object_packets.h"
#include "net/value_tables.h"
#include "net/variable_packets.h"
#include "net/zone_packets.h"
#include "script/script_manager.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/model_component.h"
#include "ui/sub_interfaces.h"
#include "web/account_appeal.h"
#include "web/credential_store.h"
#include "web/login_connection.h"
#include "web/login_flow.h"
#include "web/one_time_login.h"
#include "web/server_connector.h"
#include "web/web_session.h"
#include "world/actors/object_stack.h"
#include "world/actors/player_entity.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

namespace {
// How long a public chat line stays over its player.
constexpr uint64_t kChatOverheadMs = 5000;

// The wire form of the variables of one domain (its slot in the registry's
// lists), as the definitions give it; none while the registry is not ready
// or lacks the id.
// The value kind a variable's type reads, none for a handle without a variable.
std::optional<VarValueKind> VarKindOf(const SharedRef<Definition>* found) {
    // Two kinds of empty are tested: a null pointer and a handle that holds nothing. Either one
    // ends as a null variable and so as no kind.
    const VarDefinition* variable = found && *found ? DefinitionAs<VarDefinition>(*found) : nullptr;
    if (!variable) return std::nullopt;
    const ValueTypeDescriptor* base = variable->BaseType();
    // A variable without a base type still has a wire form and reads as Int. Only a base type
    // outside the four cases below gives no kind.
    if (!base) return VarValueKind::Int;
    switch (base->KindNumber()) {
        case ValueTypeDescriptor::kInteger:
            return VarValueKind::Int;
        case ValueTypeDescriptor::kLong:
            return VarValueKind::Long;
        case ValueTypeDescriptor::kText:
            return VarValueKind::String;
        case ValueTypeDescriptor::kPosition:
            return VarValueKind::Vector;
        // A caller sees the same empty answer for an unlisted base kind as for a variable that
        // does not exist, so it cannot tell the two apart.
        default:
            return std::nullopt;
    }
}
// The lookup is built while the handlers are being installed but runs later, so it keeps only the
// app reference and the slot. The registry and the domain are fetched on each call. The app must
// outlive the returned function.
VarKindLookup VarKindsOf(MyrApp& app, int32_t domainSlot) {
    return [&app, domainSlot](int32_t id) -> std::optional<VarValueKind> {
        DefinitionRegistry* registry = app.data.definitionRegistry.get();
        const VarDomain* domain = VarDomain::At(domainSlot);
        if (!registry || !registry->IsReady() || !domain) return std::nullopt;
        return VarKindOf(registry->GetVarDefinition(domain, id));
    };
}
// The same through one of the variable lists the registry hands out by
// itself, looked up in the list's back-end.
using VarListGetter = DefinitionTypeList* (VarListSource::*)() const;
// This differs from VarKindsOf in its route: the caller names a getter of VarListSource instead of
// a domain slot, and the id is then looked up in the list that getter returns.
VarKindLookup VarKindsIn(MyrApp& app, VarListGetter getter) {
    return [&app, getter](int32_t id) -> std::optional<VarValueKind> {
        const DefinitionRegistry* registry = app.data.definitionRegistry.get();
        if (!registry || !registry->IsReady()) return std::nullopt;
        // The getter is a pointer to a const member of VarListSource, so the registry is viewed as
        // that base before the call. The list is fetched anew each time and never kept.
        DefinitionTypeList* list = (static_cast<const VarListSource&>(*registry).*getter)();
        // No load status is asked for here. A definition that comes back empty gives no kind,
        // whatever the reason.
        return list ? VarKindOf(list->Get(id, nullptr)) : std::nullopt;
    };
}
// A definition of a loaded type: kNotYet while the registry is not ready or
// the definition still loads, kFailed when there is none.
template <typename T>
const T* DefinitionOf(MyrApp& app, int32_t type, int32_t id, LoadStatus& status) {
    // The registry pointer is read on each call and not kept by callers, because the registry can
    // be replaced while the handlers stay installed.
    DefinitionRegistry* registry = app.data.definitionRegistry.get();
    // Set before the first return, so that a missing or unready registry reports kNotYet and the
    // caller may try again later.
    status = LoadStatus::kNotYet;
    if (!registry || !registry->IsReady()) return nullptr;
    const SharedRef<Definition>* found = registry->Get(type, id, &status);
    const T* definition = found && *found ? DefinitionAs<T>(*found) : nullptr;
    // Keeps the rule that kReady comes with a definition. If the registry answers kReady but the
    // handle is empty or holds another type, the status becomes kFailed; a kNotYet passes through
    // unchanged, so a caller can still wait for it.
    if (!definition && status == LoadStatus::kReady) status = LoadStatus::kFailed;
    return definition;
}
}  // namespace

// Only the two references are stored, so both objects must outlive this one. The owned parts stay
// null until the matching Create or Install step makes them, which is why so many callbacks test
// them first.
ConnectionArea::ConnectionArea(MyrApp& app, ObjectLedger& objects) : app_(app), objects_(objects) {}

// Defaulted here and not in the header, because the header only forward-declares the types held by
// the unique_ptr members, and destroying those needs the complete types included above.
ConnectionArea::~ConnectionArea() = default;

void ConnectionArea::CreateConnector(const UpdateLinkEndpoints& endpoints) {
    // The ledger is given the same label here as in DeleteConnector; change both together.
    objects_.Replace(
        serverConnector,
        std::make_unique<ServerConnector>(&app_, endpoints.world, endpoints.lobby, endpoints.update),
        "ServerConnector", true);
}

void ConnectionArea::CreatePacketState() {
    objects_.Replace(packetState, std::make_unique<PacketStateHolder>(app_), "PacketStateHolder", true);
}

// The order matters. The handler owner comes first because each later step installs into its
// Handlers(). The chat wiring must precede the variable wiring, whose last step takes the raw
// chatNames pointer. The group wiring may follow the chat wiring, since the chat callbacks look up
// the group objects only when called.
void ConnectionArea::CreatePacketHandlers() {
    objects_.Replace(packetHandlers, std::make_unique<PacketHandlerOwner>(app_), "PacketHandlerOwner", true);
    // The one change tracker of the interface area is also handed to the social, group, variable,
    // container and minor state packets, so their changes are all stamped against the same tick.
    packetHandlers->changes = &app_.interfaces.changeTracker;
    InstallSubInterfaceWiring();
    InstallComponentChangeWiring();
    WorldArea& world = app_.world;
    // The entries are positional and must follow the field order of RegionPacketServices. Members
    // of the world area are passed by address because they live as long as the area does, while
    // the world state sits behind a pointer and is asked for on each call.
    RegionPacketServices regionServices{
        [&world] { return world.worldState.get(); }, &world.actors, &world.localPlayer, &world.camera,
        &world.groundItems, &world.zoneChanges, &packetHandlers->enteredGame,
        [this] { return loginRecord.info.playerIndex; }, nullptr, nullptr, [&world] { world.ResetObjects(); },
        // Sprites are not trimmed for five minutes after a new region.
        [this] {
            // The deadline is taken from the steady clock, so a change of the system time does not
            // move it. Without a renderer there is nothing to postpone.
            if (Renderer* renderer = app_.render.renderer.get())
                renderer->spriteTrimDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        },
        // The renderer the minimap made last; none while no minimap was drawn.
        [this] {
            // Both the minimap wiring and its renderer are tested, since the wiring can exist
            // before a renderer was made.
            MinimapWiring* minimap = app_.interfaces.minimap.get();
            if (minimap && minimap->system.settings.renderer)
                minimap->system.settings.renderer->RefreshArea();
        },
        [&world] { world.camera.ApplyControllerMode(world.camera.cameraViewPreference); },
        // The registry may be made anew: it is looked up at each packet.
        [this](int32_t id) { return RegionDefinitionsOf(app_.data.definitionRegistry.get())(id); }};
    // Must be set before the services are moved into InstallRegionPackets on the next line; a
    // change to the local object after that would not reach the handlers.
    regionServices.regionLoaded = [this] { app_.scene.driver.SetWorldReady(); };
    InstallRegionPackets(packetHandlers->Handlers(), std::move(regionServices));
    InstallActorPacketHandlers(app_, packetHandlers->Handlers());
    // Every zone kind has its handler (the effects' and sounds' are the
    // actor effect and audio packets'): nothing is handed off.
    InstallZonePackets(packetHandlers->Handlers(),
                       {&world.zoneBase, &world.camera, &world.groundItems, &world.zoneChanges,
                        &world.tileTexts, [&world]() -> ZoneSceneryTarget* { return &world.sceneryTarget; },
                        [&world] { return static_cast<int32_t>(world.camera.lastEntityTick); },
                        [this] { return loginRecord.info.playerIndex; },
                        // Only a registry that answered can say an id has no definition.
                        [this](int32_t id) {
                            DefinitionRegistry* registry = app_.data.definitionRegistry.get();
                            if (!registry || !registry->IsReady()) return true;
                            LoadStatus status = LoadStatus::kNotYet;
                            registry->GetLocDefinition(id, &status);
                            // The answer is true while in doubt. A definition still loading leaves
                            // kNotYet and counts as existing; just kFailed gives false. So a slow
                            // download does not make a valid id look unknown.
                            return status != LoadStatus::kFailed;
                        },
                        nullptr, nullptr});
    InstallTaggedObjectPackets(
        packetHandlers->Handlers(), {[&world](int32_t tag) {
            // The world state may be missing, or may have no active scene. Both cases give an
            // empty list, so the packet finds no objects to work on.
            WorldScene* scene = world.worldState ? world.worldState->ActiveScene() : nullptr;
            return scene ? scene->FindTaggedObjects(tag) : std::vector<SharedRef<TaggedSceneObject>>{};
        }});
    // Tile sounds are placed in the zone the zone packets name.
    InstallChatWiring();
    InstallGroupWiring();
    InstallVariableWiring();
    InstallItemContainerPackets(
        packetHandlers->Handlers(),
        {[&world]() -> ItemContainerStore* {
             // The containers are part of the player state, so without one the packets get a null
             // store.
             return world.playerState ? &world.playerState->containers : nullptr;
         },
         &app_.interfaces.changeTracker,
         // Only a ready registry knows a container's size.
         [this](int32_t id) {
             // Zero stands for every case without a size: no registry, one that is not ready, or
             // no definition for the id. The load status is required by the call but not looked
             // at, so a zero does not prove that the container is unknown.
             DefinitionRegistry* registry = app_.data.definitionRegistry.get();
             if (!registry || !registry->IsReady()) return 0;
             LoadStatus status = LoadStatus::kNotYet;
             const SharedRef<Definition>* found = registry->Get(InventoryDefinition::kType, id, &status);
             // The cast is unchecked and rests on the registry keeping only InventoryDefinition
             // objects under that type number.
             return found && *found ? static_cast<const InventoryDefinition*>(found->Get())->size : 0;
         }});
    InstallAudioPackets(packetHandlers->Handlers(),
                        {[this] { return app_.sound.audioSystem.get(); },
                         [&world](int32_t& tileX, int32_t& tileZ, int32_t& level) {
                             // On false the three outputs are left unwritten, so they may be read
                             // only after a true result. The zone base is the same object the zone
                             // packets were given above, so a sound is placed by the zone they set
                             // last.
                             if (world.zoneBase.outsideScene) return false;
                             tileX = world.zoneBase.x;
                             tileZ = world.zoneBase.z;
                             level = world.zoneBase.level;
                             return true;
                         },
                         nullptr, nullptr});
    // The session packets and the server list.
    InstallSessionWiring(app_);
    // Runs last, when the handlers and the state objects made by the steps above exist.
    InstallStatePacketWiring(app_);
}

void ConnectionArea::InstallSubInterfaceWiring() {
    SubInterfacePacketServices links;
    // The table is looked up per packet, so one made or replaced after the installation is still
    // found.
    links.table = [this] { return app_.interfaces.subInterfaces.get(); };
    links.noteServerChange = [this] {
        if (!app_.script.scriptClient) return;
        // The counter and the flag are changed as a pair. InstallMinorStateWiring has the same
        // pair for its own packets, so a change here belongs there too.
        ++app_.script.scriptClient->changeLog.updateCounter;
        app_.script.scriptClient->changeLog.confirmFlag = 1;
    };
    // Target mode is not part of the running client yet: nothing to leave.
    links.setRoot = [this](int32_t interfaceId) {
        if (InterfaceManager* manager = app_.interfaces.interfaceManager.get())
            manager->SetRootInterface(interfaceId);
    };
    // The answer is the result of RunBoundTrigger, so asking whether the target exists makes that
    // call each time. It is not a plain lookup.
    links.targetExists = [this](const TargetSubInterface& link) { return RunBoundTrigger(app_, link); };
    InstallSubInterfacePackets(packetHandlers->Handlers(), std::move(links));
}

void ConnectionArea::InstallComponentChangeWiring() {
    ComponentChangePacketServices changes;
    // The log belongs to the script client, so it is null as long as there is no such client.
    changes.changeLog = [this]() -> ComponentChangeLog* {
        return app_.script.scriptClient ? &app_.script.scriptClient->changeLog : nullptr;
    };
    changes.localPlayerIndex = [this] { return loginRecord.info.playerIndex; };
    changes.sceneBase = [this](int32_t& x, int32_t& z) {
        // The base is read from the camera at the time of the call. A copy taken at installation
        // would be stale once the base moved.
        x = app_.world.camera.sceneBaseX;
        z = app_.world.camera.sceneBaseZ;
        return true;
    };
    changes.itemView = [this](int32_t itemId, ItemViewValues& out) {
        LoadStatus status = LoadStatus::kNotYet;
        const ItemDefinition* item =
            DefinitionOf<ItemDefinition>(app_, ItemDefinition::kType, itemId, status);
        // False covers both a definition still loading and one that does not exist; the status
        // that tells them apart is not passed on. The output is untouched in that case.
        if (!item) return false;
        // Positional, with the third angle last, after the zoom and the two offsets. The angles
        // are narrowed to 16 bits, so only values from -32768 to 32767 keep their meaning.
        out = {static_cast<int16_t>(item->spriteAngleA),
               static_cast<int16_t>(item->spriteAngleB),
               item->spriteZoom,
               item->spriteOffsetA,
               item->spriteOffsetB,
               static_cast<int16_t>(item->spriteAngleC)};
        return true;
    };
    // The zoom is applied to a loaded model component or dropped. Nothing is remembered for a
    // component that arrives later.
    changes.setModelZoom = [this](uint32_t componentId, int32_t zoom) {
        InterfaceManager* manager = app_.interfaces.interfaceManager.get();
        if (!manager || !manager->cache) return;
        LoadStatus status = LoadStatus::kNotYet;
        const ComponentRef& component =
            manager->cache->GetComponent(status, static_cast<int32_t>(componentId));
        if (status != LoadStatus::kReady || !component) return;
        // Other component types have no such zoom, so the cast leaves them alone without an error.
        if (auto* model = dynamic_cast<ModelComponent*>(component.get())) model->zoom = zoom;
    };
    InstallComponentChangePackets(packetHandlers->Handlers(), std::move(changes));
}

void ConnectionArea::InstallChatWiring() {
    // File 0 of the group named "huffman" in archive 10, at request priority 1.
    chatCodec = std::make_unique<HuffmanCodec>([this](std::vector<uint8_t>& file) {
        Kx9Client* kx9 = app_.data.kx9Client.get();
        const ArchiveDescriptor* archive =
            app_.data.archiveTable ? app_.data.archiveTable->Get(HuffmanCodec::kArchive) : nullptr;
        // The name lookup below needs the archive's index, so the load stops here until that is
        // ready. False is also the answer for a missing client or table, without telling the cases
        // apart.
        if (!kx9 || !archive || kx9->GetArchiveIndexStatus(*archive) != LoadStatus::kReady) return false;
        int32_t group = -1;
        if (kx9->IndexOf(HuffmanCodec::kArchive).FindGroupByNameHash(group, NameHash("huffman")) !=
            LoadStatus::kReady)
            return false;
        SharedRef<ByteBuffer> bytes;
        // Anything but kReady ends the attempt with false and leaves the output vector as it was,
        // so no partial file is handed on.
        if (kx9->RequestGroup(bytes, *archive, static_cast<uint32_t>(group), 0, 1, false, false) !=
                LoadStatus::kReady ||
            !bytes)
            return false;
        // The copy starts at the buffer's read position, held to its length. With position 2 and
        // length 10, eight bytes are copied; with position 6 and length 4, the start becomes 4 and
        // the file is empty instead of the range running backwards.
        const uint64_t at = std::min(bytes->Position(), bytes->Length());
        file.assign(bytes->Data() + at, bytes->Data() + bytes->Length());
        return true;
    });
    PacketHandlerOwner& owner = *packetHandlers;
    // The history reads its tick from the change tracker through the callback, so its lines carry
    // the same count as the other stamped changes.
    chatHistory =
        std::make_unique<ChatHistory>([this] { return app_.interfaces.changeTracker.currentTick; }, &app_.interfaces.changeTracker);
    // The objects are tested because this callback is installed before the group records are made
    // and stays with the handler owner afterwards.
    owner.stateChanged = [this](int32_t oldState, int32_t newState) {
        if (chatHistory) chatHistory->OnStateChanged(oldState, newState);
        // The groups belong to one login.
        if (newState == client_state::kLoginScreen) {
            // The player group packets hold the address of this member, so emptying it in place is
            // seen by them at once. The records after it are likewise overwritten in place: making
            // a new holder would leave the group record packets with a pointer to the old one.
            playerGroup.Reset();
            if (groupRecords) *groupRecords = GroupRecordHolder();
        }
    };
    WorldArea& world = app_.world;
    // These three are made before the services below take their raw pointers. Replacing one later
    // without installing the packets again would leave the handlers with a dead pointer.
    chatNames = std::make_unique<ChatNameList>();
    chatChannel = std::make_unique<ChannelRoster>();
    playerOptions = std::make_unique<std::array<PlayerOption, 8>>();
    // Shared by the name list and the social packets, so both use the same idea of the player's
    // own name. It captures just the world reference and may be copied freely.
    auto localName = [&world]() -> std::string {
        const PlayerSlot& slot = world.LocalPlayerSlot();
        if (!slot.player) return {};
        // The player name comes first and the display name is the fallback, the reverse of the
        // order used for a speaker's shown name below.
        return slot.player->playerName.empty() ? slot.player->displayName : slot.player->playerName;
    };
    chatNames->ownName = localName;
    SocialPacketServices social;
    social.names = chatNames.get();
    social.channel = chatChannel.get();
    social.changes = &app_.interfaces.changeTracker;
    social.playerOptions = playerOptions.get();
    // The world the client is on, or is about to log in to.
    social.currentWorld = [this] {
        // -1 means no world: there is no connector, or it has no world endpoint set.
        return serverConnector && serverConnector->worldEndpoint ? serverConnector->worldEndpoint->nodeId
                                                                 : -1;
    };
    social.localName = localName;
    // Seconds since SDL started, not the time of day. TickPackets ages the friend notices by the
    // same clock, so the two must stay alike or the five-second wait would be wrong.
    social.nowSeconds = [] { return static_cast<uint64_t>(SDL_GetTicks64() / 1000); };
    social.refreshFriendFlags = [&world] {
        world.actors.players.ForEachActive(
            [](const std::shared_ptr<PlayerEntity>& player) { player->RefreshFriendFlag(); });
    };
    InstallSocialPackets(owner.Handlers(), std::move(social));
    ChatPacketServices chat;
    chat.ignored = [this](std::string_view name) { return chatNames && chatNames->Find(name); };
    chat.codec = [this] { return chatCodec.get(); };
    chat.history = [this] { return chatHistory.get(); };
    chat.freeChat = [this, &world] {
        FreeChatFlags flags;
        // The flags come from three sources, the local player's slot, the local player state and
        // the login record. They are gathered anew on each call, so the result is a snapshot and
        // must not be kept.
        flags.playerPresent = world.LocalPlayerSlot().player != nullptr;
        flags.blocked = world.localPlayer.freeChatBlocked;
        flags.allowed = loginRecord.FreeChatAllowed();
        flags.loginSwitch = loginRecord.ReplyFlag();
        return flags;
    };
    chat.groupName = [this](std::string& name) {
        // On false the name is left as it was, so the caller must test the result first. The
        // channel name callback keeps the same rule.
        if (!playerGroup) return false;
        name = playerGroup->name;
        return true;
    };
    chat.channelName = [this](int32_t slot, std::string& name) {
        // The holder is tested before Channel is called on it, and the handle it returns is tested
        // next, since a slot may hold no channel.
        const SharedRef<GroupChannel>* channel = groupRecords ? &groupRecords->Channel(slot) : nullptr;
        if (!channel || !*channel) return false;
        name = (*channel)->name;
        return true;
    };
    chat.phrase = [this](int32_t id) -> const ChatPhraseDefinition* {
        DefinitionRegistry* registry = app_.data.definitionRegistry.get();
        if (!registry || !registry->IsReady()) return nullptr;
        const SharedRef<Definition>* found = registry->GetChatPhraseDefinition(id);
        return found && *found ? static_cast<const ChatPhraseDefinition*>(found->Get()) : nullptr;
    };
    chat.phraseFormatter = [this]() -> const PhraseValueFormatter* {
        DefinitionRegistry* registry = app_.data.definitionRegistry.get();
        if (!registry || !registry->IsReady()) return nullptr;
        // The type list is checked with a dynamic cast, so a list of another class gives null. The
        // returned pointer leads into the list itself and is valid only as long as that list
        // lives, hence the lookup on each call.
        const auto* phrases =
            dynamic_cast<ChatPhraseDefinitionList*>(registry->TypeList(ChatPhraseDefinition::kType));
        return phrases ? &phrases->valueFormatter : nullptr;
    };
    chat.speaker = [&world](int32_t index, ChatSpeaker& out) {
        const PlayerSlot* slot = world.actors.players.Slot(index);
        if (!slot || !slot->player) return false;
        const PlayerEntity& p = *slot->player;
        // This name must be settled first, because the two after it fall back to it. With an empty
        // display name and the player name "Ann", all three become "Ann" unless the player has a
        // titled name. With only the display name "Bob", the account name is "Bob" as well.
        out.name = p.displayName.empty() ? p.playerName : p.displayName;
        out.accountName = p.playerName.empty() ? out.name : p.playerName;
        out.titledName = p.GetDisplayName().empty() ? out.name : p.GetDisplayName();
        return true;
    };
    chat.overhead = [&world](int32_t index, std::string_view text, int32_t colour, int32_t effect) {
        const PlayerSlot* slot = world.actors.players.Slot(index);
        // The expiry is an absolute time: text set at 12000 ms ends at 17000 ms. If the player has
        // already left the slot, the text is dropped.
        if (slot && slot->player)
            slot->player->SetOverheadText(std::string(text), colour, effect,
                                          SDL_GetTicks64() + kChatOverheadMs);
    };
    chat.consoleLine = [this](int32_t kind, std::string_view text) {
        if (app_.script.commandHost) app_.script.commandHost->ConsoleLine(kind, text);
    };
    chat.consoleInput = [this](std::string_view text) {
        if (app_.script.commandHost) app_.script.commandHost->SetConsoleInput(text);
    };
    // Without a command host the language is 0, the same fallback TickPackets uses for the friend
    // notices.
    chat.language = [this] { return app_.script.commandHost ? app_.script.commandHost->Language() : 0; };
    // The menu files its walk entry with whatever the server last named it.
    chat.walkOption = [this](std::string_view text, int32_t number) {
        MiniMenu* menu = app_.interfaces.miniMenu.get();
        if (!menu) return;
        // The text is copied, because the view is only sure to be valid during this call.
        menu->walkHereText = std::string(text);
        menu->walkHereCursor = number;
    };
    InstallChatPackets(owner.Handlers(), std::move(chat));
}

void ConnectionArea::InstallGroupWiring() {
    // Made before the installation below, which takes its raw pointer.
    groupRecords = std::make_unique<GroupRecordHolder>();
    InstallGroupRecordPackets(packetHandlers->Handlers(), {groupRecords.get(), &app_.interfaces.changeTracker});
    PlayerGroupServices group;
    // The address of the handle is passed, not its content, so the packets can fill and clear the
    // group while the chat callbacks and the login reset see the same one.
    group.slot = &playerGroup;
    group.changes = &app_.interfaces.changeTracker;
    // The registry's stats, once it is ready; members carry none before.
    group.definitions.stats = [this]() -> const std::vector<StatInfo>* {
        DefinitionRegistry* registry = app_.data.definitionRegistry.get();
        return registry && registry->IsReady() ? &registry->StatList() : nullptr;
    };
    // Members and the group as a whole draw their variables from two different lists. Exchanging
    // the getters would read values with the wrong kinds.
    group.definitions.memberVars = VarKindsIn(app_, &VarListSource::GetDomain0VarList);
    group.definitions.groupVars = VarKindsIn(app_, &VarListSource::GetDomain9VarList);
    group.definitions.varBit = [this](int32_t id, int32_t& baseId, int32_t& low, int32_t& high) {
        const DefinitionRegistry* registry = app_.data.definitionRegistry.get();
        if (!registry || !registry->IsReady()) return false;
        DefinitionTypeList* varBits = static_cast<const VarListSource&>(*registry).GetVarBitList();
        if (!varBits) return false;
        const SharedRef<Definition>* found = varBits->Get(id, nullptr);
        const VarpBitDefinition* bits = found && *found ? DefinitionAs<VarpBitDefinition>(*found) : nullptr;
        // A bit range is of no use without the variable it lies in, so this counts as not found
        // and the outputs stay unwritten.
        if (!bits || !bits->Variable()) return false;
        // A varbit with lowBit 3 and highBit 5 on variable 7 gives base 7, low 3 and high 5.
        baseId = bits->Variable()->Id();
        low = bits->lowBit;
        high = bits->highBit;
        return true;
    };
    InstallPlayerGroupPackets(packetHandlers->Handlers(), std::move(group));
}

void ConnectionArea::InstallVariableWiring() {
    VariablePacketServices vars;
    vars.variable = [this](int32_t domain, int32_t id, LoadStatus& status) -> const VarDefinition* {
        // Guards the index into kTypes below. A domain such as -1 can never become valid, so the
        // status is kFailed; kNotYet would make the packet wait for nothing.
        if (domain < 0 || domain >= VarDomain::kCount) {
            status = LoadStatus::kFailed;
            return nullptr;
        }
        return DefinitionOf<VarDefinition>(app_, VarDomain::kTypes[static_cast<size_t>(domain)], id, status);
    };
    vars.varBit = [this](int32_t id, LoadStatus& status) {
        const VarpBitDefinition* bits =
            DefinitionOf<VarpBitDefinition>(app_, VarpBitDefinition::kType, id, status);
        // A varbit comes out only once its variable resolved, so one without
        // a variable names none for good: waiting on it would stall the link.
        if (bits && !bits->Variable()) status = LoadStatus::kFailed;
        // Null is returned both while loading and after a failure. The status is what tells the
        // caller whether waiting can help.
        return bits && bits->Variable() ? bits : nullptr;
    };
    vars.changeLog = [this]() -> ComponentChangeLog* {
        return app_.script.scriptClient ? &app_.script.scriptClient->changeLog : nullptr;
    };
    vars.serverVarInt = [this](const VarDefinition& variable) {
        // Without a script client the value reads as 0.
        return app_.script.scriptClient ? app_.script.scriptClient->variableStore.FindInt(variable) : 0;
    };
    // The callbacks below refer to this store directly and do not look it up again, so it must
    // live as long as the installed handlers.
    ClientVariableStore& players = app_.world.clientVariables;
    vars.setPlayerVar = [&players](const VarDefinition& v, const AnyValue& value) {
        players.SetFromServer(v, value);
    };
    vars.setPlayerVarBits = [&players](const VarpBitDefinition& bits, int32_t value) {
        players.SetBitsFromServer(bits, value);
    };
    vars.clearPlayerVars = [&players] { players.Clear(); };
    vars.playerState = [this] { return app_.world.playerState.get(); };
    vars.playerStateVars = VarKindsOf(app_, 4);
    vars.changes = &app_.interfaces.changeTracker;
    InstallVariablePackets(packetHandlers->Handlers(), std::move(vars));
    // A login leaves the value tables as they are: only the server empties them.
    valueTables = std::make_unique<ValueTableSet>();
    // The raw pointer is kept by the handlers, so the tables must be emptied in place and not
    // replaced by a new set.
    InstallValueTablePackets(packetHandlers->Handlers(), valueTables.get());
    InstallMinorPackets(packetHandlers->Handlers(), [this] { return app_.world.playerState.get(); });
    InstallMinorStateWiring();
}

void ConnectionArea::InstallMinorStateWiring() {
    // Made before its raw pointer goes into the services below.
    minorState = std::make_unique<MinorServerState>();
    MinorStatePacketServices minor;
    minor.playerState = [this] { return app_.world.playerState.get(); };
    // Taken at installation, unlike the history, which is looked up on each call. The chat wiring
    // must therefore have made the name list by now.
    minor.names = chatNames.get();
    minor.history = [this] { return chatHistory.get(); };
    minor.changes = &app_.interfaces.changeTracker;
    minor.state = minorState.get();
    minor.loginStatus = [this](int32_t which, int32_t value) {
        // The login connection is made by CreateLinks and not with the handlers, so it may not
        // exist when a packet arrives; the value is then dropped.
        if (!loginConnection) return;
        if (which == 0) {
            // Entry 0 is the message status. The old text is cleared with it, so it cannot stand
            // beside a status it does not belong to.
            loginConnection->messageStatus = value;
            loginConnection->message.clear();
        } else {
            // The other entries are counted from 1, since 0 is taken by the message status: 1 goes
            // to statusValues[0] and 2 to statusValues[1].
            loginConnection->statusValues[which - 1] = value;
        }
    };
    // Only sets the starting value; TickLoginTimer does the counting down.
    minor.gameTimer = [this](int32_t ticks) { loginRecord.gameTimerTicks = ticks; };
    minor.clientState = [this] { return app_.GetState(); };
    minor.noteServerChange = [this] {
        if (!app_.script.scriptClient) return;
        ++app_.script.scriptClient->changeLog.updateCounter;
        app_.script.scriptClient->changeLog.confirmFlag = 1;
    };
    InstallMinorStatePackets(packetHandlers->Handlers(), std::move(minor));
}

// All four are registered with the ledger by name. The installed callbacks reach the login
// connection through this object's member, so making it after the handlers is fine.
void ConnectionArea::CreateLinks() {
    objects_.Replace(keyedLists, std::make_unique<KeyedListMap>(app_), "KeyedListMap", true);
    objects_.Replace(stateDefaults, std::make_unique<StateValueDefaults>(app_), "StateValueDefaults", true);
    objects_.Replace(loginConnection, std::make_unique<LoginConnection>(app_), "LoginConnection", true);
    objects_.Replace(sharedPair, std::make_unique<SharedPairHolder>(app_), "SharedPairHolder", true);
}

// CreatePacketHandlers must have run before, as the callbacks below are stored in the handler
// owner without a null test.
void ConnectionArea::CreateLoginFlow() {
    StartWebSignIn(app_);
    // Made after the web sign-in was started; DeleteLoginFlow undoes the two in the opposite
    // order.
    objects_.Replace(loginFlow, std::make_unique<LoginFlow>(app_), "LoginFlow", true);
    // A lobby link that is still being set up is not lost.
    packetHandlers->loginStepInProgress = [this] { return loginFlow && loginFlow->Busy(); };
    // Packets apply only after the script work queued before them.
    packetHandlers->scriptEventsPending = [this] {
        // With no script manager nothing can be queued, so the packets need not wait.
        const ScriptManager* scripts = app_.script.scriptManager.get();
        return scripts && scripts->HoldsWork();
    };
    // A waiting packet is kept while the update link brings what was asked
    // for or the region's squares are still being built from it.
    packetHandlers->awaitedDataComing = [this] {
        const Kx9Client* kx9 = app_.data.kx9Client.get();
        // The worker's last status: 0 while the link is up, -1 without one.
        if (!kx9 || !kx9->WorkerRunning() || kx9->answerCode != 0) return false;
        if (kx9->AwaitingRequested()) return true;
        const WorldScene* scene = app_.world.worldState ? app_.world.worldState->ActiveScene() : nullptr;
        // Without an active scene nothing is being built and the answer is false. A zero
        // streamingComplete means the build is still running.
        return scene != nullptr && scene->streamingComplete == 0;
    };
    // The ping report's clock and frame rate.
    packetHandlers->clockMs = [] { return static_cast<int64_t>(SDL_GetTicks64()); };
    packetHandlers->framesPerSecond = [this] {
        // Adding a half before the cast rounds to the nearest whole number: 59.6 gives 60 and 59.4
        // gives 59. The cast alone would cut both to 59.
        return static_cast<int32_t>(app_.Frames().stats.framesPerSecond + 0.5f);
    };
}

void ConnectionArea::TickPackets(uint32_t /*tick*/, bool processPackets) {
    // Without handlers the whole step is skipped, including the refusal counts and the friend
    // notices.
    if (!packetHandlers) return;
    // Runs before the notice step, so that step works on the name list as this tick's packets left
    // it.
    packetHandlers->Tick(processPackets);
    // The counts of refusals held back, once their second is over.
    Refusals().Flush();
    // Friend notices become chat lines once they are 5 s old.
    if (chatNames && !chatNames->notices.empty())
        TickFriendNotices(*chatNames, SDL_GetTicks64() / 1000,
                          app_.script.commandHost ? app_.script.commandHost->Language() : 0,
                          chatHistory.get());
}

void ConnectionArea::TickLoginTimer() {
    // A timer set to 3 is stamped on three ticks, the last being the one that brings it to 0. From
    // then on this returns early, so an idle timer causes no further changes.
    if (loginRecord.gameTimerTicks <= 0) return;
    --loginRecord.gameTimerTicks;
    // Each step is a change the player-values hooks see.
    app_.interfaces.changeTracker.StampChange(kPlayerStateStamp);
}

void ConnectionArea::SyncClientVariables() {
    AppScriptClient* scripts = app_.script.scriptClient.get();
    if (!scripts) return;
    // The link is null when there are no handlers and may be null otherwise. It is passed on as it
    // is, so the variable store deals with a missing connection.
    ServerConnection* link = packetHandlers ? packetHandlers->gameConnection.Get() : nullptr;
    // The frame's clock, as every other sender of the tick reads it.
    scripts->variableStore.SyncToServer(link, FrameClock::Instance().currentMs);
}

void ConnectionArea::TickWebSignIn() {
    // The three exchanges are independent: each may be absent, and one that is missing does not
    // hold up the others.
    if (webSession) webSession->Tick();
    if (oneTimeLogin) oneTimeLogin->Tick();
    // The identifier is copied on each tick, ahead of the exchange's own step, so that step works
    // with the current value. It comes from the data area's playerGroup, which is not this class's
    // member of the same name. The size of the destination sets the length, so the source must be
    // at least as long.
    if (accountAppeal) {
        // The device identifier may be read after the exchange was made.
        if (app_.data.playerGroup)
            std::memcpy(accountAppeal->deviceUid, app_.data.playerGroup->deviceUid,
                        sizeof accountAppeal->deviceUid);
        accountAppeal->Tick();
    }
}

void ConnectionArea::DeleteLoginFlow() {
    // The handler owner keeps its loginStepInProgress callback after this. That callback tests the
    // pointer and then reports no step under way.
    objects_.Delete(loginFlow, "LoginFlow");
    StopWebSignIn(app_);
}

void ConnectionArea::DeleteConnector() {
    // The social packets' current world callback tests this pointer, so it answers -1 from here
    // on.
    objects_.Delete(serverConnector, "ServerConnector");
}

}  // namespace kel
