// The world's panorama capture ("360camera"): while it is on, the scene step
// draws the active scene from the camera into each cube face whose flag is
// set, and the post chain's unrolling effect shows the cube as one
// latitude/longitude image. The world state holds it for its whole life.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"

namespace kel {

class GlContext;
class Renderer;

// The passes over the resolved and the half-resolution depth targets run
// only while this is on; it is off while the panorama capture draws.
bool ResolveTargetPassesOn();
void SetResolveTargetPasses(bool on);

class EnvironmentCaptureTarget {
public:
    // The sun's shadow distance with the capture, and the one assumed
    // without shadows to ask.
    static constexpr float kShadowDistance = 17500.0f;
    static constexpr float kCaptureShadowDistance = 25000.0f;

    explicit EnvironmentCaptureTarget(Renderer* renderer) : renderer(renderer) {}
    ~EnvironmentCaptureTarget();
    EnvironmentCaptureTarget(const EnvironmentCaptureTarget&) = delete;
    EnvironmentCaptureTarget& operator=(const EnvironmentCaptureTarget&) = delete;

    // Flips the capture. On: the far shadow distance, refraction and ambient
    // occlusion off (the distance and their states kept), a cube of half the
    // view's larger side and its depth. Off: all of that undone and the
    // targets released.
    void Toggle(int32_t viewWidth, int32_t viewHeight);
    // Binds the target with face `face` (0 to 5: +X, -X, +Y, -Y, +Z, -Z) as
    // its colour; false while there are no targets.
    bool SelectFace(GlContext& context, int32_t face);
    // After the faces are drawn: the cube goes to the post chain's unrolling
    // effect, which is switched on.
    void Publish(GlContext& context);
    bool HasTargets() const { return texture.Name() != 0 && target.framebuffer != 0; }

    Renderer* renderer;
    TextureCube texture;
    RenderTarget target;
    uint8_t on = 0;
    std::array<uint8_t, 6> faces{1, 1, 1, 1, 1, 1};
    uint8_t refractionWasOn = 0;
    uint8_t ssaoWasOn = 0;
    float savedShadowDistance = kShadowDistance;
    int32_t edge = 0;
    // Faces still to draw this round.
    std::vector<int32_t> pendingFaces;

private:
    float ShadowDistance() const;
    void SetShadowDistance(float distance);
    void ReleaseTargets();
    void ShowPanorama(bool on);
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
