// Reading and applying the actor update packets and the tile path.
#include "net/actor_update_packets.h"

#include "core/diag/log_limiter.h"
#include "net/bit_reader.h"

namespace kel {

namespace {

// The queued indices of a move list, in packet order.
std::vector<int32_t> QueuedOf(const PlayerMoves& moves) {
    std::vector<int32_t> out;
    for (const PlayerMove& m : moves.moves)
        if (m.queued) out.push_back(m.index);
    return out;
}

// Called before each NPC block. Throwing here sends HandleNpcUpdate to its catch, which drops the
// packet before a table has changed.
void SkipBlockPrefix(ByteBuffer& payload, const char* what) {
    // Two bytes before each block the client has no use for.
    if (payload.Remaining() < 2) throw KelException(__FILE__, __LINE__, "%s", what);
    payload.SetPosition(payload.Position() + 2);
}

// The packet is read into a local first and applied only once that read has returned, so a throw
// halfway leaves nothing half done. Without an actor list the payload is left unread and the
// packet still counts as done.
PacketResult HandlePlayerUpdate(const ActorPacketServices& s, ByteBuffer& payload) {
    if (!s.actors) return PacketResult::Done;
    PlayerUpdatePacket packet;
    const uint32_t cycle = s.serverCycle ? s.serverCycle() : 0;
    const int32_t tick = s.clientTick ? s.clientTick() : 0;
    try {
        // Deferred reading needs both clocks: with either the tick or the cycle still at zero, or
        // its callback unset, the flag is false.
        ReadPlayerUpdate(s.actors->players, payload, &s.actors->services, tick != 0 && cycle != 0, cycle, packet);
    } catch (const KelException& e) {
        Refusals().Log("Player update dropped: %s (at byte %llu of %llu)", e.Message(),
                       static_cast<unsigned long long>(payload.Position()),
                       static_cast<unsigned long long>(payload.Length()));
        return PacketResult::Invalid;
    }
    ApplyPlayerUpdate(s, packet);
    return PacketResult::Done;
}

PacketResult HandleNpcUpdate(const ActorPacketServices& s, ByteBuffer& payload) {
    if (!s.actors) return PacketResult::Done;
    NpcUpdatePacket packet;
    try {
        ReadNpcUpdate(s.actors->npcs, payload, &s.actors->services, packet);
    } catch (const KelException& e) {
        Refusals().Log("NPC update dropped: %s (at byte %llu of %llu)", e.Message(),
                       static_cast<unsigned long long>(payload.Position()),
                       static_cast<unsigned long long>(payload.Length()));
        return PacketResult::Invalid;
    }
    ApplyNpcUpdate(s, packet);
    return PacketResult::Done;
}

// The order of the steps matters. Clearing a slot needs neither a player nor a scene, so it is
// settled first. Retry is returned before the slot is touched, so an earlier path stays as it was.
PacketResult HandleTilePath(const ActorPacketServices& s, ByteBuffer& payload) {
    const uint32_t slot = payload.ReadU8();
    // Eight slots; a higher slot names none of them.
    if (slot >= static_cast<uint32_t>(ActorList::kTilePathSlots))
        throw MalformedPacket(__FILE__, __LINE__, "tile path slot past the eight slots");
    int32_t modelId;
    // The top bit of the next byte picks the width of the model id: set means four bytes with that
    // bit masked off, clear means two. The Remaining test guards the direct look into the buffer.
    // Two bytes can then hold at most 32767, and that value clears the slot, so 32766 is the
    // highest id the short form can name.
    if (payload.Remaining() >= 1 && (payload.Data()[payload.Position()] & 0x80)) {
        modelId = static_cast<int32_t>(payload.ReadU32() & 0x7FFFFFFF);
    } else {
        const uint16_t v = payload.ReadU16();
        if (v == 32767) {
            if (s.actors) s.actors->tilePaths[slot].reset();
            return PacketResult::Done;
        }
        modelId = v;
    }
    const std::shared_ptr<PlayerEntity> local = s.localPlayer ? s.localPlayer->GetPlayer() : nullptr;
    if (!s.actors || !local || (s.sceneReady && !s.sceneReady())) return PacketResult::Retry;
    // A count of zero or less lists nothing. The slot then keeps a path without points, which is
    // not the same as the cleared slot above.
    const int32_t count = payload.ReadSignedSmart();
    const int32_t baseX = payload.ReadU16(), baseZ = payload.ReadU16();
    std::vector<std::pair<int32_t, int32_t>> listed;
    for (int32_t i = 0; i < count; ++i) {
        // Both offsets are signed and count from the base tile, not from the tile before: with
        // baseX 3200, a byte of 0xFF is -1 and gives 3199.
        const int32_t dx = static_cast<int8_t>(payload.ReadU8());
        const int32_t dz = static_cast<int8_t>(payload.ReadU8());
        listed.emplace_back(baseX + dx, baseZ + dz);
    }
    // The slot's path stays while its scene does; in a new scene it is made
    // again, on the level the local player stands on now.
    std::unique_ptr<TilePath>& path = s.actors->tilePaths[slot];
    const void* scene = s.sceneIdentity ? s.sceneIdentity() : nullptr;
    if (!path || path->scene != scene) {
        path = std::make_unique<TilePath>();
        path->level = local->level;
        path->scene = scene;
    }
    path->points.clear();
    // The revision goes up with every packet that gets this far, even when the new points equal
    // the old ones.
    ++path->revision;
    path->modelId = modelId;
    // Has to be set before the walk, because the callback below can only turn it off: one
    // unmeasured point leaves the whole path not ready.
    path->ready = true;
    // Each point is measured as it is laid: where the ground is not there
    // yet, the path leaves that leg and heads for the next listed tile.
    const ActorServices& a = s.actors->services;
    bool cut = false;
    WalkTilePath(listed, &cut, [&](int32_t x, int32_t z) {
        // Points lie at the tile's centre: tile 10 becomes 10 * 512 + 256 = 5376. The height stays
        // -1 when the ground cannot be measured, and the point is still added.
        TilePath::Point p{static_cast<float>(x * 512 + 256), -1, static_cast<float>(z * 512 + 256)};
        int32_t height = 0;
        int32_t level = path->level;
        // Under a bridge the ground is measured one level up, with level 3 as the ceiling. Only
        // the local copy is raised; path->level stays the same for the next point.
        if (level < 3 && a.bridgeAt && a.bridgeAt(p.x, p.z)) ++level;
        const bool measured = a.groundHeight && a.groundHeight(level, p.x, p.z, height);
        if (measured)
            p.height = static_cast<float>(height);
        else
            path->ready = false;
        path->points.push_back(p);
        return measured;
    });
    if (cut)
        Refusals().Log(
            "Server packet 119 (TilePath): the path passes %zu tiles; the tiles after those are "
            "dropped",
            kMaxTilePathSteps);
    return PacketResult::Done;
}

}  // namespace

// The bit section must come first, since it alone tells how many blocks follow. Block i belongs to
// queued[i], so the two lists keep the same length and order.
void ReadPlayerUpdate(const PlayerTable& table, ByteBuffer& payload, const ActorServices* services, bool deferred,
                      uint32_t cycle, PlayerUpdatePacket& out) {
    BitReader bits(payload);
    table.ReadBitSection(bits, out.moves);
    out.queued = QueuedOf(out.moves);
    out.blocks.clear();
    out.blocks.reserve(out.queued.size());
    for (size_t i = 0; i < out.queued.size(); ++i)
        ReadPrefixedPlayerUpdateBlock(payload, services, deferred, cycle, out.blocks.emplace_back());
}

// The caller must have checked s.actors, as HandlePlayerUpdate does. The moves go in first because
// ApplyMoves fills the list of indices the blocks are matched with. Chat lines are collected along
// the way and handed on only after the last block, so the receiver sees every player of the packet
// already updated.
void ApplyPlayerUpdate(const ActorPacketServices& s, PlayerUpdatePacket& packet) {
    PlayerTable& table = s.actors->players;
    const int32_t tick = s.clientTick ? s.clientTick() : 0;
    std::vector<int32_t> updates;
    table.ApplyMoves(packet.moves, tick, updates);
    std::vector<PlayerChatLine> chat;
    PlayerBlockContext c;
    c.tick = tick;
    c.cycle = s.serverCycle ? s.serverCycle() : 0;
    c.nowMs = s.nowMs ? s.nowMs() : 0;
    c.overheadMs = s.playerOverheadMs;
    c.services = &s.actors->services;
    c.chat = &chat;
    const std::shared_ptr<PlayerEntity> local = s.localPlayer ? s.localPlayer->GetPlayer() : nullptr;
    // Blocks and indices are paired by position, and the shorter list ends the loop.
    for (size_t i = 0; i < packet.blocks.size() && i < updates.size(); ++i) {
        PlayerSlot* slot = table.Slot(updates[i]);
        // A block for an index with no player was read to keep in step; nobody takes it.
        if (!slot || !slot->player) continue;
        // The context is shared by all the blocks, so this is set anew for each one. With no local
        // player the comparison is false, because the slot's player is known to be there.
        c.isLocal = slot->player == local;
        const PlayerUpdateBlock& block = packet.blocks[i];
        ApplyPlayerUpdateBlock(*slot->player, block, c);
        for (const PlayerChange& change : block.changes) {
            // The slot keeps its own copy of the raw bytes beside the player. If a block holds two
            // changes of one kind, the later one stays.
            if (const auto* a = std::get_if<PlayerAppearanceChange>(&change)) slot->cachedAppearance = a->bytes;
            if (const auto* h = std::get_if<PlayerHeadIconsChange>(&change)) slot->cachedHeadIcons = h->bytes;
        }
        // Copied after the block is applied, so a name changed by this very packet is the one
        // taken.
        if (c.isLocal && s.localPlayer) s.localPlayer->explicitName = slot->player->playerName;
    }
    if (s.addChatLine)
        for (const PlayerChatLine& line : chat) s.addChatLine(line);
}

void ReadNpcUpdate(const NpcTable& table, ByteBuffer& payload, const ActorServices* services, NpcUpdatePacket& out) {
    BitReader bits(payload);
    table.ReadBitSection(bits, out.moves);
    out.queued.clear();
    // Blocks follow in this order: kept NPCs first, then additions. A kept entry of type 3 has no
    // block even when its queue flag is set, and counting one for it would shift every later block
    // onto the wrong NPC.
    for (const NpcKept& k : out.moves.kept)
        if (k.type != 3 && k.queue) out.queued.push_back(k.index);
    for (const NpcAddition& a : out.moves.additions)
        if (a.queue) out.queued.push_back(a.index);
    out.blocks.clear();
    for (int32_t index : out.queued) {
        SkipBlockPrefix(payload, "NPC update: block prefix past the end of the packet");
        // The table has not taken the moves yet, so the type is asked for as it will be after
        // them.
        out.blocks.push_back(ReadNpcUpdateBlock(payload, table.TypeAfter(out.moves, index), services));
    }
    // Bytes left over do not reject the packet. They only keep ApplyNpcUpdate from refreshing the
    // camera's targets.
    out.consumedWhole = payload.Position() == payload.Length();
}

void ApplyNpcUpdate(const ActorPacketServices& s, NpcUpdatePacket& packet) {
    NpcTable& npcs = s.actors->npcs;
    const int32_t tick = s.clientTick ? s.clientTick() : 0;
    const uint32_t cycle = s.serverCycle ? s.serverCycle() : 0;
    const uint64_t now = s.nowMs ? s.nowMs() : 0;
    // The reference tile: the end of the local player's queued steps, else its tile.
    TilePosition ref;
    if (const std::shared_ptr<PlayerEntity> local = s.localPlayer ? s.localPlayer->GetPlayer() : nullptr) {
        if (!local->pathQueue.Empty()) {
            const Waypoint& w = local->pathQueue.Last();
            // The division gives the waypoint's tile, and half the player's size is taken off. A
            // waypoint at x 5376 is tile 10: size 1 keeps 10, size 3 gives 9.
            ref = {w.level, static_cast<int32_t>(w.x / 512) - local->size / 2,
                   static_cast<int32_t>(w.z / 512) - local->size / 2};
        } else {
            ref = local->GetTilePosition();
        }
    }
    std::vector<int32_t> updates;
    npcs.ApplyMoves(packet.moves, tick, ref.level, ref.x, ref.z, updates);
    for (size_t i = 0; i < packet.blocks.size() && i < updates.size(); ++i) {
        const std::shared_ptr<NpcEntity> npc = npcs.Find(updates[i]);
        if (!npc) continue;
        ApplyNpcUpdateBlock(*npc, packet.blocks[i], tick, cycle, now, s.npcOverheadMs);
    }
    const int32_t removed = npcs.FinishRemovals();
    // The camera looks for the actors it follows again only after a packet
    // read whole whose list names no NPC the table lacks.
    if (removed == 0 || !packet.consumedWhole || !s.refreshCameraTargets) return;
    for (int32_t index : npcs.localList)
        if (!npcs.FindPointer(index)) return;
    s.refreshCameraTargets();
}

std::vector<std::pair<int32_t, int32_t>> WalkTilePath(const std::vector<std::pair<int32_t, int32_t>>& listed,
                                                      bool* cut,
                                                      const std::function<bool(int32_t x, int32_t z)>& placed) {
    std::vector<std::pair<int32_t, int32_t>> out;
    if (cut) *cut = false;
    if (listed.empty()) return out;
    int32_t x = listed[0].first, z = listed[0].second;
    // The walk starts on the first listed tile without adding it, so a single listed tile gives an
    // empty result and a repeated tile adds nothing. From (0,0) to (3,1) the steps are (1,1),
    // (2,1), (3,1).
    for (size_t i = 1; i < listed.size(); ++i) {
        const auto [tx, tz] = listed[i];
        while (x != tx || z != tz) {
            // Tested before a step is taken, so a walk that ends on exactly 4096 tiles is not
            // reported as cut.
            if (out.size() == kMaxTilePathSteps) {
                if (cut) *cut = true;
                return out;
            }
            if (x != tx) x += tx > x ? 1 : -1;
            if (z != tz) z += tz > z ? 1 : -1;
            out.emplace_back(x, z);
            // The refused tile is already in the result and the walk now stands on it. The break
            // leaves only this leg.
            if (placed && !placed(x, z)) break;
        }
    }
    return out;
}

// Each handler holds its own copy of the services, so the pointers inside must stay valid for as
// long as packets can be handled.
void InstallActorPackets(ServerPacketTable& handlers, ActorPacketServices services) {
    handlers.Install(kPlayerUpdateOpcode, [services](ByteBuffer& payload, int32_t, IsaacCipher*) {
        return HandlePlayerUpdate(services, payload);
    });
    handlers.Install(kNpcUpdateOpcode, [services](ByteBuffer& payload, int32_t, IsaacCipher*) {
        return HandleNpcUpdate(services, payload);
    });
    handlers.Install(kTilePathOpcode, [services](ByteBuffer& payload, int32_t, IsaacCipher*) {
        return HandleTilePath(services, payload);
    });
}

}  // namespace kel
