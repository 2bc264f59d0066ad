// The sun's shadow atlas: one depth texture split into a 2 x 2 grid of cascade
// tiles (each with a one-texel border), the four cascade passes that draw
// into it, the per-tile texture matrices and the shadow settings (requested
// and active). The `SunlightShadows` block owns it; main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/math/matrix4.h"
#include "gl/device/gl_state_cache.h"
#include "gl/resources/gl_resource.h"
#include "gl/targets/render_target.h"
#include "gl/textures/sampler_state.h"

namespace kel {

class ShadowCascadePass;
struct SunlightShadowsData;

// How a cascade's light-space bounds are chosen.
enum class ShadowFitMode : int32_t { Slice = 0, CastersAndReceivers = 1, Sphere = 2 };

struct ShadowSettings {
    int32_t depthBits = 16;
    uint32_t cascadeMapSize = 1024;
    uint32_t cascadeCount = 4;
    int32_t updateInterval[4] = {1, 1, 1, 1};
    float splitWeight = 0.65f;
    float effectiveSplitWeight = 0.65f;
    float nearSplit = 0.1f;
    float shadowDistance = 150.0f;
    float lowQualityFraction = 0.7f;
    float fadeFraction = 0.8f;
    float nearExtension = -150.0f;
    float depthBias[4] = {-0.0001f, -0.0001f, -0.0001f, -0.0001f};
    float reserved[2] = {1.1f, 4.0f};
    int32_t fitMode[4] = {0, 0, 0, 0};
    uint32_t reservedValue = 64;
    // 0 maps light depth to [0, 1], anything else to [-1, 1].
    int32_t depthConvention = 0;
    float shadowStrength = 1.0f;
    uint8_t flag = 0;
    uint32_t reservedValue2 = 1;
    uint8_t reservedFlag = 0;

    // Writes the values of quality 0 to 3 (below 0: the fixed values only;
    // above 3: those and fit mode 1 for the last cascade).
    void ApplyQuality(int32_t quality, bool deepDepth);
};

// The split distances s[1..4] of the settings' cascades at camera-distance
// factor f: a blend of logarithmic and uniform splits; entries past the
// cascade count repeat the last. Also answers the effective split weight.
struct ShadowSplits {
    float s[5] = {0, 0, 0, 0, 0};
    float effectiveWeight = 0.0f;
    int32_t count = 1;

    static ShadowSplits Compute(const ShadowSettings& settings, float distanceFactor);
};

class ShadowAtlas final : public GlResource {
public:
    ShadowAtlas();
    ~ShadowAtlas() override;

    // Releases the old target and makes one of size x size with a depth
    // attachment; sets the four pass viewports. Remembers the depth bits.
    bool Create(int32_t size, int32_t depthBits);
    bool ResetSamplerStates();
    void Release();
    // Four cascades without and with each kind of culling.
    void ResetRasterStates();
    void ReleaseGlObjects() override { Release(); }
    void OnContextEvent(int32_t code) override;
    // The texture the scene programs sample: the depth attachment with depth
    // textures, else the colour one.
    uint32_t ShadowTexture() const;
    // The colour attachment when the depth one is sampled, else 0.
    uint32_t TranslucencyTexture() const;
    // The colour a cleared tile holds: nothing translucent beside a depth
    // texture, else the far plane as packed depth.
    static const float* FarColour(bool depthTextures);
    bool HasTarget() const { return target_ != nullptr; }
    RenderTarget* Target() const { return target_.get(); }
    // Texel size and the tile matrices from the atlas size and the biases.
    void SetCascadeBiases(const float bias[4]);

    Matrix4 lightView = Matrix4::Identity;
    Matrix4 mainView = Matrix4::Identity;
    Matrix4 cascadeTextureMatrices[4] = {Matrix4::Identity, Matrix4::Identity, Matrix4::Identity,
                                         Matrix4::Identity};
    // Fill: none, GL_FRONT, GL_BACK, GL_FRONT_AND_BACK culling.
    RasterState rasterStates[4];
    SamplerState samplers[2];
    std::unique_ptr<ShadowCascadePass> passes[4];
    int32_t atlasSize = 0;
    float texelSize = 0.0f;
    int32_t depthBits = 16;
    int32_t mapSize = 0;
    // Set once a frame's cascades drew into the target; cleared by a new
    // target (its texels are undefined) and by a frame that drew none (its
    // tiles are of another camera and time).
    bool tilesCurrent = false;
    ShadowSettings active;

private:
    std::unique_ptr<RenderTarget> target_;
};

// The "SunlightShadows" block from the atlas's active settings and cascades,
// the split distances s[1..4] and the fade value; with no cascade the
// per-cascade entries are left as they are.
void FillShadowBlock(SunlightShadowsData& out, const ShadowAtlas& atlas, const float splits[5], float fade);

}  // namespace kel
