// The lighting set-up of a world view: the point lights the view can see, the
// sun direction on its transition, the shadow-reuse test and the sun's view.
// Cascades themselves are drawn elsewhere. Main thread.
#pragma once

#include <cstdint>

#include "core/math/matrix4.h"
#include "core/math/scene_bounds.h"
#include "core/math/vec3f.h"
#include "core/math/view_projection.h"
#include "render/world_view_source.h"

namespace kel {

// A direction moving from `start` to `end` between two frame-clock times.
struct SunTransition {
    uint64_t startMs = 0;
    Vec3f start{0, -1, 0};
    uint64_t endMs = 0;
    Vec3f end{0, -1, 0};
};

namespace WorldViewLighting {

// Refills the visible-light vectors of the squares around the camera that the
// frustum touches; answers how many lights went in.
int32_t CollectPointLights(WorldViewSource& scene, const Frustum& frustum, const Vec3f& eye);
// The transition's direction at `nowMs` (spherical between the ends), normalised.
Vec3f SunDirectionAt(const SunTransition& transition, uint64_t nowMs);
// Whether last frame's shadow tiles may stand: the camera moved under 12.5
// units and kept its direction, the sun is still and depth textures exist.
bool ShadowReuse(bool depthTextures, const SunTransition& sun, uint64_t nowMs, const ViewProjection& previous,
                 const ViewProjection& current);
// The look-at from the eye along the sun; up is y unless the sun is vertical.
void SunView(Matrix4& out, const Vec3f& eye, const Vec3f& sunDirection);

}  // namespace WorldViewLighting

}  // namespace kel
