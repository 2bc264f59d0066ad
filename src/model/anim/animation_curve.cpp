// Curve records and their evaluation. Bezier segments keep their time
// controls where the curve's time never runs backwards, so each time has
// one parameter.
#include "model/anim/animation_curve.h"

#include <algorithm>
#include <cmath>

#include "core/text/byte_buffer.h"
#include "model/anim/anim_file_counts.h"

namespace kel {

namespace {

// PrepareSegment both scales handles by this float and compares against it, so the two uses must
// share it.
constexpr float kThird = 0.33333334f;

float Slope(float y, float x) {
    return x == 0 ? 0.0f : y / x;
}

// Binary search that relies on keys in ascending time. Among keys of equal time it picks the last:
// with times 0, 10, 10, 20 and time 10, lo goes from 0 to 2, hi drops from 3 to 2, and 2 is
// returned.
int FindSegment(const std::vector<CurveKey>& keys, float time) {
    // Key i with key i time <= time < key i + 1 time; the last key past it.
    int lo = 0, hi = static_cast<int>(keys.size()) - 1;
    while (lo < hi) {
        // Rounds up because lo = mid has to make progress: with lo 3 and hi 4, rounding down would
        // give mid 3 and loop forever.
        int mid = (lo + hi + 1) / 2;
        if (static_cast<float>(keys[static_cast<size_t>(mid)].time) <= time) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

// Fills the cursor's c for segment i, so later samples in that segment only evaluate. Key i + 1
// must exist; EvaluateInside returns early on the last key.
void PrepareSegment(const AnimationCurve& curve, int i, CurveCursor& cursor) {
    const CurveKey& k0 = curve.keys[static_cast<size_t>(i)];
    const CurveKey& k1 = curve.keys[static_cast<size_t>(i) + 1];
    const float dt = static_cast<float>(k1.time - k0.time);
    const float dv = k1.value - k0.value;
    cursor.segment = i;
    if (curve.weighted == 0) {
        const float m0 = Slope(k0.outY, k0.outX), m1 = Slope(k1.inY, k1.inX);
        // A cubic in the time since k0, in key time units. With dt 10, dv 20 and both slopes 0, c
        // is -0.04, 0.6, 0, and u 5 gives a rise of 10, half of dv.
        cursor.c[0] = dt == 0 ? 0 : (m0 * dt + m1 * dt - 2 * dv) / (dt * dt * dt);
        cursor.c[1] = dt == 0 ? 0 : (3 * dv - 2 * m0 * dt - m1 * dt) / (dt * dt);
        cursor.c[2] = m0;
        return;
    }
    // Control points relative to P0, times normalised by dt.
    float x1 = dt == 0 ? 0 : k0.outX * kThird / dt, y1 = k0.outY * kThird;
    float x2 = dt == 0 ? 1 : 1 - k1.inX * kThird / dt, y2 = dv - k1.inY * kThird;
    // A handle pointing back past its own key collapses onto that key, value part included; the
    // same goes for x2 below.
    if (x1 < 0) {
        y1 = 0;
        x1 = 0;
    }
    if (x2 > 1) {
        y2 = dv;
        x2 = 1;
    }
    // x'(s) is a quadratic in Bernstein form with coefficients a, b, c; it
    // stays non-negative on [0, 1] when b >= 0 or b^2 <= ac. Outside, both
    // handles shrink towards their end points onto that border.
    const float a = x1, c = 1 - x2, b = x2 - x1;
    if (b < 0 && b * b > a * c) {
        const float p = a + c, q = a * c;
        const float k = 1.0f / (p + std::sqrt(q));
        x1 *= k;
        y1 *= k;
        x2 = 1 - (1 - x2) * k;
        y2 = dv - (dv - y2) * k;
        x1 = std::min(x1, 4.0f / 3.0f);
    }
    cursor.c[0] = x1;
    cursor.c[1] = x2;
    cursor.c[2] = y1;
    cursor.c[3] = y2;
    // Handles at one and two thirds make x(s) equal s, so EvaluateInside can skip the cubic. A
    // pair off by a rounding step merely takes the longer way.
    cursor.identitySpeed = x1 == kThird && x2 == 1 - kThird;
}

// Needs at least one key and a time within the keys. The cursor is not checked against the curve,
// so it must stay with one curve; otherwise cached coefficients would be applied to other keys.
float EvaluateInside(const AnimationCurve& curve, CurveCursor& cursor, float time) {
    const auto& keys = curve.keys;
    const int last = static_cast<int>(keys.size()) - 1;
    int i = cursor.segment;
    const bool holds = i >= 0 && i <= last && static_cast<float>(keys[static_cast<size_t>(i)].time) <= time &&
                       (i == last || time < static_cast<float>(keys[static_cast<size_t>(i) + 1].time));
    if (!holds) {
        i = FindSegment(keys, time);
        cursor.segment = -1;
    }
    const CurveKey& k0 = keys[static_cast<size_t>(i)];
    // The last key has no segment after it, and zero out-tangents hold the value. The segment can
    // be recorded without filling c, because this same test returns before c is read next time.
    if (i == last || (k0.outX == 0 && k0.outY == 0)) {
        cursor.segment = i;
        return k0.value;
    }
    const CurveKey& k1 = keys[static_cast<size_t>(i) + 1];
    if (k0.outX == FLT_MAX && k0.outY == FLT_MAX) {
        cursor.segment = i;
        // A step: with value 5 at time 0 and 9 at time 10, time 0 gives 5 and time 0.5 already
        // gives 9.
        return time != static_cast<float>(k0.time) ? k1.value : k0.value;
    }
    if (cursor.segment != i) PrepareSegment(curve, i, cursor);
    const float t0 = static_cast<float>(k0.time);
    const float dt = static_cast<float>(k1.time) - t0;
    if (curve.weighted == 0) {
        const float u = time - t0;
        return ((cursor.c[0] * u + cursor.c[1]) * u + cursor.c[2]) * u + k0.value;
    }
    const float u = dt == 0 ? 0 : (time - t0) / dt;
    const float x1 = cursor.c[0], x2 = cursor.c[1];
    float s = u;
    if (!cursor.identitySpeed) {
        float roots[3];
        // Solves x(s) = u for the Bezier parameter. With x1 0 and x2 1 the cubic is -2s^3 + 3s^2 -
        // u, so u 0.5 gives s 0.5. Unless exactly one root is found, s is 0 and the result is k0's
        // value.
        const int found = SolveCubic(1 + 3 * x1 - 3 * x2, 3 * x2 - 6 * x1, 3 * x1, -u, roots);
        s = found == 1 ? roots[0] : 0.0f;
    }
    cursor.parameter = s;
    const float r = 1 - s;
    const float dv = k1.value - k0.value;
    return k0.value + 3 * r * r * s * cursor.c[2] + 3 * r * s * s * cursor.c[3] + s * s * s * dv;
}

// Times outside the keys under a non-zero infinity mode.
float EvaluateInfinity(const AnimationCurve& curve, CurveCursor& cursor, float time, bool beforeKeys) {
    const CurveKey& first = curve.keys.front();
    const CurveKey& last = curve.keys.back();
    const uint8_t mode = beforeKeys ? curve.preInfinity : curve.postInfinity;
    const float firstTime = first.time, lastTime = last.time;
    const float p = lastTime - firstTime;
    if (p == 0) return first.value;
    if (mode == 1) {
        // Extends the end tangent as a straight line: a first key at time 10 with value 4 and
        // in-slope 2 gives 4 - 3 * 2 = -2 at time 7.
        if (beforeKeys)
            return first.inX == 0 ? first.value : first.value - (firstTime - time) * first.inY / first.inX;
        return last.outX == 0 ? last.value : last.value + (time - lastTime) * last.outY / last.outX;
    }
    if (mode < 2 || mode > 4) return beforeKeys ? first.value : last.value;
    const float span = std::fabs((time - (beforeKeys ? firstTime : lastTime)) / p);
    const float whole = std::floor(span);
    const float f = span - whole;
    // Counts periods away from the keys, starting at 1. With keys from 0 to 10, times 13 and 23
    // both have f 0.3, with n 1 and 2. Mode 4 mirrors odd n, so they fold to 7 and 3; modes 2 and
    // 3 fold both to 3.
    const float n = whole + 1;
    const bool mirrored = mode == 4 && static_cast<int64_t>(n) % 2 != 0;
    float folded;
    if (beforeKeys) {
        folded = mirrored ? firstTime + f * p : lastTime - f * p;
    } else {
        folded = mirrored ? lastTime - f * p : firstTime + f * p;
    }
    float value = EvaluateInside(curve, cursor, folded);
    // Shifts by one total rise per period, so that neighbouring periods join without a jump.
    if (mode == 3) value += (beforeKeys ? -n : n) * (last.value - first.value);
    return value;
}

}  // namespace

int SolveCubic(float a, float b, float c, float d, float roots[3]) {
    double found[3];
    int count = 0;
    const double eps = 1e-6;
    // Leading terms tiny beside the others make the segment's lower degree
    // the better-conditioned equation.
    const float scale = std::max({1.0f, std::fabs(b), std::fabs(c), std::fabs(d)});
    if (std::fabs(a) < 1e-6f * scale) {
        if (std::fabs(b) < 1e-6f * scale) {
            if (std::fabs(c) >= 1e-7f) found[count++] = -d / static_cast<double>(c);
        } else {
            const double disc = static_cast<double>(c) * c - 4.0 * b * d;
            if (disc >= 0) {
                const double sq = std::sqrt(disc);
                found[count++] = (-c + sq) / (2.0 * b);
                if (sq > 0) found[count++] = (-c - sq) / (2.0 * b);
            }
        }
    } else {
        // Cardano on the depressed cubic t^3 + pt + q.
        const double A = b / static_cast<double>(a), B = c / static_cast<double>(a),
                     C = d / static_cast<double>(a);
        const double p = B - A * A / 3.0;
        const double q = 2.0 * A * A * A / 27.0 - A * B / 3.0 + C;
        const double disc = q * q / 4.0 + p * p * p / 27.0;
        const double shift = -A / 3.0;
        if (disc > 1e-12) {
            const double sq = std::sqrt(disc);
            found[count++] = std::cbrt(-q / 2.0 + sq) + std::cbrt(-q / 2.0 - sq) + shift;
        } else if (disc >= -1e-12) {
            const double u = std::cbrt(-q / 2.0);
            found[count++] = 2 * u + shift;
            found[count++] = -u + shift;
        } else {
            const double r = std::sqrt(-p / 3.0);
            // Three real roots in cosine form. For -2s^3 + 3s^2 - 0.5, r is 0.5 and phi is pi / 2,
            // giving about 1.366, 0.5 and -0.366, of which the range test keeps 0.5. The clamp
            // stops rounding from pushing acos out of its domain into NaN.
            const double phi = std::acos(std::clamp(-q / (2.0 * r * r * r), -1.0, 1.0));
            for (int k = 0; k < 3; ++k)
                found[count++] = 2 * r * std::cos((phi - 2.0 * M_PI * k) / 3.0) + shift;
        }
    }
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        double s = found[i];
        // NaN needs its own test, since both range comparisons are false for it. The tolerance and
        // the clamp keep a root that rounding moved just past 0 or 1.
        if (std::isnan(s) || s < -eps || s > 1 + eps) continue;
        s = std::clamp(s, 0.0, 1.0);
        bool seen = false;
        for (int j = 0; j < kept; ++j) seen = seen || std::fabs(roots[j] - s) < 1e-5;
        if (!seen) roots[kept++] = static_cast<float>(s);
    }
    return kept;
}

void AnimationCurve::Decode(AnimationCurve& curve, ByteBuffer& file) {
    curve = AnimationCurve{};
    const uint32_t k = file.ReadU16();
    curve.mode = file.ReadU8();
    curve.preInfinity = file.ReadU8();
    curve.postInfinity = file.ReadU8();
    curve.weighted = file.ReadU8() != 0 ? 1 : 0;
    // A key takes 22 bytes: two for the time and four for each of five floats.
    RequireItems(file, k, 22, "curve keys");
    curve.keys.resize(k);
    for (CurveKey& key : curve.keys) {
        key.time = static_cast<int16_t>(file.ReadU16());
        key.value = file.ReadFloat();
        key.inX = file.ReadFloat();
        key.inY = file.ReadFloat();
        key.outX = file.ReadFloat();
        key.outY = file.ReadFloat();
    }
    CurveCursor fresh;
    if (curve.keys.empty()) {
        curve.before = Evaluate(&curve, fresh, -1);
        curve.after = Evaluate(&curve, fresh, 1);
        return;
    }
    // Samples one time unit outside the keys. FrameEntry::FromCurves uses these two stored values
    // for any time beyond the keys, so they must be worked out after the keys are read.
    curve.before = Evaluate(&curve, fresh, static_cast<float>(curve.keys.front().time) - 1);
    CurveCursor other;
    curve.after = Evaluate(&curve, other, static_cast<float>(curve.keys.back().time) + 1);
}

float AnimationCurve::Evaluate(const AnimationCurve* curve, CurveCursor& cursor, float time) {
    if (curve == nullptr || curve->keys.empty()) return 0;
    const CurveKey& first = curve->keys.front();
    const CurveKey& last = curve->keys.back();
    if (time < static_cast<float>(first.time))
        return curve->preInfinity != 0 ? EvaluateInfinity(*curve, cursor, time, true) : first.value;
    if (time > static_cast<float>(last.time))
        return curve->postInfinity != 0 ? EvaluateInfinity(*curve, cursor, time, false) : last.value;
    return EvaluateInside(*curve, cursor, time);
}

}  // namespace kel
