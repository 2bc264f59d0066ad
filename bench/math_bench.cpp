// The per-frame maths: the 4x4 product against a plain scalar loop, the
// inverse, the estimate-and-Newton inverse length against 1 / sqrt, and a
// camera's whole view-and-projection record.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/math/matrix4.h"
#include "core/math/vec3f.h"
#include "core/math/view_projection.h"

namespace {

// Entries are quarters from -2.25 to 2.25, which floats hold exactly, provided the seed is not
// negative. For seed 1, entry 0 is (37 % 19 - 9) / 4 = 2.25 and entry 1 is (48 % 19 - 9) / 4 =
// 0.25.
kel::Matrix4 Sample(int seed) {
    kel::Matrix4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = float(((seed * 37 + i * 11) % 19) - 9) / 4.0f;
    return m;
}

void ScalarProduct(kel::Matrix4& out, const kel::Matrix4& a, const kel::Matrix4& b) {
    // The result is gathered in a local so that out may be the same matrix as a or b.
    kel::Matrix4 r;
    // Entry 4 * i + c is row i of a times column c of b.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            r.m[4 * i + c] = a.m[4 * i] * b.m[c] + a.m[4 * i + 1] * b.m[4 + c] + a.m[4 * i + 2] * b.m[8 + c] +
                             a.m[4 * i + 3] * b.m[12 + c];
    out = r;
}

void BM_Matrix4Multiply(benchmark::State& state) {
    kel::Matrix4 a = Sample(1), b = Sample(2), out;
    for (auto _ : state) {
        // Makes the compiler assume the input may have changed, so the product can't be computed
        // once and lifted out of the loop.
        benchmark::DoNotOptimize(a);
        kel::Matrix4Multiply(out, a, b);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Matrix4Multiply);

void BM_Matrix4MultiplyScalarLoop(benchmark::State& state) {
    kel::Matrix4 a = Sample(1), b = Sample(2), out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        ScalarProduct(out, a, b);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Matrix4MultiplyScalarLoop);

void BM_Matrix4Invert(benchmark::State& state) {
    const kel::Matrix4 source = Sample(3);
    for (auto _ : state) {
        // Each pass starts from a fresh copy, since the call is given m itself to change; without
        // it one pass would feed its result to the next. The copy is counted in the time.
        kel::Matrix4 m = source;
        benchmark::DoNotOptimize(m);
        float det;
        kel::Matrix4Invert(m, &det);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_Matrix4Invert);

void BM_Vec3InverseLength(benchmark::State& state) {
    // The squared length is 2.25 + 4 + 10.5625 = 16.8125, so the inverse length is about 0.2439.
    kel::Vec3f v{1.5f, -2.0f, 3.25f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(kel::Vec3InverseLength(v));
    }
}
BENCHMARK(BM_Vec3InverseLength);

void BM_Vec3InverseSqrtDivide(benchmark::State& state) {
    // Must stay the same vector as in BM_Vec3InverseLength for the two times to compare.
    kel::Vec3f v{1.5f, -2.0f, 3.25f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    }
}
BENCHMARK(BM_Vec3InverseSqrtDivide);

void BM_MakeProjectionFromFov(benchmark::State& state) {
    kel::CameraView camera;
    // Close to unit length: the squares add up to 0.9889. Camera fields not set here keep the
    // defaults of CameraView.
    camera.orientation = kel::Quaternion{0.1f, 0.7f, -0.2f, 0.67f};
    camera.position = kel::Vec3f{100, 20, -40};
    kel::ViewProjection vp;
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera);
        kel::MakeProjectionFromFov(vp, camera);
        benchmark::DoNotOptimize(vp);
    }
}
BENCHMARK(BM_MakeProjectionFromFov);

}  // namespace
