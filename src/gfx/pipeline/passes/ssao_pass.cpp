// The ambient-occlusion pass's noise textures; its execute is the
// post-processing chain's and draws nothing yet. See ssao_pass.h.
#include "gfx/pipeline/passes/ssao_pass.h"

#include <cmath>

#include "gfx/gl/render_state_presets.h"
#include "gfx/gl/textures/texture_format.h"

namespace kel {

namespace {

constexpr int32_t kSsaoBlurVertical = 93;
constexpr int32_t kSsaoMultisample = 74;
constexpr int32_t kSsaoLookupScale = 85;

// The fixed 30-bit sequence: the same textures on every start.
struct NoiseSequence {
    uint32_t s = 123456789u;
    uint32_t Draw() {
        // The product is formed in 64 bits, so nothing is lost before the mask keeps the low 30.
        // Results run from 0 to 2^30 - 1.
        s = static_cast<uint32_t>((31415821ull * s + 1ull) & ((1ull << 30) - 1));
        return s;
    }
};

}  // namespace

SsaoPass::SsaoPass() : ScreenPass(kPassAmbientOcclusion) {
    featureMask.Set(kSsaoMultisample).Set(kSsaoLookupScale).Set(kSsaoBlurVertical);
}

SsaoPass::~SsaoPass() {
    rotationNoise.Destroy();
    offsets.Destroy();
    output.Reset();
    depthInput.Reset();
}

void SsaoPass::Execute(Renderer&, RenderFeatureSet&, const RenderList&, RenderQueue&) {}

// Fills 16 texels of cosine, sine and a random value, then 16 pairs of random values. Both arrays
// draw from one sequence, so adding or moving a draw changes every value after it.
void SsaoPass::NoiseTexels(float rotation[48], float offsetValues[32]) {
    NoiseSequence sequence;
    constexpr double kScale = 1.0 / 1073741824.0;
    for (int i = 0; i < 16; ++i) {
        // Two statements fix the order of the draws, which a single expression might not.
        const uint32_t a = sequence.Draw();
        const uint32_t b = sequence.Draw();
        // The factor maps 30 bits to an eighth of a turn, 0 to about 0.785 radians. A draw of 2^29
        // gives 0.393, with cosine 0.924 and sine 0.383.
        const float angle = 7.3145906e-10f * static_cast<float>(a);
        rotation[3 * i] = std::cos(angle);
        rotation[3 * i + 1] = std::sin(angle);
        rotation[3 * i + 2] = static_cast<float>(b * kScale);
    }
    for (int i = 0; i < 32; ++i) offsetValues[i] = static_cast<float>(sequence.Draw() * kScale);
}

// The arrays match 4 by 4 texels of three and of two floats. Both textures are tried even if the
// first fails, and one failure destroys both.
bool SsaoPass::CreateNoiseTextures() {
    float rotation[48];
    float offsetValues[32];
    NoiseTexels(rotation, offsetValues);
    TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.format = TextureFormat::RGB32F;
    TextureLevelList rotationLevels;
    rotationLevels.Add(rotation);
    const bool a = rotationNoise.Create(desc, &rotationLevels, sizeof rotation);
    desc.format = TextureFormat::RG32F;
    TextureLevelList offsetLevels;
    offsetLevels.Add(offsetValues);
    const bool b = offsets.Create(desc, &offsetLevels, sizeof offsetValues);
    if (a && b) {
        // Without the presets the textures still count as created, only with no sampler applied
        // here.
        if (RenderStatePresets* presets = RenderStatePresets::Get()) {
            rotationNoise.ApplySampler(presets->sampler[kSamplerPointRepeat]);
            offsets.ApplySampler(presets->sampler[kSamplerPointRepeat]);
        }
        return true;
    }
    rotationNoise.Destroy();
    offsets.Destroy();
    return false;
}

void SsaoPass::ReleaseGpuObjects() {
    rotationNoise.Destroy();
    offsets.Destroy();
}

// The sequence restarts from its fixed seed, so a restored context gets the same noise as before.
void SsaoPass::OnDeviceEvent(int32_t kind) {
    if (kind == kGlContextLost) ReleaseGpuObjects();
    if (kind == kGlContextRestored) CreateNoiseTextures();
}

}  // namespace kel
