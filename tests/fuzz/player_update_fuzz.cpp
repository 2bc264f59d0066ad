// A player update payload with any bytes, read twice against a table with
// the local player and 2046 outside players (the second time against the
// lists the first left). A packet that is refused leaves the lists and the
// local player where they were; one that applies keeps every listed index
// inside the table, and one that ends its bit section also rebuilds the
// local list so each index has its player. A section cut short by a left
// over skip count keeps the old lists, so a player it removed stays listed
// without one until the next whole section.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "net/actor_update_packets.h"
#include "world/actors/entities/world_entity_step.h"

// Input: one payload, as the server sends it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    kel::ActorList actors;
    kel::PlayerRef local;
    local.table = &actors.players;
    local.slotIndex = 1;
    kel::PlayerTable::Block block;
    block.localIndex = 1;
    block.tileX = block.tileZ = 3200;
    for (int32_t i = 2; i < kel::PlayerTable::kSlotCount; ++i) block.outside.push_back({i, 0, 50, 50});
    actors.players.CreateFromUpdate(block, 1);
    kel::ActorPacketServices services;
    services.actors = &actors;
    services.localPlayer = &local;
    for (int round = 0; round < 2; ++round) {
        kel::ByteBuffer payload(size);
        if (size) payload.WriteBytes(data, size);
        payload.SetPosition(0);
        const std::vector<int32_t> before = actors.players.localList;
        const float x = actors.players.Player(1)->position[0];
        kel::PlayerUpdatePacket packet;
        try {
            kel::ReadPlayerUpdate(actors.players, payload, &actors.services, false, 0, packet);
        } catch (const kel::KelException&) {
            if (actors.players.localList != before || actors.players.Player(1)->position[0] != x) std::abort();
            continue;
        }
        kel::ApplyPlayerUpdate(services, packet);
        for (int32_t index : actors.players.localList) {
            if (index <= 0 || index >= kel::PlayerTable::kSlotCount) std::abort();
            if (packet.moves.complete && !actors.players.Player(index)) std::abort();
        }
        if (!actors.players.Player(1)) std::abort();
        for (int tick = 0; tick < 4; ++tick) kel::StepWorldEntities(actors, static_cast<uint32_t>(tick));
    }
    return 0;
}
