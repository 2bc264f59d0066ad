// An NPC update payload with any bytes, read twice (the second time against
// the NPCs the first left). A packet that is refused leaves the NPC table as
// it was; one that applies keeps the shown list within its 1024 entries, and
// every NPC steps without fault.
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

// Input: one payload, as the server sends it; relative coordinates of 5 bits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    kel::ActorList actors;
    kel::NpcTypeView type;
    type.recolourCount = 2;
    type.retextureCount = 1;
    actors.services.npcType = [&type](int32_t id) { return id % 2 ? &type : nullptr; };
    actors.npcs.coordinateWidth = 5;
    kel::ActorPacketServices services;
    services.actors = &actors;
    for (int round = 0; round < 2; ++round) {
        kel::ByteBuffer payload(size);
        if (size) payload.WriteBytes(data, size);
        payload.SetPosition(0);
        const std::vector<int32_t> before = actors.npcs.localList;
        const size_t known = actors.npcs.map.size();
        kel::NpcUpdatePacket packet;
        try {
            kel::ReadNpcUpdate(actors.npcs, payload, &actors.services, packet);
        } catch (const kel::KelException&) {
            if (actors.npcs.localList != before || actors.npcs.map.size() != known) std::abort();
            continue;
        }
        kel::ApplyNpcUpdate(services, packet);
        if (actors.npcs.localList.size() > kel::NpcTable::kLocalCapacity) std::abort();
        for (int tick = 0; tick < 4; ++tick) kel::StepWorldEntities(actors, static_cast<uint32_t>(tick));
    }
    return 0;
}
