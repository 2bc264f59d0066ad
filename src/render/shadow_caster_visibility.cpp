// The shadow-caster test of the cascade gathering: the object's sphere swept
// from its centre to a little past the point where the sunlight through the
// centre meets the ground (y = 0), against the main view's six planes.
#include "render/shadow_caster_visibility.h"

#include <cmath>

namespace kel {

namespace {

// The sweep runs 17.5 % past the ground so that the end of a shadow on ground
// lower than y = 0 is still inside; the sphere shrinks to 82.5 % of the box's
// reach, a looser fit than the corners.
constexpr float kSweepStretch = 1.175f;
constexpr float kRadiusScale = 0.825f;

float PlaneDistance(const Plane& p, const Vec3f& v) {
    return p.n[0] * v.x + p.n[1] * v.y + p.n[2] * v.z + p.d;
}

}  // namespace

bool ShadowCasterVisible(const ShadowCasterView& view, uint8_t* cullResults, const Frustum& cascadeFrustum,
                         int32_t index, const Bounds& bounds) {
    const int32_t result = Frustum::ClassifyBounds(cascadeFrustum, bounds);
    cullResults[index] = uint8_t(result);
    if (result == 0) return false;

    const Vec3f& c = bounds.centre;
    const Vec3f& L = view.sunDirection;
    // dot((0, 1, 0), L) is L.y; a level sun gives an endless sweep and
    // every plane test below keeps it.
    const float along = std::fabs(c.y / -L.y) * kSweepStretch;
    const Vec3f q{c.x + L.x * along, c.y + L.y * along, c.z + L.z * along};
    const Vec3f& h = bounds.halfExtents;
    const float radius = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
    const float reach = kRadiusScale * std::sqrt(radius * radius + h.x * h.x + h.y * h.y);
    if (view.mainFrustum != nullptr)
        for (const Plane& p : view.mainFrustum->planes)
            if (PlaneDistance(p, c) < -reach && PlaneDistance(p, q) < -reach) return false;

    // The nearest cascades draw everything they hold; a farther one leaves
    // out what it holds whole when a cascade at least two nearer held it whole.
    const int32_t i = view.slot;
    if (i < 3) return true;
    bool heldNearer = false;
    for (int32_t j = i - 2; j >= 2; --j) heldNearer = heldNearer || cullResults[j] == 1;
    return !heldNearer || cullResults[i] != 1;
}

}  // namespace kel
