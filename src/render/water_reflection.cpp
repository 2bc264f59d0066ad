// The water reflection's height choice, fade and mirrored camera.
#include "render/water_reflection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kel {

// Picks the water height a view mirrors, fades over jumps in that height, and builds the mirrored
// camera from it. NearestHeight may run several times a frame with one running best; its result
// goes to TakeHeight, which settles waterHeight and the contribution, and BuildMirror then reads
// waterHeight, so that order matters. ScreenBox uses none of this state and only projects a box.
bool WaterReflection::NearestHeight(const std::vector<WaterSurfaceView>& surfaces, const Frustum* frustum,
                                    const Vec3f& eye, int32_t& bestSoFar, int32_t& height) {
    float best = FLT_MAX;
    bool found = false;
    float foundHeight = 0.0f;
    for (const WaterSurfaceView& s : surfaces) {
        if (frustum != nullptr && !Frustum::IntersectsBox(*frustum, s.worldBox)) continue;
        if (!(std::fabs(s.upY) > kHorizontal)) continue;
        const BoundingBox& b = s.worldBox;
        const bool inside = eye.x >= b.min[0] && eye.x <= b.max[0] && eye.y >= b.min[1] &&
                            eye.y <= b.max[1] && eye.z >= b.min[2] && eye.z <= b.max[2];
        float d2 = 0.0f;
        if (!inside) {
            const float dx = eye.x - std::clamp(eye.x, b.min[0], b.max[0]);
            const float dz = eye.z - std::clamp(eye.z, b.min[2], b.max[2]);
            d2 = dx * dx + dz * dz;
        }
        if (d2 < best) {
            best = d2;
            foundHeight = s.height;
            found = true;
        }
    }
    // The running best is a truncated integer: after 10.7 is stored as 10, a later 10.5 does not
    // replace it. The strict test also keeps the cast below in range, since a start of INT32_MAX
    // compares as 2^31 and larger distances are refused.
    if (!found || !(static_cast<float>(bestSoFar) > best)) return false;
    height = static_cast<int32_t>(foundHeight);
    bestSoFar = static_cast<int32_t>(best);
    return true;
}

void WaterReflection::TakeHeight(int32_t h, float delta) {
    if (!heightKnown) {
        heightKnown = true;
        waterHeight = h;
    } else if (h == waterHeight) {
    } else if (std::abs(h - waterHeight) > kFadeThreshold) {
        // The old height stays in use while the image fades. From 100 to 300 the contribution
        // drops by delta / fadeDuration a call until it reaches 0, where 300 is taken and the
        // target returns to 1. A height that comes back midway does not cancel the fade.
        targetContribution = 0.0f;
    } else {
        waterHeight = h;
    }
    const float s = delta / fadeDuration;
    bool reached = false;
    if (targetContribution > currentContribution) {
        currentContribution += s;
        if (currentContribution >= 1.0f) {
            currentContribution = 1.0f;
            reached = true;
        }
    }
    if (!reached && targetContribution < currentContribution) currentContribution -= s;
    if (currentContribution <= 0.0f) {
        targetContribution = 1.0f;
        currentContribution = 0.0f;
        waterHeight = h;
    }
}

void WaterReflection::ScreenBox(const BoundingBox& world, const Matrix4& viewProjection, float minimum[3],
                                float maximum[3]) {
    for (int a = 0; a < 3; ++a) minimum[a] = maximum[a] = 0.0f;
    const float* m = viewProjection.m;
    for (uint32_t c = 0; c < 8; ++c) {
        const float v[4] = {(c & 1) ? world.max[0] : world.min[0], (c & 2) ? world.max[1] : world.min[1],
                            (c & 4) ? world.max[2] : world.min[2], 1.0f};
        float p[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) p[r] += m[k * 4 + r] * v[k];
        if (p[3] == 0.0f) continue;
        for (int a = 0; a < 3; ++a) {
            const float s = p[a] / (2.0f * p[3]) + 0.5f;
            minimum[a] = std::min(minimum[a], s);
            maximum[a] = std::max(maximum[a], s);
        }
    }
}

void WaterReflection::BuildMirror(const ViewProjection& camera) {
    // A reflection in the plane y = height + offset: I - 2 n n^T with n = y,
    // and the translation -2 d n.
    const float d = -(static_cast<float>(waterHeight) + kMirrorOffset);
    mirror = Matrix4::Identity;
    mirror.m[5] = -1.0f;
    // With waterHeight 100, d is -125 and this term is 250: a point at y = 125 stays in place and
    // one at y = 300 goes to -50.
    mirror.m[13] = -2.0f * d;
    auto reflect = [&](const Vec3f& p) { return Vec3f{p.x, -p.y - 2.0f * d, p.z}; };
    const Matrix4& v = camera.view;
    // The view's third row is the camera's forward axis.
    const Vec3f forward{v.m[2], v.m[6], v.m[10]};
    mirroredEye = reflect(camera.eye);
    mirroredTarget = reflect(camera.eye + forward * kTargetDistance);
    Matrix4 inverse = v;
    Matrix4Invert(inverse);
    // The inverse view's second column is the camera's up axis in the world. A direction mirrors
    // by the sign of y alone, without the translation a point gets.
    const Vec3f up{inverse.m[4], -inverse.m[5], inverse.m[6]};
    BuildLookAtMatrix(mirroredView, mirroredEye, mirroredTarget, up, 0.0f);
    clipPlane[0] = 0.0f;
    clipPlane[1] = 1.0f;
    clipPlane[2] = 0.0f;
    // The clip plane lies at the water height itself, without the mirror's offset; points above it
    // give a positive distance.
    clipPlane[3] = -static_cast<float>(waterHeight);
    ViewProjection::Set(mirroredCamera, mirroredView, camera.projection);
}

}  // namespace kel
