// NPC update packets with any bytes, one after another. A packet that is
// refused leaves the NPC table as it was; one that applies keeps the shown
// list within its 1024 entries, and every NPC steps without fault.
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

// Input: [coordinate width byte] then packets of [length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    if (size < 1) return 0;
    kel::ActorList actors;
    kel::NpcTypeView type;
    type.recolourCount = 2;
    type.retextureCount = 1;
    actors.services.npcType = [&type](int32_t id) { return id % 2 ? &type : nullptr; };
    actors.npcs.coordinateWidth = data[0] % 8 + 3;
    kel::ActorPacketServices services;
    services.actors = &actors;
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t n = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        kel::ByteBuffer payload(n);
        if (n) payload.WriteBytes(data + at + 2, n);
        payload.SetPosition(0);
        at += 2 + n;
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
