// The volumetric fog's dither texture and the assembly of its four programs.
#include "shader/volumetric_scattering_effect.h"

#include <GL/glew.h>

#include "core/memory/shared_block.h"
#include "gl/render_state_presets.h"
#include "shader/post/post_effect.h"
#include "shader/shader_files.h"
#include "shader/shader_source.h"
#include "shader/shader_source_stream.h"
#include "shader/shadow_lighting_snippets.h"

namespace kel {

namespace {

// Assembles the fragment shader text of the fog's four programs from stage preludes, defines,
// generated declarations and shader files, builds each through BuildPostProgram, and uploads the
// dither texture. Create makes the texture first and then the programs, while SetQuality drops and
// rebuilds the programs alone. New programs reach the member handles through Replace, which gives
// the old reference back. BuildPrograms reads msaa, scatteringOnly, ditherSize and shadowQuality
// from the fields, so they must hold their new values before a rebuild starts.
constexpr uint32_t kBilateralBlurFile = 2;
constexpr uint32_t kBilateralUpsampleFile = 3;
constexpr uint32_t kDepthDownsampleFile = 12;
constexpr uint32_t kVolumetricScatteringFile = 98;

// Base of consecutive feature bits: a shadow quality of 1 to 3 is added to it, giving 31 to 33.
constexpr int kShadowsLow = 30;
constexpr int kFeatureMsaa = 74;

// The same text the scene programs declare the sun with.
constexpr const char kSunlightBlock[] =
    "\nUNIFORM_BUFFER_BEGIN(Sunlight)\n   uniform highp vec3 uInvSunDirection;\n   uniform mediump vec3 "
    "uAmbientColour;\n   uniform mediump vec3 uSunColour;\n   uniform mediump float uDummy;\nUNIFORM_BUFFER_END\n";

// Replaces the handle in `slot`, giving the old reference back to the cache
// after the new one is held, so that an unchanged program stays cached.
void Replace(SharedRef<ShaderProgram>& slot, SharedRef<ShaderProgram> fresh) {
    ReleaseProgram(slot);
    slot = std::move(fresh);
}

}  // namespace

// Sends the program handles through ReleaseProgram instead of leaving them to their own
// destructors.
VolumetricScatteringEffect::~VolumetricScatteringEffect() {
    Release();
}

bool VolumetricScatteringEffect::Create() {
    // Filled as a local, so the member changes only once the outcome of the upload is known.
    SharedRef<Texture> texture = MakeShared<Texture>();
    TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.format = TextureFormat::R8;
    desc.levels = 1;
    TextureLevelList levels;
    levels.Add(kDitherBytes);
    // The size is 16 bytes: one R8 byte for each of the 4 x 4 texels.
    if (texture->Create(desc, &levels, sizeof kDitherBytes)) {
        // Point sampling keeps the thresholds unblended and repeat tiles them, so column 4 reads
        // column 0 again.
        if (const RenderStatePresets* presets = RenderStatePresets::Get())
            texture->ApplySampler(presets->sampler[kSamplerPointRepeat]);
        ditherTexture = texture;
    } else {
        // A failed upload also drops an older texture, so HasResources cannot succeed on the
        // previous one.
        ditherTexture.Reset();
    }
    // Has to match the texture's width and precede BuildPrograms, because the size is written into
    // the ray march text as a constant.
    ditherSize = 4;
    BuildPrograms();
    return HasResources();
}

// `level` only decides whether to rebuild and is not stored: the shadow filter comes from
// shadowQuality, which the caller sets beforehand.
void VolumetricScatteringEffect::SetQuality(int32_t level) {
    ReleasePrograms();
    if (level != -1) BuildPrograms();
}

void VolumetricScatteringEffect::BuildPrograms() {
    // With scatteringOnly set, the ray march is built without the multisample feature even when
    // msaa is true; the downsample and upsample below still follow msaa itself.
    Replace(scattering, BuildScatteringProgram(msaa && !scatteringOnly, ditherSize, scatteringOnly, shadowQuality));
    BuildDepthDownsampleProgram(msaa);
    BuildBilateralBlurProgram();
    BuildBilateralUpsampleProgram(msaa);
}

void VolumetricScatteringEffect::ReleasePrograms() {
    ReleaseProgram(scattering);
    ReleaseProgram(depthDownsample);
    ReleaseProgram(bilateralBlur);
    ReleaseProgram(bilateralUpsample);
}

void VolumetricScatteringEffect::Release() {
    ReleasePrograms();
    ditherTexture.Reset();
}

// A texture handle is not enough on its own: a GL name of 0 means there is no texture object
// behind it.
bool VolumetricScatteringEffect::HasResources() const {
    return scattering && depthDownsample && bilateralBlur && bilateralUpsample && ditherTexture &&
           ditherTexture->Name() != 0;
}

String VolumetricScatteringEffect::ScatteringFragmentText(bool msaa, int32_t ditherSize, bool scatteringOnly,
                                                          int32_t shadowQuality) {
    ShaderFeatureBits features;
    // Exactly one shadow bit is set: quality 2 gives bit 32, while -1, 0 or 4 all fall back to bit
    // 30.
    features.Set(shadowQuality >= 1 && shadowQuality <= 3 ? kShadowsLow + shadowQuality : kShadowsLow);
    if (msaa) features.Set(kFeatureMsaa);
    EffectShaderSourceStream s(GL_FRAGMENT_SHADER, features);
    // Defines and declarations go in ahead of the shader file, since GLSL is read top to bottom
    // and the file's code can use only what precedes it.
    if (scatteringOnly) s << "#define OUTPUT_SCATTERING_ONLY 1\n";
    s << "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform mat4 uSunlightViewMatrix;\nUNIFORM_BUFFER_END\n";
    const ShaderSourceCaps caps = ShaderSourceCaps::Current();
    s << SunShadowDeclarations(caps) << ShadowFilteringLibrary(caps);
    s << kSunlightBlock;
    // The appended ".0" makes a float literal of the integer: 4 becomes vec2(4.0).
    s << "vec2 DITHER_SIZE = vec2(" << ditherSize << ".0);\n";
    // The stream's default formatting: 0.25 for a size of 4.
    s << "vec2 INV_DITHER_SIZE = vec2(" << 1.0f / static_cast<float>(ditherSize) << ");\n";
    s << ShaderFileSource(kVolumetricScatteringFile);
    return s.Text();
}

String VolumetricScatteringEffect::DepthDownsampleFragmentText(bool msaa) {
    FragmentShaderSourceStream s;
    if (msaa) s << "#define MSAA;\n";
    s << "#define VIEWPORTLOOKUPSCALE;\n" << ShaderFileSource(kDepthDownsampleFile);
    return s.Text();
}

String VolumetricScatteringEffect::BilateralBlurFragmentText() {
    FragmentShaderSourceStream s;
    s << ShaderFileSource(kBilateralBlurFile);
    return s.Text();
}

String VolumetricScatteringEffect::BilateralUpsampleFragmentText(bool msaa) {
    FragmentShaderSourceStream s;
    s << kSunlightBlock;
    if (msaa) s << "#define MSAA;\n";
    s << "#define USE_TEXTURE_GATHER 1;\n" << ShaderFileSource(kBilateralUpsampleFile);
    return s.Text();
}

SharedRef<ShaderProgram> VolumetricScatteringEffect::BuildScatteringProgram(bool msaa, int32_t ditherSize,
                                                                            bool scatteringOnly,
                                                                            int32_t shadowQuality) {
    // The named local keeps the characters behind CStr() alive until the build returns.
    const String text = ScatteringFragmentText(msaa, ditherSize, scatteringOnly, shadowQuality);
    return BuildPostProgram(text.CStr());
}

void VolumetricScatteringEffect::BuildDepthDownsampleProgram(bool msaa) {
    const String text = DepthDownsampleFragmentText(msaa);
    Replace(depthDownsample, BuildPostProgram(text.CStr()));
}

void VolumetricScatteringEffect::BuildBilateralBlurProgram() {
    const String text = BilateralBlurFragmentText();
    Replace(bilateralBlur, BuildPostProgram(text.CStr()));
}

void VolumetricScatteringEffect::BuildBilateralUpsampleProgram(bool msaa) {
    const String text = BilateralUpsampleFragmentText(msaa);
    Replace(bilateralUpsample, BuildPostProgram(text.CStr()));
}

}  // namespace kel
