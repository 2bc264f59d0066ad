// The two fades of tagged scene objects: a float factor (144) and a packed
// value (107), each started on every object of the active scene with the
// tag, from its current state to the packet's target over a duration. The
// objects move them on; these packets only set the ends.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/memory/shared_ref.h"
#include "net/protocol/server_packet_table.h"
#include "world/scene/tagged_scene_object.h"

namespace kel {

struct TaggedObjectPacketServices {
    // The active scene's objects with a tag, in table order; none without a scene.
    std::function<std::vector<SharedRef<TaggedSceneObject>>(int32_t tag)> findTagged;
};

inline constexpr int32_t kTaggedObjectFactorFadeOpcode = 144, kTaggedObjectValueFadeOpcode = 107;
inline constexpr int32_t kTickLengthMs = 20;

// Ticks a fade of so many milliseconds lasts, rounded up.
int32_t FadeTicks(int32_t durationMs);

void InstallTaggedObjectPackets(ServerPacketTable& handlers, TaggedObjectPacketServices services);

}  // namespace kel
