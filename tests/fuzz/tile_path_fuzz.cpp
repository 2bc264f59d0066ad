// The tile path packet with any bytes, applied to the client state after the
// game login's region change, beside the region changes and player updates
// that move the scene and the player under it; the frame places each path in
// the scene. Whatever they say, nothing reads past its payload, a path is one
// of the eight slots, its points step through neighbouring tiles' centres,
// and its model is a non-negative id.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "client_state_fuzz_support.h"

namespace {

constexpr int32_t kOpcodes[] = {kel::kTilePathOpcode, kel::kTilePathOpcode, kel::kTilePathOpcode,
                                kel::kRegionChangeOpcode, kel::kPlayerUpdateOpcode};

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::fuzz::ClientState state;
    kel::fuzz::ApplyPackets(state, data, size, kOpcodes);
    for (const std::unique_ptr<kel::TilePath>& path : state.actors.tilePaths) {
        if (!path) continue;
        if (path->modelId < 0 || path->level < 0 || path->level > 3) __builtin_trap();
        for (size_t i = 0; i < path->points.size(); ++i) {
            const kel::TilePath::Point& p = path->points[i];
            if (std::fmod(p.x - 256.0f, 512.0f) != 0.0f || std::fmod(p.z - 256.0f, 512.0f) != 0.0f)
                __builtin_trap();
            if (i > 0 && (std::fabs(p.x - path->points[i - 1].x) > 512.0f ||
                          std::fabs(p.z - path->points[i - 1].z) > 512.0f))
                __builtin_trap();
        }
    }
    return 0;
}
