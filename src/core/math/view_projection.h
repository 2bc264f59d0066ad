// The matrices a render view uploads: a look-at view, the view-and-projection
// record, and the projection of a camera. View space is left-handed (x right,
// y up, z forward away from the eye); clip depth runs from -1 at the near
// plane to +1 at the far plane after the division by w.
#pragma once

#include "core/math/camera_view.h"
#include "core/math/matrix4.h"
#include "core/math/vec3f.h"

namespace kel {

struct ViewProjection {
    Vec3f eye;  // the eye position in the world
    Matrix4 view;
    Matrix4 projection;
    Matrix4 viewProjection;  // view x projection after either setter

    // Eye at the origin, all three matrices the identity.
    static void Reset(ViewProjection& vp);
    // Stores view and projection (which may be the record's own), their
    // product, and the eye position the view implies.
    static void Set(ViewProjection& vp, const Matrix4& view, const Matrix4& projection);
};

// A view matrix looking from eye at target. A unit-length target is taken as
// a direction and the point looked at is eye + target x distance; otherwise
// distance is unused. Up parallel to the view direction gives zero right and
// up columns, never a failure.
void BuildLookAtMatrix(Matrix4& out, const Vec3f& eye, const Vec3f& target, const Vec3f& up, float distance);

// Fills the whole record from the camera: eye, view from its orientation and
// position, perspective (mode 0) or orthographic projection, and their product.
void MakeProjectionFromFov(ViewProjection& vp, const CameraView& camera);

}  // namespace kel
