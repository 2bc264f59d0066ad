// The run of the queued calls once the server has acknowledged them all (the
// four kinds the client reads past are the packet handler owner's own).
#pragma once

#include <functional>

#include "net/protocol/server_packet_table.h"

namespace kel {

class LocalPlayerState;

inline constexpr int32_t kRunQueuedCallsOpcode = 148;

// The player state is looked up at each packet; null leaves the calls queued.
void InstallMinorPackets(ServerPacketTable& handlers, std::function<LocalPlayerState*()> playerState);

}  // namespace kel
