// The two fades of tagged scene objects: a float factor (144) and a packed
// value (107), each set on every object of the active scene with the tag
// from its current state to the packet's target over a duration. The scene
// moves them on; these packets only set the ends.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/memory/shared_ref.h"
#include "net/protocol/server_packet_table.h"
#include "world/scene/tagged_scene_object.h"

namespace kel {

struct TaggedObjectPacketServices {
    // The active scene's objects with a tag; none without a scene.
    std::function<std::vector<SharedRef<TaggedSceneObject>>(int32_t tag)> findTagged;
    // The client tick counter.
    std::function<int32_t()> now;
};

inline constexpr int32_t kTaggedObjectFactorFadeOpcode = 144, kTaggedObjectValueFadeOpcode = 107;
inline constexpr int32_t kTickLengthMs = 20;

// Ticks a fade of so many milliseconds lasts, rounded up.
int32_t FadeTicks(int32_t durationMs);

void InstallTaggedObjectPackets(ServerPacketTable& handlers, TaggedObjectPacketServices services);

}  // namespace kel
