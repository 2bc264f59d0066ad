#include "model/edit/terrain_fit.h"

namespace kel {
namespace {

// Toward zero, with INT32_MIN for NaN and values outside the i32 range.
int32_t Truncate(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// 32-bit wrapping arithmetic, as the fit formulas state it.
int32_t WrapMultiply(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t WrapSubtract(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t IntegerDivide(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (a == INT32_MIN && b == -1) return INT32_MIN;
    return a / b;
}

int32_t Sample(const TerrainHeightField& field, const TerrainFitParams& params, const Vec3f& point) {
    return field.SampleRotated(Truncate(point.x), Truncate(point.z), params.sizeX, params.sizeZ, params.rotation,
                               params.base);
}

}  // namespace

int32_t TerrainFitHeight(int32_t fitMode, int32_t param, const TerrainFitParams& params,
                         const TerrainHeightField& ground, const TerrainHeightField& second,
                         const Vec3f& point) {
    const float y = point.y;
    switch (fitMode) {
        case 2: {
            // A model whose top is at its origin has no span to blend over:
            // all of it takes the whole ground, as its foot would.
            const int32_t t = params.heightScale == 0
                                  ? 0
                                  : Truncate(static_cast<double>(y) * 65535.0 / params.heightScale);
            if (t >= param) return Truncate(y);
            const int32_t blend = IntegerDivide(WrapMultiply(Sample(ground, params, point), param - t), param);
            return Truncate(static_cast<double>(y) + blend);
        }
        case 4: {
            const int32_t s = Sample(second, params, point);
            if (s == kNoTerrainHeight) return Truncate(y);
            return Truncate(static_cast<double>(y) - params.modelHeight + s);
        }
        case 5: {
            const int32_t s = Sample(second, params, point);
            if (s == kNoTerrainHeight) return Truncate(y);
            const int32_t g = Sample(ground, params, point);
            // A flat model has no height to stretch: it rests on the ground.
            if (params.modelHeight == 0) return Truncate(static_cast<double>(y) + g);
            const int32_t span = WrapSubtract(WrapSubtract(s, g), param);
            return Truncate(static_cast<double>(y) * span / params.modelHeight + g);
        }
        default:
            return Truncate(y);
    }
}

int32_t ObjectAnchorHeight(int32_t fitMode, int32_t param, const TerrainFitParams& params,
                           const TerrainHeightField& ground, const TerrainHeightField& second,
                           const Vec3f& point) {
    if (fitMode == 1) return Truncate(static_cast<double>(point.y) + Sample(ground, params, point));
    return TerrainFitHeight(fitMode, param, params, ground, second, point);
}

}  // namespace kel
