/*
 * Shifts or turns a built view matrix by oscillating, fixed or jittered amounts. Update advances
 * an effect's phase and stores the result in value, which Apply then adds to the translation or
 * turns by, so Update has to come first in a frame. Turns multiply all four rows, the translation
 * included, so the view turns about the eye. Insert keeps the list's keys ascending and unique.
 */
#include "world/actors/camera/camera_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/text/byte_buffer.h"

namespace kel {

namespace {

void RotateRowsX(ViewMatrix& m, float a) {
    const float c = std::cos(a), s = std::sin(a);
    const float r[9] = {1, 0, 0, 0, c, s, 0, -s, c};
    RotateBy(m, r);
}
void RotateRowsY(ViewMatrix& m, float a) {
    const float c = std::cos(a), s = std::sin(a);
    const float r[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
    RotateBy(m, r);
}
void RotateRowsZ(ViewMatrix& m, float a) {
    const float c = std::cos(a), s = std::sin(a);
    const float r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    RotateBy(m, r);
}

// A value in angle units: its integer part reduced into -8191..8192, in radians.
float UnitsOf(float value) {
    // The fraction is dropped before the reduction: 20000 leaves 3616, while -100 becomes 16284
    // and then -100 again.
    int32_t v = static_cast<int32_t>(value) % 16384;
    if (v < 0) v += 16384;
    if (v > 8192) v -= 16384;
    return static_cast<float>(v) * kRadiansPerUnit;
}

}  // namespace

void CameraOscillator::Update(float elapsed) {
    phase = elapsed * speed + phase;
    value = std::sin(phase) * amplitude;
}

void CameraOscillator::Apply(ViewMatrix& m) const {
    if (type >= 0 && type <= 2)
        m.m[12 + type] += value;
    else if (type == 3)
        RotateRowsX(m, value);
    else if (type == 4)
        RotateRowsY(m, value);
    else if (type == 5)
        RotateRowsZ(m, value);
}

void CameraOscillator::Load(ByteBuffer& buffer) {
    type = buffer.ReadU8();
    amplitude = buffer.ReadFloat();
    speed = buffer.ReadFloat();
    phase = 0;
}

void CameraRoll::Apply(ViewMatrix& m) const {
    RotateRowsZ(m, angle);
}

void CameraRoll::Load(ByteBuffer& buffer) {
    angle = buffer.ReadFloat();
}

void CameraShake::Update(float elapsed) {
    phase = elapsed * speed + phase;
    value = std::sin(phase) * amplitude;
    const int32_t n = std::rand() & 0x7fffffff;
    // The noise runs from -jitter to jitter + 1, so a jitter of 0 still adds up to one unit.
    value = value - jitter + (2 * jitter + 1) * (static_cast<float>(n) / 2147483648.0f);
}

void CameraShake::Apply(ViewMatrix& m) const {
    if (type >= 0 && type <= 2) {
        m.m[12 + type] += value;
        return;
    }
    const float a = UnitsOf(value);
    // Type 3 turns about y here, where the oscillator's type 3 turns about x.
    if (type == 3) {
        RotateRowsY(m, a);
    } else if (type == 4) {
        // About x, holding the view's elevation between pi/8 and 3pi/8.
        const Vec3d v = Normalised(Vec3d{m.m[2] + m.m[3], m.m[6] + m.m[7], m.m[10] + m.m[11]});
        const Vec3d h = Normalised(Vec3d{v.x, 0, v.z});
        const double e = std::acos(std::fmax(-1.0, std::fmin(1.0, Dot(v, h))));
        // d is the elevation the full turn would leave. Outside the band the angle is cut to end
        // on its edge: at e = 30 degrees a turn of 10 would leave 20, below 22.5, so 7.5 is
        // applied.
        const double d = e - a;
        double angle = d < kPi / 8 ? e - kPi / 8 : a;
        if (d > 3 * kPi / 8) angle += d - 3 * kPi / 8;
        RotateRowsX(m, static_cast<float>(angle));
    }
}

void CameraControllerList::Insert(Entry entry) {
    auto it = std::lower_bound(entries.begin(), entries.end(), entry.key,
                               [](const Entry& e, int32_t key) { return e.key < key; });
    if (it != entries.end() && it->key == entry.key)
        *it = std::move(entry);
    else
        entries.insert(it, std::move(entry));
}

}  // namespace kel
