// The world view's lighting set-up; see world_view_lighting.h.
#include "render/world_view_lighting.h"

#include <algorithm>
#include <cmath>

namespace kel::WorldViewLighting {

// Looks at the camera's square and two more on each side, cut to the grid: with the camera at
// column 1 of 8, columns 0 to 3 are visited. A square that fails a test is skipped before its
// record is cleared, so that record keeps what an earlier call put there.
int32_t CollectPointLights(WorldViewSource& scene, const Frustum& frustum, const Vec3f& eye) {
    const int32_t columns = scene.GridColumns();
    const int32_t rows = scene.GridRows();
    if (columns <= 0 || rows <= 0) return 0;
    int32_t baseX = 0, baseZ = 0;
    scene.BaseSquare(baseX, baseZ);
    // A square is 32768 units wide. The floor matters for negative coordinates: -1.0 falls in
    // square -1, where a bare cast would give 0.
    const int32_t sx = static_cast<int32_t>(std::floor(eye.x / 32768.0f));
    const int32_t sz = static_cast<int32_t>(std::floor(eye.z / 32768.0f));
    const int32_t dx = sx - baseX;
    const int32_t dz = sz - baseZ;
    // The 5 x 5 block around the camera must overlap the grid.
    if (dx < -2 || dz < -2 || dx > columns + 1 || dz > rows + 1) return 0;
    const int32_t highest = scene.HighestDrawnLevel();
    int32_t count = 0;
    for (int32_t c = std::max(dx - 2, 0); c <= std::min(dx + 2, columns - 1); ++c) {
        for (int32_t r = std::max(dz - 2, 0); r <= std::min(dz + 2, rows - 1); ++r) {
            const uint32_t key = static_cast<uint32_t>(baseX + c) | static_cast<uint32_t>(baseZ + r) << 8;
            std::vector<VisibleLight>* record = scene.VisibleLights(key);
            if (record == nullptr) continue;
            const SquareLightView square = scene.SquareAt(c, r);
            if (!square.loaded) continue;
            if (square.level > 3 || square.level > highest) continue;
            if (!square.flagA && !square.flagB) continue;
            if (!Frustum::IntersectsBox(frustum, square.worldBounds)) continue;
            record->clear();
            for (const std::vector<ViewPointLight>* list : square.lists) {
                if (list == nullptr) continue;
                for (const ViewPointLight& light : *list) {
                    // Lights are tested by their own bounds, so a square that touches the frustum
                    // can still end with an empty record.
                    if (!Frustum::IntersectsBox(frustum, light.bounds)) continue;
                    record->push_back({light.x, light.y, light.z, light.radius});
                    ++count;
                }
            }
        }
    }
    return count;
}

Vec3f SunDirectionAt(const SunTransition& t, uint64_t nowMs) {
    Vec3f d;
    // Catches a clock before the start and a transition of no length, so the unsigned subtraction
    // below cannot wrap and the divisor is above zero.
    if (nowMs < t.startMs || t.endMs <= t.startMs) {
        d = nowMs < t.startMs ? t.start : t.end;
    } else if (nowMs >= t.endMs) {
        d = t.end;
    } else {
        const float cosine = std::clamp(Dot(t.start, t.end), -1.0f, 1.0f);
        const float angle = std::acos(cosine);
        const double f = static_cast<double>(nowMs - t.startMs) / static_cast<double>(t.endMs - t.startMs);
        // The part of the end direction at right angles to the start, which with the start spans
        // the arc. From (1,0,0) to (0,-1,0) the angle is 90 degrees; halfway, a is 45 degrees and
        // the result is (0.707,-0.707,0).
        Vec3f ortho = t.end - t.start * cosine;
        const float len = std::sqrt(Dot(ortho, ortho));
        if (len > 0.0f) ortho = ortho * (1.0f / len);
        const float a = angle * static_cast<float>(f);
        d = t.start * std::cos(a) + ortho * std::sin(a);
    }
    const float len = std::sqrt(Dot(d, d));
    return len > 0.0f ? d * (1.0f / len) : d;
}

bool ShadowReuse(bool depthTextures, const SunTransition& sun, uint64_t nowMs, const ViewProjection& previous,
                 const ViewProjection& current) {
    if (!depthTextures) return false;
    if (sun.startMs <= nowMs && nowMs < sun.endMs) return false;
    const Vec3f d = current.eye - previous.eye;
    // 156.25 is 12.5 squared, which saves a root; the negated test also refuses reuse when the
    // distance is NaN.
    if (!(Dot(d, d) < 156.25f)) return false;
    const float* a = previous.view.m;
    const float* b = current.view.m;
    const float dot = a[8] * b[8] + a[9] * b[9] + a[10] * b[10];
    return std::fabs(dot) > 0.999999f;
}

void SunView(Matrix4& out, const Vec3f& eye, const Vec3f& sunDirection) {
    Vec3f up{0.0f, 1.0f, 0.0f};
    // A look-at needs an up vector that is not parallel to its direction, so x takes over when the
    // sun points straight up or down.
    if (std::fabs(Dot(up, sunDirection)) + 1.1920929e-07f > 1.0f) up = Vec3f{1.0f, 0.0f, 0.0f};
    BuildLookAtMatrix(out, eye, eye + sunDirection * 500.0f, up, 0.0f);
}

}  // namespace kel::WorldViewLighting
