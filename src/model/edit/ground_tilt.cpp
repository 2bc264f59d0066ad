// The ground tilt. Rotations multiply onto the right, so the pitch acts
// first and the roll after it, as the row-vector convention reads.
#include "model/edit/ground_tilt.h"

#include <algorithm>
#include <cmath>

#include "core/math/matrix3.h"
#include "core/math/matrix4.h"
#include "model/edit/terrain_height_field.h"

namespace kel {
namespace {

// Leans an object to the terrain under its footprint and raises it to match. TiltToGroundSlope
// samples the four corners, turns the height differences along z and x into a pitch and a roll,
// passes each through HeldAngle, and multiplies them into the matrix. The lift comes last because
// it follows the already tilted up axis. Nothing is kept between calls.
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Limits come in 1/16384 of a turn; held in radians, where the angles are.
float LimitRadians(int32_t limit) {
    // The remainder keeps the sign of the limit, so it is first made positive and then folded into
    // -8191 to 8192: 16000 becomes -384, and -100 comes back as -100.
    int32_t m = limit % 16384;
    if (m < 0) m += 16384;
    if (m > 8192) m -= 16384;
    return static_cast<float>(m) * 0.0003834952f;
}

float HeldAngle(float angle, int32_t limit) {
    // 0 means no limit. It has to be caught before the conversion, which would make it a bound of
    // zero radians.
    if (limit == 0) return angle;
    const float l = LimitRadians(limit);
    return angle > kPi ? std::max(angle, kTwoPi - l) : std::min(angle, l);
}

// The product goes to a separate matrix because out is also an operand, and it must stay whole
// while it is being read.
void MultiplyRotation(Matrix4& out, const Matrix3& r) {
    Matrix4 rotation = Matrix4::Identity;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) rotation.At(row, col) = r.m[3 * row + col];
    Matrix4 product;
    Matrix4Multiply(product, out, rotation);
    out = product;
}

}  // namespace

bool TiltToGroundSlope(Matrix4& out, int32_t sizeX, int32_t sizeZ, int32_t limitX, int32_t limitZ,
                       uint8_t rotation, const TerrainHeightField& ground, int32_t baseHeight) {
    const int32_t hx = sizeX / 2;
    const int32_t hz = sizeZ / 2;
    auto sample = [&](int32_t dx, int32_t dz) {
        const int32_t h = ground.SampleRotated(dx, dz, sizeX, sizeZ, rotation, baseHeight);
        // A field without heights leaves the ground level.
        return h == kNoTerrainHeight ? 0 : h;
    };
    const int32_t s1 = sample(hx, -hz);
    const int32_t s2 = sample(-hx, -hz);
    const int32_t s3 = sample(hx, hz);
    const int32_t s4 = sample(-hx, hz);
    // Whatever the caller had in out is dropped; the result is built from identity.
    out = Matrix4::Identity;
    // Without extent along z there is no slope to measure, so the pitch is left out. The roll does
    // the same for x.
    if (sizeZ != 0) {
        // Each edge counts by its higher corner. With s1 = 128, s2 = 40, s3 = s4 = 0 and sizeZ =
        // 128, the angle is atan2(128, 128), an eighth of a turn.
        float angle = std::fmod(
            std::atan2(static_cast<float>(std::max(s1, s2) - std::max(s3, s4)), static_cast<float>(sizeZ)),
            kTwoPi);
        if (angle != 0.0f) {
            Matrix3 r;
            Matrix3::RotationX(r, HeldAngle(angle, limitX));
            MultiplyRotation(out, r);
        }
    }
    if (sizeX != 0) {
        float angle = std::fmod(
            std::atan2(static_cast<float>(std::max(s1, s3) - std::max(s2, s4)), static_cast<float>(sizeX)),
            kTwoPi);
        if (angle != 0.0f) {
            Matrix3 r;
            Matrix3::RotationZ(r, HeldAngle(angle, limitZ));
            MultiplyRotation(out, r);
        }
    }
    // The higher diagonal decides, and half its sum is the mean of its two corners: heights 128,
    // 128, 0, 0 lift by 64. The sums are 64-bit so that two large heights cannot overflow.
    const int64_t lift = std::max(int64_t{s2} + s3, int64_t{s1} + s4);
    if (lift != 0) {
        const float half = static_cast<float>(lift) * 0.5f;
        // Row 1 is the object's up axis after the tilt and row 3 its translation, so the lift runs
        // along the tilted axis, not straight up.
        for (int c = 0; c < 4; ++c) out.At(3, c) += half * out.At(1, c);
    }
    return true;
}

}  // namespace kel
