// The variable packets: server-set client variables of domain 2 (written as
// change records the interface replays), the player's variables of domain 0
// (straight into the client's variable store), the clearing of those, and
// the player state's optional variables of domain 4. Until the definitions
// are ready a packet waits; a variable they lack drops its packet.
#pragma once

#include <cstdint>
#include <functional>

#include "cache/load_status.h"
#include "core/containers/any_value.h"
#include "net/protocol/server_packet_table.h"
#include "net/protocol/var_entries.h"

namespace kel {

class ChangeTracker;
class ComponentChangeLog;
class LocalPlayerState;
class VarDefinition;
class VarpBitDefinition;

inline constexpr int32_t kSetVarIntOpcode = 128, kSetVarSmallOpcode = 149, kSetVarStringLargeOpcode = 21,
                         kSetVarStringOpcode = 30, kSetVarBitIntOpcode = 69, kSetVarBitSmallOpcode = 54,
                         kSetClientVarIntOpcode = 50, kSetClientVarSmallOpcode = 157,
                         kSetClientVarBitIntOpcode = 142, kSetClientVarBitSmallOpcode = 44,
                         kClearClientVarsOpcode = 99, kPlayerStateVarSetOpcode = 172,
                         kPlayerStateVarsResetOpcode = 106, kPlayerStateVarsRemoveOpcode = 91;

struct VariablePacketServices {
    // A variable of a domain (0 to 6, in the registry's list order) and a
    // varbit; null with kNotYet while the definitions cannot answer yet (the
    // packet waits), null with kFailed when there is none (it is dropped).
    std::function<const VarDefinition*(int32_t domain, int32_t id, LoadStatus& status)> variable;
    std::function<const VarpBitDefinition*(int32_t id, LoadStatus& status)> varBit;
    std::function<ComponentChangeLog*()> changeLog;
    // The domain-2 int a new varbit record starts from.
    std::function<int32_t(const VarDefinition&)> serverVarInt;
    // The client's store of the player's variables (domain 0): a server
    // write, a server write of a varbit's bits, and its emptying.
    std::function<void(const VarDefinition&, const AnyValue&)> setPlayerVar;
    std::function<void(const VarpBitDefinition&, int32_t value)> setPlayerVarBits;
    std::function<void()> clearPlayerVars;
    std::function<LocalPlayerState*()> playerState;
    VarKindLookup playerStateVars;  // domain 4
    ChangeTracker* changes = nullptr;
};

void InstallVariablePackets(ServerPacketTable& handlers, VariablePacketServices services);

}  // namespace kel
