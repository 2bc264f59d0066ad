// What the loopback world's tests read of the packets it sends.
#pragma once

#include <cstdint>
#include <vector>

#include "gameserver/server_world.h"

namespace gameserver {

// The opcodes of the packets, in sending order.
inline std::vector<int32_t> Opcodes(const std::vector<OutPacket>& packets) {
    std::vector<int32_t> out;
    for (const OutPacket& p : packets) out.push_back(p.opcode);
    return out;
}

}  // namespace gameserver
