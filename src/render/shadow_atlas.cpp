// The shadow atlas, its quality table and the cascade split rule; see
// shadow_atlas.h.
#include "render/shadow_atlas.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "gl/device/gl_device.h"
#include "gl/textures/texture_format.h"
#include "render/passes/shadow_cascade_pass.h"
#include "render/view_uniform_blocks.h"

namespace kel {

namespace {

// Chooses shadow settings by quality, splits the view depth into up to four cascades and lays
// these out as the quadrants of one square texture. `Create` builds the target and places the pass
// viewports, `SetCascadeBiases` builds the matching texture matrices, and `FillShadowBlock`
// combines those with each pass's light transforms into shader constants. It therefore has to run
// after the matrices and the passes are up to date. Viewports, matrices and extents all use the
// same order, column k % 2 and row k / 2.
struct ShadowQualityRow {
    uint32_t count;
    uint32_t mapSize;
    float distance;
    int32_t lastFit;
};
constexpr ShadowQualityRow kShadowQualities[4] = {
    {2, 1024, 10000.0f, 0}, {3, 1024, 12500.0f, 0}, {4, 1024, 17500.0f, 1}, {4, 2048, 25000.0f, 1}};

// Halves away from zero.
float ShadowRoundHalfAway(float v) {
    return std::round(v);
}

}  // namespace

// Resets the shared tuning values for any `quality`, then takes size, count, distance and depth
// from the table for 0 to 3. Above 3 the caller's own count, size and distance are kept; a
// negative value leaves them alone too.
void ShadowSettings::ApplyQuality(int32_t quality, bool deepDepth) {
    const int32_t intervals[4] = {1, 1, 2, 3};
    const float biases[4] = {-0.0035f, -0.0055f, -0.0075f, -0.009f};
    for (int k = 0; k < 4; ++k) {
        updateInterval[k] = intervals[k];
        depthBias[k] = biases[k];
        fitMode[k] = 0;
    }
    splitWeight = 0.55f;
    effectiveSplitWeight = 0.55f;
    nearSplit = 5.0f;
    nearExtension = -7250.0f;
    shadowStrength = 1.0f;
    if (quality >= 0 && quality <= 3) {
        const ShadowQualityRow& row = kShadowQualities[quality];
        cascadeCount = row.count;
        cascadeMapSize = row.mapSize;
        shadowDistance = row.distance;
        depthBits = quality == 3 && deepDepth ? 24 : 16;
        // Only the last cascade in use can get the other fit mode; the loop above has cleared all
        // four, so nothing lingers from a previous quality.
        fitMode[row.count - 1] = row.lastFit;
    } else if (quality > 3 && cascadeCount > 0) {
        fitMode[std::min<uint32_t>(cascadeCount, 4) - 1] = 1;
    }
}

ShadowSplits ShadowSplits::Compute(const ShadowSettings& settings, float f) {
    ShadowSplits out;
    const int32_t n =
        settings.cascadeCount <= 1 ? 1 : (settings.cascadeCount > 3 ? 4 : settings.cascadeCount);
    out.count = n;
    // Rounds `f` to fifths, so the splits move in steps and not with every small change: 0.5 gives
    // 2.5, rounded to 3, and with a split weight of 0.55 the result is 0.33.
    const float w = 0.2f * settings.splitWeight * ShadowRoundHalfAway(5.0f * f);
    out.effectiveWeight = w;
    const float nearSplit = settings.nearSplit;
    const float far = settings.shadowDistance;
    for (int32_t i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // Blends logarithmic and even spacing by `w`. With a near split of 5, a distance of 10000,
        // two cascades and w = 0.55, the first split is 0.55 * 223.6 + 0.45 * 5002.5, about 2374.
        // `nearSplit` must be above zero.
        out.s[i] =
            w * nearSplit * std::pow(far / nearSplit, t) + (1.0f - w) * (nearSplit + (far - nearSplit) * t);
    }
    // The last cascade ends at the shadow distance exactly.
    out.s[n] = far;
    // Unused slots repeat the far distance, so all four depths read by `FillShadowBlock` are
    // defined.
    for (int32_t i = n + 1; i <= 4; ++i) out.s[i] = out.s[n];
    return out;
}

ShadowAtlas::ShadowAtlas() : GlResource(1) {
    // Each pass receives a raw pointer to this atlas.
    for (int32_t k = 0; k < 4; ++k) passes[k] = std::make_unique<ShadowCascadePass>(k, this);
    ResetRasterStates();
    ResetSamplerStates();
}

ShadowAtlas::~ShadowAtlas() {
    Release();
}

void ShadowAtlas::ResetRasterStates() {
    const uint32_t culls[4] = {0, GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
    for (int k = 0; k < 4; ++k) {
        rasterStates[k] = RasterState();
        rasterStates[k].polygonMode = GL_FILL;
        rasterStates[k].cullFace = culls[k];
    }
}

bool ShadowAtlas::ResetSamplerStates() {
    // The depth texture compares in the sampler (linear, one level); the
    // colour one holds packed depth and is read point-sampled.
    samplers[0] = SamplerState();
    samplers[0].filterMode = 16;
    samplers[0].compareFunc = GL_LEQUAL;
    samplers[1] = SamplerState();
    samplers[1].filterMode = 0;
    return true;
}

void ShadowAtlas::Release() {
    target_.reset();
}

bool ShadowAtlas::Create(int32_t size, int32_t bits) {
    // Stored even if creation fails, as a context restore reads it back. `size` is not stored
    // here; the restore uses `atlasSize`.
    depthBits = bits;
    // The old target goes first, so after a failure there is none and the texture getters return
    // 0.
    Release();
    const GlDevice* device = GlDevice::Get();
    bool ok = false;
    if (device != nullptr && size > 0) {
        auto target = std::make_unique<RenderTarget>();
        const uint32_t colour = device->hasDepthTextures ? TextureFormat::R8_IMAGE : TextureFormat::RGBA8;
        ok = target->Create(static_cast<uint32_t>(size), static_cast<uint32_t>(size), colour, false, false,
                            static_cast<uint32_t>(bits), 0);
        if (ok) {
            if (target->depthTexture != nullptr) target->depthTexture->SetSampler(samplers[0]);
            if (!target->colourTextures.Empty()) target->colourTextures[0]->SetSampler(samplers[1]);
            target_ = std::move(target);
            // The new target holds no shadows yet, so the tiles count as out of date.
            tilesCurrent = false;
        }
    }
    const int32_t e = size / 2;
    for (int32_t k = 0; k < 4; ++k) {
        Viewport& v = passes[k]->viewport;
        // Leaves a one-texel border round each tile. With size 2048, tile 3 starts at 1025 and is
        // 1022 wide.
        v.x = 1 + (k % 2) * e;
        v.y = 1 + (k / 2) * e;
        v.width = v.height = e - 2;
        v.nearZ = 0.0f;
        v.farZ = 1.0f;
    }
    return ok;
}

void ShadowAtlas::OnContextEvent(int32_t code) {
    if (code == kGlContextLost) {
        Release();
    } else if (code == kGlContextRestored) {
        ResetRasterStates();
        ResetSamplerStates();
        Create(atlasSize, depthBits);
    }
}

// Returns the depth texture where the device supports it, otherwise the colour texture with packed
// depth, or 0 without a target.
uint32_t ShadowAtlas::ShadowTexture() const {
    if (target_ == nullptr) return 0;
    const GlDevice* device = GlDevice::Get();
    if (device != nullptr && device->hasDepthTextures && target_->depthTexture != nullptr)
        return target_->depthTexture->Name();
    return target_->colourTextures.Empty() ? 0 : target_->colourTextures[0]->Name();
}

uint32_t ShadowAtlas::TranslucencyTexture() const {
    const GlDevice* device = GlDevice::Get();
    if (target_ == nullptr || device == nullptr || !device->hasDepthTextures ||
        target_->colourTextures.Empty())
        return 0;
    return target_->colourTextures[0]->Name();
}

const float* ShadowAtlas::FarColour(bool depthTextures) {
    // All four channels at 1 unpack to just above 1.0, past every reference
    // depth; 1 in red alone is the translucency map's "lets all light
    // through".
    static const float kPacked[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const float kTranslucency[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    return depthTextures ? kTranslucency : kPacked;
}

void ShadowAtlas::SetCascadeBiases(const float bias[4]) {
    texelSize = atlasSize > 0 ? 1.0f / static_cast<float>(atlasSize) : 0.0f;
    // Maps -1 to 1 onto a quadrant less one texel per side: at 2048 the first tile covers texels 1
    // to 1023, the same area as its viewport.
    const float s = 0.25f - texelSize;
    for (int32_t k = 0; k < 4; ++k) {
        Matrix4& m = cascadeTextureMatrices[k];
        m = Matrix4::Zero;
        m.At(0, 0) = s;
        m.At(1, 1) = s;
        m.At(2, 2) = 1.0f;
        m.At(3, 3) = 1.0f;
        m.At(3, 0) = 0.25f + 0.5f * static_cast<float>(k % 2);
        m.At(3, 1) = 0.25f + 0.5f * static_cast<float>(k / 2);
        m.At(3, 2) = bias[k];
    }
}

void FillShadowBlock(SunlightShadowsData& out, const ShadowAtlas& atlas, const float splits[5], float fade) {
    const ShadowSettings& settings = atlas.active;
    const int32_t n = static_cast<int32_t>(std::min<uint32_t>(settings.cascadeCount, 4));
    const float a = static_cast<float>(atlas.atlasSize);
    const float texel = a > 0.0f ? 1.0f / a : 0.0f;
    const float e = static_cast<float>(atlas.mapSize);
    for (int i = 0; i < 4; ++i) out.cascadeFrustumViewDepths[i] = splits[i + 1];
    out.mappingParams[0] = texel;
    out.mappingParams[1] = 1.0f / (e - 2.0f * texel);
    out.mappingParams[2] = fade;
    out.mappingParams[3] = static_cast<float>(n);
    // Fading starts inside the last cascade, or, with a single cascade, at a fraction of its end.
    // The fraction must stay below 1, or the reciprocal below divides by zero.
    const float fadeStart = n >= 2 ? splits[n - 1] + (splits[n] - splits[n - 1]) * settings.fadeFraction
                                   : splits[1] * settings.fadeFraction;
    out.sunlightFadeAttenParams[0] = fadeStart;
    out.sunlightFadeAttenParams[1] = settings.shadowDistance;
    out.sunlightFadeAttenParams[2] = 1.0f / (settings.shadowDistance - fadeStart);
    out.sunlightFadeAttenParams[3] = texel;
    for (int32_t j = 0; j < n; ++j) {
        const ShadowCascadePass& pass = *atlas.passes[j];
        const Matrix4& tile = atlas.cascadeTextureMatrices[j];
        Matrix4 projTex;
        Matrix4Multiply(projTex, pass.lightTransforms.projection, tile);
        // Keeping only the diagonal and the translation row loses nothing as long as the
        // projection has no other terms, as with an axis-aligned orthographic one.
        for (int k = 0; k < 4; ++k) out.sunlightProjTexMatScale[j][k] = projTex.At(k, k);
        for (int k = 0; k < 3; ++k) out.sunlightProjTexMatOffset[j][k] = projTex.At(3, k);
        out.sunlightProjTexMatOffset[j][3] = 0.0f;
        Matrix4Multiply(out.sunlightViewProjTexMatrix[j], pass.lightTransforms.viewProjection, tile);
        out.cascadeWorldBoundingSpheres[j][0] = pass.sliceSphere.centre.x;
        out.cascadeWorldBoundingSpheres[j][1] = pass.sliceSphere.centre.y;
        out.cascadeWorldBoundingSpheres[j][2] = pass.sliceSphere.centre.z;
        out.cascadeWorldBoundingSpheres[j][3] = pass.sliceSphere.radius * pass.sliceSphere.radius;
        const float ox = 0.5f * static_cast<float>(j % 2);
        const float oy = 0.5f * static_cast<float>(j / 2);
        const float inner[4] = {ox + texel, oy + texel, ox + 0.5f - texel, oy + 0.5f - texel};
        const float outer[4] = {ox, oy, ox + 0.5f, oy + 0.5f};
        std::copy(inner, inner + 4, out.cascadeMinAtlasExtents[j]);
        std::copy(outer, outer + 4, out.cascadeMaxAtlasExtents[j]);
    }
    // Cascades from `n` upwards were not written by the loop above; their zero flags mark them as
    // unused.
    for (int k = 0; k < 4; ++k) out.cascadeSplitSelectionFlags[k] = k < n ? 1.0f : 0.0f;
    out.lowShadowQualityDepth =
        settings.nearSplit + (settings.shadowDistance - settings.nearSplit) * settings.lowQualityFraction;
}

}  // namespace kel
