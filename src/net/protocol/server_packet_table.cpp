// Handler installation into the server packet kinds.
#include "net/protocol/server_packet_table.h"

#include <cassert>
#include <utility>

namespace kel {

void ServerPacketTable::Install(int32_t opcode, ServerPacketHandler handler) {
    assert(opcode >= 0 && opcode < kServerPacketKindCount && !main_[opcode]);
    main_[opcode] = std::move(handler);
}

void ServerPacketTable::InstallZone(int32_t zoneOpcode, ServerPacketHandler handler) {
    assert(zoneOpcode >= 0 && zoneOpcode < kZonePacketKindCount && !zone_[zoneOpcode]);
    zone_[zoneOpcode] = std::move(handler);
}

// Copies each std::function as it stands at this call, so the shared main kinds must be installed
// first: one still empty leaves its zone slot empty, and a later Install does not reach it. Kinds
// with sharedMain -1 keep what InstallZone gave them.
void ServerPacketTable::ShareZoneHandlers() {
    for (const ZonePacketKind& kind : kZonePacketKinds)
        if (kind.sharedMain >= 0) zone_[kind.opcode] = main_[kind.sharedMain];
}

int32_t ServerPacketTable::CountUninstalled() const {
    int32_t count = 0;
    for (const ServerPacketHandler& handler : main_)
        if (!handler) ++count;
    return count;
}

}  // namespace kel
