// The size classes this server frames its packets with and reads the client's
// packets by, kept apart from the client's own tables so the two check each other.
#pragma once

#include <cstdint>

namespace gameserver {

inline constexpr int32_t kServerPacketCount = 195;
inline constexpr int32_t kClientPacketCount = 124;
extern const int32_t kServerPacketSizes[kServerPacketCount];
extern const int32_t kClientPacketSizes[kClientPacketCount];
extern const char* const kClientPacketNames[kClientPacketCount];

}  // namespace gameserver
