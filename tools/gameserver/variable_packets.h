// The loopback server's variable payloads in the field order and byte forms
// the client reads: the server-set client variables and varbits, the
// player's variables and varbits, and the player state's variables; and the
// reader of the client's variable-sync packet, kept apart from its writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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

// The client's changed variables (client packet 38): a flag byte, 1 on the
// batch's last packet, then entries of a u16 id and the value in its form.
inline constexpr int32_t kVariableSync = 38;
enum class SyncedForm { kInt, kLong, kText };
struct SyncedVariable {
    uint16_t id = 0;
    SyncedForm form = SyncedForm::kInt;
    int64_t number = 0;
    std::string text;  // the server's code page, as sent
};
struct VariableSyncPacket {
    bool last = false;
    std::vector<SyncedVariable> entries;
};
// The form a variable's value takes, as the server's data gives it.
using SyncedFormOf = std::function<SyncedForm(uint16_t id)>;
// False, with `error` saying where, when the payload does not read whole.
bool DecodeVariableSync(const Payload& payload, const SyncedFormOf& formOf, VariableSyncPacket& out,
                        std::string& error);

}  // namespace gameserver
