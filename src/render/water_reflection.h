// The water reflection of a world view: the nearest horizontal water
// surface in view gives the mirror plane; its height changes smoothly (a
// jump fades the reflection out, takes the new height, and fades it back
// in); the mirrored camera and the clip plane follow from the height. Main
// thread, once per world view and frame.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/matrix4.h"
#include "core/math/scene_bounds.h"
#include "core/math/vec3f.h"
#include "core/math/view_projection.h"

namespace kel {

// One water surface the view may mirror: its world box, the y of its
// surface's up axis, and its surface height.
struct WaterSurfaceView {
    BoundingBox worldBox;
    float upY = 1.0f;
    float height = 0.0f;
};

class WaterReflection {
public:
    static constexpr float kMirrorOffset = 25.0f;
    static constexpr float kTargetDistance = 1000.0f;
    static constexpr float kHorizontal = 0.95f;
    static constexpr int32_t kFadeThreshold = 127;

    // The height of the nearest horizontal surface in the frustum (the
    // distance is taken across x and z only, 0 inside a box); false when
    // none qualifies. `bestSoFar` carries the best squared distance across
    // the squares of one frame.
    static bool NearestHeight(const std::vector<WaterSurfaceView>& surfaces, const Frustum* frustum,
                              const Vec3f& eye, int32_t& bestSoFar, int32_t& height);
    // One frame's height with water in view: takes small changes at once,
    // fades out on a jump and in again; `delta` is the frame's seconds.
    void TakeHeight(int32_t chosen, float delta);
    // The mirror, the mirrored camera and the clip plane for the height.
    void BuildMirror(const ViewProjection& camera);
    // Where a water box lies on the reflection image (0 to 1 on each axis)
    // as `viewProjection` sees it: its eight corners projected into a box
    // that starts as the point (0, 0, 0). A corner in the camera's plane
    // has no image and is left out.
    static void ScreenBox(const BoundingBox& world, const Matrix4& viewProjection, float minimum[3],
                          float maximum[3]);

    bool waterInView = true;
    int32_t waterHeight = 0;
    float targetContribution = 1.0f;
    float currentContribution = 1.0f;
    float fadeDuration = 1.0f;
    bool heightKnown = false;
    Vec3f mirroredEye{0.0f, 0.0f, 0.0f};
    Vec3f mirroredTarget{0.0f, 0.0f, 0.0f};
    Matrix4 mirroredView = Matrix4::Identity;
    Matrix4 mirror = Matrix4::Identity;
    ViewProjection mirroredCamera{};
    float clipPlane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
};

}  // namespace kel
