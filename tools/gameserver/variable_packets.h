// The loopback server's variable payloads in the field order and byte forms
// the client reads: the server-set client variables and varbits, the
// player's variables and varbits, and the player state's variables.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace gameserver {

using Payload = std::vector<uint8_t>;

inline constexpr int32_t kSetVarInt = 128, kSetVarSmall = 149, kSetVarStringLarge = 21, kSetVarString = 30,
                         kSetVarBitInt = 69, kSetVarBitSmall = 54, kSetClientVarInt = 50,
                         kSetClientVarSmall = 157, kSetClientVarBitInt = 142, kSetClientVarBitSmall = 44,
                         kClearClientVars = 99, kPlayerStateVarSet = 172, kPlayerStateVarsReset = 106,
                         kPlayerStateVarsRemove = 91;

Payload SetVarInt(uint16_t id, int32_t value);
Payload SetVarSmall(uint16_t id, int8_t value);
Payload SetVarStringLarge(uint16_t id, std::string_view text);
Payload SetVarString(uint16_t id, std::string_view text);
Payload SetVarBitInt(uint16_t id, int32_t value);
Payload SetVarBitSmall(uint16_t id, int8_t value);
Payload SetClientVarInt(uint16_t id, int32_t value);
Payload SetClientVarSmall(uint16_t id, int8_t value);
Payload SetClientVarBitInt(uint16_t id, int32_t value);
Payload SetClientVarBitSmall(uint16_t id, uint8_t value);
Payload PlayerStateVarInt(uint16_t id, int32_t value);
Payload PlayerStateVarText(uint16_t id, std::string_view text);

}  // namespace gameserver
