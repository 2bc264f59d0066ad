// One animated component over time: keys with tangents, cubic Hermite or
// Bezier segments between them, and what the curve does outside its keys.
// A curve is read-only once decoded; its cursor belongs to the sampler.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

namespace kel {

class ByteBuffer;

struct CurveKey {
    int16_t time = 0;
    float value = 0;
    // FLT_MAX stands for "no tangent".
    float inX = FLT_MAX, inY = FLT_MAX, outX = FLT_MAX, outY = FLT_MAX;
};

// The segment found last and the coefficients worked out for it.
struct CurveCursor {
    int32_t segment = -1;
    float parameter = 0;
    float c[4] = {0, 0, 0, 0};  // Hermite a, b, m0, -; Bezier x1, x2, y1, y2
    bool identitySpeed = false;
};

struct AnimationCurve {
    float before = 0;
    float after = 0;
    uint8_t mode = 0;
    uint8_t weighted = 0;
    uint8_t preInfinity = 0;
    uint8_t postInfinity = 0;
    std::vector<CurveKey> keys;

    // Reads one curve at the buffer's position and advances it; throws
    // KelException when the bytes run out.
    static void Decode(AnimationCurve& curve, ByteBuffer& file);
    // The curve's value at `time` (0 for no curve or no keys).
    static float Evaluate(const AnimationCurve* curve, CurveCursor& cursor, float time);
};

// The roots of a s^3 + b s^2 + c s + d in [0, 1], at most three, distinct.
int SolveCubic(float a, float b, float c, float d, float roots[3]);

}  // namespace kel
