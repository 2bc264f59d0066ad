// View and projection matrices of a render view.
#include "core/math/view_projection.h"

#include <cmath>

#include "core/math/matrix3.h"

namespace kel {

namespace {

// Marks a determinant or squared length that must not be divided by.
bool IsZeroOrNan(float v) {
    return v == 0.0f || std::isnan(v);
}

}  // namespace

void ViewProjection::Reset(ViewProjection& vp) {
    vp.eye = Vec3f::Zero;
    vp.view = Matrix4::Identity;
    vp.projection = Matrix4::Identity;
    vp.viewProjection = Matrix4::Identity;
}

void ViewProjection::Set(ViewProjection& vp, const Matrix4& viewIn, const Matrix4& projectionIn) {
    // Copies first: the arguments may be the record's own matrices.
    const Matrix4 view = viewIn;
    const Matrix4 projection = projectionIn;

    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.At(i, j) = view.At(i, j);
    // In row-vector form the translation is the fourth row.
    const Vec3f t{view.At(3, 0), view.At(3, 1), view.At(3, 2)};

    // Cofactors of the first row. They give the determinant here and, divided by it, the first
    // column of the inverse below.
    const float k00 = r.At(1, 1) * r.At(2, 2) - r.At(1, 2) * r.At(2, 1);
    const float k01 = r.At(1, 2) * r.At(2, 0) - r.At(1, 0) * r.At(2, 2);
    const float k02 = r.At(1, 0) * r.At(2, 1) - r.At(1, 1) * r.At(2, 0);
    const float det = r.At(0, 0) * k00 + r.At(0, 1) * k01 + r.At(0, 2) * k02;
    // A singular 3x3 stands in for its own inverse, so the eye stays finite.
    Matrix3 ri = r;
    if (!IsZeroOrNan(det)) {
        const float inv = 1.0f / det;
        ri.At(0, 0) = k00 * inv;
        ri.At(1, 0) = k01 * inv;
        ri.At(2, 0) = k02 * inv;
        ri.At(0, 1) = (r.At(0, 2) * r.At(2, 1) - r.At(0, 1) * r.At(2, 2)) * inv;
        ri.At(1, 1) = (r.At(0, 0) * r.At(2, 2) - r.At(0, 2) * r.At(2, 0)) * inv;
        ri.At(2, 1) = (r.At(0, 1) * r.At(2, 0) - r.At(0, 0) * r.At(2, 1)) * inv;
        ri.At(0, 2) = (r.At(0, 1) * r.At(1, 2) - r.At(0, 2) * r.At(1, 1)) * inv;
        ri.At(1, 2) = (r.At(0, 2) * r.At(1, 0) - r.At(0, 0) * r.At(1, 2)) * inv;
        ri.At(2, 2) = (r.At(0, 0) * r.At(1, 1) - r.At(0, 1) * r.At(1, 0)) * inv;
    }
    // The eye is the point the view sends to the origin: eye x R + t = 0, so eye = -t x
    // inverse(R). With no rotation and t = (0, 0, 5) the eye is at (0, 0, -5).
    vp.eye = Vec3f{-(t.x * ri.At(0, 0) + t.y * ri.At(1, 0) + t.z * ri.At(2, 0)),
                   -(t.x * ri.At(0, 1) + t.y * ri.At(1, 1) + t.z * ri.At(2, 1)),
                   -(t.x * ri.At(0, 2) + t.y * ri.At(1, 2) + t.z * ri.At(2, 2))};
    vp.view = view;
    vp.projection = projection;
    Matrix4Multiply(vp.viewProjection, view, projection);
}

// Builds the axes from two cross products and puts them in the columns. With eye (5, 0, 0), target
// (0, 0, 1) and distance 10, the target counts as a direction and the point looked at is (5, 0,
// 10). A world point that lies 1 from the origin is read as a direction too.
void BuildLookAtMatrix(Matrix4& out, const Vec3f& eye, const Vec3f& target, const Vec3f& up, float distance) {
    Vec3f point = target;
    // A NaN sum fails the strict comparison and counts as not unit.
    if (std::fabs((target.x * target.x + target.y * target.y) + (target.z * target.z - 1.0f)) < 1e-6f)
        point = eye + target * distance;

    Vec3f f = point - eye;
    // If point equals eye, the inverse length is 0, f stays zero and so do both cross products:
    // the matrix gets three zero columns rather than NaN.
    f = f * Vec3InverseLength(f);
    // The operand order sets the left-handed frame: up (0, 1, 0) x forward (0, 0, 1) = right (1,
    // 0, 0).
    Vec3f s = Cross(up, f);
    s = s * Vec3InverseLength(s);
    Vec3f u = Cross(f, s);
    u = u * Vec3InverseLength(u);

    out = Matrix4{{s.x, u.x, f.x, 0,  //
                   s.y, u.y, f.y, 0,  //
                   s.z, u.z, f.z, 0,  //
                   -Dot(s, eye), -Dot(u, eye), -Dot(f, eye), 1}};
}

// Takes the eye straight from the camera instead of inverting the view as Set does, then fills
// view and projection in place before multiplying them.
void MakeProjectionFromFov(ViewProjection& vp, const CameraView& camera) {
    const Vec3f& p = camera.position;
    vp.eye = p;

    Matrix3 m;
    Matrix3::FromQuaternion(m, camera.orientation);

    // The view's rows are the transpose of m made orthonormal again.
    Matrix4& view = vp.view;
    view = Matrix4::Identity;
    Vec3f u{m.At(0, 1), m.At(1, 1), m.At(2, 1)};
    if (IsZeroOrNan((u.x * u.x + u.y * u.y) + u.z * u.z)) {
        // Only three columns are cleared, so the fourth keeps the identity's (0, 0, 0, 1) and
        // points still come out with w = 1.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) view.At(r, c) = 0.0f;
    } else {
        u = u * Vec3InverseLength(u);
        const Vec3f f0{m.At(0, 2), m.At(1, 2), m.At(2, 2)};
        // u keeps its direction; s is made perpendicular to it and f is then rebuilt from both, so
        // a skewed f0 only influences the plane they span. If u and f0 are parallel, s and f stay
        // zero and only the u row survives.
        Vec3f s = Cross(u, f0);
        Vec3f f = Vec3f::Zero;
        const float ss = (s.x * s.x + s.y * s.y) + s.z * s.z;
        if (IsZeroOrNan(ss)) {
            s = Vec3f::Zero;
        } else {
            // The right vector gets an exact square root: everything else is built on it.
            const float len = std::sqrt(ss);
            s = Vec3f{s.x / len, s.y / len, s.z / len};
            f = Cross(s, u);
        }
        const Vec3f rows[3] = {s, u, f};
        for (int r = 0; r < 3; ++r) {
            view.At(r, 0) = rows[r].x;
            view.At(r, 1) = rows[r].y;
            view.At(r, 2) = rows[r].z;
        }
        // Minus the position run through the three rows above, so that the camera position itself
        // maps to the view origin.
        view.At(3, 0) = -(p.x * s.x + p.y * u.x + p.z * f.x);
        view.At(3, 1) = -(p.x * s.y + p.y * u.y + p.z * f.y);
        view.At(3, 2) = -(p.x * s.z + p.y * u.z + p.z * f.z);
    }

    Matrix4& proj = vp.projection;
    proj = Matrix4::Zero;
    const float n = camera.nearPlane, fa = camera.farPlane;
    // Mode 0 copies view z into w through At(2, 3) and so divides by depth. With near 1 and far 3,
    // At(2, 2) = 2 and At(3, 2) = -3: z = 1 gives -1 / 1 = -1 and z = 3 gives 3 / 3 = 1. Needs
    // near and far to differ and a non-zero aspect.
    if (camera.projectionMode == 0) {
        const float h = tanf(camera.fieldOfView / 2);
        proj.At(0, 0) = (1 / h) / camera.aspect;
        proj.At(1, 1) = 1 / h;
        proj.At(2, 2) = (n + fa) / (fa - n);
        proj.At(2, 3) = 1;
        proj.At(3, 2) = (fa / (fa - n)) * (-2 * n);
        proj.At(3, 3) = 0;
    } else {
        // Any other mode keeps w at 1, so depth is linear: near 1 and far 3 give z x 1 - 2, again
        // -1 to 1.
        const float l = camera.left, r = camera.right, b = camera.bottom, t = camera.top;
        proj.At(0, 0) = 2 / (r - l);
        proj.At(1, 1) = 2 / (t - b);
        proj.At(2, 2) = 2 / (fa - n);
        proj.At(3, 0) = (l + r) / (l - r);
        proj.At(3, 1) = (b + t) / (b - t);
        proj.At(3, 2) = (n + fa) / (n - fa);
        proj.At(3, 3) = 1;
    }
    Matrix4Multiply(vp.viewProjection, vp.view, vp.projection);
}

}  // namespace kel
