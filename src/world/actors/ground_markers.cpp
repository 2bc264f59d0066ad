// Ground markers: their fades, their pulse and their removal.
#include "world/actors/ground_markers.h"

#include <algorithm>

namespace kel {

GroundMarker::GroundMarker(int32_t level, float x, float y, float z, uint64_t nowMs)
    : level(level), x(x), y(y), z(z) {
    fade.startTime = nowMs;
    fade.startValue = 0.0f;
    fade.endTime = nowMs + static_cast<uint64_t>(fadeInMs);
    fade.target = 1.0f;
    // Down from the middle first, so that a new marker starts small.
    pulse.startTime = nowMs;
    // The first stretch covers half the range in half the time: from 0.5 to 0 in 375 ms with a
    // `pulseMs` of 750. Later stretches run the whole range in 750 ms.
    pulse.startValue = 0.5f;
    pulse.target = 0.0f;
    pulse.endTime = pulseMs > 1 ? nowMs + static_cast<uint64_t>(pulseMs / 2) : nowMs;
}

// Reading the pulse also drives it: the turn at either end is set here, so the pulse goes on only
// while this is called. The easing is f * f * (3 - 2f), which gives 0.15625 a quarter of the way
// and 0.5 at the middle.
float GroundMarker::Pulse(uint64_t nowMs) {
    float k = pulse.target;
    if (nowMs < pulse.startTime) {
        k = pulse.startValue;
    } else if (nowMs < pulse.endTime) {
        const float f =
            static_cast<float>(nowMs - pulse.startTime) / static_cast<float>(pulse.endTime - pulse.startTime);
        k = pulse.startValue + f * f * (3.0f - 2.0f * f) * (pulse.target - pulse.startValue);
    }
    const uint64_t half = pulseMs > 0 ? static_cast<uint64_t>(pulseMs) : 0;
    if (k >= 1.0f)
        pulse.SetTarget(0.0f, half, nowMs);
    else if (k <= 0.0f)
        pulse.SetTarget(1.0f, half, nowMs);
    return k;
}

void GroundMarkerList::FadeOutAll(uint64_t nowMs) {
    for (const std::unique_ptr<GroundMarker>& m : markers) {
        // A marker already on its way out keeps its fade; setting the target again at each click
        // would draw the fade out longer.
        if (m->fadingOut) continue;
        m->fadingOut = true;
        m->fade.SetTarget(0.0f, static_cast<uint64_t>(std::max(m->fadeOutMs, 0)), nowMs);
    }
}

void GroundMarkerList::PlaceDestination(int32_t level, float x, float z, uint64_t nowMs) {
    if (!enabled) return;
    FadeOutAll(nowMs);
    // The markers here are all fading out after the call above, so the one at the destination is
    // turned back towards 1 from there. It is matched with y = 0 because that is the height given
    // to Add below.
    for (const std::unique_ptr<GroundMarker>& m : markers)
        if (m->level == level && m->x == x && m->y == 0.0f && m->z == z) {
            if (m->fadingOut) {
                m->fadingOut = false;
                m->fade.SetTarget(1.0f, static_cast<uint64_t>(std::max(m->fadeInMs, 0)), nowMs);
            }
            return;
        }
    Add(level, x, 0.0f, z, nowMs);
}

void GroundMarkerList::Add(int32_t level, float x, float y, float z, uint64_t nowMs) {
    if (!enabled) return;
    // This is looked up before the fade-out, and a marker that is already fading counts as
    // standing too.
    bool standing = false;
    for (const std::unique_ptr<GroundMarker>& m : markers)
        if (m->level == level && m->x == x && m->y == y && m->z == z) standing = true;
    FadeOutAll(nowMs);
    if (standing) return;
    auto marker = std::make_unique<GroundMarker>(level, x, y, z, nowMs);
    marker->spriteId = spriteId;
    // Half a tile of 512 units leads from the tile's corner to its centre: x = 1024 puts the node
    // at 1280.
    marker->node[0] = x + 256.0f;
    marker->node[2] = z + 256.0f;
    int32_t ground = 0;
    // Where no ground is known the node stays at height 0, without `baseHeight` added.
    if (groundHeight && groundHeight(level, marker->node[0], marker->node[2], ground))
        marker->node[1] = static_cast<float>(ground) + marker->baseHeight;
    markers.push_back(std::move(marker));
}

void GroundMarkerList::RemoveFaded(uint64_t nowMs) {
    markers.erase(
        std::remove_if(markers.begin(), markers.end(),
                       [nowMs](const std::unique_ptr<GroundMarker>& m) { return m->IsFadedOut(nowMs); }),
        markers.end());
}

}  // namespace kel
