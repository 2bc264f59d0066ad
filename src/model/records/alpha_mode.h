// The process-wide mode constants a mesh points at. Code compares the
// pointers; the value behind one is its mode number.
#pragma once

#include <cstdint>

namespace kel {

struct AlphaMode {
    int32_t value;

    static const AlphaMode Opaque;  // 0, every mesh's default
    static const AlphaMode Cutout;  // 1
    static const AlphaMode Blend;   // 2
};

inline constexpr AlphaMode AlphaMode::Opaque{0};
inline constexpr AlphaMode AlphaMode::Cutout{1};
inline constexpr AlphaMode AlphaMode::Blend{2};

// Which passes a mesh's material lets it into, by the passes' feature 25.
struct MeshPassFilter {
    int32_t value;

    static const MeshPassFilter Any;                 // 0
    static const MeshPassFilter SkipWithFeature;     // 1: left out where the pass has feature 25
    static const MeshPassFilter SkipWithoutFeature;  // 2: left out where it lacks it
};

inline constexpr MeshPassFilter MeshPassFilter::Any{0};
inline constexpr MeshPassFilter MeshPassFilter::SkipWithFeature{1};
inline constexpr MeshPassFilter MeshPassFilter::SkipWithoutFeature{2};

}  // namespace kel
