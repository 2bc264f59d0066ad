// Shared by the packet fuzz targets that apply what they decode: one client
// state made as the application makes its own (the world state with a scene,
// the actors with the local player placed by a region change, the cameras,
// the zone holders, the interfaces' sub-interface table, the player state,
// the value tables and markers, the chat, the session's endpoints and a
// running audio system on SDL's dummy driver), every server packet kind
// installed over it as the connection area wires it, and the client tick's
// and the frame's steps that run after the packets. Nothing here asks the
// definition registry: what would need it answers as before the registry is
// ready, and the few definitions the packets need are made here.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_system.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/registry/values/script_var_type.h"
#include "defs/registry/values/var_domain.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "defs/types/var_definitions.h"
#include "defs/types/var_store.h"
#include "gl/device/gl_device.h"
#include "net/actor_effect_packets.h"
#include "net/actor_update_packets.h"
#include "net/audio_packets.h"
#include "net/browser_debug_packets.h"
#include "net/chat/chat_name_list.h"
#include "net/chat/chat_packets.h"
#include "net/chat/huffman_codec.h"
#include "net/chat_history.h"
#include "net/component_change_packets.h"
#include "net/component_value_packets.h"
#include "net/group_records.h"
#include "net/item_containers.h"
#include "net/local_player_state.h"
#include "net/local_record_packets.h"
#include "net/marker_packet.h"
#include "net/minor_packets.h"
#include "net/minor_state_packets.h"
#include "net/player_group.h"
#include "net/protocol/client_packet.h"
#include "net/protocol/server_connection.h"
#include "net/protocol/server_packet_table.h"
#include "net/region_packets.h"
#include "net/script_console_packets.h"
#include "net/session_packets.h"
#include "net/social_packets.h"
#include "net/sub_interface_packets.h"
#include "net/tagged_object_packets.h"
#include "net/value_tables.h"
#include "net/variable_packets.h"
#include "net/zone_packets.h"
#include "platform/client.h"
#include "platform/client_state_listener.h"
#include "platform/settings_group.h"
#include "script/component_change_log.h"
#include "script/script_event.h"
#include "ui/change_tracker.h"
#include "ui/component_factory.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"
#include "ui/sub_interfaces.h"
#include "web/server_connector.h"
#include "world/actors/actor_list.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/ground_height_on_player_level.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/large_model_entity.h"
#include "world/actors/player_entity.h"
#include "world/actors/player_ref.h"
#include "world/actors/projectile.h"
#include "world/actors/zone_change_list.h"
#include "world/scene/scene_scenery_target.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

#include "packet_fuzz_support.h"

namespace kel::fuzz {

// The local player's index and the tile the fixture's region change puts it on.
inline constexpr int32_t kLocalIndex = 1;
// Both coordinates must fit in 14 bits, since the region change packs them as x << 14 | z. 3200 is
// a multiple of 8 and of 64, so it divides into zone 400 with no remainder, and the corners 64
// tiles below and 63 above (3136 and 3263) span exactly two blocks of 64 on each axis.
inline constexpr int32_t kStartTileX = 3200, kStartTileZ = 3200;

// The log lines of refused packets would only slow a run down.
inline void QuietLog() {
    // A function-local static runs its initializer once per process, so building a new ClientState
    // for each input reopens nothing. The stream is handed to the logger and stays open from then
    // on.
    static const bool quiet = [] {
        Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
}

// The client's state as the listeners hear it; a change tells the ones the
// application registers with the world in the same order.
class FuzzClientStates final : public Client {
public:
    // Does not compare the old state with the new one: calling it with the current state would
    // tell the listeners again. The session callbacks in ClientState therefore test GetState()
    // before they call it.
    void SetState(int32_t newState) override {
        // Last registered, first told. With the list ClientState builds, playerState hears a
        // change first and the camera last.
        for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
            (*it)->OnStateChanged(state, newState);
        // Assigned after the loop, so a listener that asks GetState() while it is being told still
        // gets the old state; the new one reaches it as the argument.
        state = newState;
    }
    int32_t GetState() const override { return state; }

    // Set by initializer and not through SetState, so no listener is told about this first state.
    int32_t state = client_state::kInGame;
    // Not owned. ClientState fills it with addresses of its own members, which is one of the
    // reasons it can't be copied.
    std::vector<ClientStateListener*> listeners;
};

// Writes the bits of a region change's player block, high bit first.
class BitWriter {
public:
    // Appends the low `bits` bits of value. Write(5, 3) on an empty writer emits 1, 0, 1 and
    // leaves one byte, 0xA0. `bits` must not exceed 32, as a wider shift of a uint32_t is
    // undefined.
    void Write(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            // A new byte starts at zero, so only 1 bits need to be stored, and the unused tail of
            // the last byte stays zero. That padding lets whole-byte fields follow the bit block
            // directly.
            if (used_ % 8 == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
            ++used_;
        }
    }
    std::vector<uint8_t> bytes;

private:
    // Counts bits, not bytes: used_ % 8 is the next free position in the last byte, and 0 means
    // that a new byte is due.
    size_t used_ = 0;
};

// The payload of the region change a game login starts with: the player
// block (the local player at the start tile, nobody else near) and a region
// of the squares around it.
inline std::vector<uint8_t> EnteringRegionPayload() {
    // The payload has two parts: a bit-packed player block, then byte-aligned region fields.
    // EnterGame feeds it through the ordinary handler and aborts if it is refused, so a change to
    // the packet's layout has to be repeated here.
    BitWriter bits;
    // 3200 << 14 | 3200 is 52432000, which needs 26 bits; the upper four of the 30 are therefore
    // zero.
    bits.Write(static_cast<uint32_t>(kStartTileX) << 14 | static_cast<uint32_t>(kStartTileZ), 30);
    // Slot 0 is skipped and so is the local player, whose position is already written. Each other
    // slot gets 18 zero bits, so the whole block is 30 + 18 * (kSlotCount - 2) bits, rounded up to
    // whole bytes.
    for (int32_t index = 1; index < PlayerTable::kSlotCount; ++index)
        if (index != kLocalIndex) bits.Write(0, 18);
    std::vector<uint8_t> p = bits.bytes;
    // 3200 / 8 is 400, or 0x0190, which goes out below as the bytes 0x01 and 0x90.
    const int32_t zoneX = kStartTileX / 8, zoneZ = kStartTileZ / 8;
    // The low corner is tile 3136 on both axes: 0xC40 << 14 | 0xC40 is 0x03100C40, sent as 03 10
    // 0C 40.
    const uint32_t corner1 =
        static_cast<uint32_t>(kStartTileX - 64) << 14 | static_cast<uint32_t>(kStartTileZ - 64);
    // The high corner is the last tile inside the region, hence + 63 and not + 64: 3263 on both
    // axes gives 0x032FCCBF.
    const uint32_t corner2 =
        static_cast<uint32_t>(kStartTileX + 63) << 14 | static_cast<uint32_t>(kStartTileZ + 63);
    // Multi-byte values go high byte first. The cast on 5 + 128 is needed because a constant int
    // expression of another type in a braced uint8_t list should be narrowed visibly; the byte
    // sent is 133. The order of the entries is the wire order, so none can be moved.
    const uint8_t fields[] = {0,
                              static_cast<uint8_t>(zoneX >> 8),
                              static_cast<uint8_t>(zoneX),
                              0,
                              static_cast<uint8_t>(zoneZ >> 8),
                              static_cast<uint8_t>(zoneZ),
                              static_cast<uint8_t>(5 + 128),
                              kRegionChangeCheck,
                              0,
                              1,
                              static_cast<uint8_t>(corner1 >> 24),
                              static_cast<uint8_t>(corner1 >> 16),
                              static_cast<uint8_t>(corner1 >> 8),
                              static_cast<uint8_t>(corner1),
                              static_cast<uint8_t>(corner2 >> 24),
                              static_cast<uint8_t>(corner2 >> 16),
                              static_cast<uint8_t>(corner2 >> 8),
                              static_cast<uint8_t>(corner2)};
    p.insert(p.end(), fields, fields + sizeof fields);
    return p;
}

// The definitions the variable packets and the quick chat read: variables 0
// to 15 of every domain, varbits 0 to 7 (bits id..id+3 of variable id).
struct FuzzDefinitions {
    // An owner for the definitions to point at that has no files behind it: it reports zero files
    // and zero groups, and a request for a file fails at once instead of leaving the caller to
    // wait.
    struct Owner final : DefinitionOwner {
        int32_t TypeId() const override { return 60; }
        int32_t Bits() const override { return 0; }
        int32_t FileTotal() const override { return 0; }
        int32_t GroupCount() const override { return 0; }
        LoadStatus RequestFile(SharedRef<ByteBuffer>&, const ArchiveDescriptor&, int32_t, uint8_t,
                               bool) override {
            return LoadStatus::kFailed;
        }
    };
    // The script types and the variable domains are set up before the first definition is made.
    // Instance() runs this once for the process, so all inputs share the same definitions.
    FuzzDefinitions() {
        ScriptVarType::BuildCatalogue();
        VarDomain::CreateDomains();
        // There is one set of 16 variables, not one per domain: the lookup in
        // InstallSessionAndStatePackets checks the domain's range but picks the definition by id
        // alone.
        for (int32_t id = 0; id < 16; ++id) variables.push_back(MakeShared<VarDefinition>(&owner, id));
        // Varbit 3, for example, covers bits 3 to 6 of variable 3, four bits that hold 0 to 15.
        // The highest bit used is 10, for varbit 7. The player group's varBit callback repeats
        // this rule and has to stay in step with it.
        for (int32_t id = 0; id < 8; ++id) {
            auto bits = std::make_unique<VarpBitDefinition>(nullptr, id);
            bits->baseVar = variables[static_cast<size_t>(id)];
            bits->lowBit = id;
            bits->highBit = id + 3;
            varBits.push_back(std::move(bits));
        }
    }
    static FuzzDefinitions& Instance() {
        static FuzzDefinitions made;
        return made;
    }
    // Declared before the variables, so it is built first and destroyed last: the definitions are
    // given its address.
    Owner owner;
    std::vector<SharedRef<Definition>> variables;
    std::vector<std::unique_ptr<VarpBitDefinition>> varBits;
};

// Sound files never arrive: the sounds the packets play are asked for and
// wait, as they do while the update server is slow.
class WaitingSoundFiles final : public SoundFileSource {
public:
    // kNotYet is an answer that keeps a request open, unlike kFailed. The sounds stay pending
    // instead of being refused, and the output buffer is left untouched.
    LoadStatus RequestFile(uint32_t, uint32_t, SharedRef<ByteBuffer>&) override {
        return LoadStatus::kNotYet;
    }
};

// One audio system for the process: opening SDL's device for every input
// would spend the run on it. Each input starts from silence.
struct FuzzAudio {
    // SDL chooses its driver when its audio starts, so the variable has to be set before the
    // AudioSystem is made. The 1 overrides a value already present in the environment, so a run
    // does not depend on the machine's sound hardware.
    FuzzAudio() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::array<VolumeSource, 5> volumes;
        // All five volume sources are given the same constant, above zero, so the volume never
        // varies between inputs.
        for (auto& v : volumes) v = [] { return 0.375f; };
        audio = std::make_unique<AudioSystem>(&files, &threads, volumes, AudioSystem::MusicFinished());
    }
    static FuzzAudio& Instance() {
        // The initializer runs Make once. The object itself is never deleted: at exit only its
        // AudioSystem is destroyed, while threads and files, which that system was given pointers
        // to, still exist.
        static FuzzAudio* made = Make();
        return *made;
    }
    static FuzzAudio* Make() {
        // Static so that the exit handler can reach it: std::atexit takes a plain function
        // pointer, so its lambda may not capture, and a static local needs no capture.
        static FuzzAudio* instance = nullptr;
        instance = new FuzzAudio();
        // Ended at exit before the audio's own statics are: its mixer thread
        // would otherwise pump into output buffers already destroyed.
        std::atexit([] { instance->audio.reset(); });
        return instance;
    }
    // Every voice stopped and updated away, the music and jingle forgotten.
    void Silence() {
        // Run both when a ClientState is made and when it is destroyed, because the audio system
        // is shared by all inputs in the process. Without it, sounds started by one input would
        // still be there for the next, and a failure could not be repeated from its input alone.
        AudioSystem& a = *audio;
        a.StopMusic(false, 0.0f);
        // The upper bound is included, since kMaxSoundCategoryId is itself a category id.
        for (int32_t category = 0; category <= kMaxSoundCategoryId; ++category) a.StopCategory(category);
        // Stopping is followed by several rounds of main-thread work and updates, with a long step
        // of 1.0 against the 0.02 that Step uses, so that what has been stopped is also let go.
        for (int i = 0; i < 4; ++i) {
            threads.ServiceMainThread();
            a.Update(1.0f);
        }
        // Cleared after the updates, so nothing those rounds leave in the three ids carries over
        // into the next input.
        a.musicId = a.jingleId = a.rememberedMusicId = -1;
        a.SetListener(0, 0, 0);
    }
    // threads and files come before audio because the AudioSystem takes their addresses: they must
    // be built before it.
    ThreadRegistry threads;
    WaitingSoundFiles files;
    std::unique_ptr<AudioSystem> audio;
};

// The four interface groups the sub-interface packets open into: a root
// container and two containers under it each, as hand-typed records.
inline const std::vector<std::vector<ByteBuffer>>& InterfaceFiles() {
    // Built once and kept for the process. Each ClientState gives its interfaceCache a pointer to
    // this static, so no state can outlive the records.
    static const std::vector<std::vector<ByteBuffer>> files = [] {
        static const uint8_t kTail[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0};
        static const uint8_t kRootHead[] = {0,    0, 0, 0, 0,    0,    0, 0, 0, 0, 0x64, 0,
                                            0x32, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0};
        static const uint8_t kHostHead[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0x10,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0};
        // The buffer is sized for exactly head plus tail. Writing leaves the position at the end,
        // so it is set back to 0 for a reader to start at the first byte.
        auto record = [](const uint8_t* head, size_t headSize) {
            ByteBuffer buffer(headSize + sizeof kTail);
            buffer.WriteBytes(head, headSize);
            buffer.WriteBytes(kTail, sizeof kTail);
            buffer.SetPosition(0);
            return buffer;
        };
        // Groups 0 to 3, each with components 0 to 2: the root in place 0 and the two hosts in 1
        // and 2. Interface ids outside 0 to 3 have no records here.
        std::vector<std::vector<ByteBuffer>> made(4);
        for (auto& group : made) {
            group.push_back(record(kRootHead, sizeof kRootHead));
            group.push_back(record(kHostHead, sizeof kHostHead));
            group.push_back(record(kHostHead, sizeof kHostHead));
        }
        return made;
    }();
    return files;
}

// What the interface manager does for the sub-interface table, with no
// layout, scripts or client packets behind it.
class FuzzInterfaceHost final : public SubInterfaceHost {
public:
    // The calls that would do work do nothing, and the questions have fixed answers, except for
    // the root interface id. Packets can thus open and close sub-interfaces while the table's own
    // bookkeeping is the only thing that changes.
    void LayoutComponents(const std::vector<ComponentEntry>&, int32_t, int32_t, bool) override {}
    void DispatchHookNow(const ComponentRef&, const ComponentHook&) override {}
    void RunLoadHooks(int32_t) override {}
    void DropMaskOverrides(int32_t) override {}
    void DropMenuEntries(int32_t) override {}
    int32_t ChangeLogCounter() const override { return 0; }
    void RestartModelAnimation(InterfaceComponent&) override {}
    int32_t RootInterfaceId() const override { return rootId; }
    // Answering true means that nothing in the table has to wait for the root group.
    bool RootGroupLoaded() const override { return true; }
    bool SendClientPacket(int32_t, const std::vector<uint8_t>&) override { return false; }
    // Starts at the first group of InterfaceFiles and is then written by the setRoot callback with
    // whatever id the packet carried, with no range check on the way. It need not name an existing
    // group.
    int32_t rootId = 0;
};

// Space, a-z and five marks 6 bits, A-Z and 0-5 8 bits, the rest 9: the
// default data's chat table.
inline std::vector<uint8_t> DefaultChatCodeLengths() {
    // The lengths must form a complete prefix code. 32 characters of 6 bits take 32/64, 32 of 8
    // bits take 32/256 and the other 192 of 9 bits take 192/512: 1/2 + 1/8 + 3/8 = 1. Lengthening
    // or shortening a single entry would break that sum, so lengths have to change in balanced
    // groups.
    std::vector<uint8_t> lengths(256, 9);
    for (int c = 'A'; c <= 'Z'; ++c) lengths[static_cast<size_t>(c)] = 8;
    for (int c = '0'; c <= '5'; ++c) lengths[static_cast<size_t>(c)] = 8;
    for (int c = 'a'; c <= 'z'; ++c) lengths[static_cast<size_t>(c)] = 6;
    // These are six characters, the space and five marks; with the 26 small letters they make up
    // the 32 codes of 6 bits.
    for (char c : std::string(" .,!?'")) lengths[static_cast<uint8_t>(c)] = 6;
    return lengths;
}

// What the session packets did, as the login flow and the connector hear it.
struct SessionRecord {
    // Filled by the session callbacks, which count or note a request instead of carrying it out.
    // Only the restart callback goes further and also changes the client state.
    int32_t ends = 0, forgets = 0, restarts = 0;
    std::string lobbyMessage;
    int32_t lobbyMessageStatus = 0;
};

// Holds everything the packet handlers read and write, and is made anew for each input so that a
// result depends on that input alone. Apply runs one packet through the handler table; Step then
// moves the clock, entities, cameras and sound on and ends in Check, which traps on a broken rule.
// The handlers' callbacks capture `this` or members' addresses, so the object must stay where it
// was made.
class ClientState {
public:
    // Made as the start-up makes the world and the connection, then entered
    // into the game through a region change with the player block.
    ClientState()
        : camera(&states, &actors, &localPlayer),
          sceneryTarget([this] { return world ? world->ActiveScene() : nullptr; }),
          connector(nullptr, Endpoint(EndpointKind::kWorld, 43594), Endpoint(EndpointKind::kLobby, 43595),
                    Endpoint(EndpointKind::kUpdate, 47594)),
          chatCodec([](std::vector<uint8_t>& file) {
              // The codec asks for its table through a callback; it is filled in place and
              // reported as present, so chat text can be decoded without an archive.
              file = DefaultChatCodeLengths();
              return true;
          }),
          chatHistory([this] { return changes.currentTick; }, &changes) {
        QuietLog();
        static GlDevice device;  // the world state is a GL resource: a device without a context holds it
        (void)device;
        // Made in the constructor body, after the members. Callbacks such as the scenery target's
        // are created earlier, which is why they test `world` before using it.
        world = std::make_unique<WorldState>(nullptr, nullptr, nullptr, nullptr, nullptr);
        WireWorld();
        // Registration order matters because SetState walks the list backwards. All of these are
        // members of this object and live as long as `states` needs them.
        states.listeners = {&camera, &groundItems, &zoneChanges, &actors.worldSpotEffects, &playerState};
        subInterfaces.Attach(&interfaceCache, &interfaceHost);
        audio = FuzzAudio::Instance().audio.get();
        // The system is shared, so it is quietened before the handlers and the entering region
        // change can use it.
        FuzzAudio::Instance().Silence();
        // Has to come before EnterGame, which sends its region change through the same table: with
        // no handler installed, Apply would answer Invalid and EnterGame would abort.
        InstallAll();
        EnterGame();
    }
    // A copy would share callbacks that still point at the first object's members.
    ClientState(const ClientState&) = delete;
    ClientState& operator=(const ClientState&) = delete;
    ~ClientState() {
        // The sub-interfaces, ground items and tile paths are taken down first, while the cache,
        // the host and the scene they refer to are still there; only then is the world reset. The
        // audio is not a member but outlives this object, so it is silenced explicitly.
        subInterfaces.CloseAll();
        groundItems.Clear();
        tilePathDisplays.Clear();
        world->Reset();
        FuzzAudio::Instance().Silence();
    }

    // One packet through its handler, as the packet step offers it; a
    // damaged one ends in its reader's bounds error. The packet must stay
    // inside its payload whatever it says.
    PacketResult Apply(int32_t opcode, ByteBuffer& payload, size_t length) {
        // An opcode without a handler is refused without touching the payload or the state.
        const ServerPacketHandler* handler = handlers.Handler(opcode);
        if (handler == nullptr) return PacketResult::Invalid;
        // Keeps this value if the handler throws, so a packet that ends in an exception is
        // reported as Invalid. What it changed before the throw is not undone; later packets and
        // Check see the state as it was left.
        PacketResult result = PacketResult::Invalid;
        try {
            result = (*handler)(payload, static_cast<int32_t>(length), nullptr);
        } catch (const KelException&) {
        }
        // Reached on normal return and after a caught KelException alike. Unread bytes at the end
        // are accepted; only a position beyond the payload traps. An exception of another type is
        // not caught and ends the run.
        if (payload.Position() > length) __builtin_trap();
        return result;
    }

    // The client tick's steps after the packets (the entity step, the
    // scenery changes, the tile texts, the audio cache), then the frame's
    // camera and sound steps, then what must hold of the state.
    void Step() {
        // Raised before anything else, so every step of this tick sees the same new number. One
        // tick stands for 20 ms in all the clocks here: nowMs is tick * 20, the frame step is 0.02
        // and nowSeconds is tick / 50.
        ++tick;
        // The tracker gets the tick too, and chatHistory reads it back as changes.currentTick.
        changes.Advance(static_cast<int32_t>(tick));
        camera.StepWorldEntities(tick);
        zoneChanges.Update();
        if (WorldScene* scene = world->ActiveScene()) {
            // Clearing the list right after the reapply means that the changes are put onto a new
            // area once, not again on every later tick.
            zoneChanges.Reapply(scene->newAreas);
            scene->newAreas.clear();
        }
        ExpireTileTexts(tileTexts, static_cast<int32_t>(tick));
        audio->AgeSoundCache();
        WorldScene* scene = world->ActiveScene();
        // A world without a scene is allowed: the cameras then get no grid. The view size is
        // passed height first.
        camera.UpdateCameras(scene ? &scene->grid : nullptr, kViewHeight, kViewWidth, 0.02f);
        // Kept in a member so that Check can test the very frame this step produced.
        lastFrame = camera.Frame(static_cast<float>(camera.ActiveCamera().distanceSetting), kFarPlane);
        tilePathDisplays.Place(actors.tilePaths, scene);
        // Work queued for the main thread is run before the audio update, the same order Silence
        // uses.
        FuzzAudio::Instance().threads.ServiceMainThread();
        audio->Update(0.02f);
        // With no local player the listener is left at its last place.
        if (const std::shared_ptr<PlayerEntity> player = localPlayer.GetPlayer())
            audio->SetListener(player->position[0], player->position[2], player->level);
        Check();
    }

    // What every packet must leave whole: the limits of the lists the
    // packets fill, the tables' shapes, and a view that can be drawn.
    void Check() const {
        // Broken rules end in __builtin_trap, which stops the process at once and so marks the
        // input as failing; it can't be compiled out as an assert can. These limits are tested as
        // "greater than", so a list that is exactly full passes.
        if (actors.projectiles.Size() > ProjectileList::kLimit) __builtin_trap();
        if (actors.worldSpotEffects.Records().size() > WorldSpotEffects::kRecordLimit) __builtin_trap();
        if (actors.npcs.localList.size() > NpcTable::kLocalCapacity) __builtin_trap();
        // Slot 0 is never a valid player, matching the player block, which starts at index 1.
        for (int32_t index : actors.players.localList)
            if (index <= 0 || index >= PlayerTable::kSlotCount) __builtin_trap();
        if (valueTables.Size() > ValueTableSet::kMaxRows) __builtin_trap();
        for (const ValueTable& t : valueTables.Rows()) {
            if (t.columnIds.Size() > kValueTableMaxColumns || t.EntryCount() > kValueTableMaxRows)
                __builtin_trap();
            // Pins and cells are stored beside the entries and must have one element per row. A
            // table of 3 columns and 2 rows needs 2 pins and 2 cell lists of 3 values each; a list
            // out of step would be indexed beyond its end.
            if (t.entryPins.Size() != t.EntryCount() || t.entryCells.Size() != t.EntryCount())
                __builtin_trap();
            for (const Vector<uint32_t>& cells : t.entryCells)
                if (cells.Size() != t.columnIds.Size()) __builtin_trap();
        }
        for (const MarkerSlot& m : minimap.markers.records)
            if (m.slot < 0 || m.slot > 7) __builtin_trap();
        if (minimap.mode < 0 || minimap.mode > 2) __builtin_trap();
        // A stack that loses its last item has to be removed from the set, not kept empty, and
        // each remaining one must lie within the store's current area.
        for (const auto& [key, stack] : groundItems.set)
            if (stack->entries.empty() || !groundItems.InArea(key.x, key.z)) __builtin_trap();
        for (int32_t type : chatHistory.Types())
            if (chatHistory.CountOfType(type) > ChatHistory::kPerType) __builtin_trap();
        // The active count is only asked for when voices exist.
        if (audio->HasVoices() && (audio->ActiveCount() < 0 || audio->ActiveCount() > AudioSystem::kVoices))
            __builtin_trap();
        // Whatever the packets said, the world is drawn from a point with a
        // view that can be inverted: a broken one leaves the game view black.
        if (lastFrame.valid) {
            for (float v : lastFrame.matrices.viewProjection.m)
                if (!std::isfinite(v)) __builtin_trap();
            for (double v : {lastFrame.eye.x, lastFrame.eye.y, lastFrame.eye.z})
                if (!std::isfinite(v)) __builtin_trap();
        }
        // Tested apart from the frame, so a bad player position is caught even when no valid frame
        // was made.
        if (const std::shared_ptr<PlayerEntity> player = localPlayer.GetPlayer())
            for (float v : player->position)
                if (!std::isfinite(v)) __builtin_trap();
    }

    static constexpr int32_t kViewWidth = 765, kViewHeight = 503;
    // 98304 is 192 tiles of 512 units, the tile size that the bridge test below divides by.
    static constexpr float kFarPlane = 98304.0f;

    // Members are built in the order they are declared, whatever the initializer list says. The
    // camera is given the addresses of states, actors and localPlayer, so these three stand before
    // it.
    FuzzClientStates states;
    // The world area's members, in its order.
    LocalPlayerState playerState;
    PlayerRef localPlayer;
    ActorList actors;
    TilePathDisplays tilePathDisplays;
    CameraSystem camera;
    GroundItemStore groundItems;
    ZoneChangeList zoneChanges;
    SceneSceneryTarget sceneryTarget;
    // Shared between packet kinds: the zone, actor effect and audio handlers all work with this
    // one base, so a packet of one kind decides where a later one of another kind applies.
    ZoneBase zoneBase;
    std::list<TileTextRecord> tileTexts;
    // Null until the constructor body fills it, hence the `world ?` tests in the callbacks.
    std::unique_ptr<WorldState> world;
    bool enteredGame = false;
    // The connection area's holders.
    ChangeTracker changes;
    ServerConnector connector;
    SharedRef<ServerConnection> gameLink = MakeServerConnection();
    int32_t disconnectReason = 0;
    int32_t queryReplyValue = 0;
    SessionRecord session;
    PlayerGroup player;
    ValueTableSet valueTables;
    MinorServerState minorState;
    HuffmanCodec chatCodec;
    ChatHistory chatHistory;
    ChatNameList chatNames;
    ChannelRoster chatChannel;
    std::array<PlayerOption, 8> playerOptions;
    GroupRecordHolder groupRecords;
    SharedRef<PlayerGroupState> playerGroup;
    VarStore playerVariables;
    // The interfaces' parts the packets reach.
    FuzzInterfaceHost interfaceHost;
    // Takes a pointer to the static records, not a copy made for this object.
    InterfaceCache interfaceCache{&InterfaceFiles(), MakeComponentFactory(nullptr)};
    SubInterfaces subInterfaces;
    ComponentChangeLog changeLog;
    ComponentEventQueues eventQueues;
    ChangeTracker inputChanges;
    // Holds on to eventQueues and inputChanges, so both are declared before it. inputChanges is
    // separate from `changes`, the one that Step advances.
    ComponentInput componentInput{eventQueues, inputChanges};
    MinimapServerState minimap;
    // Sound.
    AudioSystem* audio = nullptr;
    // A quick-chat phrase every id answers with; none: quick chat waits.
    const ChatPhraseDefinition* phrase = nullptr;

    // The callbacks stored in here reach into the members above, so the table is of use only while
    // this object lives.
    ServerPacketTable handlers;
    uint32_t tick = 0;
    CameraFrame lastFrame;

private:
    // What the world area's constructor and the actor wiring set up.
    void WireWorld() {
        groundItems.camera = &camera;
        zoneChanges.camera = &camera;
        zoneChanges.target = &sceneryTarget;
        // worldOf is a function without captures that gets its object back through worldUser, so
        // the two must be set together, and worldUser must point at a ClientState.
        groundItems.worldUser = this;
        groundItems.worldOf = [](void* user) {
            const ClientState& s = *static_cast<ClientState*>(user);
            return s.world ? s.world->GetActiveWorld().scene : SharedRef<WorldScene>();
        };
        // The default data's body slots, so appearance records decode in full.
        static const PlayerKitConfig kit{
            std::vector<int32_t>{0, 1, 2, 2, 0, 3, 0, 0, 0, 0, 0, 0}, std::vector<int32_t>(5, 32), {}};
        // A reference to the actors' own services, so the assignments below take effect in place.
        // Time, tick and ground all come from this object, so nothing depends on the real clock.
        ActorServices& s = actors.services;
        s.kitConfig = &kit;
        // Answers true only when the height is ready; no scene and a square still loading both
        // come out as false.
        s.groundHeight = [this](int32_t level, float x, float z, int32_t& height) {
            const WorldScene* scene = world ? world->ActiveScene() : nullptr;
            return scene != nullptr &&
                   scene->grid.GetGroundHeight(height, level, static_cast<int32_t>(x),
                                               static_cast<int32_t>(z), true, 0) == LoadStatus::kReady;
        };
        s.actorGround = [this](int32_t level, float x, float z) {
            const WorldScene* scene = world ? world->ActiveScene() : nullptr;
            return MapSquareGrid::ActorGroundHeight(scene ? &scene->grid : nullptr, level, x, z, 0);
        };
        // World units become tiles by dividing by 512: 1638656 gives tile 3200, the middle of that
        // tile.
        s.bridgeAt = [this](float x, float z) {
            const WorldScene* scene = world ? world->ActiveScene() : nullptr;
            return scene &&
                   scene->grid.IsBridgeTile(static_cast<int32_t>(x) / 512, static_cast<int32_t>(z) / 512);
        };
        // Widened to 64 bits before the multiplication, so the product does not wrap at 32 bits.
        s.nowMs = [this] { return static_cast<uint64_t>(tick) * 20; };
        // No real randomness, so the same input always takes the same path. The answer stays below
        // n: 7 gives 3, 2 gives 1, and 0 or 1 gives 0.
        s.randomBelow = [](uint32_t n) { return n > 1 ? n / 2 : 0u; };
        s.animationTick = [this] { return tick; };
        s.spotEffectDefinition = [](int32_t, SharedRef<Definition>&) { return LoadStatus::kFailed; };
        // Ready with animation -1, unlike the spot effects above, which fail: a projectile is
        // therefore not held up by its effect's loading, and the projectile limit in Check can be
        // put to use.
        actors.projectiles.loadEffect = [](int32_t, int32_t& animation) {
            animation = -1;
            return LoadStatus::kReady;
        };
        LargeModelServices& tiles = tilePathDisplays.services;
        tiles.groundHeight = [this](int32_t level, int32_t x, int32_t z, int32_t& height) {
            WorldScene* scene = world ? world->ActiveScene() : nullptr;
            // No scene counts as "not yet", so a tile path may be placed later once there is
            // ground, while a model request fails for good.
            if (scene == nullptr) return LoadStatus::kNotYet;
            return scene->grid.GetGroundHeight(height, level, x, z, false, 0);
        };
        tiles.tileFlags = [this](int32_t level, int32_t tileX, int32_t tileZ) {
            WorldScene* scene = world ? world->ActiveScene() : nullptr;
            return scene != nullptr ? scene->grid.GetTileFlags(level, tileX, tileZ) : -1;
        };
        tiles.sceneActive = [this] { return world && world->ActiveScene() != nullptr; };
        tiles.loadModel = [](int32_t, SharedRef<Model>&) { return LoadStatus::kFailed; };
        // Hands out the scene as a bare address with its type removed.
        actors.targetMarkers.activeScene = [this]() -> const void* {
            return world ? world->ActiveScene() : nullptr;
        };
        actors.worldSpotEffects.activeScene = [this] { return world ? world->ActiveScene() : nullptr; };
        // The size is what bounds the stat callback: indices 0 to 24 give an entry and all others
        // a null pointer.
        playerState.stats.resize(25);
    }

    // The handlers installed here also decide which opcodes the full client target tries, since it
    // lists those that a fresh state answers for. Adding or removing a packet kind shifts the
    // ascending list, so the kind index in saved inputs may then pick another opcode.
    void InstallAll() {
        InstallWorldPackets();
        InstallInterfacePackets();
        InstallSessionAndStatePackets();
        InstallChatPackets();
    }

    void InstallWorldPackets() {
        // Filled by position, so each entry must stay in its place; a null stands for a callback
        // that is not supplied.
        RegionPacketServices region{[this] { return world.get(); },
                                    &actors,
                                    &localPlayer,
                                    &camera,
                                    &groundItems,
                                    &zoneChanges,
                                    &enteredGame,
                                    [] { return kLocalIndex; },
                                    [this] { return static_cast<int32_t>(tick); },
                                    nullptr,
                                    [this] {
                                        // Ground items and tile paths belong to the scene in use,
                                        // so both are dropped together here, as in the destructor.
                                        groundItems.Clear();
                                        tilePathDisplays.Clear();
                                    },
                                    nullptr,
                                    nullptr,
                                    [this] { camera.ApplyControllerMode(camera.cameraViewPreference); },
                                    nullptr};
        InstallRegionPackets(handlers, std::move(region));

        ActorPacketServices a;
        a.actors = &actors;
        a.localPlayer = &localPlayer;
        // The actor handlers are given the tick of the camera's last entity step, while the region
        // handler above uses `tick`. Between two steps this is the time the entities were last
        // moved to.
        a.clientTick = [this] { return static_cast<int32_t>(camera.lastEntityTick); };
        a.serverCycle = [] { return 0u; };
        a.nowMs = [this] { return static_cast<uint64_t>(tick) * 20; };
        a.sceneReady = [this] { return world && world->ActiveScene(); };
        a.refreshCameraTargets = [this] { camera.camera.RebindActors(); };
        InstallActorPackets(handlers, std::move(a));

        ActorEffectPacketServices e;
        e.actors = &actors;
        e.localPlayer = &localPlayer;
        e.camera = &camera;
        e.zoneBase = &zoneBase;
        e.changes = &changes;
        e.clientTick = [this] { return static_cast<int32_t>(camera.lastEntityTick); };
        e.serverCycle = [] { return 0u; };
        e.worldState = [this] { return world.get(); };
        e.sceneReady = [this] { return world && world->ActiveScene(); };
        // The negative test comes before the cast, since -1 as a size_t would be a huge index. A
        // null pointer tells the handler that there is no such stat.
        e.stat = [this](int32_t index) -> StatEntry* {
            if (index < 0 || static_cast<size_t>(index) >= playerState.stats.size()) return nullptr;
            return &playerState.stats[static_cast<size_t>(index)];
        };
        e.groundOnPlayerLevel = [this](int32_t x, int32_t z, int32_t& height) {
            return GetGroundHeightOnPlayerLevel(actors, &localPlayer, x, z, height);
        };
        e.cameraSetting = [this] { return camera.cameraViewPreference; };
        e.noteServerChange = [this] { NoteServerChange(); };
        InstallActorEffectPackets(handlers, std::move(e));

        InstallZonePackets(
            handlers, {&zoneBase, &camera, &groundItems, &zoneChanges, &tileTexts,
                       [this]() -> ZoneSceneryTarget* { return &sceneryTarget; },
                       [this] { return static_cast<int32_t>(camera.lastEntityTick); },
                       [] { return kLocalIndex; }, [](int32_t) { return true; }, nullptr, nullptr});
        // With no scene the answer is an empty list, so a handler finds no objects and has nothing
        // to change.
        InstallTaggedObjectPackets(handlers, {[this](int32_t tag) {
                                       WorldScene* scene = world ? world->ActiveScene() : nullptr;
                                       return scene ? scene->FindTaggedObjects(tag)
                                                    : std::vector<SharedRef<TaggedSceneObject>>{};
                                   }});
        InstallItemContainerPackets(
            handlers, {[this]() -> ItemContainerStore* { return &playerState.containers; }, &changes,
                       [](int32_t id) { return id % 64; }});
        // The position comes from the zone base that an earlier packet set. If that base lies
        // outside the scene the callback returns false and leaves the three outputs unset.
        InstallAudioPackets(handlers, {[this] { return audio; },
                                       [this](int32_t& tileX, int32_t& tileZ, int32_t& level) {
                                           if (zoneBase.outsideScene) return false;
                                           tileX = zoneBase.x;
                                           tileZ = zoneBase.z;
                                           level = zoneBase.level;
                                           return true;
                                       },
                                       nullptr, nullptr});
    }

    void InstallInterfacePackets() {
        SubInterfacePacketServices links;
        links.table = [this] { return &subInterfaces; };
        links.noteServerChange = [this] { NoteServerChange(); };
        // Only the number is kept; the host reports it back as the root interface.
        links.setRoot = [this](int32_t interfaceId) { interfaceHost.rootId = interfaceId; };
        InstallSubInterfacePackets(handlers, std::move(links));

        ComponentChangePacketServices c;
        c.changeLog = [this] { return &changeLog; };
        c.localPlayerIndex = [] { return kLocalIndex; };
        // Reads the base when it is called, not when it is installed, so a later region change is
        // taken into account.
        c.sceneBase = [this](int32_t& x, int32_t& z) {
            x = camera.sceneBaseX;
            z = camera.sceneBaseZ;
            return true;
        };
        c.itemView = [](int32_t, ItemViewValues&) { return false; };
        c.setModelZoom = [](uint32_t, int32_t) {};
        InstallComponentChangePackets(handlers, std::move(c));

        LocalRecordPacketServices record;
        record.localPlayer = [this] { return &localPlayer; };
        record.camera = &camera;
        record.minimap = &minimap;
        InstallLocalRecordPackets(handlers, std::move(record));
        InstallMarkerPacket(handlers, {&minimap.markers, [] { return 4; }, nullptr, nullptr});
        BrowserDebugPacketServices browser;
        browser.openUrl = [](const std::string&) {};
        browser.camera = &camera;
        browser.valueTables = &valueTables;
        InstallBrowserDebugPackets(handlers, std::move(browser));
        ScriptConsolePacketServices scripts;
        // The packet's arguments are decoded into an event, which is then dropped: no script runs.
        scripts.runClientScript = [](const ScriptEvent&) {};
        scripts.localPlayer = [this] { return &localPlayer; };
        InstallScriptConsolePackets(handlers, std::move(scripts));
        ComponentValuePacketServices values;
        values.ownEventSetting = [](int32_t, EventMaskRecord&) { return true; };
        values.input = [this] { return &componentInput; };
        InstallComponentValuePackets(handlers, std::move(values));
        InstallValueTablePackets(handlers, &valueTables);
    }

    void InstallSessionAndStatePackets() {
        SessionPacketServices s;
        s.disconnectReason = &disconnectReason;
        s.sessionEnd = [this](int32_t) { ++session.ends; };
        s.sessionEndForget = [this](int32_t) { ++session.forgets; };
        // The count rises on every restart packet, but the listeners hear of it only when the
        // state really changes: a second restart in a row adds to the count and tells nobody.
        s.sessionRestart = [this] {
            ++session.restarts;
            if (states.GetState() != client_state::kBoot) states.SetState(client_state::kBoot);
        };
        // The connector is switched before the state changes, so a listener that hears of
        // kServerChange finds the new server already set.
        s.moveToServer = [this](const ServerMove& move) {
            connector.SwitchWorld(move.nodeId, move.host.c_str(), move.port, move.alternatePort,
                                  move.keepReturn);
            if (states.GetState() != client_state::kServerChange)
                states.SetState(client_state::kServerChange);
        };
        s.setLobbyEndpoint = [this](const LobbyEndpointValues& lobby) {
            connector.SetLobbyEndpoint(lobby.nodeId, lobby.host.c_str(), lobby.port, lobby.alternatePort);
        };
        // 24 bytes become 48 hex digits, so the text needs 49 characters with its terminator. Each
        // snprintf may write 3, two digits and a zero that the next call overwrites; byte 0x0A
        // gives "0A". The copy takes its size from deviceUid, which must therefore not exceed 24
        // bytes.
        s.setClientUid = [this](const uint8_t(&uid)[24]) {
            std::memcpy(player.deviceUid, uid, sizeof player.deviceUid);
            char text[49];
            for (int i = 0; i < 24; ++i) std::snprintf(text + 2 * i, 3, "%02X", uid[i]);
            player.group.Set("uid", text, 48);
        };
        s.lobbyLinkMessage = [this](const std::string& message) {
            session.lobbyMessage = message;
            session.lobbyMessageStatus = 2;
        };
        // A plain pointer for the handler to use during the call; gameLink keeps the ownership.
        s.connected = [this] { return gameLink.Get(); };
        s.replyValue = [this] { return queryReplyValue; };
        InstallSessionPackets(handlers, std::move(s));

        FuzzDefinitions& defs = FuzzDefinitions::Instance();
        VariablePacketServices vars;
        // Ids 0 to 15 are known in every valid domain. Id 16 gives kFailed and null, so a handler
        // gets a firm refusal and does not wait. The captured definitions are a process-wide
        // static, so the reference stays valid.
        vars.variable = [&defs](int32_t domain, int32_t id, LoadStatus& status) -> const VarDefinition* {
            const bool known = domain >= 0 && domain < VarDomain::kCount && id >= 0 && id < 16;
            status = known ? LoadStatus::kReady : LoadStatus::kFailed;
            return known ? DefinitionAs<VarDefinition>(defs.variables[static_cast<size_t>(id)]) : nullptr;
        };
        vars.varBit = [&defs](int32_t id, LoadStatus& status) -> const VarpBitDefinition* {
            status = id >= 0 && id < 8 ? LoadStatus::kReady : LoadStatus::kFailed;
            return id >= 0 && id < 8 ? defs.varBits[static_cast<size_t>(id)].get() : nullptr;
        };
        vars.changeLog = [this] { return &changeLog; };
        vars.serverVarInt = [](const VarDefinition&) { return 0; };
        // Values go into this object's own store, not into the shared definitions, so one input's
        // variables are gone before the next.
        vars.setPlayerVar = [this](const VarDefinition& v, const AnyValue& value) {
            playerVariables.Set(v, value);
        };
        vars.setPlayerVarBits = [this](const VarpBitDefinition& bits, int32_t value) {
            playerVariables.SetBits(bits, value, nullptr);
        };
        vars.clearPlayerVars = [this] { playerVariables.Clear(); };
        vars.playerState = [this] { return &playerState; };
        // Both kinds are offered so that each can meet a matching or a mismatched packet: id 2 is
        // an Int, id 3 a String, and 16 is unknown.
        vars.playerStateVars = [](int32_t id) -> std::optional<VarValueKind> {
            if (id >= 16) return std::nullopt;
            return id % 2 ? VarValueKind::String : VarValueKind::Int;
        };
        vars.changes = &changes;
        InstallVariablePackets(handlers, std::move(vars));
        InstallMinorPackets(handlers, [this] { return &playerState; });

        MinorStatePacketServices minor;
        minor.playerState = [this] { return &playerState; };
        minor.names = &chatNames;
        minor.history = [this] { return &chatHistory; };
        minor.changes = &changes;
        minor.state = &minorState;
        minor.loginStatus = [](int32_t, int32_t) {};
        minor.gameTimer = [](int32_t) {};
        minor.clientState = [this] { return states.GetState(); };
        minor.noteServerChange = [this] { NoteServerChange(); };
        InstallMinorStatePackets(handlers, std::move(minor));
    }

    void InstallChatPackets() {
        SocialPacketServices social;
        social.names = &chatNames;
        social.channel = &chatChannel;
        social.changes = &changes;
        social.playerOptions = &playerOptions;
        social.currentWorld = [] { return 1; };
        social.localName = [this] { return LocalName(); };
        // 50 ticks of 20 ms make a second; tick 149 is still second 2.
        social.nowSeconds = [this] { return static_cast<uint64_t>(tick / 50); };
        // Works out every flag again from the name list, so it also clears flags of names that
        // were removed. Slots may be empty, or present without a player.
        social.refreshFriendFlags = [this] {
            for (const std::unique_ptr<PlayerSlot>& slot : actors.players.slots)
                if (slot && slot->player)
                    slot->player->isFriend = chatNames.Contains(slot->player->playerName) ? 1 : 0;
        };
        InstallSocialPackets(handlers, std::move(social));

        ChatPacketServices chat;
        chat.ignored = [this](std::string_view name) { return chatNames.Find(name); };
        chat.codec = [this] { return &chatCodec; };
        chat.history = [this] { return &chatHistory; };
        chat.freeChat = [this] {
            FreeChatFlags flags;
            flags.playerPresent = localPlayer.GetPlayer() != nullptr;
            flags.blocked = localPlayer.freeChatBlocked;
            return flags;
        };
        // The group pointer is null until a group packet fills it; until then the name is left as
        // it was and false is returned.
        chat.groupName = [this](std::string& name) {
            if (!playerGroup) return false;
            name = playerGroup->name;
            return true;
        };
        chat.channelName = [this](int32_t slot, std::string& name) {
            const SharedRef<GroupChannel>& channel = groupRecords.Channel(slot);
            if (!channel) return false;
            name = channel->name;
            return true;
        };
        chat.phrase = [this](int32_t) { return phrase; };
        // Each name falls back on one already chosen, so the order of the assignments matters.
        // With an empty display name and the player name "bob", name and accountName are both
        // "bob". A slot without a player returns false and leaves the output untouched.
        chat.speaker = [this](int32_t index, ChatSpeaker& out) {
            const PlayerSlot* slot = actors.players.Slot(index);
            if (!slot || !slot->player) return false;
            const PlayerEntity& p = *slot->player;
            out.name = p.displayName.empty() ? p.playerName : p.displayName;
            out.accountName = p.playerName.empty() ? out.name : p.playerName;
            out.titledName = p.GetDisplayName().empty() ? out.name : p.GetDisplayName();
            return true;
        };
        // The text ends 5000 ms after the current time, which is 250 ticks, on the same clock as
        // the actors' nowMs. If the speaker is no longer in its slot the text is dropped.
        chat.overhead = [this](int32_t index, std::string_view text, int32_t colour, int32_t effect) {
            const PlayerSlot* slot = actors.players.Slot(index);
            if (slot && slot->player)
                slot->player->SetOverheadText(std::string(text), colour, effect,
                                              static_cast<uint64_t>(tick) * 20 + 5000);
        };
        chat.consoleLine = [](int32_t, std::string_view) {};
        chat.consoleInput = [](std::string_view) {};
        chat.language = [] { return 0; };
        chat.walkOption = [](std::string_view, int32_t) {};
        // The qualification is needed: inside the class the plain name finds this member function,
        // which hides the free function of the same name.
        kel::InstallChatPackets(handlers, std::move(chat));

        InstallGroupRecordPackets(handlers, {&groupRecords, &changes});
        PlayerGroupServices group;
        group.slot = &playerGroup;
        group.changes = &changes;
        // Without the cast the lambda would return std::nullptr_t rather than a pointer to the
        // stat list.
        group.definitions.stats = [] { return static_cast<const std::vector<StatInfo>*>(nullptr); };
        // One rule for member and group variables alike: ids below 16 are Int, others unknown.
        auto kinds = [](int32_t id) -> std::optional<VarValueKind> {
            if (id < 16) return VarValueKind::Int;
            return std::nullopt;
        };
        group.definitions.memberVars = kinds;
        group.definitions.groupVars = kinds;
        // Id 5 gives base 5 and bits 5 to 8. When it returns false the three outputs are left
        // unset.
        group.definitions.varBit = [](int32_t id, int32_t& baseId, int32_t& low, int32_t& high) {
            if (id < 0 || id >= 8) return false;
            baseId = id;
            low = id;
            high = id + 3;
            return true;
        };
        InstallPlayerGroupPackets(handlers, std::move(group));
    }

    // The start-up's endpoints, on the loopback host.
    static ServerEndpoint Endpoint(EndpointKind kind, uint16_t port) {
        // Static because the endpoint is given its address, which must stay valid after this call.
        // The function is static too, so the constructor can use it while the members are still
        // being built.
        static const EndpointConfig config;
        return ServerEndpoint(&config, 1, "127.0.0.1", kind, port, port);
    }

    // Prefers playerName and falls back on displayName, the reverse of the speaker's name above.
    // Without a player it is empty.
    std::string LocalName() const {
        const std::shared_ptr<PlayerEntity> p = localPlayer.GetPlayer();
        if (!p) return {};
        return p->playerName.empty() ? p->displayName : p->playerName;
    }

    // Shared by the actor effect, sub-interface and minor state handlers, so a change from any of
    // them moves the same counter.
    void NoteServerChange() {
        ++changeLog.updateCounter;
        changeLog.confirmFlag = 1;
    }

    // The game login's region change: the player block places the local
    // player, the region gives the world its scene.
    void EnterGame() {
        // Set before the packet is applied, because the region handler is given a pointer to this
        // flag.
        enteredGame = true;
        const std::vector<uint8_t> payload = EnteringRegionPayload();
        ByteBuffer buffer(payload.size());
        buffer.WriteBytes(payload.data(), payload.size());
        buffer.SetPosition(0);
        // abort, not a trap in Check: this payload is fixed, so a failure here means that the
        // set-up no longer matches the packet's layout, whatever the input was.
        if (Apply(kRegionChangeOpcode, buffer, payload.size()) != PacketResult::Done) std::abort();
        if (!localPlayer.GetPlayer() || !world->ActiveScene()) std::abort();
        // One full step before any input packet, so these start at tick 1 with entities, camera
        // and frame already worked out, and the starting state itself has passed Check.
        Step();
    }
};

// Runs packets of [kind index][length, two bytes little-endian][payload]
// through the state, with the opcode picked from `opcodes` by the kind
// index, and the client's steps after each packet.
inline void ApplyPackets(ClientState& state, const uint8_t* data, size_t size, const int32_t* opcodes,
                         size_t count) {
    // The result of Apply is not looked at: a refused packet does not end the run, and Step
    // follows it too, since it may have changed part of the state before it was refused.
    ForEachPacket(data, size, opcodes, count,
                  [&](int32_t opcode, ByteBuffer& buffer, size_t length, const uint8_t*) {
                      state.Apply(opcode, buffer, length);
                      state.Step();
                  });
}

// Takes the count from the array's type, so it can't disagree with the list. The call below passes
// five arguments and so reaches the function above, not this template again.
template <size_t N>
void ApplyPackets(ClientState& state, const uint8_t* data, size_t size, const int32_t (&opcodes)[N]) {
    ApplyPackets(state, data, size, opcodes, N);
}

}  // namespace kel::fuzz
