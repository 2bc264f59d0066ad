/*
 * Brings an object's two timed fades to a given tick: a packed value mixed byte by byte, and a
 * float factor. Both use the same progress function, and each is skipped when already worked out
 * for that tick.
 */
#include "world/scene/tagged_scene_object.h"

namespace kel {

namespace {

// How far from start to end a tick is, 0 to 1; a fade of no ticks is done.
float Progress(int32_t tick, int32_t startTick, int32_t endTick) {
    // Testing the end first keeps the divisor below positive.
    if (tick >= endTick || endTick <= startTick) return 1.0f;
    if (tick <= startTick) return 0.0f;
    return static_cast<float>(tick - startTick) / static_cast<float>(endTick - startTick);
}

}  // namespace

void TaggedSceneObject::Advance(int32_t tick) {
    if (value.lastTick != tick) {
        const float t = Progress(tick, value.startTick, value.endTick);
        uint32_t mixed = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const float from = static_cast<float>(value.start >> shift & 0xFF);
            const float to = static_cast<float>(value.target >> shift & 0xFF);
            // Adding 0.5 rounds to the nearest step: halfway from 0 to 255 gives 128.
            const uint32_t channel = static_cast<uint32_t>(from + (to - from) * t + 0.5f) & 0xFF;
            mixed |= channel << shift;
        }
        value.current = mixed;
        value.lastTick = tick;
    }
    if (factor.lastTick != tick) {
        const float t = Progress(tick, factor.startTick, factor.endTick);
        factor.current = factor.start + (factor.target - factor.start) * t;
        factor.lastTick = tick;
    }
}

}  // namespace kel
