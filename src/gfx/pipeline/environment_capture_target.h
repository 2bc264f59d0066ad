// Not built yet: the environment capture target the world state holds: a
// texture, an on/off byte and six cube-face flags. Nothing renders into it.
#pragma once

#include <array>
#include <cstdint>

namespace kel {

class Renderer;

class EnvironmentCaptureTarget {
public:
    explicit EnvironmentCaptureTarget(Renderer* renderer) : renderer(renderer) {}

    Renderer* renderer;
    uint32_t texture = 0;
    uint8_t on = 0;
    std::array<uint8_t, 6> faces{1, 1, 1, 1, 1, 1};
};

// The world values the server sends for drawing: 45 optional values in eight
// groups and a final value always sent. A value's numbers sit at its index:
// a colour word (value * 256 + 255), an integer or a flag in `ints`, floats
// (three for a vector or a colour as floats) in `floats`.
struct EnvironmentOverride {
    static constexpr int32_t kValues = 45;
    std::array<uint8_t, kValues> present{};
    std::array<uint8_t, 8> groupPresent{};
    std::array<int32_t, kValues> ints{};
    std::array<std::array<float, 3>, kValues> floats{};
    int32_t finalValue = 0;
    bool anyValue = false;
};

}  // namespace kel
