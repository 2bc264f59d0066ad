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

// Not built yet: the environment record the server sends; its fields come
// with the environment packet.
struct EnvironmentOverride {};

}  // namespace kel
