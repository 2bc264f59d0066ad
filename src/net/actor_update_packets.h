// The server packets that drive the actors: PlayerUpdate (122) and NpcUpdate
// (186), each a bit section that moves, adds and drops actors and a byte
// section of update blocks, and TilePath (119), a line of tiles to mark.
// An update packet is read whole before the tables change: a damaged one is
// dropped with a log line and the tables stay as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/protocol/server_packet_table.h"
#include "world/actors/actor_list.h"
#include "world/actors/player_ref.h"
#include "world/actors/update/npc_update_blocks.h"
#include "world/actors/update/player_update_blocks.h"

namespace kel {

inline constexpr int32_t kTilePathOpcode = 119;
inline constexpr int32_t kPlayerUpdateOpcode = 122;
inline constexpr int32_t kNpcUpdateOpcode = 186;

struct ActorPacketServices {
    ActorList* actors = nullptr;
    PlayerRef* localPlayer = nullptr;
    std::function<int32_t()> clientTick;
    std::function<uint32_t()> serverCycle;
    std::function<uint64_t()> nowMs;
    // True while the active world has a scene (a tile path waits for one).
    std::function<bool()> sceneReady;
    // The active scene, compared only: a tile path made in another scene is
    // made again on the local player's level.
    std::function<const void*()> sceneIdentity;
    // Chat lines the players' blocks ask for.
    std::function<void(const PlayerChatLine&)> addChatLine;
    // The camera re-resolves the actors it follows after NPCs went.
    std::function<void()> refreshCameraTargets;
    uint64_t playerOverheadMs = 4000, npcOverheadMs = 4000;
};

// A player update read whole: the bit section's moves, then one block per
// queued index.
struct PlayerUpdatePacket {
    PlayerMoves moves;
    std::vector<int32_t> queued;
    std::vector<PlayerUpdateBlock> blocks;
};
struct NpcUpdatePacket {
    NpcMoves moves;
    std::vector<int32_t> queued;
    std::vector<NpcUpdateBlock> blocks;
    bool consumedWhole = false;  // the blocks ended where the payload does
};

// Readers of outside bytes; they throw KelException on a damaged packet and
// leave the tables untouched.
void ReadPlayerUpdate(const PlayerTable& table, ByteBuffer& payload, const ActorServices* services, bool deferred,
                      uint32_t cycle, PlayerUpdatePacket& out);
void ReadNpcUpdate(const NpcTable& table, ByteBuffer& payload, const ActorServices* services, NpcUpdatePacket& out);
// Apply what was read.
void ApplyPlayerUpdate(const ActorPacketServices& s, PlayerUpdatePacket& packet);
void ApplyNpcUpdate(const ActorPacketServices& s, NpcUpdatePacket& packet);

// The line of tiles a tile path marks: every tile stepped through from the
// first listed tile to each next, diagonals first, up to the first
// kMaxTilePathSteps (each is a model in the scene; 32,767 listed tiles 255
// apart would be millions). cut, when given, says whether the walk went on.
// placed, when given, hears each tile as it is appended; false ends the
// steps toward that listed tile, and the walk goes on toward the next one
// from where it stands.
inline constexpr size_t kMaxTilePathSteps = 4096;
std::vector<std::pair<int32_t, int32_t>> WalkTilePath(
    const std::vector<std::pair<int32_t, int32_t>>& listed, bool* cut = nullptr,
    const std::function<bool(int32_t x, int32_t z)>& placed = nullptr);

// Main thread only, like the packet step.
void InstallActorPackets(ServerPacketTable& handlers, ActorPacketServices services);

}  // namespace kel
