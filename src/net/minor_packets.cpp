// The minor server packets' handlers.
#include "net/minor_packets.h"

#include <utility>

#include "net/local_player_state.h"

namespace kel {

void InstallMinorPackets(ServerPacketTable& handlers, std::function<LocalPlayerState*()> playerState) {
    handlers.Install(kRunQueuedCallsOpcode,
                     [state = std::move(playerState)](ByteBuffer&, int32_t, IsaacCipher*) {
                         // An empty lookup is tested before the call, since calling it would
                         // throw; with no state the answer is still Done, so the packet is not
                         // offered again.
                         if (LocalPlayerState* s = state ? state() : nullptr) s->RunQueuedCalls();
                         return PacketResult::Done;
                     });
}

}  // namespace kel
